/*
 * Shows a synth's front panel as a card with a header and a four-column grid of cell widgets, kept
 * in step with the cells from synthPanelCells. The model's patch, spotlight and opened signals all
 * run refresh. Refresh recomputes the cells and keeps each slot's widget when its kind is
 * unchanged, swapping a knob for an off cell, or back, only when needed. Rebuild throws away every
 * widget and is used when the synth itself changes. Knob callbacks look up their binding by index
 * when they fire, so edits reach whatever the cell is bound to at that moment.
 */
#include "app/soundviews/SynthPanelView.h"


#include "app/model/SynthModel.h"
#include "app/rack/CardInserts.h"
#include "app/rack/KnobView.h"
#include "app/rack/RackView.h"
#include "app/rack/SettingKnobMenu.h"
#include "app/ui/Icons.h"
#include "app/ui/LessonAnchorModifier.h"
#include "app/ui/Theme.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

QString qtext(std::string_view text) {
    // Builds the QString from the view's pointer and length, so the text does not need to end in a
    // null character.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

} // namespace

// ---- The off cell ------------------------------------------------------------------------------

namespace {

// Assistive technology reads an off cell as one piece of text.
QAccessibleInterface* offCellAccessibility(const QString& className, QObject* object) {
    // The factory is consulted for any object. Returning null for anything other than an off cell
    // leaves every other widget to Qt's usual interfaces.
    if (className != QLatin1String("vl::SynthPanelOffCell") || !object->isWidgetType()) return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StaticText);
}

} // namespace

SynthPanelOffCell::SynthPanelOffCell(const SynthPanelCell& cell, QWidget* parent)
    : QWidget(parent), title_(qtext(cell.control.title())) {
    // The function-local static installs the factory once per process, when the first off cell is
    // built, however many cells follow.
    static const bool installed = [] {
        QAccessible::installFactory(offCellAccessibility);
        return true;
    }();
    (void)installed;
    setAccessibleName(QString::fromStdString(cell.offLabel()));
}

int SynthPanelOffCell::cellHeight() {
    // Follows the knob's vertical stack: the dial, a 6-point gap, the semibold caption title,
    // another 6-point gap and the smaller caption line, rounded up to whole pixels.
    return int(std::ceil(synthPanelDial + 6 + QFontMetricsF(Theme::font(TextStyle::caption, FontWeight::semibold)).height() +
                         6 + QFontMetricsF(Theme::font(TextStyle::caption2)).height()));
}

QSize SynthPanelOffCell::sizeHint() const {
    // 24 points wider than the dial, giving the title room beyond the ring.
    return {int(synthPanelDial + 24), cellHeight()};
}

void SynthPanelOffCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Its lines sit at the bottom of the row, where a knob's title and value sit.
    const double top = std::max(0, height() - cellHeight());
    const QRectF dial((width() - synthPanelDial) / 2, top, synthPanelDial, synthPanelDial);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.07f), 6));
    painter.setBrush(Qt::NoBrush);
    // A 6-wide pen is centred on the path, so insetting by 3 keeps the whole ring inside the dial
    // box.
    painter.drawEllipse(dial.adjusted(3, 3, -3, -3));

    const QFont titleFont = Theme::font(TextStyle::caption, FontWeight::semibold);
    const QFont offFont = Theme::font(TextStyle::caption2);
    const double titleHeight = QFontMetricsF(titleFont).height();
    const QRectF titleBox(0, dial.bottom() + 6, width(), titleHeight);
    painter.setPen(Theme::tertiaryText());
    painter.setFont(titleFont);
    painter.drawText(titleBox, Qt::AlignHCenter | Qt::AlignTop,
                     QFontMetricsF(titleFont).elidedText(title_, Qt::ElideRight, width()));
    painter.setFont(offFont);
    painter.drawText(QRectF(0, titleBox.bottom() + 6, width(), QFontMetricsF(offFont).height()),
                     Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("off"));
}

// ---- The panel ---------------------------------------------------------------------------------

SynthPanelView::SynthPanelView(SynthModel& model, Synth synth, QWidget* parent, bool followsTag, FrameTicker& ticker)
    : QWidget(parent), model_(model), synth_(synth), followsTag_(followsTag), ticker_(ticker) {
    setObjectName(QStringLiteral("synthPanel"));
    setAccessibleName(QString::fromStdString(synthPanelLabel(synth_)));
    new LessonAnchorModifier(this, objectName());
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Height-for-width lets layouts call heightForWidth, which depends only on the number of cell
    // rows.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Each of these signals recomputes the cells, so values, spotlight and reset values follow
    // edits made anywhere.
    connect(&model_, &SynthModel::patchChanged, this, &SynthPanelView::refresh);
    connect(&model_, &SynthModel::spotlightChanged, this, &SynthPanelView::refresh);
    connect(&model_, &SynthModel::openedChanged, this, &SynthPanelView::refresh);
    // widgets_ starts empty, so this first pass creates a widget for every cell.
    rebuild();
}

SynthPanelView::~SynthPanelView() = default;

KnobView* SynthPanelView::knob(Synth::Control control) const {
    // An off cell is not a KnobView, so the cast gives null for it, just as it does for a control
    // the panel does not have.
    return dynamic_cast<KnobView*>(cell(control));
}

QWidget* SynthPanelView::cell(Synth::Control control) const {
    // Refresh fills cells_ and widgets_ in step, so the same index finds a control's widget.
    for (std::size_t i = 0; i < cells_.size(); ++i)
        if (cells_[i].control == control) return widgets_[i];
    return nullptr;
}

void SynthPanelView::setAskValue(std::function<void(KnobEntry)> ask) {
    askValue_ = std::move(ask);
    // Hands the new callback to the knobs that already exist. Knobs created later pick up
    // askValue_ when refresh makes them.
    for (QWidget* widget : widgets_)
        if (auto* knob = dynamic_cast<KnobView*>(widget)) knob->askValue = askValue_;
}

void SynthPanelView::registerInRack() {
    // The rack's factory builds a panel that follows the sound's tag, starting from the analog
    // model when the sound carries no tag. Typed values go to the nearest RackView among its
    // ancestors. With no rack found, the knobs get no askValue.
    CardInserts::shared().add(InsertKind::synthPanel, [](QWidget* parent, SynthModel& model, const std::string&) -> QWidget* {
        const auto synth = Synth::fromPatch(model.patch());
        auto* panel = new SynthPanelView(model, synth.value_or(Synth::analog), parent, true);
        for (QWidget* above = parent; above != nullptr; above = above->parentWidget()) {
            if (auto* rack = dynamic_cast<RackView*>(above)) {
                panel->setAskValue([rack](KnobEntry entry) { rack->prompt().ask(std::move(entry)); });
                break;
            }
        }
        return panel;
    });
}

void SynthPanelView::rebuild() {
    // The event loop deletes the old widgets later. Clearing both vectors makes refresh create
    // every cell anew.
    for (QWidget* widget : widgets_) widget->deleteLater();
    widgets_.clear();
    cells_.clear();
    setAccessibleName(QString::fromStdString(synthPanelLabel(synth_)));
    refresh();
    updateGeometry();
    update();
}

void SynthPanelView::refresh() {
    if (followsTag_) {
        // When the tag names a different model, the panel switches to it. Rebuild then calls
        // refresh again, which finds the tag equal to synth_ and goes on to build the cells.
        if (const auto tagged = Synth::fromPatch(model_.patch()); tagged && *tagged != synth_) {
            synth_ = *tagged;
            return rebuild();
        }
    }
    std::vector<SynthPanelCell> cells = synthPanelCells(model_, synth_);
    // New slots start as null, which the branches below treat as needing a widget.
    widgets_.resize(cells.size(), nullptr);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const SynthPanelCell& cell = cells[i];
        // Null both for an empty slot and for a slot that holds an off cell.
        auto* knob = dynamic_cast<KnobView*>(widgets_[i]);
        if (cell.knob) {
            // A new knob is made only when the slot holds none. An existing knob stays the same
            // widget and only gets its look updated.
            if (knob == nullptr) {
                if (widgets_[i] != nullptr) widgets_[i]->deleteLater();
                knob = new KnobView(this, ticker_);
                knob->setObjectName(QString::fromStdString(cell.identifier()));
                new LessonAnchorModifier(knob, knob->objectName());
                // The callbacks read the cell's binding when they run: it follows the sound.
                knob->onBegin = [this, i] {
                    if (const auto bound = binding(i)) model_.beginParamEdit(bound->node, bound->setting);
                };
                knob->onChange = [this, i](float value) {
                    if (const auto bound = binding(i)) model_.setParam(bound->node, bound->setting, value);
                };
                knob->onEnd = [this, i] {
                    if (const auto bound = binding(i))
                        model_.endParamEdit(bound->node, bound->setting, bound->actionName);
                };
                knob->onAdjust = [this, i](float value) {
                    if (const auto bound = binding(i))
                        model_.setParamWithUndo(bound->node, bound->setting, value, bound->actionName);
                };
                knob->askValue = askValue_;
                // The context menu gets its node and setting through the same index lookup, so it
                // follows the current binding as well.
                SettingKnobMenu::attach(*knob, model_, [this, i]() -> std::optional<std::pair<std::string, std::string>> {
                    if (const auto bound = binding(i)) return std::pair{bound->node, bound->setting};
                    return std::nullopt;
                });
                widgets_[i] = knob;
                // A child added to a parent that is already visible stays hidden until shown. For
                // a hidden panel, it appears together with the panel.
                if (isVisible()) knob->show();
            }
            knob->setLook(cell.knob->look);
        } else if (knob != nullptr || widgets_[i] == nullptr) {
            if (widgets_[i] != nullptr) widgets_[i]->deleteLater();
            widgets_[i] = new SynthPanelOffCell(cell, this);
            if (isVisible()) widgets_[i]->show();
        }
    }
    // cells_ is replaced only after the widgets are in place. Binding reads cells_ whenever a knob
    // fires.
    cells_ = std::move(cells);
    layoutCells();
}

std::optional<SynthPanelKnob> SynthPanelView::binding(std::size_t index) const {
    // An out-of-range index gives none, so a callback from a knob whose slot no longer exists does
    // nothing.
    return index < cells_.size() ? cells_[index].knob : std::nullopt;
}

double SynthPanelView::headerHeight() const {
    // The header is at least 18 points tall, rounded up to a whole point.
    return std::ceil(std::max(QFontMetricsF(Theme::font(TextStyle::headline)).height(), 18.0));
}

double SynthPanelView::rowHeight() const {
    return std::max(KnobView::heightFor(synthPanelDial), SynthPanelOffCell::cellHeight());
}

int SynthPanelView::rows() const {
    // Ceiling division: 6 cells in 4 columns gives (6 + 3) / 4 = 2 rows, and no cells gives 0.
    return (int(cells_.size()) + columns - 1) / columns;
}

int SynthPanelView::heightForWidth(int) const {
    const int count = rows();
    // The width is ignored because the height depends only on the row count. Two rows give 28 +
    // header + 10 + 2 × rowHeight + 12.
    return int(std::ceil(2 * inset + headerHeight() + stackSpacing + count * rowHeight() +
                         std::max(0, count - 1) * rowSpacing));
}

QSize SynthPanelView::sizeHint() const {
    // With a 58-point dial: 28 of insets, four 82-point columns and three 4-point gaps give 28 +
    // 328 + 12 = 368.
    const int width = int(2 * inset + columns * (synthPanelDial + 24) + (columns - 1) * columnSpacing);
    return {width, heightForWidth(width)};
}

QSize SynthPanelView::minimumSizeHint() const {
    // Narrower 66-point columns give a minimum of 28 + 264 + 12 = 304.
    const int width = int(2 * inset + columns * (synthPanelDial + 8) + (columns - 1) * columnSpacing);
    return {width, heightForWidth(width)};
}

void SynthPanelView::resizeEvent(QResizeEvent*) {
    layoutCells();
}

void SynthPanelView::layoutCells() {
    // The columns share equally what is left after the insets and gaps, each at least 10 points
    // wide.
    const double columnWidth = std::max(10.0, (width() - 2 * inset - (columns - 1) * columnSpacing) / columns);
    const double top = inset + headerHeight() + stackSpacing;
    for (std::size_t i = 0; i < widgets_.size(); ++i) {
        // Cells fill the rows left to right, so index 5 goes to row 1, column 1.
        const int row = int(i) / columns;
        const int column = int(i) % columns;
        QWidget* widget = widgets_[i];
        const double y = top + row * (rowHeight() + rowSpacing);
        widget->setGeometry(QRectF(inset + column * (columnWidth + columnSpacing), y, columnWidth, rowHeight()).toRect());
    }
}

void SynthPanelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = synthPanelAccent();
    QPainterPath card;
    // Inset by half a pixel so the 1-pixel border lands on whole pixels instead of straddling two.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    painter.fillPath(card, withAlpha(accent, 0.1));
    painter.setPen(QPen(withAlpha(accent, 0.45), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(card);

    // The header: symbol, title, and "Front panel" at the right, on the title's baseline.
    const QFont titleFont = Theme::font(TextStyle::headline);
    const QFont captionFont = Theme::font(TextStyle::caption);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF captionMetrics(captionFont);
    // Centres the title's ascent-to-descent extent in the header band below the inset.
    const double baseline = inset + (headerHeight() + titleMetrics.ascent() - titleMetrics.descent()) / 2;
    // The symbol's slot is 15 wide; the symbol keeps a margin inside its box, so the box is a little larger.
    const double symbol = 15, symbolBox = symbol * 24 / 21;
    // The symbol's centre is raised half a cap height above the baseline, lining it up with the
    // title's capitals.
    const QPointF symbolCentre(inset + symbol / 2, baseline - titleMetrics.capHeight() / 2);
    paintIcon(painter, Icon::dialMediumFill,
              QRectF(symbolCentre - QPointF(symbolBox / 2, symbolBox / 2), QSizeF(symbolBox, symbolBox)), accent);
    const QString caption = QStringLiteral("Front panel");
    const double captionWidth = captionMetrics.horizontalAdvance(caption);
    const double titleLeft = inset + symbol + 8;
    // The title gets the width between its left edge and the caption, less an 8-point gap, and is
    // elided to fit.
    const double titleRoom = width() - inset - captionWidth - 8 - titleLeft;
    painter.setFont(titleFont);
    painter.setPen(Theme::primaryText());
    painter.drawText(QPointF(titleLeft, baseline),
                     titleMetrics.elidedText(QString::fromStdString(synthPanelTitle(synth_)), Qt::ElideRight, titleRoom));
    painter.setFont(captionFont);
    painter.setPen(Theme::secondaryText());
    painter.drawText(QPointF(width() - inset - captionWidth, baseline), caption);
}

} // namespace vl
