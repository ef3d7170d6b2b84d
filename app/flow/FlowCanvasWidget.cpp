/*
 * Hosts the flow canvas in a Qt widget. It owns a FlowCanvasState and a WiringController built on
 * it, turns mouse, wheel, gesture, key and focus events into calls on them, and repaints whenever
 * the state's onChange fires. Painting stacks layers: a background of grid and note lane, a
 * still-wires image, moving dashes drawn each frame, a foreground of cards and ports, provider
 * drawings, the dragged wire, the spotlight, tip, focus ring and toolbar. Each cached image is
 * keyed by a PictureKey and redrawn only when its key changes. While the view moves, an image made
 * for another scale and offset is stretched instead.
 */
#include "app/flow/FlowCanvasWidget.h"

#include "app/flow/FlowEditingPanel.h"
#include "app/model/SynthModel.h"
#include "app/rack/SpotlightRing.h"
#include "app/ui/Icons.h"
#include "app/ui/LessonAnchorModifier.h"
#include "app/ui/Theme.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>

namespace vl {

namespace {

// The diameter of each round toolbar button in view points. buttonAt hit-tests a circle of half
// this size.
constexpr double buttonSize = 40;
// How much one notch of the wheel (120 units) zooms with Ctrl held.
constexpr double zoomPerNotch = 1.2;

QPointF qPoint(FlowPoint point) {
    return {point.x, point.y};
}

// The explicit length means a string_view with no terminating null converts correctly.
QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

// state_ is built in the initializer list so that wiring_, made in the body, can be given it.
FlowCanvasWidget::FlowCanvasWidget(FlowCanvasState::Inputs inputs, Settings& settings, QWidget* parent,
                                   FrameTicker& ticker)
    : QWidget(parent), state_(std::make_unique<FlowCanvasState>(std::move(inputs), settings, ticker)),
      ticker_(ticker) {
    installAccessibility();
    setObjectName(QStringLiteral("flowView"));
    setAccessibleName(QStringLiteral("Patch of ") + qText(state_->patch().name));
    setMouseTracking(true);
    // paintCanvas covers the whole widget with the opaque background image, so Qt need not clear
    // the widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    setFocusPolicy(Qt::StrongFocus);
    // The time the spotlight pulse is measured from. showEvent resets it.
    shownAt_ = ticker_.clock().now();
    wiring_ = std::make_unique<WiringController>(*state_, state_->editor(), ticker_);
    anchors_ = new LessonAnchorModifier(this, QString());
    // The callback captures this. The destructor clears it before state_ is destroyed with the
    // members.
    state_->onChange = [this] { stateChanged(); };
    updateTimers();
}

FlowCanvasWidget::~FlowCanvasWidget() {
    // state_ outlives this body. Clearing the callback first keeps the state from calling
    // stateChanged on a widget being torn down.
    state_->onChange = nullptr;
    // The menu deletes itself when closed, so it is deleted here only if it still exists.
    if (menu_) delete menu_.data();
}

QMenu* FlowCanvasWidget::moduleMenu() const {
    return menu_.data();
}

FlowEditingPanel* FlowCanvasWidget::editingPanel() const {
    // A panel that exists but is hidden counts as no panel.
    return panel_ != nullptr && panel_->isVisible() ? panel_ : nullptr;
}

void FlowCanvasWidget::placePanel() {
    const bool shows = state_->isEditing() && state_->editor() != nullptr;
    if (!shows) {
        if (panel_ != nullptr) panel_->hide();
        state_->setTopInset(0);
        return;
    }
    if (panel_ == nullptr) panel_ = new FlowEditingPanel(*state_, this);
    panel_->refresh();
    // The panel is 20 narrower than the widget, capped at 640 and floored at 200. Example: a 500
    // wide widget gives 480 and a 900 wide one gives 640.
    const int w = std::max(200, std::min(width() - 20, 640));
    panel_->setGeometry((width() - w) / 2, 10, w, panel_->heightFor(w));
    panel_->show();
    // The sound stands below the bar, not under it; a message line coming and going moves it once.
    state_->setTopInset(std::max(state_->topInset(), double(panel_->geometry().bottom() + 1)));
}

void FlowCanvasWidget::setProviders(FlowCardProviders providers) {
    providers_ = std::move(providers);
    // Cards are cached in the foreground image without the analyzer and euclid drawings.
    // paintAnalyzerDisplays and paintEuclidRings draw those live, every paint, over the cached
    // cards.
    cardProviders_ = providers_;
    cardProviders_.analyzer = nullptr;
    cardProviders_.euclid = nullptr;
    // Forgetting the drawn euclid values and the foreground key makes the next paint redraw
    // everything with the new providers.
    euclidShown_.clear();
    foregroundKey_.reset();
    updateTimers();
    update();
}

void FlowCanvasWidget::stateChanged() {
    setAccessibleName(QStringLiteral("Patch of ") + qText(state_->patch().name));
    // Focus is dropped when its node is gone from the layout. Port focus is dropped once editing
    // ends, because focusables offers ports only while editing.
    if (focused_ && state_->layout().node(focused_->node) == nullptr) focused_.reset();
    if (focused_ && focused_->port && !state_->isEditing()) focused_->port.reset();
    placePanel();
    updateTimers();
    update();
}

void FlowCanvasWidget::updateTimers() {
    // Frames are needed while the state animates or a spotlight is shown. Each subscription only
    // triggers a repaint.
    const bool moving = state_->needsAnimation() || state_->inputs().spotlight.has_value();
    if (moving && !frames_.isActive()) frames_ = ticker_.subscribe([this](Clock::Instant) { update(); });
    else if (!moving && frames_.isActive()) frames_.cancel();

    bool analyzers = false;
    // Analyzer and euclid frames run only while the widget is visible and has a provider.
    // hideEvent cancels them, and showEvent calls back here to resubscribe.
    if (providers_.analyzer && isVisible())
        for (const auto& box : state_->layout().nodes) analyzers = analyzers || box.type == "analyzer@1";
    if (analyzers && !analyzerFrames_.isActive())
        analyzerFrames_ = ticker_.subscribe([this](Clock::Instant) { update(); });
    else if (!analyzers && analyzerFrames_.isActive())
        analyzerFrames_.cancel();

    bool rings = false;
    if (providers_.euclid && isVisible())
        for (const auto& box : state_->layout().nodes) rings = rings || box.type == "euclid@1";
    if (rings && !euclidFrames_.isActive())
        euclidFrames_ = ticker_.subscribe([this](Clock::Instant) { euclidFrame(); });
    else if (!rings && euclidFrames_.isActive())
        euclidFrames_.cancel();

    // valuesShown_ records whether the value tick is running, so it is started or stopped once per
    // change of the detail.
    const bool values = state_->details().contains(PortDetail::values);
    if (values && !valuesShown_) {
        valuesShown_ = true;
        readCardValues();
        scheduleValueTick();
    } else if (!values && valuesShown_) {
        valuesShown_ = false;
        valueTimer_.cancel();
        cardValues_.clear();
        // The version bump changes the foreground key, so the cards redraw without their values.
        ++valuesVersion_;
    }
}

void FlowCanvasWidget::scheduleValueTick() {
    // Each tick schedules the next. Cancelling valueTimer_, which always holds the latest shot,
    // ends the chain.
    valueTimer_ = ticker_.clock().singleShot(FlowCanvasState::valueTick, [this] {
        readCardValues();
        update();
        scheduleValueTick();
    });
}

void FlowCanvasWidget::readCardValues() {
    // One reading for every card.
    const auto readings = state_->currentReadings();
    // The map is rebuilt from scratch on every read. Cards with no value line get no entry.
    cardValues_.clear();
    const FlowLayout& layout = state_->layout();
    const FlowLayout::LinksByPort links(layout);
    for (const auto& box : layout.nodes) {
        std::map<std::string, FlowCardValue> values;
        for (const auto& anchor : box.inputs)
            if (auto line = state_->portValueLine(anchor, box.id.str(), readings, links))
                values[anchor.name.str()] = FlowCardValue{std::move(*line), color(anchor.kind), anchor.linkKind.has_value()};
        if (!values.empty()) cardValues_[box.id.str()] = std::move(values);
    }
    // The foreground key includes this version, so new values redraw the cards.
    ++valuesVersion_;
}

QRectF FlowCanvasWidget::visibleCanvas() const {
    // The widget's corners mapped to canvas coordinates. Callers use the result to skip cards,
    // rings and displays that lie off screen.
    const FlowPoint topLeft = state_->toCanvas({0, 0});
    const FlowPoint bottomRight = state_->toCanvas({double(width()), double(height())});
    return {QPointF(topLeft.x, topLeft.y), QPointF(bottomRight.x, bottomRight.y)};
}

double FlowCanvasWidget::seconds() const {
    // Time since the clock's epoch in seconds. Only its fractional progress matters to dashPhase.
    return std::chrono::duration<double>(ticker_.clock().now().time_since_epoch()).count();
}

// ---- Painting ------------------------------------------------------------------------------------

FlowCanvasWidget::PictureKey FlowCanvasWidget::key(QSize size, qreal ratio) const {
    // Any change in size, pixel ratio, scale, offset, layout, content or card values gives a new
    // key.
    return {size, ratio, state_->scale(), state_->offset(), state_->layoutVersion(), state_->contentVersion(),
            valuesVersion_};
}

// Only scale and offset may differ for a kept picture to be stretched. The scale must be positive
// because drawMoved divides by it.
bool FlowCanvasWidget::movable(const std::optional<PictureKey>& kept, const PictureKey& wanted) {
    return kept && kept->size == wanted.size && kept->ratio == wanted.ratio && kept->layout == wanted.layout &&
           kept->content == wanted.content && kept->scale > 0;
}

void FlowCanvasWidget::drawMoved(QPainter& painter, const QImage& picture, const PictureKey& madeFor) {
    // A canvas point p lies at p × s0 + o0 in the picture and belongs at p × s + o.
    const double k = state_->scale() / madeFor.scale;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Example: a picture made at scale 1, offset 10, now shown at scale 2, offset 30. Then k = 2
    // and the shift is 30 − 20 = 10, so canvas point 5 (picture x 15) lands at 10 + 2 × 15 = 40,
    // which is 5 × 2 + 30.
    painter.translate(state_->offset().width - madeFor.offset.width * k,
                      state_->offset().height - madeFor.offset.height * k);
    painter.scale(k, k);
    painter.drawImage(QPointF(0, 0), picture);
    painter.restore();
    // At most one rest timer is pending. It fires one repaint at the moment the view would count
    // as at rest.
    if (!restTimer_.isPending() && state_->viewMovedAt()) {
        const Clock::Instant rest = *state_->viewMovedAt() + FlowCanvasState::viewRest;
        restTimer_ = ticker_.clock().schedule(rest, [this] {
            update(); // sharp if the view rests by then; else moved again, waiting once more
        });
    }
}

void FlowCanvasWidget::ensureBackground(QSize size, qreal ratio) {
    PictureKey wanted = key(size, ratio);
    wanted.content = wanted.values = 0; // the grid and the lane do not change with the cards
    // The background is redrawn only when size, ratio, scale, offset or layout change, since
    // content and values are zeroed above.
    if (backgroundKey_ == wanted) return;
    background_ = QImage(size * ratio, QImage::Format_ARGB32_Premultiplied);
    background_.setDevicePixelRatio(ratio);
    background_.fill(FlowPalette::canvas());
    QPainter painter(&background_);
    FlowCanvasPainter::paintGrid(painter, QSizeF(size), state_->scale(), state_->offset());
    const FlowLayout& layout = state_->layout();
    if (layout.noteLane) {
        painter.setRenderHint(QPainter::Antialiasing);
        // The note lane is drawn in canvas coordinates, so the painter takes the view transform.
        // The grid above was drawn in view coordinates.
        painter.translate(state_->offset().width, state_->offset().height);
        painter.scale(state_->scale(), state_->scale());
        FlowCanvasPainter::paintNoteLane(painter, *layout.noteLane, layout.metrics.laneLabelHeight);
    }
    backgroundKey_ = wanted;
}

void FlowCanvasWidget::ensureForeground(QSize size, qreal ratio) {
    const PictureKey wanted = key(size, ratio);
    if (foregroundKey_ == wanted) return;
    // The image is reallocated only when its pixel size changes. Otherwise it is cleared and
    // reused.
    if (foreground_.size() != size * ratio) {
        foreground_ = QImage(size * ratio, QImage::Format_ARGB32_Premultiplied);
        foreground_.setDevicePixelRatio(ratio);
    }
    foreground_.fill(Qt::transparent);
    QPainter painter(&foreground_);
    painter.translate(state_->offset().width, state_->offset().height);
    painter.scale(state_->scale(), state_->scale());
    const FlowLayout& layout = state_->layout();
    const bool typed = state_->wantsTypes();
    FlowCanvasPainter::Cards cards;
    cards.layout = &layout;
    // The lambda reads the selection when the cards are painted, not when this struct is filled.
    cards.isSelected = [this](const std::string& id) { return state_->isSelected(id); };
    cards.typed = typed;
    // A null pointer means the cards draw no values.
    cards.values = state_->details().contains(PortDetail::values) ? &cardValues_ : nullptr;
    cards.providers = &cardProviders_;
    cards.visible = visibleCanvas();
    FlowCanvasPainter::paintCards(painter, cards);
    // The snap target is drawn over the picture frame by frame (paintSnapTarget).
    if (typed) {
        // No snap target is drawn here. paintCanvas draws ports with the target over this picture
        // for as long as a wire is dragged.
        FlowCanvasPainter::paintTypedPorts(painter, layout, state_->scale(), state_->details(), state_->dragRoles(),
                                           std::nullopt, cards.visible);
    } else if (state_->isEditing() && state_->editor() != nullptr) {
        FlowCanvasPainter::paintPortDots(painter, layout, state_->armed(), state_->dragRoles(), std::nullopt,
                                         cards.visible);
    }
    for (const auto& box : layout.nodes)
        if (state_->inputs().openNodeIDs.contains(box.id.str())) FlowCanvasPainter::paintOpenMark(painter, box.frame);
    foregroundKey_ = wanted;
}

void FlowCanvasWidget::paintSpotlight(QPainter& painter) {
    const auto& spotlight = state_->inputs().spotlight;
    if (!spotlight) return;
    const FlowLayout::NodeBox* box = state_->layout().node(spotlight->node);
    if (box == nullptr) return;
    const double pulse =
        SpotlightRing::pulseAt(std::chrono::duration<double>(ticker_.clock().now() - shownAt_).count());
    const auto view = [this](FlowPoint p) { return qPoint(state_->toView(p)); };
    const double s = state_->scale();
    const QPointF centre = view({box->frame.midX(), box->frame.midY()});
    const QSizeF ring((box->frame.width + 8) * s, (box->frame.height + 8) * s);
    SpotlightRing::paint(painter, QRectF(centre - QPointF(ring.width() / 2, ring.height() / 2), ring), 11 * s, pulse);
    if (spotlight->port) {
        const FlowLayout::PortAnchor* anchor = box->input(*spotlight->port);
        if (anchor == nullptr) anchor = box->output(*spotlight->port);
        if (anchor != nullptr) {
            const double d = 22 * s;
            SpotlightRing::paint(painter, QRectF(view(anchor->position) - QPointF(d / 2, d / 2), QSizeF(d, d)),
                                 std::nullopt, pulse);
        }
    }
}

std::vector<std::pair<FlowCanvasWidget::Button, QRectF>> FlowCanvasWidget::toolbarButtons() const {
    std::vector<std::pair<Button, QRectF>> buttons;
    // Buttons are laid out from the right edge, 14 in from the corner. Example: at width 400, fit
    // sits at x 346, edit at 292 and wire types at 246. Without edit, wire types sits at 286.
    const double top = height() - 14 - buttonSize;
    double x = width() - 14 - buttonSize;
    buttons.emplace_back(Button::fit, QRectF(x, top, buttonSize, buttonSize));
    x -= 14;
    if (state_->isEditable() && !state_->isEditing()) {
        x -= buttonSize;
        buttons.emplace_back(Button::edit, QRectF(x, top, buttonSize, buttonSize));
    }
    x -= 6 + buttonSize;
    buttons.emplace_back(Button::wireTypes, QRectF(x, top, buttonSize, buttonSize));
    // Reversed so the list runs left to right: wire types, edit, fit.
    std::reverse(buttons.begin(), buttons.end());
    return buttons;
}

void FlowCanvasWidget::paintToolbar(QPainter& painter) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const auto& [button, rect] : toolbarButtons()) {
        // Only the wire-types button has an on state, shown with an accent fill over the base
        // material.
        const bool on = button == Button::wireTypes && state_->wantsTypes();
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::material(Theme::Material::ultraThin));
        painter.drawEllipse(rect);
        if (on) {
            QColor accent = Theme::accent();
            accent.setAlphaF(0.85f);
            painter.setBrush(accent);
            painter.drawEllipse(rect);
        }
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, on ? 0.3f : 0.12f), 1));
        painter.drawEllipse(rect.adjusted(0.5, 0.5, -0.5, -0.5));
        const Icon icon = button == Button::wireTypes ? Icon::cableConnector
                          : button == Button::edit    ? Icon::pencil
                                                      : Icon::arrowUpLeftAndArrowDownRight;
        const QRectF glyph(rect.center() - QPointF(7, 7), QSizeF(14, 14));
        paintIcon(painter, icon, glyph, QColor::fromRgbF(1, 1, 1, on ? 1.0f : 0.8f), QColor(), IconWeight::semibold);
    }
    painter.restore();
}

void FlowCanvasWidget::paintStillWires(FlowCanvasPainter::Wires wires, const PictureKey& madeFor) {
    // The still-wires image is sized in device pixels: the logical size times the pixel ratio.
    const QSize pixels = madeFor.size * madeFor.ratio;
    if (stillWires_.size() != pixels) {
        stillWires_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        stillWires_.setDevicePixelRatio(madeFor.ratio);
    }
    stillWires_.fill(Qt::transparent);
    QPainter still(&stillWires_);
    still.translate(state_->offset().width, state_->offset().height);
    still.scale(state_->scale(), state_->scale());
    // Only the still pass goes into the kept image. The moving pass is painted onto the widget
    // every frame.
    wires.pass = FlowCanvasPainter::Wires::Pass::still;
    FlowCanvasPainter::paintWires(still, wires);
    stillWiresKey_ = madeFor;
}

void FlowCanvasWidget::paintCanvas(QPainter& painter, double seconds) {
    const QSize size = this->size();
    const qreal ratio = painter.device()->devicePixelRatioF();
    ensureBackground(size, ratio);
    painter.drawImage(QPointF(0, 0), background_);

    const FlowLayout& layout = state_->layout();
    // Link paths are rebuilt when the layout version changes or the link count no longer matches.
    if (pathsVersion_ != state_->layoutVersion() || paths_.size() != layout.links.size()) {
        paths_ = FlowCanvasPainter::linkPaths(layout);
        pathsVersion_ = state_->layoutVersion();
    }
    const auto levels = state_->currentActivity();
    const bool typed = state_->wantsTypes();
    FlowCanvasPainter::Wires wires;
    wires.layout = &layout;
    wires.paths = &paths_;
    wires.levels = &levels;
    if (state_->isEditing()) wires.selectedLink = state_->selectedLink();
    wires.wire = state_->wirePreview();
    wires.typed = typed;
    wires.details = state_->details();
    if (typed && state_->wireEnd()) wires.dragSource = state_->armed();
    wires.seconds = seconds;
    wires.scale = state_->scale();
    wires.visible = visibleCanvas();

    // The still part of the wires is kept while their levels and looks stay; the dashes move.
    PictureKey stillKey = key(size, ratio);
    // Card values don't touch the wires, so they are left out of the still key.
    stillKey.values = 0;
    // The hash folds in typed mode, the detail bits, the selected link and the drag source. It
    // then adds each link's level rounded to 1/4096; example: a level of 0.5 adds 2048. Any change
    // in these redraws the still image.
    std::size_t hash = std::hash<bool>()(typed) ^ (std::hash<unsigned>()(wires.details.bits) << 1);
    if (wires.selectedLink) hash ^= std::hash<std::string>()(*wires.selectedLink) << 2;
    if (wires.dragSource) hash ^= std::hash<std::string>()(wires.dragSource->node + "." + wires.dragSource->port) << 3;
    for (const auto& link : layout.links)
        hash = hash * 1099511628211u + std::size_t(std::lround(clampedLevel(levels, link.id.str()) * 4096));
    stillKey.wires = hash;
    // While the view moves, the still wires drawn for another view stand in for them, levels and all.
    if (stillWiresKey_ != stillKey && state_->isViewMoving() && movable(stillWiresKey_, stillKey)) {
        drawMoved(painter, stillWires_, *stillWiresKey_);
    } else {
        if (stillWiresKey_ != stillKey) paintStillWires(wires, stillKey);
        painter.drawImage(QPointF(0, 0), stillWires_);
    }
    painter.save();
    painter.translate(state_->offset().width, state_->offset().height);
    painter.scale(state_->scale(), state_->scale());
    wires.pass = FlowCanvasPainter::Wires::Pass::moving;
    // The dragged wire is taken out of the moving pass and drawn later, above the cards.
    const std::optional<FlowWire> dragged = std::exchange(wires.wire, std::nullopt);
    FlowCanvasPainter::paintWires(painter, wires);
    painter.restore();

    // The foreground follows the same rule as the still wires: stretched while the view moves,
    // otherwise rebuilt when its key changes.
    if (const PictureKey wanted = key(size, ratio);
        foregroundKey_ != wanted && state_->isViewMoving() && movable(foregroundKey_, wanted)) {
        drawMoved(painter, foreground_, *foregroundKey_);
    } else {
        ensureForeground(size, ratio);
        painter.drawImage(QPointF(0, 0), foreground_);
    }
    // Analyzer displays and euclid rings are drawn live over the cached cards, in canvas
    // coordinates.
    paintAnalyzerDisplays(painter);
    paintEuclidRings(painter);
    // The wire being dragged lies above the cards it crosses; the input it would go to shows it.
    if (dragged) {
        painter.save();
        painter.translate(state_->offset().width, state_->offset().height);
        painter.scale(state_->scale(), state_->scale());
        // With a snap target, the ports are drawn again with that target marked, over the cards
        // the wire crosses.
        if (const auto snap = state_->snapTarget()) {
            if (typed)
                FlowCanvasPainter::paintTypedPorts(painter, layout, state_->scale(), state_->details(),
                                                   state_->dragRoles(), snap->key(), std::nullopt, true);
            else if (state_->editor() != nullptr)
                FlowCanvasPainter::paintPortDots(painter, layout, state_->armed(), state_->dragRoles(), snap->key(),
                                                 std::nullopt, true);
        }
        FlowCanvasPainter::paintDraggedWire(painter, *dragged, typed);
        painter.restore();
    }
    paintSpotlight(painter);

    // The tip is placed by tipRect, with the widget's width passed on to the state.
    if (const auto tip = state_->portTip(width())) FlowCanvasPainter::paintTip(painter, tip->tip, tipRect(*tip));
    paintFocus(painter);
    paintToolbar(painter);
}

void FlowCanvasWidget::paintFocus(QPainter& painter) {
    // The ring shows only while the widget itself holds keyboard focus.
    if (!focused_ || !hasFocus()) return;
    const FlowLayout::NodeBox* box = state_->layout().node(focused_->node);
    if (box == nullptr) return;
    const double s = state_->scale();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (focused_->port) {
        const auto* anchor = focused_->port->isInput ? box->input(focused_->port->port) : box->output(focused_->port->port);
        if (anchor != nullptr) {
            const FlowPoint at = state_->toView(anchor->position);
            // A port gets a 16 × scale square ring around its anchor. A node gets a ring on its
            // frame with a corner radius of 9 × scale.
            const double half = 8 * s;
            Theme::paintFocusRing(painter, QRectF(at.x - half, at.y - half, 2 * half, 2 * half), half);
        }
    } else {
        const FlowPoint at = state_->toView({box->frame.x, box->frame.y});
        Theme::paintFocusRing(painter, QRectF(at.x, at.y, box->frame.width * s, box->frame.height * s), 9 * s);
    }
    painter.restore();
}

void FlowCanvasWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Painting and reporting anchors both happen on every paint, so lesson pointers follow the
    // view as it moves.
    paintCanvas(painter, seconds());
    // Where modules and ports are, for the lesson pointer; also while the view moves, so that a
    // pointer on its way to a module follows it.
    reportAnchors();
}

void FlowCanvasWidget::reportAnchors() {
    // The report is sent again only when the layout version, scale, offset, size or editing mode
    // changes.
    const auto wanted = std::tuple{state_->layoutVersion(), state_->scale(), state_->offset(), size(), state_->isEditing()};
    if (anchorsFor_ == wanted) return;
    anchorsFor_ = wanted;
    // Every box and port in one report: one at a time, each would report all those before it again.
    std::map<QString, QRectF> now;
    const double s = state_->scale();
    for (const FlowLayout::NodeBox& box : state_->layout().nodes) {
        const FlowPoint at = state_->toView({box.frame.x, box.frame.y});
        now[QStringLiteral("node.") + qText(box.id)] = QRectF(at.x, at.y, box.frame.width * s, box.frame.height * s);
        for (const auto* anchors : {&box.inputs, &box.outputs})
            for (const auto& anchor : *anchors) {
                const QString portID = (anchor.isInput ? QStringLiteral("in.") : QStringLiteral("out.")) +
                                       qText(box.id) + QLatin1Char('.') + qText(anchor.name);
                const FlowPoint p = state_->toView(anchor.position);
                // Each port is reported as a 1 × 1 rectangle at its anchor in view points.
                now[portID] = QRectF(p.x, p.y, 1, 1);
            }
    }
    anchors_->setItems(std::move(now));
}

// ---- Events --------------------------------------------------------------------------------------

void FlowCanvasWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The state learns the new size before the panel is placed against it.
    state_->resize({double(width()), double(height())});
    placePanel();
}

void FlowCanvasWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The spotlight pulse restarts each time the canvas is shown.
    shownAt_ = ticker_.clock().now();
    state_->resize({double(width()), double(height())});
    // Called after the base showEvent, so the visibility checks in updateTimers can start the
    // analyzer and euclid frames.
    updateTimers();
}

void FlowCanvasWidget::paintAnalyzerDisplays(QPainter& painter) {
    if (!providers_.analyzer) return;
    const FlowLayout& layout = state_->layout();
    const QRectF visible = visibleCanvas();
    painter.save();
    painter.translate(state_->offset().width, state_->offset().height);
    painter.scale(state_->scale(), state_->scale());
    for (const auto& box : layout.nodes)
        if (const std::optional<QRectF> display = FlowCanvasPainter::analyzerDisplayRect(box, layout.metrics);
            display && display->intersects(visible))
            providers_.analyzer(painter, *display, box.id.str());
    painter.restore();
}

void FlowCanvasWidget::paintEuclidRings(QPainter& painter) {
    if (!providers_.euclid) return;
    const FlowLayout& layout = state_->layout();
    const QRectF visible = visibleCanvas();
    painter.save();
    painter.translate(state_->offset().width, state_->offset().height);
    painter.scale(state_->scale(), state_->scale());
    for (const auto& box : layout.nodes)
        if (const std::optional<QRectF> ring = FlowCanvasPainter::euclidRingRect(box, layout.metrics);
            ring && ring->intersects(visible)) {
            // The value being drawn is recorded so that euclidFrame can skip rings that haven't
            // changed.
            if (providers_.euclidValue) euclidShown_[box.id.str()] = providers_.euclidValue(box.id.str());
            providers_.euclid(painter, *ring, box.id.str());
        }
    painter.restore();
}

void FlowCanvasWidget::euclidFrame() {
    const FlowLayout& layout = state_->layout();
    const QRectF visible = visibleCanvas();
    for (const auto& box : layout.nodes) {
        const std::optional<QRectF> ring = FlowCanvasPainter::euclidRingRect(box, layout.metrics);
        if (!ring || !ring->intersects(visible)) continue;
        if (providers_.euclidValue) {
            const auto shown = euclidShown_.find(box.id.str());
            // A ring whose value is the same as when it was last drawn needs no repaint.
            if (shown != euclidShown_.end() && shown->second == providers_.euclidValue(box.id.str())) continue;
        }
        const double scale = state_->scale();
        // The ring is mapped to view points by hand, as canvas × scale + offset.
        const QRectF area(ring->left() * scale + state_->offset().width, ring->top() * scale + state_->offset().height,
                          ring->width() * scale, ring->height() * scale);
        // The glow of a playing hit reaches past the ring's square.
        const int glow = int(std::ceil(area.width() * 0.12)) + 2;
        update(area.toAlignedRect().adjusted(-glow, -glow, glow, glow));
    }
}

std::optional<FlowCanvasWidget::Button> FlowCanvasWidget::buttonAt(QPointF point) const {
    for (const auto& [button, rect] : toolbarButtons()) {
        const QPointF d = point - rect.center();
        // The hit test uses a circle of radius buttonSize / 2 around each button's centre, not its
        // square.
        if (std::hypot(d.x(), d.y()) <= buttonSize / 2) return button;
    }
    return std::nullopt;
}

const FlowLayout::NodeBox* FlowCanvasWidget::moduleAt(QPointF point) {
    const FlowPoint canvas = state_->toCanvas({point.x(), point.y()});
    const auto& nodes = state_->layout().nodes;
    // Boxes are searched from the last to the first, so the box drawn on top wins when boxes
    // overlap.
    for (auto box = nodes.rbegin(); box != nodes.rend(); ++box)
        if (canvas.x >= box->frame.minX() && canvas.x <= box->frame.maxX() && canvas.y >= box->frame.minY() &&
            canvas.y <= box->frame.maxY())
            return &*box;
    return nullptr;
}

void FlowCanvasWidget::press(Button button) {
    switch (button) {
    case Button::wireTypes:
        state_->setWireTypes(!state_->wantsTypes());
        break;
    case Button::edit:
        state_->setEditing(true);
        break;
    case Button::fit:
        state_->fitAnimated();
        break;
    }
}

void FlowCanvasWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const QPointF at = event->position();
    pressedAt_ = at;
    pressedButton_ = buttonAt(at);
    panning_ = false;
    // A press on a toolbar button never reaches the wiring. Otherwise wiring_ decides whether the
    // canvas point starts a port press.
    portPress_ = !pressedButton_ && wiring_->pressBegan(state_->toCanvas({at.x(), at.y()}));
}

void FlowCanvasWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    if (portPress_ && (event->buttons() & Qt::LeftButton)) {
        wiring_->pressMoved(state_->toCanvas({at.x(), at.y()}));
        return;
    }
    if (pressedAt_ && !pressedButton_ && (event->buttons() & Qt::LeftButton)) {
        const QPointF travelled = at - *pressedAt_;
        // Panning starts once the press has travelled panThreshold. After that every move pans,
        // passing the total travel since the press.
        if (panning_ || std::hypot(travelled.x(), travelled.y()) >= FlowCanvasState::panThreshold) {
            panning_ = true;
            state_->panChanged({travelled.x(), travelled.y()});
        }
        return;
    }
    const FlowPoint canvas = state_->toCanvas({at.x(), at.y()});
    const FlowSize content = state_->layout().size;
    // Hover is reported only inside the content's bounds and away from toolbar buttons; everywhere
    // else it is cleared.
    const bool over = canvas.x >= 0 && canvas.y >= 0 && canvas.x <= content.width && canvas.y <= content.height;
    state_->hover(over && !buttonAt(at) ? std::optional(canvas) : std::nullopt);
}

void FlowCanvasWidget::mouseReleaseEvent(QMouseEvent* event) {
    // A release with no recorded press, such as one following a press on another button, goes to
    // QWidget.
    if (event->button() != Qt::LeftButton || !pressedAt_) return QWidget::mouseReleaseEvent(event);
    const QPointF at = event->position();
    if (portPress_) {
        wiring_->pressEnded(state_->toCanvas({at.x(), at.y()}));
    } else if (panning_) {
        state_->panEnded();
    } else if (pressedButton_) {
        // A button acts only when the release lands on the same button that was pressed.
        if (buttonAt(at) == pressedButton_) press(*pressedButton_);
    } else if (const FlowLayout::NodeBox* box = moduleAt(at); box != nullptr) {
        // In editing mode a tap on a module does nothing: its ports do the wiring.
        if (!state_->isEditing()) state_->selectNode(box->id.str());
    } else if (state_->isEditing()) {
        // Outside editing, a tap on empty space does nothing.
        state_->tapEmpty(state_->toCanvas({at.x(), at.y()}));
    }
    // Every release clears the press state, whichever branch handled it.
    pressedAt_.reset();
    pressedButton_.reset();
    panning_ = false;
    portPress_ = false;
}

void FlowCanvasWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    // On a port in editing mode the second click is a tap of its own.
    if (event->button() == Qt::LeftButton && !buttonAt(at) && wiring_->isOnPort(state_->toCanvas({at.x(), at.y()})))
        return mousePressEvent(event);
    // A double click on empty space, off the buttons, fits the patch to the view.
    if (event->button() == Qt::LeftButton && !buttonAt(at) && moduleAt(at) == nullptr) state_->fitAnimated();
    // A double click starts with a press of its own: the release that follows ends it.
    pressedAt_ = at;
    pressedButton_ = buttonAt(at);
    panning_ = false;
    portPress_ = false;
}

void FlowCanvasWidget::contextMenuEvent(QContextMenuEvent* event) {
    if (const FlowLayout::NodeBox* box = moduleAt(event->pos())) {
        openModuleMenu(box->id.str(), event->pos());
        event->accept();
    }
}

QMenu* FlowCanvasWidget::openModuleMenu(const std::string& id, QPointF at) {
    // Only one module menu is open at a time.
    if (menu_) menu_->close();
    const std::vector<FlowMenuEntry> entries = state_->moduleMenu(id);
    if (entries.empty()) return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("flowModuleMenu"));
    // The menu deletes itself when closed. menu_ only observes it, for moduleMenu and the
    // destructor.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [this, &id](QMenu* into, const FlowMenuEntry& entry) {
        if (!entry.submenu.empty()) {
            QMenu* inner = into->addMenu(qText(entry.text));
            if (const auto icon = iconNamed(entry.symbol)) inner->setIcon(symbolIcon(*icon, Theme::primaryText()));
            for (const FlowMenuEntry& candidate : entry.submenu) {
                QAction* action = inner->addAction(qText(candidate.text));
                // The id and the entry are captured by value, because the actions fire after this
                // function and its entries are gone.
                connect(action, &QAction::triggered, this, [this, id, candidate] { state_->perform(id, candidate); });
            }
            return;
        }
        QAction* action = into->addAction(qText(entry.text));
        if (const auto icon = iconNamed(entry.symbol))
            action->setIcon(symbolIcon(*icon, entry.destructive ? Theme::red() : Theme::primaryText()));
        connect(action, &QAction::triggered, this, [this, id, entry] { state_->perform(id, entry); });
    };
    for (const FlowMenuEntry& entry : entries) {
        // Each destructive entry is set off by a separator above it.
        if (entry.destructive) menu->addSeparator();
        add(menu, entry);
    }
    menu_ = menu;
    menu->popup(mapToGlobal(at.toPoint()));
    return menu;
}

void FlowCanvasWidget::keyPressEvent(QKeyEvent* event) {
    const bool menuKey = event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && (event->modifiers() & Qt::ShiftModifier));
    if (event->key() == Qt::Key_Escape) {
        // With nothing to let go of, Escape goes on to the area around (which leaves an open module).
        if (!portPress_ && !state_->armed() && !wiring_->isPressing()) return event->ignore();
        // With something to let go of, Escape ends a port press, and letGo releases what the
        // wiring holds.
        if (portPress_) portPress_ = false;
        wiring_->letGo();
        return event->accept();
    }
    // Return or Enter acts on the focused element as a click would.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && focused_) {
        activate(*focused_);
        return event->accept();
    }
    if (menuKey && focused_) {
        if (const FlowLayout::NodeBox* box = state_->layout().node(focused_->node)) {
            // The menu opens at the focused card's centre in view points.
            const FlowPoint centre = state_->toView({box->frame.midX(), box->frame.midY()});
            openModuleMenu(box->id.str(), {centre.x, centre.y});
        }
        return event->accept();
    }
    QWidget::keyPressEvent(event);
}

std::vector<FlowCanvasWidget::Focusable> FlowCanvasWidget::focusables() {
    std::vector<Focusable> all;
    // Ports can take keyboard focus only while editing with an editor present.
    const bool ports = state_->isEditing() && state_->editor() != nullptr;
    for (const FlowLayout::NodeBox& box : state_->layout().nodes) {
        all.push_back({box.id.str(), std::nullopt});
        if (!ports) continue;
        // Within each box the order is the box itself, then its outputs, then its inputs.
        for (const auto& anchor : box.outputs) all.push_back({box.id.str(), FlowPortRef{box.id.str(), anchor.name.str(), false}});
        for (const auto& anchor : box.inputs) all.push_back({box.id.str(), FlowPortRef{box.id.str(), anchor.name.str(), true}});
    }
    return all;
}

bool FlowCanvasWidget::focusNextPrevChild(bool next) {
    if (!hasFocus()) return QWidget::focusNextPrevChild(next);
    const std::vector<Focusable> all = focusables();
    std::ptrdiff_t at = -1;
    if (focused_)
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].node == focused_->node && all[i].port == focused_->port) at = std::ptrdiff_t(i);
    // Example: with nothing focused, Tab goes to index 0 and Shift+Tab to the last element. From
    // the last element, Tab gives size(), which is out of range.
    const std::ptrdiff_t to = at < 0 ? (next ? 0 : std::ptrdiff_t(all.size()) - 1) : at + (next ? 1 : -1);
    if (to < 0 || to >= std::ptrdiff_t(all.size())) {
        // Past the last element the keyboard moves on to the next control.
        focused_.reset();
        update();
        return QWidget::focusNextPrevChild(next);
    }
    focused_ = all[std::size_t(to)];
    update();
    return true;
}

QString FlowCanvasWidget::focusedElement() const {
    if (!focused_) return {};
    if (!focused_->port) return QStringLiteral("flowNode.") + qText(focused_->node);
    // Ports are named as port.in. or port.out. followed by the port's key.
    return (focused_->port->isInput ? QStringLiteral("port.in.") : QStringLiteral("port.out.")) +
           qText(focused_->port->key());
}

void FlowCanvasWidget::activate(const Focusable& element) {
    if (!element.port) {
        // Activating a node only calls onSelectNode, if the inputs set one.
        if (state_->inputs().onSelectNode) state_->inputs().onSelectNode(element.node);
        return;
    }
    const Patch::Link::Endpoint endpoint{element.port->node, element.port->port};
    // An input connects the armed port to it. An output arms or disarms itself.
    if (element.port->isInput) wiring_->connectArmed(endpoint);
    else wiring_->toggleArmed(endpoint);
}

void FlowCanvasWidget::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Come in by Tab, the keyboard is on the first element at once (by Shift+Tab the last), ringed:
    // a canvas that took the keys with nothing ringed would look as though nothing had them.
    const Qt::FocusReason reason = event->reason();
    if (!focused_ && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)) {
        const std::vector<Focusable> all = focusables();
        // With no elements to focus, the focus comes in with nothing ringed.
        if (!all.empty()) focused_ = reason == Qt::TabFocusReason ? all.front() : all.back();
    }
    update();
}

void FlowCanvasWidget::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // While a popup such as the module menu holds focus, the port press is kept.
    if (portPress_ && QApplication::activePopupWidget() == nullptr) {
        portPress_ = false;
        wiring_->pressAbandoned();
    }
    update();
}

void FlowCanvasWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Only the analyzer and euclid frames are cancelled here. showEvent resubscribes them through
    // updateTimers.
    analyzerFrames_.cancel();
    euclidFrames_.cancel();
    portPress_ = false;
    pressedAt_.reset();
    wiring_->pressAbandoned();
}

void FlowCanvasWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Deactivating the window abandons a port press in progress, since its release may never
    // arrive.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && portPress_) {
        portPress_ = false;
        pressedAt_.reset();
        wiring_->pressAbandoned();
    }
}

void FlowCanvasWidget::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    state_->hover(std::nullopt);
}

void FlowCanvasWidget::wheelEvent(QWheelEvent* event) {
    const QPointF at = event->position();
    if (event->modifiers() & Qt::ControlModifier) {
        // Example: an angleDelta of 240 is 2 notches and zooms by 1.44; −120 zooms by 1/1.2, about
        // the pointer.
        const double notches = event->angleDelta().y() / 120.0;
        if (notches != 0) state_->zoomBy(std::pow(zoomPerNotch, notches), {at.x(), at.y()});
    } else {
        // Touchpads give pixels; wheels give eighths of a degree, 120 a notch of about 40 points.
        const QPointF delta = event->pixelDelta().isNull() ? QPointF(event->angleDelta()) / 3.0
                                                           : QPointF(event->pixelDelta());
        state_->scrollBy({delta.x(), delta.y()});
    }
    event->accept();
}

bool FlowCanvasWidget::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            const QPointF at = gesture->position();
            // The magnification builds up as a product over the gesture. Example: two steps of 0.1
            // give 1.21, passed as the total since the pinch began.
            gestureMagnification_ = gestureMagnification_.value_or(1) * (1 + gesture->value());
            state_->pinchChanged(*gestureMagnification_, {at.x(), at.y()});
            return true;
        }
        // An end gesture is taken only if a pinch began; others go on to QWidget.
        if (gesture->gestureType() == Qt::EndNativeGesture && gestureMagnification_) {
            gestureMagnification_.reset();
            state_->pinchEnded();
            return true;
        }
    }
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const auto button = buttonAt(help->pos())) {
            const QString text = *button == Button::wireTypes
                                     ? (state_->wantsTypes() ? QStringLiteral("Hide wire types") : QStringLiteral("Show wire types"))
                                 : *button == Button::edit ? QStringLiteral("Edit the wiring")
                                                           : QStringLiteral("Fit to screen");
            QToolTip::showText(help->globalPos(), text, this);
        } else {
            QToolTip::hideText();
        }
        // Every tooltip event is taken here, so away from the buttons no tooltip shows.
        return true;
    }
    return QWidget::event(event);
}

// The tip is as wide as its text, pinned to the side of the box nearest the port.
QRectF FlowCanvasWidget::tipRect(const PlacedPortTip& tip) {
    const QSizeF size = FlowCanvasPainter::tipSize(tip.tip, tip.width);
    const FlowRect placed = tip.rect(size.height());
    // On the left side, the tip's right edge lines up with the placed rectangle's right edge.
    // Otherwise its left edge lines up with the left edge.
    const double x = tip.onLeft ? placed.maxX() - size.width() : placed.minX();
    return {QPointF(x, placed.y), size};
}

std::unique_ptr<FlowCanvasWidget> modelCanvas(SynthModel& model, Settings& settings, QWidget* parent,
                                              FrameTicker& ticker) {
    FlowCanvasState::Inputs inputs;
    inputs.patch = model.patch();
    inputs.meters = modelMeters(model);
    inputs.editor = FlowEditor::forModel(model);
    // Each call builds a new set from the model's current flow selection.
    const auto selection = [&model] {
        return std::set<std::string>(model.flowSelection().begin(), model.flowSelection().end());
    };
    inputs.selectedNodeIDs = selection();
    inputs.openNodeIDs = {model.openModules().begin(), model.openModules().end()};
    // Shift (or Control) extends the selection, as a flow click does everywhere.
    inputs.onSelectNode = [&model](const std::string& id) {
        // The modifiers are read when the node is selected, so a held Shift, Control or Meta
        // extends the selection.
        model.toggleFlowSelection(
            id, QGuiApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier));
    };
    auto canvas = std::make_unique<FlowCanvasWidget>(std::move(inputs), settings, parent, ticker);
    FlowCanvasState* state = &canvas->state();
    // Each connection uses the canvas as its context, so it ends when the canvas is destroyed. The
    // captured state pointer therefore never outlives it.
    QObject::connect(&model, &SynthModel::patchChanged, canvas.get(), [state, &model] { state->setPatch(model.patch()); });
    QObject::connect(&model, &SynthModel::flowSelectionChanged, canvas.get(), [state, selection] {
        // The current single selectedNodeID is kept; only the set of selected IDs is refreshed.
        state->setSelection(state->inputs().selectedNodeID, selection());
    });
    QObject::connect(&model, &SynthModel::openModulesChanged, canvas.get(), [state, &model] {
        state->setOpenNodeIDs({model.openModules().begin(), model.openModules().end()});
    });
    return canvas;
}

} // namespace vl
