/*
 * Widgets for the macros card, its editor dialog and the macro items of a setting knob's menu,
 * each a thin layer over MacrosCardModel, MacroEditorModel and macroMenuItems. MacrosCard keeps
 * one KnobView per macro, recreating them only when the count changes on patchChanged, and lays
 * them out four to a row under a painted header whose Edit button opens one MacroEditor at a time.
 * MacroEditor builds one section per macro of the model's draft and rebuilds them, on a queued
 * signal, whenever the sound's macros differ from the ones it last showed. Name edits, slider
 * moves and removals go to the editor model, and done() stores the draft. Row selection lives in
 * each row's selected flag, set by clicks through the event filter, and drives Delete/Backspace
 * and the context menu.
 */
#include "app/ownmodules/MacrosView.h"

#include "app/model/SynthModel.h"
#include "app/rack/CardInserts.h"
#include "app/rack/KnobEntry.h"
#include "app/rack/KnobView.h"
#include "app/rack/RackView.h"
#include "app/rack/SettingKnobMenu.h"
#include "app/ui/Icons.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace vl {
namespace {

// Sliders run from 0 to 1000, so a position along the knob's travel in 0…1 maps with steps of
// 0.001: position 0.25 is slider value 250.
constexpr int macroSliderSteps = 1000;

QString macroText(const std::string& text) {
    return QString::fromStdString(text);
}

// The alpha is replaced, not multiplied, so a colour that is already translucent ends up with
// exactly the given alpha.
QColor macroAlpha(QColor colour, double alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

// The colour goes through the WindowText role of the label's palette; the weighted font is asked
// for only when the weight is not regular.
QLabel* macroLabel(const QString& text, TextStyle style, const QColor& colour, QWidget* parent,
              FontWeight weight = FontWeight::regular) {
    auto* made = new QLabel(text, parent);
    made->setFont(weight == FontWeight::regular ? Theme::font(style) : Theme::font(style, weight));
    QPalette palette = made->palette();
    palette.setColor(QPalette::WindowText, colour);
    made->setPalette(palette);
    return made;
}

} // namespace

// ---- MacrosCard ---------------------------------------------------------------------------------

MacrosCard::MacrosCard(SynthModel& model, QWidget* parent, FrameTicker& ticker)
    : QWidget(parent), model_(model), ticker_(ticker), card_(model), edit_(new QToolButton(this)) {
    setObjectName(QStringLiteral("macros"));
    setAccessibleName(QStringLiteral("Macros"));
    // The height is fixed but derived from the width through heightForWidth, so the enclosing
    // layout grows the card as rows of knobs are added.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    edit_->setObjectName(QStringLiteral("macrosEdit"));
    edit_->setText(QStringLiteral("Edit"));
    edit_->setAccessibleName(QStringLiteral("Edit"));
    edit_->setAutoRaise(true);
    edit_->setCursor(Qt::PointingHandCursor);
    edit_->setFont(Theme::font(TextStyle::callout));
    edit_->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 0 2px; }"
                                        "QToolButton:hover { color: %2; }")
                             .arg(Theme::accent().name(), Theme::accent().lighter(125).name()));
    // The card follows every patch change so that knobs are added or removed as macros come and
    // go, and their names and values stay current.
    connect(edit_, &QToolButton::clicked, this, [this] { openEditor(); });
    connect(&model_, &SynthModel::patchChanged, this, [this] { sync(); });
    // The first sync builds the knobs before the card is ever shown.
    sync();
}

// The function is kept so that knobs made later by sync get it too; knobs that already exist are
// updated here.
void MacrosCard::setAskValue(std::function<void(KnobEntry)> ask) {
    ask_ = std::move(ask);
    for (KnobView* knob : knobs_) knob->askValue = ask_;
}

void MacrosCard::openEditor() {
    // A second click on Edit brings the open editor forward instead of opening another one.
    if (editor_ != nullptr) {
        editor_->raise();
        return;
    }
    editor_ = new MacroEditor(model_, this);
    // The dialog deletes itself when closed; open() shows it window-modal without blocking this
    // call.
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    editor_->open();
}

int MacrosCard::heightForWidth(int) const {
    // Rows are rounded up: 5 knobs give (5 + 3) / 4 = 2 rows. The width is unused because the
    // column count is fixed.
    const std::size_t rows = (knobs_.size() + MacrosCardModel::columns - 1) / MacrosCardModel::columns;
    double height = 2 * inset + headerHeight;
    // With no macros only the header and the insets count; otherwise one spacing, the knob rows
    // and the gaps between them are added.
    if (rows > 0) height += spacing + double(rows) * KnobView::heightFor(58) + double(rows - 1) * rowSpacing;
    return int(std::ceil(height));
}

void MacrosCard::sync() {
    const std::size_t count = card_.count();
    // Knobs are recreated only when the number of macros changes; each callback captures its
    // index, so recreating on a count change keeps indices matched to macros.
    if (count != knobs_.size()) {
        for (KnobView* knob : knobs_) {
            knob->hide();
            // Hidden at once but freed later, so a knob whose event is still being handled is not
            // destroyed under it.
            knob->deleteLater();
        }
        knobs_.clear();
        for (std::size_t index = 0; index < count; ++index) {
            auto* knob = new KnobView(this, ticker_);
            knob->setObjectName(macroText(macroKnobIdentifier(index)));
            knob->onBegin = [this, index] { card_.begin(index); };
            knob->onChange = [this, index](float value) { card_.change(index, value); };
            knob->onEnd = [this, index] { card_.end(index); };
            knob->onAdjust = [this, index](float value) { card_.adjust(index, value); };
            knob->askValue = ask_;
            knob->show();
            knobs_.push_back(knob);
        }
        // The new count may change the height, so the layout is told to ask heightForWidth again.
        updateGeometry();
        place();
    }
    // Runs on every sync, not only after a rebuild, so renamed macros and moved values show on the
    // existing knobs.
    for (std::size_t index = 0; index < count; ++index) knobs_[index]->setLook(card_.look(index));
}

void MacrosCard::place() {
    const double width = this->width() - 2 * inset;
    // Equal columns share what is left after three gaps: with an inner width of 280 and a column
    // spacing of 8, each column is (280 − 24) / 4 = 64.
    const double column = (width - double(MacrosCardModel::columns - 1) * columnSpacing) / double(MacrosCardModel::columns);
    const int knobHeight = KnobView::heightFor(58);
    const double top = inset + headerHeight + spacing;
    for (std::size_t index = 0; index < knobs_.size(); ++index) {
        const std::size_t row = index / MacrosCardModel::columns;
        const std::size_t col = index % MacrosCardModel::columns;
        const double x = inset + double(col) * (column + columnSpacing);
        const double y = top + double(row) * (knobHeight + rowSpacing);
        // The knob takes its hinted width but at least 70, and never more than the column, then is
        // centred in it: in a 64-wide column every knob is 64 wide.
        const int knobWidth = std::min(int(column), std::max(knobs_[index]->sizeHint().width(), 70));
        knobs_[index]->setGeometry(int(x + (column - knobWidth) / 2), int(y), knobWidth, knobHeight);
    }
    // The Edit button sits at the right end of the header, centred vertically in it.
    const QSize edit = edit_->sizeHint();
    edit_->setGeometry(int(this->width() - inset - edit.width()), int(inset + (headerHeight - edit.height()) / 2),
                       edit.width(), edit.height());
}

void MacrosCard::resizeEvent(QResizeEvent*) {
    place();
}

void MacrosCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The rectangle is pulled in by half a pixel so the 1-pixel border lands on pixel centres and
    // stays sharp.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    // A faint wash of the macro tint fills the card and a stronger tint outlines it.
    painter.fillPath(shape, macroAlpha(macroTint(), 0.1));
    painter.setPen(QPen(macroAlpha(macroTint(), 0.45), 1));
    painter.drawPath(shape);
    const QRectF header(inset, inset, width() - 2 * inset, headerHeight);
    // The 18×18 symbol is centred on the header's midline; the title starts 8 pixels after it.
    const QRectF symbol(header.left(), header.center().y() - 9, 18, 18);
    symbolIcon(Icon::dialMediumFill, macroTint()).paint(&painter, symbol.toRect());
    painter.setFont(Theme::font(TextStyle::headline));
    painter.setPen(Theme::primaryText());
    painter.drawText(header.adjusted(symbol.width() + 8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Macros"));
}

// ---- MacroEditor --------------------------------------------------------------------------------

MacroEditor::MacroEditor(SynthModel& model, QWidget* parent) : QDialog(parent), model_(model), editor_(model) {
    setObjectName(QStringLiteral("macroEditor"));
    setWindowTitle(QStringLiteral("Macros"));
    // Window-modal: only the window it was opened from is blocked.
    setWindowModality(Qt::WindowModal);
    setMinimumSize(leastWidth, leastHeight);
    resize(460, 560);
    // The theme palette is applied first, then only its Window colour is swapped for the darker
    // window background.
    setPalette(Theme::palette());
    QPalette dark = palette();
    dark.setColor(QPalette::Window, Theme::windowBackground());
    setPalette(dark);
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(18, 12, 14, 10);
    barLayout->addWidget(macroLabel(QStringLiteral("Macros"), TextStyle::title3, Theme::primaryText(), bar, FontWeight::semibold));
    barLayout->addStretch(1);
    auto* doneButton = new QPushButton(QStringLiteral("Done"), bar);
    doneButton->setObjectName(QStringLiteral("macrosDone"));
    // Done is never the default button, so Return in a name field submits the name instead of
    // closing the dialog.
    doneButton->setDefault(false);
    doneButton->setAutoDefault(false);
    // accept() goes through done(), which stores the draft.
    connect(doneButton, &QPushButton::clicked, this, [this] { accept(); });
    barLayout->addWidget(doneButton);
    outer->addWidget(bar);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(Theme::separator().name(QColor::HexArgb)));
    outer->addWidget(line);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("macroEditor.scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent; setWidget hands it to the scroll area, which then owns it.
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(16, 14, 16, 16);
    column_->setSpacing(14);
    scroll->setWidget(content_);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    // The macros shown are recorded next to the copy so follow() can tell when the sound's macros
    // have really changed.
    editor_.load();
    shown_ = model_.patch().macros;
    rebuild();
    // Taken anew whenever the sound's macros change; after the signal's sender returns, since a row's
    // own slider may be what changed them.
    connect(&model_, &SynthModel::patchChanged, this, [this] { follow(); }, Qt::QueuedConnection);
}

void MacroEditor::follow() {
    // Changes to the sound that leave the macros alone do not rebuild, so focus and selection
    // survive them. Edits this editor stores do change the macros, so a stored slider or name is
    // followed by a reload and a full rebuild, which clears the selection. While closing, the
    // names stored by done() are ignored.
    if (closing_ || model_.patch().macros == shown_) return;
    editor_.load();
    shown_ = model_.patch().macros;
    rebuild();
}

void MacroEditor::rebuild() {
    // Sections are cleared first; their pointers refer to widgets freed below.
    sections_.clear();
    while (QLayoutItem* item = column_->takeAt(0)) {
        // Widgets are hidden at once and freed later; the layout items themselves are deleted now.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const auto& draft = editor_.draft();
    // Sections are indexed like the draft; every lambda below captures the macro's index, which
    // stays valid until the next rebuild.
    for (std::size_t macro = 0; macro < draft.size(); ++macro) {
        Section section;
        auto* box = new QFrame(content_);
        box->setObjectName(QStringLiteral("macroSection"));
        box->setAccessibleName(macroText(draft[macro].name));
        box->setStyleSheet(QStringLiteral("QFrame#macroSection { background: %1; border-radius: 10px; }")
                               .arg(Theme::controlBackground().name(QColor::HexArgb)));
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(14, 12, 14, 12);
        layout->setSpacing(10);

        auto* name = new QLineEdit(macroText(draft[macro].name), box);
        name->setPlaceholderText(QStringLiteral("Name"));
        name->setFont(Theme::font(TextStyle::headline));
        name->setObjectName(macroText("macroName." + draft[macro].name));
        name->setAccessibleName(QStringLiteral("Name"));
        // Typing changes only the draft; the object name follows the text.
        connect(name, &QLineEdit::textEdited, this, [this, macro, name](const QString& text) {
            editor_.setName(macro, text.toStdString());
            name->setObjectName(QStringLiteral("macroName.") + text);
        });
        // Return stores the name as its own step; otherwise it is stored when the editor closes.
        connect(name, &QLineEdit::returnPressed, this, [this, macro] { editor_.submitName(macro); });
        layout->addWidget(name);
        section.name = name;

        // The hint appears only for a macro without targets.
        if (const std::string empty = editor_.emptyText(macro); !empty.empty())
            layout->addWidget(macroLabel(macroText(empty), TextStyle::callout, Theme::secondaryText(), box));

        const std::vector<MacroTargetRow> rows = editor_.rows(macro);
        for (std::size_t target = 0; target < rows.size(); ++target) {
            const MacroTargetRow& row = rows[target];
            Section::Row made;
            auto* widget = new QWidget(box);
            widget->setObjectName(macroText("macroTarget." + draft[macro].id + "." + row.key));
            widget->setAccessibleName(macroText(row.title));
            // ClickFocus lets a clicked row take keyboard focus, so Delete and Backspace reach the
            // event filter for it.
            widget->setFocusPolicy(Qt::ClickFocus);
            widget->setContextMenuPolicy(Qt::DefaultContextMenu);
            widget->setAutoFillBackground(true);
            // The filter reads the macro and target indices back from these properties.
            widget->installEventFilter(this);
            widget->setProperty("vl.macro", qulonglong(macro));
            widget->setProperty("vl.target", qulonglong(target));
            auto* rowLayout = new QVBoxLayout(widget);
            rowLayout->setContentsMargins(6, 4, 6, 4);
            rowLayout->setSpacing(6);
            auto* head = new QHBoxLayout;
            head->addWidget(macroLabel(macroText(row.title), TextStyle::subheadline, Theme::primaryText(), widget, FontWeight::semibold));
            head->addStretch(1);
            // A target whose module or setting is gone has no scale: it gets neither the range
            // label nor sliders, only its title.
            if (row.hasScale) {
                made.range = macroLabel(macroText(row.rangeText), TextStyle::caption, Theme::secondaryText(), widget);
                head->addWidget(made.range);
            }
            rowLayout->addLayout(head);
            if (row.hasScale) {
                for (int end = 0; end < 2; ++end) {
                    auto* line = new QHBoxLayout;
                    QLabel* at = macroLabel(end == 0 ? QStringLiteral("At 0") : QStringLiteral("At 1"), TextStyle::caption,
                                       Theme::secondaryText(), widget);
                    at->setFixedWidth(36);
                    line->addWidget(at);
                    auto* slider = new QSlider(Qt::Horizontal, widget);
                    slider->setRange(0, macroSliderSteps);
                    // A stored position of 0.375 becomes lround(375) = 375.
                    slider->setValue(int(std::lround((end == 0 ? row.fromPosition : row.toPosition) * macroSliderSteps)));
                    slider->setAccessibleName(at->text());
                    // Dragging moves only the draft and refreshes the range text; the macro is
                    // stored once, when the slider is released.
                    const auto moved = [this, macro, target, end](int value) {
                        editor_.moveSlider(macro, target, end, double(value) / macroSliderSteps);
                        refreshRow(macro, target);
                    };
                    connect(slider, &QSlider::sliderMoved, this, moved);
                    connect(slider, &QSlider::sliderReleased, this, [this, macro] { editor_.releaseSlider(macro); });
                    // The keyboard and clicks on the groove move it in one step: stored at once.
                    connect(slider, &QSlider::actionTriggered, this, [this, slider, macro, target, end](int action) {
                        // Drags also trigger SliderMove here; they are left to sliderMoved and
                        // sliderReleased. For the other actions Qt has already moved
                        // sliderPosition when this fires, so it holds the new position.
                        if (action == QAbstractSlider::SliderMove) return;
                        editor_.moveSlider(macro, target, end, double(slider->sliderPosition()) / macroSliderSteps);
                        refreshRow(macro, target);
                        editor_.releaseSlider(macro);
                    });
                    line->addWidget(slider, 1);
                    rowLayout->addLayout(line);
                    (end == 0 ? made.from : made.to) = slider;
                }
            }
            made.widget = widget;
            layout->addWidget(widget);
            section.rows.push_back(made);
        }

        // Deleting takes effect on the sound at once; the rebuild that removes this section
        // follows through the queued patchChanged.
        auto* remove = new QPushButton(symbolIcon(Icon::trash, Theme::red()), QStringLiteral("Delete this macro"), box);
        remove->setObjectName(macroText("macroDelete." + draft[macro].id));
        remove->setFlat(true);
        remove->setAutoDefault(false);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-align: left; border: none; padding: 2px 0; }")
                                  .arg(Theme::red().name()));
        connect(remove, &QPushButton::clicked, this, [this, macro] { editor_.deleteMacro(macro); });
        layout->addWidget(remove, 0, Qt::AlignLeft);
        section.deleteButton = remove;

        column_->addWidget(box);
        sections_.push_back(std::move(section));
    }
    // The footer comes after all sections, and the final stretch keeps the sections at the top
    // when they do not fill the view.
    QLabel* footer = macroLabel(macroText(MacroEditorModel::footer()), TextStyle::footnote, Theme::secondaryText(), content_);
    footer->setObjectName(QStringLiteral("macroEditor.footer"));
    footer->setWordWrap(true);
    column_->addWidget(footer);
    column_->addStretch(1);
}

// Only the range label changes; the sliders stay where the user put them. Indices past the
// sections and rows without a scale are ignored.
void MacroEditor::refreshRow(std::size_t macro, std::size_t target) {
    if (macro >= sections_.size() || target >= sections_[macro].rows.size()) return;
    // The rows are read again from the draft to get the range text after the move.
    const std::vector<MacroTargetRow> rows = editor_.rows(macro);
    if (target < rows.size() && sections_[macro].rows[target].range != nullptr)
        sections_[macro].rows[target].range->setText(macroText(rows[target].rangeText));
}

// Each accessor returns nullptr for indices past the sections or rows; the pointers are valid only
// until the next rebuild.
QLineEdit* MacroEditor::nameField(std::size_t macro) const {
    return macro < sections_.size() ? sections_[macro].name : nullptr;
}

QSlider* MacroEditor::slider(std::size_t macro, std::size_t target, int end) const {
    if (macro >= sections_.size() || target >= sections_[macro].rows.size()) return nullptr;
    return end == 0 ? sections_[macro].rows[target].from : sections_[macro].rows[target].to;
}

QLabel* MacroEditor::rangeLabel(std::size_t macro, std::size_t target) const {
    if (macro >= sections_.size() || target >= sections_[macro].rows.size()) return nullptr;
    return sections_[macro].rows[target].range;
}

QWidget* MacroEditor::targetRow(std::size_t macro, std::size_t target) const {
    if (macro >= sections_.size() || target >= sections_[macro].rows.size()) return nullptr;
    return sections_[macro].rows[target].widget;
}

QWidget* MacroEditor::deleteButton(std::size_t macro) const {
    return macro < sections_.size() ? sections_[macro].deleteButton : nullptr;
}

// Selection never spans macros. A plain choice makes this row the only one selected. With add,
// this row toggles, other rows of the same macro keep their state, and rows of other macros are
// cleared. Example: rows 0 and 2 of macro 1 selected; adding row 0 of macro 1 leaves only row 2;
// adding row 0 of macro 0 clears macro 1 and selects that row alone.
void MacroEditor::selectTarget(std::size_t macro, std::size_t target, bool add) {
    if (macro >= sections_.size() || target >= sections_[macro].rows.size()) return;
    for (std::size_t other = 0; other < sections_.size(); ++other)
        for (std::size_t row = 0; row < sections_[other].rows.size(); ++row) {
            bool& selected = sections_[other].rows[row].selected;
            if (other == macro && row == target) selected = add ? !selected : true;
            else if (!add || other != macro) selected = false;
        }
    // Every section is repainted, since the rows of other macros may just have been cleared.
    for (std::size_t other = 0; other < sections_.size(); ++other) paintSelection(other);
}

void MacroEditor::paintSelection(std::size_t macro) {
    for (const Section::Row& row : sections_[macro].rows) {
        QPalette palette = row.widget->palette();
        // Selected rows get the accent at 28%; the others are transparent, and their auto-filled
        // background shows the change.
        palette.setColor(QPalette::Window, row.selected ? macroAlpha(Theme::accent(), 0.28) : QColor(0, 0, 0, 0));
        row.widget->setPalette(palette);
    }
}

// The selected rows are collected in index order and taken off in one undo step.
void MacroEditor::removeSelected(std::size_t macro) {
    if (macro >= sections_.size()) return;
    std::vector<std::size_t> chosen;
    for (std::size_t row = 0; row < sections_[macro].rows.size(); ++row)
        if (sections_[macro].rows[row].selected) chosen.push_back(row);
    editor_.removeTargets(macro, chosen);
}

void MacroEditor::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        // The dialog-level Delete removes from the first macro with a selected row; since
        // selection stays inside one macro, that is the only such macro. With no row selected the
        // key falls through to QDialog.
        for (std::size_t macro = 0; macro < sections_.size(); ++macro)
            for (const Section::Row& row : sections_[macro].rows)
                if (row.selected) {
                    removeSelected(macro);
                    return;
                }
    }
    QDialog::keyPressEvent(event);
}

bool MacroEditor::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only the target rows carry the vl.macro property; every other watched widget is handled as
    // usual.
    if (widget == nullptr || !widget->property("vl.macro").isValid()) return QDialog::eventFilter(watched, event);
    const auto macro = std::size_t(widget->property("vl.macro").toULongLong());
    const auto target = std::size_t(widget->property("vl.target").toULongLong());
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Ctrl-click adds to or toggles the selection; a plain left click selects this row alone.
        if (mouse->button() == Qt::LeftButton) selectTarget(macro, target, mouse->modifiers() & Qt::ControlModifier);
        break;
    }
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) {
            // Delete on a focused row removes the selected rows of its macro and is consumed, so
            // the dialog does not handle it again.
            removeSelected(macro);
            return true;
        }
        break;
    }
    case QEvent::ContextMenu: {
        // A right-click on an unselected row makes it the only selection; on a selected row the
        // whole selection is kept, and the label counts it, e.g. "Remove 3 Settings".
        if (macro >= sections_.size() || target >= sections_[macro].rows.size()) break;
        if (!sections_[macro].rows[target].selected) selectTarget(macro, target, false);
        std::size_t count = 0;
        for (const Section::Row& row : sections_[macro].rows) count += row.selected ? 1 : 0;
        QMenu menu(this);
        menu.addAction(symbolIcon(Icon::minusCircle, Theme::primaryText()),
                       count > 1 ? QStringLiteral("Remove %1 Settings").arg(count) : QStringLiteral("Remove"), this,
                       [this, macro] { removeSelected(macro); });
        // exec blocks until the menu closes; the rebuild a removal causes is queued, so this row
        // widget lives until the filter returns.
        menu.exec(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    default: break;
    }
    return QDialog::eventFilter(watched, event);
}

void MacroEditor::done(int result) {
    // closing_ is set before the draft is stored, so the queued follow() caused by the stored
    // names does nothing, and a second call to done() stores nothing again.
    if (!closing_) {
        closing_ = true;
        editor_.close();
    }
    QDialog::done(result);
}

void registerMacrosCardInsert() {
    // The card factory ignores its string argument.
    CardInserts::shared().addCard(InsertKind::macrosCard, [](QWidget* parent, SynthModel& model, const std::string&) -> QWidget* {
        auto* card = new MacrosCard(model, parent);
        // The parents are walked up to the nearest RackView so that typed values go through its
        // prompt; without one the knobs get no askValue.
        for (QWidget* at = parent; at != nullptr; at = at->parentWidget())
            if (auto* rack = qobject_cast<RackView*>(at)) {
                card->setAskValue([rack](KnobEntry entry) { rack->prompt().ask(std::move(entry)); });
                break;
            }
        return card;
    });
}

namespace {

// Each kind gets its own symbol; "Add to" items have none.
QIcon macroItemIcon(MacroMenuItem::Kind kind) {
    switch (kind) {
    case MacroMenuItem::Kind::face: return symbolIcon(Icon::plusSquareOnSquare, Theme::primaryText());
    case MacroMenuItem::Kind::submenu: return symbolIcon(Icon::dialMedium, Theme::primaryText());
    case MacroMenuItem::Kind::addToNew: return symbolIcon(Icon::plus, Theme::primaryText());
    case MacroMenuItem::Kind::removeFrom: return symbolIcon(Icon::minusCircle, Theme::primaryText());
    case MacroMenuItem::Kind::addTo: break;
    }
    return {};
}

void addItems(QMenu& menu, const std::vector<MacroMenuItem>& items, SynthModel& model, const std::string& node,
              const std::string& param) {
    for (const MacroMenuItem& item : items) {
        // A submenu becomes a nested QMenu filled by the same function.
        if (item.kind == MacroMenuItem::Kind::submenu) {
            QMenu* submenu = menu.addMenu(macroItemIcon(item.kind), macroText(item.label));
            addItems(*submenu, item.items, model, node, param);
            continue;
        }
        // The menu closes before the sound changes.
        menu.addAction(macroItemIcon(item.kind), macroText(item.label), &menu, [&model, item, node, param] {
            chooseMacroMenuItem(model, item, node, param);
        });
    }
}

} // namespace

// The nested form is used here. A separator goes in only when the menu already has entries, and
// nothing is added when there are no items.
void addMacroMenuItems(QMenu& menu, SynthModel& model, const std::string& node, const std::string& param) {
    const std::vector<MacroMenuItem> items = macroMenuItems(model, node, param, false);
    if (items.empty()) return;
    if (!menu.isEmpty()) menu.addSeparator();
    addItems(menu, items, model, node, param);
}

void registerMacroMenuItems() {
    // Every setting knob gets both a context-menu hook and a list of flat actions. The setting is
    // looked up each time they are used, so the knob's current setting counts, and a knob with
    // none gets nothing. The model is captured by reference, so it must outlive the knob.
    SettingKnobMenu::set([](KnobView& knob, SynthModel& model, SettingKnobMenu::Setting setting) {
        knob.moreMenu = [&model, setting](QMenu& menu) {
            if (const auto turned = setting()) addMacroMenuItems(menu, model, turned->first, turned->second);
        };
        knob.moreActions = [&model, setting] {
            std::vector<KnobView::Action> actions;
            const auto turned = setting();
            if (!turned) return actions;
            // The flat form lists each item as one action; each action keeps its own copy of the
            // item and the setting.
            for (MacroMenuItem& item : macroMenuItems(model, turned->first, turned->second, true))
                actions.push_back({macroText(item.label), [&model, item, turned] {
                                       chooseMacroMenuItem(model, item, turned->first, turned->second);
                                   }});
            return actions;
        };
    });
}

} // namespace vl
