/*
 * Draws the rows a ViewInspectorModel describes as Qt widgets and turns user actions into its
 * calls. rebuild() throws away every row and builds them again from the model's getters. A burst
 * of changed signals is merged by schedule() into one rebuild on the next event-loop turn, while
 * rangeChanged only updates the range label and sliders through showRange(). The picture section
 * widget is kept across rebuilds for as long as the same view is shown. The destructor commits any
 * typed text, and texts() reduces the shown rows to strings.
 */
#include "app/faceeditor/ViewInspectorView.h"

#include "app/faceeditor/FaceEditorControls.h"
#include "app/faceeditor/PictureFieldsView.h"
#include "app/ui/Icons.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace vl {

namespace {


// A one-pixel horizontal separator painted in the theme's separator colour.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(Theme::separator().name(QColor::HexArgb)));
    return line;
}

// The field is moved into the row and given stretch 1, so it takes the width the label leaves.
QWidget* labelledRow(const QString& label, QWidget* field, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    line->addWidget(faceLabel(label, TextStyle::callout, Theme::secondaryText(), row));
    field->setParent(row);
    line->addWidget(field, 1);
    return row;
}

// Slider values are integers from 0 to sliderSteps that stand for positions 0…1. For example,
// value 250 means position 0.25.
constexpr int sliderSteps = 1000;

} // namespace

ViewInspectorView::ViewInspectorView(SynthModel& model, ControlLibrary& library, std::string module,
                                     std::string viewID, QWidget* parent)
    : QWidget(parent), model_(model), library_(library), inspector_(model, std::move(module), std::move(viewID)) {
    setObjectName(QStringLiteral("inspector"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(14);
    // changed comes from the model's patch changes, including this pane's own edits, and is merged
    // into one rebuild.
    connect(&inspector_, &ViewInspectorModel::changed, this, &ViewInspectorView::schedule);
    connect(&inspector_, &ViewInspectorModel::rangeChanged, this, &ViewInspectorView::showRange);
    rebuild();
}

// Closing the pane stores typed text just as Return does.
ViewInspectorView::~ViewInspectorView() { inspector_.commitText(); }

void ViewInspectorView::setViewID(const std::string& viewID) {
    // The same id skips the rebuild, so the field keeps its cursor and uncommitted text.
    if (viewID == inspector_.viewID()) return;
    inspector_.setViewID(viewID);
    rebuild();
}

void ViewInspectorView::schedule() {
    // Several changed signals before the event loop runs lead to one rebuild. Because rebuild
    // clears pending_, a queued call after a direct rebuild does nothing.
    if (pending_) return;
    pending_ = true;
    // With this as the context object, Qt drops the queued call if the pane is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (pending_) rebuild();
    });
}

void ViewInspectorView::showRange() {
    if (range_ != nullptr) range_->setText(qtext(inspector_.rangeText()));
    for (auto [slider, position, text] : {std::tuple{from_, inspector_.lower(), inspector_.fromText()},
                                          std::tuple{to_, inspector_.upper(), inspector_.toText()}}) {
        // The sliders are null while the range rows are not shown.
        if (slider == nullptr) continue;
        // valueChanged is blocked so that placing the slider does not call dragLower, dragUpper or
        // commitRange again.
        const QSignalBlocker quiet(slider);
        // For example, position 0.4375 gives 437.5, which lround rounds away from zero to 438.
        slider->setValue(int(std::lround(position * sliderSteps)));
        slider->setAccessibleDescription(qtext(text));
    }
}

void ViewInspectorView::rebuild() {
    // These pointers refer to widgets that are about to be deleted; showRange relies on them being
    // null when their rows are gone.
    pending_ = false;
    text_ = nullptr;
    from_ = to_ = nullptr;
    range_ = nullptr;
    // The picture section stays while the view does: its refusal line outlives redraws.
    const PanelView* view = inspector_.view();
    // The picture section is kept only if it exists, the view still has picture fields, and it
    // shows the same view id.
    const bool keepPictures = pictures_ != nullptr && view != nullptr && inspector_.hasPictureFields() &&
                              pictures_->fields().viewID() == inspector_.viewID();
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* widget = item->widget(); widget != nullptr && !(keepPictures && widget == pictures_)) {
            // deleteLater defers destruction, so a widget whose signal led here is not destroyed
            // while its handler may still be running.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands over the layout item, so it is deleted here; a kept pictures_ is added back
        // to the layout further down.
        delete item;
    }
    if (!keepPictures) pictures_ = nullptr;
    // A missing view leaves the pane empty.
    if (view == nullptr) return;

    layout_->addWidget(faceLabel(qtext(inspector_.header()), TextStyle::headline, Theme::primaryText(), this));

    if (const std::optional<std::string> label = inspector_.textLabel()) {
        // The field is created without a parent, and labelledRow takes it into its row.
        text_ = new QLineEdit;
        text_->setObjectName(QStringLiteral("inspector.text"));
        text_->setPlaceholderText(qtext(*label));
        text_->setText(qtext(inspector_.text()));
        text_->setAccessibleName(qtext(*label));
        // textEdited fires only for user edits, not for setText, so filling the field above leaves
        // the buffer alone.
        connect(text_, &QLineEdit::textEdited, this, [this](const QString& text) { inspector_.setText(text.toStdString()); });
        connect(text_, &QLineEdit::returnPressed, this, [this] {
            // The field is read again before committing, so the buffer matches what is shown.
            inspector_.setText(text_->text().toStdString());
            inspector_.commitText();
        });
        layout_->addWidget(labelledRow(qtext(*label), text_, this));
    }

    if (inspector_.hasStackFields()) {
        auto* alignment = new QComboBox;
        alignment->setObjectName(QStringLiteral("inspector.alignment"));
        alignment->setAccessibleName(QStringLiteral("Alignment"));
        for (const std::string& choice : inspector_.alignmentChoices()) alignment->addItem(qtext(choice));
        alignment->setCurrentText(qtext(inspector_.alignment()));
        // activated fires only on user choice, so setCurrentText above does not start an edit.
        connect(alignment, &QComboBox::activated, this,
                [this, alignment](int index) { inspector_.chooseAlignment(alignment->itemText(index).toStdString()); });
        layout_->addWidget(labelledRow(QStringLiteral("Alignment"), alignment, this));
        layout_->addWidget(new FaceStepper(qtext(inspector_.spacingTitle()),
                                           [this](int step) { inspector_.stepSpacing(step); }, this));
    }
    if (inspector_.hasMinLength())
        layout_->addWidget(new FaceStepper(qtext(inspector_.minLengthTitle()),
                                           [this](int step) { inspector_.stepMinLength(step); }, this));

    if (inspector_.hasTarget()) {
        QToolButton* turns = faceMenuButton(qtext(inspector_.targetTitle()), "", [this] { return inspector_.targetMenu(); }, nullptr);
        turns->setObjectName(QStringLiteral("inspector.turns"));
        turns->setAccessibleName(QStringLiteral("Turns"));
        QWidget* row = labelledRow(QStringLiteral("Turns"), turns, this);
        qobject_cast<QHBoxLayout*>(row->layout())->addStretch(1);
        layout_->addWidget(row);
        if (inspector_.showsRange()) {
            range_ = faceLabel(QString(), TextStyle::callout, Theme::secondaryText(), this);
            range_->setObjectName(QStringLiteral("inspector.range"));
            layout_->addWidget(range_);
            // One pass per slider; slot says which member the slider fills and whether it is the
            // lower end.
            for (QSlider** slot : {&from_, &to_}) {
                auto* slider = new QSlider(Qt::Horizontal, this);
                slider->setRange(0, sliderSteps);
                const bool lower = slot == &from_;
                slider->setObjectName(lower ? QStringLiteral("inspector.from") : QStringLiteral("inspector.to"));
                slider->setAccessibleName(lower ? QStringLiteral("From") : QStringLiteral("To"));
                // Each move updates the buffer, and the model's rangeChanged then redraws the
                // label through showRange.
                connect(slider, &QSlider::valueChanged, this, [this, slider, lower](int value) {
                    const double position = double(value) / sliderSteps;
                    if (lower) inspector_.dragLower(position);
                    else inspector_.dragUpper(position);
                    // A step by keyboard or a click on the groove is a whole gesture of its own.
                    if (!slider->isSliderDown()) inspector_.commitRange();
                });
                // A mouse drag commits once, when it is released, so the undo history gets one
                // step per drag.
                connect(slider, &QSlider::sliderReleased, this, [this] { inspector_.commitRange(); });
                *slot = slider;
                QWidget* row = labelledRow(lower ? QStringLiteral("From") : QStringLiteral("To"), slider, this);
                // The row's first widget is its label, given a minimum width so that the From and
                // To sliders line up.
                row->layout()->itemAt(0)->widget()->setMinimumWidth(40);
                layout_->addWidget(row);
            }
            // Sets the starting slider positions and range texts with signals blocked.
            showRange();
        }
    }

    if (inspector_.hasPictureFields()) {
        layout_->addWidget(divider(this));
        // A kept section is reused, and a new one is created only when the view changed or none
        // exists.
        if (pictures_ == nullptr)
            pictures_ = new PictureFieldsView(model_, library_, inspector_.module(), inspector_.viewID(), this);
        layout_->addWidget(pictures_);
    }

    layout_->addWidget(divider(this));
    auto* header = new QWidget(this);
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(faceLabel(QStringLiteral("Modifiers"), TextStyle::subheadline, Theme::primaryText(), header,
                              FontWeight::semibold));
    line->addStretch(1);
    QToolButton* add = faceMenuButton(QStringLiteral("Add modifier"), "plus", [this] { return inspector_.addModifierMenu(); }, header);
    add->setObjectName(QStringLiteral("inspector.addModifier"));
    line->addWidget(add);
    layout_->addWidget(header);

    const std::vector<ModifierRow> rows = inspector_.modifierRows();
    // With no modifiers, a hint line is shown in place of rows.
    if (rows.empty()) {
        QLabel* none = faceLabel(QString::fromUtf8(ViewInspectorModel::noModifiersText), TextStyle::caption,
                                 Theme::secondaryText(), this);
        none->setWordWrap(true);
        layout_->addWidget(none);
    }
    for (int i = 0; i < int(rows.size()); ++i) {
        const ModifierRow& modifier = rows[std::size_t(i)];
        auto* row = new QWidget(this);
        auto* box = new QHBoxLayout(row);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(8);
        switch (modifier.editor) {
        case ModifierRow::Editor::stepper:
            // The row index i matches the stored order because each change rebuilds the rows.
            box->addWidget(new FaceStepper(qtext(modifier.label), [this, i](int step) { inspector_.stepModifier(i, step); }, row), 1);
            break;
        case ModifierRow::Editor::picker: {
            box->addWidget(faceLabel(qtext(modifier.label), TextStyle::callout, Theme::primaryText(), row));
            auto* picker = new QComboBox(row);
            picker->setAccessibleName(qtext(modifier.label));
            for (const std::string& choice : modifier.choices) picker->addItem(qtext(choice));
            picker->setCurrentText(qtext(modifier.choice));
            connect(picker, &QComboBox::activated, this,
                    [this, i, picker](int index) { inspector_.pickModifier(i, picker->itemText(index).toStdString()); });
            box->addWidget(picker, 1);
            break;
        }
        case ModifierRow::Editor::text: {
            QLabel* code = faceLabel(qtext(modifier.label), TextStyle::callout, Theme::primaryText(), row);
            QFont mono = code->font();
            mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
            code->setFont(mono);
            box->addWidget(code, 1);
            break;
        }
        }
        // Describes one trailing button of a modifier row: its icon, label, enabled state, action
        // and colour.
        struct Button {
            std::string_view symbol;
            std::string label;
            bool enabled;
            std::function<void()> run;
            bool destructive;
        };
        // Up moves by -1 and down by +1; remove is always enabled and drawn in red.
        for (const Button& spec : {Button{"arrow.up", modifier.moveUpLabel, modifier.canMoveUp, [this, i] { inspector_.moveModifier(i, -1); }, false},
                                   Button{"arrow.down", modifier.moveDownLabel, modifier.canMoveDown, [this, i] { inspector_.moveModifier(i, +1); }, false},
                                   Button{"minus.circle", modifier.removeLabel, true, [this, i] { inspector_.removeModifier(i); }, true}}) {
            auto* button = new QToolButton(row);
            button->setAutoRaise(true);
            button->setIcon(symbolIcon(*iconNamed(spec.symbol), spec.destructive ? Theme::red() : Theme::accent()));
            button->setIconSize(QSize(14, 14));
            button->setAccessibleName(qtext(spec.label));
            button->setToolTip(qtext(spec.label));
            button->setEnabled(spec.enabled);
            // The action is copied out of spec, because the list spec comes from ends with the
            // loop statement.
            const std::function<void()> run = spec.run;
            connect(button, &QToolButton::clicked, this, [run] { run(); });
            box->addWidget(button);
        }
        layout_->addWidget(row);
    }
    layout_->addStretch(1);
}

// Top-level labels and steppers give their own text. Other rows join their children's texts with
// spaces, where sliders give their value text, fields are quoted and tool buttons with text are
// bracketed.
QStringList ViewInspectorView::texts() const {
    QStringList texts;
    for (int i = 0; i < layout_->count(); ++i) {
        QWidget* widget = layout_->itemAt(i)->widget();
        // Stretch items have no widget, and the picture section is left out.
        if (widget == nullptr || widget == pictures_) continue;
        if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
        else if (auto* stepper = qobject_cast<FaceStepper*>(widget)) texts << stepper->title();
        else {
            QStringList parts;
            for (QObject* child : widget->children()) {
                if (auto* slider = qobject_cast<QSlider*>(child)) parts << slider->accessibleDescription();
                else if (auto* label = qobject_cast<QLabel*>(child)) parts << label->text();
                else if (auto* stepper = qobject_cast<FaceStepper*>(child)) parts << stepper->title();
                else if (auto* field = qobject_cast<QLineEdit*>(child)) parts << "\"" + field->text() + "\"";
                else if (auto* box = qobject_cast<QComboBox*>(child)) parts << box->currentText();
                else if (auto* button = qobject_cast<QToolButton*>(child); button != nullptr && !button->text().isEmpty())
                    parts << "[" + button->text() + "]";
            }
            if (!parts.isEmpty()) texts << parts.join(QStringLiteral(" "));
        }
    }
    return texts;
}

} // namespace vl
