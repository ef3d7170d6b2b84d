/*
 * Shows the editor for one module's panel face: a header with the title and an optional Done
 * button, a live preview in a scrolling frame, a Views/Code switch, then either the outline with
 * an inline inspector or the face's source, and a bottom bar to add and delete views. All editing
 * state lives in editor_, a FaceEditorModel; the widget follows its changed, refusalChanged and
 * inspectingChanged signals. A change updates the outline and the delete button at once, and a
 * full refresh runs on the next event-loop turn, once per burst of changes. The preview, the
 * source view, the inline inspector, the alert and the inspector sheet are each created on first
 * need and only updated afterwards.
 */
#include "app/faceeditor/FaceEditor.h"

#include "app/controls/ControlLibrary.h"
#include "app/faceeditor/FaceEditorControls.h"
#include "app/faceeditor/FaceOutlineView.h"
#include "app/faceeditor/ViewInspectorView.h"
#include "app/model/SynthModel.h"
#include "app/ownmodules/FaceSourceModel.h"
#include "app/ownmodules/FaceSourceView.h"
#include "app/rack/PanelFaceView.h"
#include "app/ui/Icons.h"
#include "app/ui/LessonAnchorModifier.h"
#include "app/ui/Theme.h"

#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace vl {

namespace {



// The preview's ground: a rounded panel of the accent, faint, outlined.
class PreviewFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath panel;
        // The half-pixel inset puts the 1-pixel antialiased outline on whole pixels, so it is not
        // smeared across two.
        panel.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        painter.fillPath(panel, faceAccent(0.08));
        painter.setPen(QPen(faceAccent(0.45), 1));
        painter.drawPath(panel);
    }
};

// A frameless scroll area with no horizontal scroll bar whose content resizes with it. Its
// viewport does not fill its background, so the parent's background shows through.
QScrollArea* plainScroll(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

// A 1-pixel horizontal rule in the theme's separator colour, stylesheet-painted with no border.
QFrame* hairline(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(Theme::separator().name(QColor::HexArgb)));
    return line;
}

} // namespace

// When no library is passed, the shared one is used; library_ is a reference to whichever library
// applies.
FaceEditor::FaceEditor(SynthModel& model, std::string module, bool isInline, std::function<void()> onDone,
                       QWidget* parent, FrameTicker& ticker, ControlLibrary* library)
    : QWidget(parent), editor_(model, std::move(module), isInline), ticker_(ticker),
      library_(library != nullptr ? *library : ControlLibrary::shared()) {
    setObjectName(QStringLiteral("faceEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 10, 14, 10);
    headerRow->setSpacing(8);
    auto* symbol = new QLabel(header);
    symbol->setPixmap(symbolIcon(Icon::rectangleOnRectangle, Theme::primaryText()).pixmap(QSize(18, 18)));
    hideFromAccessibility(symbol);
    headerRow->addWidget(symbol);
    title_ = faceLabel(QString(), TextStyle::headline, Theme::primaryText(), header);
    title_->setObjectName(QStringLiteral("faceHeader"));
    headerRow->addWidget(title_, 1);
    // The Done button exists only when the caller passes onDone, and the lambda keeps its own copy
    // of the callback.
    if (onDone) {
        auto* done = new QPushButton(QStringLiteral("Done"), header);
        done->setObjectName(QStringLiteral("faceDone"));
        done->setFont(Theme::font(TextStyle::body, FontWeight::semibold));
        connect(done, &QPushButton::clicked, this, [onDone] { onDone(); });
        headerRow->addWidget(done);
    }
    column->addWidget(header);

    // Everything below the header lives in body_, which refresh hides while the model has no face.
    body_ = new QWidget(this);
    auto* body = new QVBoxLayout(body_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    column->addWidget(body_, 1);

    // Preview.
    // A face taller than the room it is given scrolls inside its panel's place.
    previewScroll_ = plainScroll(body_);
    // A starting cap only; fitPanes resets both height bounds from the pane's size.
    previewScroll_->setMaximumHeight(maxPreviewHeight);
    auto* previewBox = new QWidget(previewScroll_);
    previewScroll_->setWidget(previewBox);
    auto* previewMargins = new QVBoxLayout(previewBox);
    previewMargins->setContentsMargins(12, 0, 12, 10);
    previewFrame_ = new PreviewFrame(previewBox);
    previewFrame_->setObjectName(qtext("facePreview." + editor_.module()));
    auto* inside = new QVBoxLayout(previewFrame_);
    inside->setContentsMargins(14, 14, 14, 14);
    previewMargins->addWidget(previewFrame_);
    new LessonAnchorModifier(previewFrame_, previewFrame_->objectName());
    body->addWidget(previewScroll_);

    // Views / Code.
    auto* switcher = new QWidget(body_);
    switcher->setObjectName(QStringLiteral("faceViewsCode"));
    switcher->setAccessibleName(QStringLiteral("Show"));
    auto* segments = new QHBoxLayout(switcher);
    segments->setContentsMargins(12, 0, 12, 8);
    segments->setSpacing(0);
    views_ = new QPushButton(QStringLiteral("Views"), switcher);
    code_ = new QPushButton(QStringLiteral("Code"), switcher);
    // QButtonGroup is exclusive by default, so only one segment is ever checked.
    auto* group = new QButtonGroup(switcher);
    const QString segmentLook = QStringLiteral(
        "QPushButton { background: %1; color: %2; border: 1px solid %3; padding: 5px; }"
        "QPushButton:checked { background: %4; color: %5; }"
        "QPushButton#faceViews { border-top-left-radius: 7px; border-bottom-left-radius: 7px; }"
        "QPushButton#faceCode { border-top-right-radius: 7px; border-bottom-right-radius: 7px; }")
                                    .arg(Theme::controlBackground().name(), Theme::secondaryText().name(),
                                         Theme::separator().name(QColor::HexArgb), Theme::accent().name(),
                                         Theme::primaryText().name());
    views_->setObjectName(QStringLiteral("faceViews"));
    code_->setObjectName(QStringLiteral("faceCode"));
    for (QPushButton* segment : {views_, code_}) {
        segment->setStyleSheet(segmentLook);
        segment->setCheckable(true);
        segment->setFont(Theme::font(TextStyle::callout, FontWeight::medium));
        group->addButton(segment);
        segments->addWidget(segment, 1);
    }
    // A click only informs the model. refresh then sets the checked state and the page from
    // editor_.showsCode().
    connect(views_, &QPushButton::clicked, this, [this] { editor_.setShowsCode(false); });
    connect(code_, &QPushButton::clicked, this, [this] { editor_.setShowsCode(true); });
    body->addWidget(switcher);

    // Outline (with the inline inspector) or code.
    pages_ = new QStackedWidget(body_);
    auto* outlinePage = new QWidget(pages_);
    auto* outlineColumn = new QVBoxLayout(outlinePage);
    outlineColumn->setContentsMargins(0, 0, 0, 0);
    outlineColumn->setSpacing(0);
    outlineScroll_ = plainScroll(outlinePage);
    outline_ = new FaceOutlineView(editor_, outlineScroll_);
    outlineScroll_->setWidget(outline_);
    outlineColumn->addWidget(outlineScroll_, 1);
    inlineBox_ = new QWidget(outlinePage);
    auto* inlineColumn = new QVBoxLayout(inlineBox_);
    inlineColumn->setContentsMargins(0, 0, 0, 0);
    inlineColumn->setSpacing(0);
    inlineColumn->addWidget(hairline(inlineBox_));
    inlineScroll_ = plainScroll(inlineBox_);
    inlineScroll_->setMaximumHeight(300);
    inlineScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    inlineColumn->addWidget(inlineScroll_);
    outlineColumn->addWidget(inlineBox_);
    // The outline is page 0 and the code is page 1; refresh picks the page by this index, so the
    // order of adding matters.
    pages_->addWidget(outlinePage);
    codeScroll_ = plainScroll(pages_);
    codeScroll_->setObjectName(qtext("code." + editor_.module()));
    new LessonAnchorModifier(codeScroll_, codeScroll_->objectName());
    pages_->addWidget(codeScroll_);
    body->addWidget(pages_, 1);

    // Bottom bar.
    auto* bar = new QWidget(body_);
    bar->setObjectName(QStringLiteral("faceBar"));
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, Theme::material(Theme::Material::thin));
    bar->setPalette(barPalette);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(14, 10, 14, 10);
    // The lambda asks the model for the menu's contents rather than holding a fixed list.
    add_ = faceMenuButton(QStringLiteral("Add view"), "plus.circle.fill", [this] { return editor_.addMenu(); }, bar);
    add_->setObjectName(qtext("faceAdd." + editor_.module()));
    add_->setFont(Theme::font(TextStyle::body, FontWeight::semibold));
    add_->setIconSize(QSize(18, 18));
    add_->setAutoRaise(true);
    add_->setAccessibleDescription(QStringLiteral("Adds a view after the selected one, or into the selected stack."));
    new LessonAnchorModifier(add_, add_->objectName());
    barRow->addWidget(add_);
    barRow->addStretch(1);
    delete_ = new QToolButton(bar);
    delete_->setObjectName(QStringLiteral("faceDelete"));
    delete_->setIcon(symbolIcon(Icon::trash, Theme::red()));
    delete_->setIconSize(QSize(18, 18));
    delete_->setAutoRaise(true);
    delete_->setAccessibleName(QStringLiteral("Delete the selected view"));
    delete_->setToolTip(QStringLiteral("Delete"));
    connect(delete_, &QToolButton::clicked, this, [this] { editor_.deleteSelection(); });
    barRow->addWidget(delete_);
    body->addWidget(bar);

    // Connected only after every widget exists. The refresh below then fills them once from the
    // model.
    connect(&editor_, &FaceEditorModel::changed, this, &FaceEditor::schedule);
    connect(&editor_, &FaceEditorModel::refusalChanged, this, &FaceEditor::showRefusal);
    connect(&editor_, &FaceEditorModel::inspectingChanged, this, &FaceEditor::followSheet);
    refresh();
}

FaceEditor::~FaceEditor() = default;

void FaceEditor::schedule() {
    // The outline and the bar follow at once; the rest on the next turn, once per burst of changes.
    outline_->refresh();
    delete_->setVisible(editor_.showsDeleteButton());
    // pending_ folds a burst of changes into a single deferred refresh, and refresh clears the
    // flag.
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        // If refresh has already run in the meantime, pending_ is false and the deferred call does
        // nothing.
        if (pending_) refresh();
    });
}

// The sheet's inspector takes precedence. The inline one counts only while its box is visible
// within this widget.
ViewInspectorView* FaceEditor::inspector() const {
    if (sheetInspector_ != nullptr) return sheetInspector_;
    return inlineBox_->isVisibleTo(const_cast<FaceEditor*>(this)) ? inline_ : nullptr;
}

void FaceEditor::refresh() {
    // Cleared first, so a deferred call queued earlier finds nothing left to do.
    pending_ = false;
    title_->setText(qtext(editor_.headerTitle()));
    const PanelView* face = editor_.face();
    // With no face, only the title is updated and the whole body is hidden.
    body_->setVisible(face != nullptr);
    if (face == nullptr) return;

    // Created only once, on the first refresh that has a face.
    if (preview_ == nullptr) {
        preview_ = new PanelFaceView(editor_.model(), editor_.module(), previewFrame_, ticker_);
        previewFrame_->layout()->addWidget(preview_);
        previewFrame_->layout()->setAlignment(preview_, Qt::AlignLeft | Qt::AlignTop);
    }
    previewFrame_->setAccessibleName(qtext(editor_.previewLabel()));
    // Runs here because the preview's size hint now exists, and runs again below once the inline
    // inspector may have appeared.
    fitPanes();

    const bool code = editor_.showsCode();
    views_->setChecked(!code);
    code_->setChecked(code);
    pages_->setCurrentIndex(code ? 1 : 0);
    if (code) {
        const Patch::Group* group = editor_.group();
        // Rebuilt from the current face on each refresh while the code page shows. The existing
        // view receives the new source rather than being replaced.
        FaceSourceModel source(*face, editor_.codeTitle(), group->images.value_or(std::vector<PanelImage>{}), false);
        if (source_ == nullptr) {
            source_ = new FaceSourceView(std::move(source), codeScroll_);
            auto* padded = new QWidget(codeScroll_);
            auto* margins = new QVBoxLayout(padded);
            margins->setContentsMargins(12, 12, 12, 12);
            margins->addWidget(source_);
            margins->addStretch(1);
            codeScroll_->setWidget(padded);
        } else {
            source_->setSource(std::move(source));
        }
    }

    outline_->refresh();
    const std::optional<std::string> inspected = editor_.inlineInspectorView();
    // Without an inline view to inspect the box is hidden, and inspector() then does not return
    // the inline inspector.
    inlineBox_->setVisible(inspected.has_value());
    if (inspected) {
        if (inline_ == nullptr) {
            auto* padded = new QWidget(inlineScroll_);
            auto* margins = new QVBoxLayout(padded);
            margins->setContentsMargins(12, 12, 12, 12);
            inline_ = new ViewInspectorView(editor_.model(), library_, editor_.module(), *inspected, padded);
            margins->addWidget(inline_);
            inlineScroll_->setWidget(padded);
        } else {
            // The existing inspector is pointed at the new view rather than rebuilt.
            inline_->setViewID(*inspected);
        }
    }
    fitPanes();
    delete_->setVisible(editor_.showsDeleteButton());
}

void FaceEditor::fitPanes() {
    // The live face and the inline inspector take what they need, each up to its limit and to a third
    // of the pane, so that the outline between them keeps room for rows.
    const int third = std::max(160, height() / 3);
    const int face = previewScroll_->widget()->sizeHint().height();
    // The preview asks for the smallest of its cap, its face's wanted height and a third of the
    // pane. A face wanting 120 gets 120; a taller face gets at most the third and scrolls.
    previewScroll_->setMinimumHeight(std::min({maxPreviewHeight, face, third}));
    previewScroll_->setMaximumHeight(std::min(maxPreviewHeight, std::max(third, 160)));
    if (inlineScroll_->widget() != nullptr) {
        const int inspector = inlineScroll_->widget()->sizeHint().height();
        // The same rule for the inline inspector, with its own cap of 300.
        inlineScroll_->setMinimumHeight(std::min({300, inspector, third}));
    }
}

void FaceEditor::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The third depends on the widget's height, so both panes are fitted again after every resize.
    fitPanes();
}

void FaceEditor::showRefusal() {
    const std::optional<std::string>& refusal = editor_.refusal();
    if (!refusal) {
        // When there is no refusal, any open alert is hidden.
        if (alert_ != nullptr) alert_->hide();
        return;
    }
    if (alert_ == nullptr) {
        alert_ = new QMessageBox(this);
        alert_->setObjectName(QStringLiteral("faceAlert"));
        alert_->setIcon(QMessageBox::NoIcon);
        alert_->setWindowTitle(QString::fromUtf8(FaceEditorModel::alertTitle));
        alert_->setText(QStringLiteral("<b>%1</b>").arg(QString::fromUtf8(FaceEditorModel::alertTitle)));
        alert_->setStandardButtons(QMessageBox::Ok);
        alert_->button(QMessageBox::Ok)->setIcon(QIcon());
        alert_->setStyleSheet(QStringLiteral("QLabel { min-width: 300px; }"));
        alert_->setWindowModality(Qt::WindowModal);
        // finished fires however the alert is closed, and each time the model's refusal is
        // dismissed.
        connect(alert_, &QMessageBox::finished, this, [this] { editor_.dismissRefusal(); });
    }
    alert_->setInformativeText(qtext(*refusal));
    // open() shows the alert window-modal without blocking this call.
    alert_->open();
}

void FaceEditor::followSheet() {
    const std::optional<std::string>& inspecting = editor_.inspecting();
    if (!inspecting) {
        // The sheet is hidden, not destroyed, so sheetInspector_ stays set and inspector() keeps
        // returning it.
        if (sheet_ != nullptr) sheet_->hide();
        return;
    }
    if (sheet_ == nullptr) {
        sheet_ = new QDialog(this);
        sheet_->setObjectName(QStringLiteral("faceInspectorSheet"));
        sheet_->setWindowTitle(QStringLiteral("View"));
        sheet_->setWindowModality(Qt::WindowModal);
        sheet_->resize(420, 560);
        auto* column = new QVBoxLayout(sheet_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* top = new QWidget(sheet_);
        auto* topRow = new QHBoxLayout(top);
        topRow->setContentsMargins(16, 10, 16, 10);
        topRow->addWidget(faceLabel(QStringLiteral("View"), TextStyle::headline, Theme::primaryText(), top), 1);
        auto* done = new QPushButton(QStringLiteral("Done"), top);
        done->setObjectName(QStringLiteral("faceInspectorDone"));
        done->setDefault(true);
        done->setFont(Theme::font(TextStyle::body, FontWeight::semibold));
        connect(done, &QPushButton::clicked, sheet_, &QDialog::accept);
        topRow->addWidget(done);
        column->addWidget(top);
        QScrollArea* scroll = plainScroll(sheet_);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        auto* padded = new QWidget(scroll);
        auto* margins = new QVBoxLayout(padded);
        margins->setContentsMargins(16, 16, 16, 16);
        sheetInspector_ = new ViewInspectorView(editor_.model(), library_, editor_.module(), *inspecting, padded);
        margins->addWidget(sheetInspector_);
        scroll->setWidget(padded);
        column->addWidget(scroll, 1);
        // However the sheet closes, including through Done, which accepts it, the model's
        // inspected view is set to none.
        connect(sheet_, &QDialog::finished, this, [this] { editor_.setInspecting(std::nullopt); });
    } else {
        sheetInspector_->setViewID(*inspecting);
    }
    sheet_->open();
}

void FaceEditor::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Paints the whole widget in the launch background.
    painter.fillRect(rect(), Theme::launchBackground());
}

} // namespace vl
