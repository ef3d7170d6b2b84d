/*
 * Builds the picture section's widgets from a PictureFieldsModel and tears them down whenever the
 * model announces a change. Changes are coalesced: schedule sets pending_ and posts one zero-delay
 * rebuild, which reads every answer afresh from the model. Buttons call straight into the model,
 * whose operations or background import then emit changed() and so bring about the next rebuild.
 * Chooser functions can replace the file and save dialogs, and texts() reads back what the layout
 * shows. The inline strip library keeps its StripLibraryModel across rebuilds while the request
 * stays the same.
 */
#include "app/faceeditor/PictureFieldsView.h"

#include "app/controls/ControlLibrary.h"
#include "app/controls/ControlSetFile.h"
#include "app/faceeditor/FaceEditorControls.h"
#include "app/model/SynthModel.h"
#include "app/ownmodules/StripLibraryModel.h"
#include "app/ownmodules/StripLibraryView.h"
#include "app/ui/Icons.h"
#include "app/ui/LessonAnchorModifier.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl {

PictureFieldsView::PictureFieldsView(SynthModel& model, ControlLibrary& library, std::string module,
                                     std::string viewID, QWidget* parent)
    : QWidget(parent), fields_(model, library, std::move(module), std::move(viewID)), library_(library) {
    setObjectName(QStringLiteral("inspector.pictures"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(10);
    // Every model change goes through schedule rather than rebuilding at once, so several signals
    // in one turn cost one rebuild.
    connect(&fields_, &PictureFieldsModel::changed, this, &PictureFieldsView::schedule);
    // The first build happens at once, so the section is filled by the time the constructor
    // returns.
    rebuild();
}

PictureFieldsView::~PictureFieldsView() = default;

void PictureFieldsView::schedule() {
    // A rebuild is already queued, and it will read the latest model state.
    if (pending_) return;
    pending_ = true;
    // The timer is tied to this, so it is dropped if the view dies first. pending_ is checked
    // again because a direct rebuild() in between has already cleared it.
    QTimer::singleShot(0, this, [this] {
        if (pending_) rebuild();
    });
}

void PictureFieldsView::chooseFile() {
    std::optional<std::filesystem::path> path;
    // An injected chooser replaces the desktop dialog; a cancelled dialog gives an empty string
    // and so no path.
    if (chooseFile_) {
        path = chooseFile_();
    } else {
        const QString chosen = QFileDialog::getOpenFileName(
            this, QStringLiteral("Choose a picture"), QString(),
            QStringLiteral("Pictures (*.png *.PNG *.jpg *.jpeg *.JPG *.JPEG *.heic *.HEIC *.heif *.HEIF)"));
        if (!chosen.isEmpty()) path = std::filesystem::path(chosen.toStdString());
    }
    // Always the background import, so a large file leaves the window responsive; the model
    // reports refusals itself.
    if (path) fields_.importFileInBackground(*path);
}

void PictureFieldsView::rebuild() {
    pending_ = false;
    // Old widgets are hidden at once so they vanish, and are deleted on the event loop so none is
    // freed while one of its handlers may still run; each layout item itself is deleted now.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const PictureFieldsModel::Group group = fields_.group();
    // For views without pictures, the empty layout is the whole section.
    if (group == PictureFieldsModel::Group::none) return;

    layout_->addWidget(faceLabel(qtext(fields_.title()), TextStyle::subheadline, Theme::primaryText(), this,
                                 FontWeight::semibold));
    // With a picture, its name and size line come first, then the origin row; without one, only
    // the absence text is shown.
    if (const PanelImage* picture = fields_.currentPicture()) {
        auto* row = new QWidget(this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(faceLabel(qtext(picture->name), TextStyle::callout, Theme::primaryText(), row));
        line->addStretch(1);
        line->addWidget(faceLabel(qtext(PictureFieldsModel::sizeLine(*picture)), TextStyle::caption,
                                  Theme::secondaryText(), row));
        layout_->addWidget(row);
        if (const std::optional<std::string> origin = fields_.originLine()) {
            auto* from = new QWidget(this);
            auto* fromRow = new QHBoxLayout(from);
            fromRow->setContentsMargins(0, 0, 0, 0);
            fromRow->setSpacing(4);
            fromRow->addWidget(faceLabel(qtext(*origin), TextStyle::caption, Theme::secondaryText(), from));
            fromRow->addStretch(1);
            // The share button needs the set itself, so it appears only while the library still
            // holds the origin set.
            if (const std::optional<ControlSet> set = fields_.originSet()) {
                QToolButton* share = faceButton(QStringLiteral("Share set…"), "arrow.up", from);
                share->setObjectName(qtext("faceShare." + fields_.module()));
                share->setAccessibleDescription(qtext(ControlSetFile::shareHint(*set)));
                new LessonAnchorModifier(share, share->objectName());
                // A copy is captured, so the button shares the set as it was at this rebuild, even
                // if the library changes before the click.
                const ControlSet shared = *set;
                connect(share, &QToolButton::clicked, this, [this, shared] { shareSet(shared); });
                fromRow->addWidget(share);
            }
            layout_->addWidget(from);
        }
    } else {
        layout_->addWidget(faceLabel(qtext(fields_.absenceText()), TextStyle::caption, Theme::secondaryText(), this));
    }

    auto* buttons = new QWidget(this);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    QToolButton* choose = faceButton(QStringLiteral("Choose file\u2026"), "folder", buttons);
    choose->setObjectName(QStringLiteral("inspector.chooseImage"));
    connect(choose, &QToolButton::clicked, this, &PictureFieldsView::chooseFile);
    row->addWidget(choose);
    // Controls offer the strip library; stacks and Images get "Your pictures" instead, and only
    // when the library has picture controls, so the two never show together.
    if (fields_.offersStripLibrary()) {
        QToolButton* strips = faceButton(QStringLiteral("Strip library\u2026"), "square.grid.2x2", buttons);
        strips->setObjectName(qtext("stripLibrary." + fields_.module()));
        strips->setAccessibleDescription(
            QStringLiteral("Shows every knob or switch look, built in and yours, to choose one."));
        new LessonAnchorModifier(strips, strips->objectName());
        connect(strips, &QToolButton::clicked, this, [this] { fields_.openStripLibrary(); });
        row->addWidget(strips);
    } else if (!fields_.libraryPictures().empty()) {
        // The items come from a function that reads libraryPictures again whenever it is called.
        QToolButton* yours = faceMenuButton(QStringLiteral("Your pictures"), "", [this] {
            std::vector<FaceMenuItem> items;
            for (const LibraryPicture& entry : fields_.libraryPictures())
                items.push_back(FaceMenuItem::action(entry.title, {}, [this, entry] { fields_.choose(entry); }));
            return items;
        }, buttons);
        yours->setObjectName(QStringLiteral("inspector.yourPictures"));
        row->addWidget(yours);
    }
    if (fields_.offersRemove()) {
        QToolButton* remove = faceButton(QStringLiteral("Remove"), "minus.circle", buttons);
        connect(remove, &QToolButton::clicked, this, [this] { fields_.remove(); });
        row->addWidget(remove);
    }
    if (fields_.offersStock()) {
        QToolButton* stock = faceButton(QStringLiteral("Stock"), "arrow.uturn.backward", buttons);
        stock->setAccessibleName(QStringLiteral("Back to the stock drawing"));
        connect(stock, &QToolButton::clicked, this, [this] { fields_.stock(); });
        row->addWidget(stock);
    }
    row->addStretch(1);
    layout_->addWidget(buttons);

    // Whether the model gives a title is the only test for showing a stepper.
    if (const std::optional<std::string> size = fields_.sizeTitle())
        layout_->addWidget(new FaceStepper(qtext(*size), [this](int step) { fields_.stepSize(step); }, this));
    if (const std::optional<std::string> states = fields_.statesTitle())
        layout_->addWidget(new FaceStepper(qtext(*states), [this](int step) { fields_.stepStates(step); }, this));
    // Shown between importFileInBackground and the pool's result, since the model emits changed()
    // at both points.
    if (fields_.isImporting())
        layout_->addWidget(faceLabel(QStringLiteral("Reading the picture\u2026"), TextStyle::caption,
                                     Theme::secondaryText(), this));
    // The refusal stays until a later picture operation succeeds, so it survives rebuilds.
    if (const std::optional<std::string>& refusal = fields_.refusal()) {
        auto* line = new QWidget(this);
        line->setObjectName(QStringLiteral("inspector.pictureRefusal"));
        auto* box = new QHBoxLayout(line);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(6);
        auto* symbol = new QLabel(line);
        symbol->setPixmap(symbolIcon(Icon::exclamationmarkTriangle, Theme::orange()).pixmap(QSize(14, 14)));
        box->addWidget(symbol, 0, Qt::AlignTop);
        QLabel* text = faceLabel(qtext(*refusal), TextStyle::caption, Theme::orange(), line);
        text->setWordWrap(true);
        box->addWidget(text, 1);
        layout_->addWidget(line);
    }
    if (fields_.showsStripLibrary()) {
        const StripLibraryRequest request{fields_.module(), fields_.viewID()};
        // The same StripLibraryModel object is reused while the request is unchanged; only the
        // view widget is created again.
        if (!strips_ || !(strips_->request() == request))
            strips_ = std::make_unique<StripLibraryModel>(fields_.model(), library_, request);
        auto* strips = new StripLibraryView(*strips_, false, FrameTicker::shared(), this);
        layout_->addWidget(strips);
    } else {
        // Once the library no longer shows here, its model is released.
        strips_.reset();
    }
}

void PictureFieldsView::shareSet(const ControlSet& set) {
    std::optional<std::filesystem::path> path;
    if (chooseSave_) {
        // ControlSetFile gives the suggested name, for the injected chooser and the dialog alike.
        path = chooseSave_(qtext(ControlSetFile::fileName(set)));
    } else {
        const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("Share set"),
                                                            qtext(ControlSetFile::fileName(set)),
                                                            QStringLiteral("Controls (*.vlcontrols)"));
        if (!chosen.isEmpty()) path = std::filesystem::path(chosen.toStdString());
    }
    if (!path) return;
    // The write runs off the main thread, and the QPointer lets the callback check that the view
    // still exists before it emits.
    QPointer<PictureFieldsView> self(this);
    // The path text is made now, so the callback needs only the QPointer and this string.
    const QString shown = qtext(path->string());
    ControlSetFile::writeInBackground(set, *path, [self, shown](std::optional<std::string> failure) {
        if (!self) return;
        // A failure's text becomes the signal's QString, and success sends none.
        Q_EMIT self->shareFinished(shown, failure ? std::optional<QString>(qtext(*failure)) : std::nullopt);
    });
}

QStringList PictureFieldsView::texts() const {
    QStringList texts;
    // Walks the top-level widgets in layout order: a label gives its text, a stepper its title,
    // and any other row joins its child labels and bracketed buttons with " · ", so the buttons
    // row might read "[Choose file…] · [Remove]".
    for (int i = 0; i < layout_->count(); ++i) {
        QWidget* widget = layout_->itemAt(i)->widget();
        if (widget == nullptr) continue;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            texts << label->text();
            continue;
        }
        if (auto* stepper = qobject_cast<FaceStepper*>(widget)) {
            texts << stepper->title();
            continue;
        }
        QStringList parts;
        for (QObject* child : widget->children()) {
            // Empty labels, such as the refusal's symbol label that holds only a pixmap, are
            // skipped.
            if (auto* label = qobject_cast<QLabel*>(child); label != nullptr && !label->text().isEmpty())
                parts << label->text();
            else if (auto* button = qobject_cast<QToolButton*>(child)) parts << "[" + button->text() + "]";
        }
        // A row with no label or button children adds no line.
        if (!parts.isEmpty()) texts << parts.join(QStringLiteral(" · "));
    }
    return texts;
}

} // namespace vl
