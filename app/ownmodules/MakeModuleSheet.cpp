/*
 * Builds the Make Module dialog: a heading, a rounded well, and Cancel and Make Module buttons.
 * The well holds a grid with the name field, the inside row, the port rows with their note, and
 * two warning rows. The widgets only mirror MakeModuleSheetModel: each name edit stores the text
 * in the model and calls follow. follow copies the model's rows into the labels and decides which
 * rows show. make passes the current name to the model and accepts on success; otherwise it calls
 * follow so the refusal row appears.
 */
#include "app/ownmodules/MakeModuleSheet.h"

#include "app/model/SynthModel.h"
#include "app/ui/Icons.h"
#include "app/ui/Theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl {

namespace {

// The grouped rows of the sheet on a rounded well.
class MakeModuleSheetGroup : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath well;
        // The rectangle is inset by half a pixel so the 1-pixel separator stroke lands on whole
        // pixels instead of being clipped at the widget's edges.
        well.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        painter.fillPath(well, Theme::controlBackground());
        painter.setPen(QPen(Theme::separator(), 1));
        painter.drawPath(well);
    }
};

// Colours the text through the WindowText palette role rather than a style sheet, in the font of
// the given text style.
QLabel* makeModuleSheetLabel(const QString& text, TextStyle style, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(Theme::font(style));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// A warning in orange beside the warning symbol.
QWidget* makeModuleSheetWarning(QLabel*& text, const QString& name, QWidget* parent) {
    // Returns the whole row and hands its text label back through `text` so the caller can fill it
    // later. The label starts empty and wraps, and the symbol stays top-aligned beside multi-line
    // text.
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* symbol = new QLabel(row);
    symbol->setPixmap(symbolIcon(Icon::exclamationmarkTriangle, Theme::orange()).pixmap(16, 16));
    symbol->setAlignment(Qt::AlignTop);
    text = makeModuleSheetLabel(QString(), TextStyle::body, Theme::orange(), row);
    text->setObjectName(name);
    text->setWordWrap(true);
    line->addWidget(symbol, 0, Qt::AlignTop);
    line->addWidget(text, 1);
    return row;
}

} // namespace

void styleMakeModuleButton(QPushButton& button) {
    const QColor yellow = Theme::yellow();
    QColor dimmed = yellow;
    // The disabled look uses the same yellow at 35% opacity, written as #AARRGGBB through HexArgb,
    // with translucent black text. Make Module therefore stays visible but faded while canMake is
    // false.
    dimmed.setAlphaF(0.35f);
    button.setStyleSheet(QStringLiteral("QPushButton { background: %1; color: black; border: none; border-radius: 6px;"
                                        " padding: 5px 14px; font-weight: 600; }"
                                        " QPushButton:disabled { background: %2; color: rgba(0, 0, 0, 110); }")
                             .arg(yellow.name(QColor::HexRgb), dimmed.name(QColor::HexArgb)));
}

MakeModuleSheet::MakeModuleSheet(SynthModel& model, std::vector<std::string> paths, QWidget* parent)
    : QDialog(parent), sheet_(model, std::move(paths)) {
    setObjectName(QStringLiteral("makeModule"));
    // title is a string_view, which need not end in a null, so its data and size are passed
    // explicitly.
    setWindowTitle(QString::fromUtf8(MakeModuleSheetModel::title.data(), qsizetype(MakeModuleSheetModel::title.size())));
    setWindowModality(Qt::WindowModal);
    setPalette(Theme::palette());
    setAutoFillBackground(true);
    // Inside this class these names are its own constants (420 by 320), which hide QWidget's
    // functions of the same name.
    setMinimumSize(minimumWidth, minimumHeight);

    // The heading reuses the title just set, so the window title and the heading read the same.
    auto* heading = makeModuleSheetLabel(windowTitle(), TextStyle::headline, Theme::primaryText(), this);
    heading->setAlignment(Qt::AlignHCenter);

    auto* group = new MakeModuleSheetGroup(this);
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    // Column 1 takes all extra width, so the name field and the values stretch while the captions
    // keep their natural width.
    grid->setColumnStretch(1, 1);
    const auto caption = [group](const char* text) {
        auto* label = makeModuleSheetLabel(QString::fromUtf8(text), TextStyle::body, Theme::primaryText(), group);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    };
    // Value labels are right-aligned, wrap, and can be selected with the mouse; each takes its
    // object name from the caller.
    const auto value = [group](const char* name) {
        auto* label = makeModuleSheetLabel(QString(), TextStyle::body, Theme::secondaryText(), group);
        label->setObjectName(QString::fromUtf8(name));
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };

    name_ = new QLineEdit(group);
    name_->setObjectName(QStringLiteral("makeModule.name"));
    name_->setAccessibleName(QStringLiteral("Name"));
    name_->setPlaceholderText(QString::fromUtf8(MakeModuleSheetModel::defaultName.data(),
                                                qsizetype(MakeModuleSheetModel::defaultName.size())));
    grid->addWidget(caption("Name"), 0, 0, Qt::AlignVCenter);
    grid->addWidget(name_, 0, 1);
    // Grid rows are: name 0, inside 1, the port block 2, the preview refusal 3, and the make
    // refusal 4.
    inside_ = value("makeModule.inside");
    grid->addWidget(caption("Inside"), 1, 0);
    grid->addWidget(inside_, 1, 1);

    // Inputs, outputs and the note sit in their own sub-grid, so follow can hide them all with one
    // setVisible when the preview is refused.
    portsRows_ = new QWidget(group);
    auto* ports = new QGridLayout(portsRows_);
    ports->setContentsMargins(0, 0, 0, 0);
    ports->setHorizontalSpacing(16);
    ports->setVerticalSpacing(12);
    ports->setColumnStretch(1, 1);
    inputs_ = value("makeModule.inputs");
    outputs_ = value("makeModule.outputs");
    // The helpers create their labels under the group; these move under portsRows_ so they hide
    // together with it.
    inputs_->setParent(portsRows_);
    outputs_->setParent(portsRows_);
    auto* inputsCaption = caption("Inputs");
    auto* outputsCaption = caption("Outputs");
    inputsCaption->setParent(portsRows_);
    outputsCaption->setParent(portsRows_);
    ports->addWidget(inputsCaption, 0, 0);
    ports->addWidget(inputs_, 0, 1);
    ports->addWidget(outputsCaption, 1, 0);
    ports->addWidget(outputs_, 1, 1);
    auto* note = makeModuleSheetLabel(QString::fromUtf8(MakeModuleSheetModel::note.data(),
                                                        qsizetype(MakeModuleSheetModel::note.size())),
                                      TextStyle::callout, Theme::secondaryText(), portsRows_);
    note->setObjectName(QStringLiteral("makeModule.note"));
    note->setWordWrap(true);
    // The note spans both columns of the sub-grid's third row.
    ports->addWidget(note, 2, 0, 1, 2);
    grid->addWidget(portsRows_, 2, 0, 1, 2);

    previewRefusalRow_ = makeModuleSheetWarning(previewRefusal_, QStringLiteral("makeModule.previewRefusal"), group);
    grid->addWidget(previewRefusalRow_, 3, 0, 1, 2);
    refusalRow_ = makeModuleSheetWarning(refusal_, QStringLiteral("makeModule.refusal"), group);
    grid->addWidget(refusalRow_, 4, 0, 1, 2);

    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("makeModule.cancel"));
    make_ = new QPushButton(QStringLiteral("Make Module"), this);
    make_->setObjectName(QStringLiteral("makeModule.make"));
    styleMakeModuleButton(*make_);
    // Return belongs to the name field, which makes the module even when the button is disabled.
    for (QPushButton* button : {cancel_, make_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(make_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(14);
    column->addWidget(heading);
    column->addWidget(group);
    // The stretch before the buttons pins them to the bottom when the dialog is taller than its
    // contents.
    column->addStretch(1);
    column->addLayout(buttons);

    // Each user edit stores the raw text in the model, untrimmed, and recomputes the rows;
    // shownName in the model does the trimming.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        sheet_.setName(text.toStdString());
        follow();
    });
    // Return and the button both go through make. A refused make therefore ends in follow, which
    // shows the message in the refusal row.
    connect(name_, &QLineEdit::returnPressed, this, &MakeModuleSheet::make);
    connect(make_, &QPushButton::clicked, this, &MakeModuleSheet::make);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Fills the labels once before the sheet shows, then puts the focus in the name field.
    follow();
    name_->setFocus();
}

void MakeModuleSheet::follow() {
    const MakeModuleSheetModel::Rows rows = sheet_.rows();
    inside_->setText(QString::fromStdString(rows.inside));
    inputs_->setText(QString::fromStdString(rows.inputs));
    outputs_->setText(QString::fromStdString(rows.outputs));
    // The port rows and the preview refusal exclude each other: when previewRefusal holds a
    // message the ports hide and the warning shows. The refusal from the last make is separate and
    // can show alongside either.
    portsRows_->setVisible(!rows.previewRefusal);
    previewRefusal_->setText(QString::fromStdString(rows.previewRefusal.value_or("")));
    // Accessible names follow the warning texts so they are read out with the row; an empty
    // optional gives an empty text.
    previewRefusal_->setAccessibleName(previewRefusal_->text());
    previewRefusalRow_->setVisible(rows.previewRefusal.has_value());
    refusal_->setText(QString::fromStdString(rows.refusal.value_or("")));
    refusal_->setAccessibleName(refusal_->text());
    refusalRow_->setVisible(rows.refusal.has_value());
    // canMake is true only when the preview plan succeeded.
    make_->setEnabled(rows.canMake);
}

void MakeModuleSheet::make() {
    // Takes the field's current text so the model makes the module under exactly the name shown.
    sheet_.setName(name_->text().toStdString());
    if (sheet_.make()) {
        // accept ends the dialog with finished, which MakeModulePrompt uses to clear the pending
        // module.
        accept();
        return;
    }
    // On failure the model has stored the refusal message; follow shows it and the sheet stays
    // open.
    follow();
}

} // namespace vl
