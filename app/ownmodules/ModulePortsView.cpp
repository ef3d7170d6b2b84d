/*
 * Lays out and paints the port chips of a module card, and the card of one port node.
 * ModulePortsView takes a ports model either directly or as a source function, which resolve()
 * runs once on first need (painting, ports(), chipRects(), arrowRect()). setPorts stores the
 * model, sets the spoken name and, when the chips changed, measures every rectangle and the size
 * once, so painting and sizeHint only read them. PortCardView paints its icon, title, name and
 * shortened connection from left to right and reports a fixed preferred size.
 */
#include "app/ownmodules/ModulePortsView.h"

#include "app/ownmodules/ModuleSymbols.h"
#include "app/ui/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace vl {
namespace {

// The fonts are made once: a level of many cards measures its chips often.
const QFont& chipFont() {
    // The explicit family list replaces the theme's family, and the monospace style hint guides
    // Qt's choice when neither family is installed.
    static const QFont font = [] {
        QFont made = Theme::font(TextStyle::caption, FontWeight::semibold);
        made.setStyleHint(QFont::Monospace);
        made.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
        return made;
    }();
    return font;
}

const QFont& nameFont() {
    static const QFont font = [] {
        QFont made = Theme::font(TextStyle::subheadline);
        made.setStyleHint(QFont::Monospace);
        made.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
        return made;
    }();
    return font;
}

// Built once from the same static font that paints the chips, and shared by chipWidth and
// chipHeight, so measured sizes match the drawn text.
const QFontMetricsF& chipMetrics() {
    static const QFontMetricsF metrics(chipFont());
    return metrics;
}

// Chip layout in points: chipPadX at each end, then a coloured dot of dotSide, then dotGap before
// the name.
constexpr double chipPadX = 7, chipPadY = 3, dotSide = 6, dotGap = 4;

// Every chip has this one height: the font's line height plus chipPadY above and below.
double chipHeight() {
    return chipMetrics().height() + 2 * chipPadY;
}

} // namespace

QColor wireColour(FlowLayout::LinkKind kind) {
    const FlowColor colour = FlowLayout::color(kind);
    return QColor::fromRgbF(float(colour.red), float(colour.green), float(colour.blue));
}

ModulePortsView::ModulePortsView(QWidget* parent) : QWidget(parent) {
    // The fixed vertical policy keeps the widget at the one line of chips that sizeHint gives.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ModulePortsView::setPortsSource(std::function<std::optional<ModulePortsModel>()> source) {
    source_ = std::move(source);
    update();
}

// Const so that the getters can call it. The source is moved out and cleared before it runs, so a
// call back into ports() from inside the source finds nothing pending and does not run it again.
void ModulePortsView::resolve() const {
    if (!source_) return;
    auto source = std::move(const_cast<ModulePortsView*>(this)->source_);
    const_cast<ModulePortsView*>(this)->source_ = nullptr;
    const_cast<ModulePortsView*>(this)->setPorts(source());
}

const std::optional<ModulePortsModel>& ModulePortsView::ports() const {
    resolve();
    return ports_;
}

void ModulePortsView::setPorts(std::optional<ModulePortsModel> ports) {
    source_ = nullptr;
    // Both empty, or both holding chips equal in name and kind in the same order, counts as
    // unchanged.
    const bool same = ports_.has_value() == ports.has_value() &&
                      (!ports || (ports->inputs() == ports_->inputs() && ports->outputs() == ports_->outputs()));
    ports_ = std::move(ports);
    // The spoken name follows every set, even when the layout does not change.
    setAccessibleName(ports_ ? QString::fromStdString(ports_->accessibleLabel()) : QString());
    // An unchanged layout skips measuring, unless nothing was measured yet (size_ is still empty).
    if (same && !size_.isEmpty()) return;
    measure();
    updateGeometry();
    update();
}

double ModulePortsView::chipWidth(const PortChip& chip) const {
    return chipPadX * 2 + dotSide + dotGap + chipMetrics().horizontalAdvance(QString::fromStdString(chip.name));
}

// Places chips from x = 0: the inputs, then an arrow square of side s (the caption2 font size)
// centred on the line, then the outputs, each followed by chipSpacing. Example: inputs 40 and 30
// wide sit at 0 and 46, the arrow at 82, and the first output at 88 + s.
void ModulePortsView::measure() {
    chips_.clear();
    const double height = chipHeight();
    const double side = Theme::fontSize(TextStyle::caption2);
    double x = 0;
    if (ports_) {
        for (const PortChip& chip : ports_->inputs()) {
            chips_.emplace_back(x, 0, chipWidth(chip), height);
            x += chips_.back().width() + chipSpacing;
        }
        arrow_ = QRectF(x, (height - side) / 2, side, side);
        x += side + chipSpacing;
        for (const PortChip& chip : ports_->outputs()) {
            chips_.emplace_back(x, 0, chipWidth(chip), height);
            x += chips_.back().width() + chipSpacing;
        }
    }
    // The width ends at the last chip or at the arrow, whichever reaches further; with inputs but
    // no outputs the arrow is the end. With no chips the width is 0.
    const double width = chips_.empty() ? 0 : std::max(chips_.back().right(), arrow_.right());
    // Rounded up, so the widget is never narrower than the fractional layout.
    size_ = QSize(int(std::ceil(width)), int(std::ceil(height)));
}

// Runs a pending source first, then returns a copy of the measured rectangles.
std::vector<QRectF> ModulePortsView::chipRects() const {
    resolve();
    return chips_;
}

QRectF ModulePortsView::arrowRect() const {
    resolve();
    return arrow_;
}

QSize ModulePortsView::sizeHint() const {
    // Before any measuring, size_ is invalid and the hint is zero wide and one chip high. sizeHint
    // does not resolve, so a card with pending ports reserves the line's height without working
    // the ports out.
    return size_.isValid() ? size_ : QSize(0, int(std::ceil(chipHeight())));
}

void ModulePortsView::paintEvent(QPaintEvent*) {
    resolve();
    if (!ports_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(chipFont());
    const std::vector<QRectF>& rects = chips_;
    // Joins the chips as inputs then outputs, the order measure used, so rects[i] belongs to
    // chips[i].
    std::vector<PortChip> chips = ports_->inputs();
    chips.insert(chips.end(), ports_->outputs().begin(), ports_->outputs().end());
    for (std::size_t i = 0; i < chips.size(); ++i) {
        // Inset by half a pixel so that the 1-point stroke lies inside the chip's rectangle.
        const QRectF chip = rects[i].adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor colour = wireColour(chips[i].kind);
        QPainterPath capsule;
        capsule.addRoundedRect(chip, chip.height() / 2, chip.height() / 2);
        // Each chip gets a faint white fill at 6% alpha, an outline in the wire colour at half
        // alpha, then a solid dot in the full colour.
        painter.fillPath(capsule, QColor(255, 255, 255, int(0.06 * 255)));
        QColor edge = colour;
        edge.setAlphaF(0.5f);
        painter.setPen(QPen(edge, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(capsule);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(chip.left() + chipPadX, chip.center().y() - dotSide / 2, dotSide, dotSide));
        painter.setPen(Theme::primaryText());
        // The text starts after the dot and the gap. Its right inset is one point less than
        // chipPadX, which leaves slack for a name measured to the exact width in chipWidth.
        painter.drawText(chip.adjusted(chipPadX + dotSide + dotGap, 0, -chipPadX + 1, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromStdString(chips[i].name));
    }
    // Drawn last, in the square that measure placed between the inputs and the outputs.
    paintModuleSymbol(painter, "arrow.right", arrowRect(), Theme::tertiaryText(), IconWeight::bold);
}

PortCardView::PortCardView(PortCardModel card, QWidget* parent) : QWidget(parent), card_(std::move(card)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Goes through setCard so the spoken name is set from the start, the same as on later changes.
    setCard(card_);
}

void PortCardView::setCard(PortCardModel card) {
    card_ = std::move(card);
    setObjectName(QString());
    setAccessibleName(QString::fromStdString(card_.accessibleLabel()));
    update();
}

QSize PortCardView::sizeHint() const {
    // The line is the subheadline height, at least 20, plus the 10 above and below that paintEvent
    // insets. Example: a 17-point line becomes 20, so the card is 40 high.
    const double line = std::max(QFontMetricsF(Theme::font(TextStyle::subheadline)).height(), 20.0);
    return {320, int(std::ceil(line + 20))};
}

QSize PortCardView::minimumSizeHint() const {
    return {160, sizeHint().height()};
}

void PortCardView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(shape, QColor(255, 255, 255, int(0.04 * 255)));
    // These insets are 14 at the sides and 10 at top and bottom; the vertical ones match the 20
    // added in sizeHint.
    const QRectF inner = QRectF(rect()).adjusted(14, 10, -14, -10);
    double x = inner.left();
    const double side = Theme::fontSize(TextStyle::body);
    paintModuleSymbol(painter, card_.symbol(), QRectF(x, inner.center().y() - side / 2, side, side),
                      Theme::secondaryText());
    x += side + 8;
    const QFont titleFont = Theme::font(TextStyle::subheadline, FontWeight::semibold);
    const QString title = QString::fromStdString(card_.title());
    painter.setFont(titleFont);
    painter.setPen(Theme::primaryText());
    const double titleWidth = QFontMetricsF(titleFont).horizontalAdvance(title);
    // The rectangle is the text's width plus one point, so rounding cannot clip the title; the
    // name below is drawn the same way.
    painter.drawText(QRectF(x, inner.top(), titleWidth + 1, inner.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    x += titleWidth + 8;
    const QFont& idFont = nameFont();
    const QString name = QString::fromStdString(card_.name());
    painter.setFont(idFont);
    painter.setPen(Theme::secondaryText());
    const double nameWidth = QFontMetricsF(idFont).horizontalAdvance(name);
    painter.drawText(QRectF(x, inner.top(), nameWidth + 1, inner.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    x += nameWidth + 8;
    // The connection on one line at the trailing edge, cut with an ellipsis when the card is short.
    const QFont captionFont = Theme::font(TextStyle::caption);
    painter.setFont(captionFont);
    painter.setPen(Theme::tertiaryText());
    // When the title and name already pass the right edge, the connection gets no room at all,
    // never a negative width.
    const double room = std::max(0.0, inner.right() - x);
    const QString connection =
        QFontMetricsF(captionFont).elidedText(QString::fromStdString(card_.connection()), Qt::ElideRight, room);
    // Right-aligned within the space left over, so a short connection sits at the trailing edge
    // and a long one ends in an ellipsis.
    painter.drawText(QRectF(x, inner.top(), room, inner.height()), Qt::AlignRight | Qt::AlignVCenter, connection);
}

} // namespace vl
