#include "app/flow/FlowCanvasWidget.h"

#include "app/rack/SpotlightRing.h"
#include "app/ui/Icons.h"
#include "app/ui/Theme.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>

namespace vl {

namespace {

constexpr double buttonSize = 40;
// How much one notch of the wheel (120 units) zooms with Ctrl held.
constexpr double zoomPerNotch = 1.2;

QPointF qPoint(FlowPoint point) {
    return {point.x, point.y};
}

QString qText(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

FlowCanvasWidget::FlowCanvasWidget(FlowCanvasState::Inputs inputs, Settings& settings, QWidget* parent,
                                   FrameTicker& ticker)
    : QWidget(parent), state_(std::make_unique<FlowCanvasState>(std::move(inputs), settings, ticker)),
      ticker_(ticker) {
    installAccessibility();
    setObjectName(QStringLiteral("flowView"));
    setAccessibleName(QStringLiteral("Patch of ") + qText(state_->patch().name));
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    setMinimumSize(120, 120);
    shownAt_ = ticker_.clock().now();
    state_->onChange = [this] { stateChanged(); };
    updateTimers();
}

FlowCanvasWidget::~FlowCanvasWidget() {
    state_->onChange = nullptr;
}

void FlowCanvasWidget::setProviders(FlowCardProviders providers) {
    providers_ = std::move(providers);
    foregroundKey_.reset();
    update();
}

void FlowCanvasWidget::stateChanged() {
    setAccessibleName(QStringLiteral("Patch of ") + qText(state_->patch().name));
    updateTimers();
    update();
}

void FlowCanvasWidget::updateTimers() {
    const bool moving = state_->needsAnimation() || state_->inputs().spotlight.has_value();
    if (moving && !frames_.isActive()) frames_ = ticker_.subscribe([this](Clock::Instant) { update(); });
    else if (!moving && frames_.isActive()) frames_.cancel();

    const bool values = state_->details().contains(PortDetail::values);
    if (values && !valuesShown_) {
        valuesShown_ = true;
        readCardValues();
        scheduleValueTick();
    } else if (!values && valuesShown_) {
        valuesShown_ = false;
        valueTimer_.cancel();
        cardValues_.clear();
        ++valuesVersion_;
    }
}

void FlowCanvasWidget::scheduleValueTick() {
    valueTimer_ = ticker_.clock().singleShot(FlowCanvasState::valueTick, [this] {
        readCardValues();
        update();
        scheduleValueTick();
    });
}

void FlowCanvasWidget::readCardValues() {
    // One reading for every card.
    const auto readings = state_->currentReadings();
    cardValues_.clear();
    for (const auto& box : state_->layout().nodes) {
        std::map<std::string, FlowCardValue> values;
        for (const auto& anchor : box.inputs)
            if (auto line = state_->portValueLine(anchor, box.id, readings))
                values[anchor.name] = FlowCardValue{std::move(*line), color(anchor.kind), anchor.linkKind.has_value()};
        if (!values.empty()) cardValues_[box.id] = std::move(values);
    }
    ++valuesVersion_;
}

QRectF FlowCanvasWidget::visibleCanvas() const {
    const FlowPoint topLeft = state_->toCanvas({0, 0});
    const FlowPoint bottomRight = state_->toCanvas({double(width()), double(height())});
    return {QPointF(topLeft.x, topLeft.y), QPointF(bottomRight.x, bottomRight.y)};
}

double FlowCanvasWidget::seconds() const {
    return std::chrono::duration<double>(ticker_.clock().now().time_since_epoch()).count();
}

// ---- Painting ------------------------------------------------------------------------------------

FlowCanvasWidget::PictureKey FlowCanvasWidget::key(QSize size, qreal ratio) const {
    return {size, ratio, state_->scale(), state_->offset(), state_->layoutVersion(), state_->contentVersion(),
            valuesVersion_};
}

bool FlowCanvasWidget::movable(const std::optional<PictureKey>& kept, const PictureKey& wanted) {
    return kept && kept->size == wanted.size && kept->ratio == wanted.ratio && kept->layout == wanted.layout &&
           kept->content == wanted.content && kept->scale > 0;
}

void FlowCanvasWidget::drawMoved(QPainter& painter, const QImage& picture, const PictureKey& madeFor) {
    // A canvas point p lies at p × s0 + o0 in the picture and belongs at p × s + o.
    const double k = state_->scale() / madeFor.scale;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(state_->offset().width - madeFor.offset.width * k,
                      state_->offset().height - madeFor.offset.height * k);
    painter.scale(k, k);
    painter.drawImage(QPointF(0, 0), picture);
    painter.restore();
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
    if (backgroundKey_ == wanted) return;
    background_ = QImage(size * ratio, QImage::Format_ARGB32_Premultiplied);
    background_.setDevicePixelRatio(ratio);
    background_.fill(FlowPalette::canvas());
    QPainter painter(&background_);
    FlowCanvasPainter::paintGrid(painter, QSizeF(size), state_->scale(), state_->offset());
    const FlowLayout& layout = state_->layout();
    if (layout.noteLane) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(state_->offset().width, state_->offset().height);
        painter.scale(state_->scale(), state_->scale());
        FlowCanvasPainter::paintNoteLane(painter, *layout.noteLane, layout.metrics.laneLabelHeight);
    }
    backgroundKey_ = wanted;
}

void FlowCanvasWidget::ensureForeground(QSize size, qreal ratio) {
    const PictureKey wanted = key(size, ratio);
    if (foregroundKey_ == wanted) return;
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
    cards.isSelected = [this](const std::string& id) { return state_->isSelected(id); };
    cards.typed = typed;
    cards.values = state_->details().contains(PortDetail::values) ? &cardValues_ : nullptr;
    cards.providers = &providers_;
    cards.visible = visibleCanvas();
    FlowCanvasPainter::paintCards(painter, cards);
    if (typed) {
        const auto snap = state_->snapTarget();
        FlowCanvasPainter::paintTypedPorts(painter, layout, state_->scale(), state_->details(), state_->dragRoles(),
                                           snap ? std::optional(snap->key()) : std::nullopt, cards.visible);
    }
    for (const auto& box : layout.nodes)
        if (state_->inputs().openNodeIDs.contains(box.id)) FlowCanvasPainter::paintOpenMark(painter, box.frame);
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
    const double top = height() - 14 - buttonSize;
    double x = width() - 14 - buttonSize;
    buttons.emplace_back(Button::fit, QRectF(x, top, buttonSize, buttonSize));
    x -= 14;
    if (state_->inputs().editable && !state_->isEditing()) {
        x -= buttonSize;
        buttons.emplace_back(Button::edit, QRectF(x, top, buttonSize, buttonSize));
    }
    x -= 6 + buttonSize;
    buttons.emplace_back(Button::wireTypes, QRectF(x, top, buttonSize, buttonSize));
    std::reverse(buttons.begin(), buttons.end());
    return buttons;
}

void FlowCanvasWidget::paintToolbar(QPainter& painter) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const auto& [button, rect] : toolbarButtons()) {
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
    const QSize pixels = madeFor.size * madeFor.ratio;
    if (stillWires_.size() != pixels) {
        stillWires_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        stillWires_.setDevicePixelRatio(madeFor.ratio);
    }
    stillWires_.fill(Qt::transparent);
    QPainter still(&stillWires_);
    still.translate(state_->offset().width, state_->offset().height);
    still.scale(state_->scale(), state_->scale());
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
    stillKey.values = 0;
    std::size_t hash = std::hash<bool>()(typed) ^ (std::hash<unsigned>()(wires.details.bits) << 1);
    if (wires.selectedLink) hash ^= std::hash<std::string>()(*wires.selectedLink) << 2;
    if (wires.dragSource) hash ^= std::hash<std::string>()(wires.dragSource->node + "." + wires.dragSource->port) << 3;
    for (const auto& link : layout.links)
        hash = hash * 1099511628211u + std::size_t(std::lround(clampedLevel(levels, link.id) * 4096));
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
    FlowCanvasPainter::paintWires(painter, wires);
    painter.restore();

    if (const PictureKey wanted = key(size, ratio);
        foregroundKey_ != wanted && state_->isViewMoving() && movable(foregroundKey_, wanted)) {
        drawMoved(painter, foreground_, *foregroundKey_);
    } else {
        ensureForeground(size, ratio);
        painter.drawImage(QPointF(0, 0), foreground_);
    }
    paintSpotlight(painter);

    if (const auto tip = state_->portTip(width())) {
        const QSizeF tipSize = FlowCanvasPainter::tipSize(tip->tip, tip->width);
        const FlowRect placed = tip->rect(tipSize.height());
        // The tip is as wide as its text, pinned to the side of the box nearest the port.
        const double x = tip->onLeft ? placed.maxX() - tipSize.width() : placed.minX();
        FlowCanvasPainter::paintTip(painter, tip->tip, QRectF(QPointF(x, placed.y), tipSize));
    }
    paintToolbar(painter);
}

void FlowCanvasWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCanvas(painter, seconds());
}

// ---- Events --------------------------------------------------------------------------------------

void FlowCanvasWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    state_->resize({double(width()), double(height())});
}

void FlowCanvasWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    shownAt_ = ticker_.clock().now();
    state_->resize({double(width()), double(height())});
}

std::optional<FlowCanvasWidget::Button> FlowCanvasWidget::buttonAt(QPointF point) const {
    for (const auto& [button, rect] : toolbarButtons()) {
        const QPointF d = point - rect.center();
        if (std::hypot(d.x(), d.y()) <= buttonSize / 2) return button;
    }
    return std::nullopt;
}

const FlowLayout::NodeBox* FlowCanvasWidget::moduleAt(QPointF point) {
    const FlowPoint canvas = state_->toCanvas({point.x(), point.y()});
    const auto& nodes = state_->layout().nodes;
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
    pressedAt_ = event->position();
    pressedButton_ = buttonAt(event->position());
    panning_ = false;
}

void FlowCanvasWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    if (pressedAt_ && !pressedButton_ && (event->buttons() & Qt::LeftButton)) {
        const QPointF travelled = at - *pressedAt_;
        if (panning_ || std::hypot(travelled.x(), travelled.y()) >= FlowCanvasState::panThreshold) {
            panning_ = true;
            state_->panChanged({travelled.x(), travelled.y()});
        }
        return;
    }
    const FlowPoint canvas = state_->toCanvas({at.x(), at.y()});
    const FlowSize content = state_->layout().size;
    const bool over = canvas.x >= 0 && canvas.y >= 0 && canvas.x <= content.width && canvas.y <= content.height;
    state_->hover(over && !buttonAt(at) ? std::optional(canvas) : std::nullopt);
}

void FlowCanvasWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressedAt_) return QWidget::mouseReleaseEvent(event);
    const QPointF at = event->position();
    if (panning_) {
        state_->panEnded();
    } else if (pressedButton_) {
        if (buttonAt(at) == pressedButton_) press(*pressedButton_);
    } else if (const FlowLayout::NodeBox* box = moduleAt(at); box != nullptr && !state_->isEditing()) {
        state_->selectNode(box->id);
    } else if (state_->isEditing()) {
        state_->tapEmpty(state_->toCanvas({at.x(), at.y()}));
    }
    pressedAt_.reset();
    pressedButton_.reset();
    panning_ = false;
}

void FlowCanvasWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !buttonAt(event->position()) && moduleAt(event->position()) == nullptr)
        state_->fitAnimated();
    // A double click starts with a press of its own: the release that follows ends it.
    pressedAt_ = event->position();
    pressedButton_ = buttonAt(event->position());
    panning_ = false;
}

void FlowCanvasWidget::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    state_->hover(std::nullopt);
}

void FlowCanvasWidget::wheelEvent(QWheelEvent* event) {
    const QPointF at = event->position();
    if (event->modifiers() & Qt::ControlModifier) {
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
            gestureMagnification_ = gestureMagnification_.value_or(1) * (1 + gesture->value());
            state_->pinchChanged(*gestureMagnification_, {at.x(), at.y()});
            return true;
        }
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
        return true;
    }
    return QWidget::event(event);
}

// ---- Accessibility -------------------------------------------------------------------------------

std::vector<AccessibleElement> FlowCanvasWidget::accessibleElements() const {
    std::vector<AccessibleElement> elements;
    const FlowLayout& layout = state_->layout();
    for (const auto& box : layout.nodes) {
        const FlowPoint topLeft = state_->toView({box.frame.x, box.frame.y});
        elements.push_back({QStringLiteral("flowNode.") + qText(box.id), QAccessible::Button,
                            qText(layout.displayName(box.id)), qText(layout.connectionSummary(box.id)),
                            QRectF(topLeft.x, topLeft.y, box.frame.width * state_->scale(),
                                   box.frame.height * state_->scale()),
                            {QStringLiteral("Open")}});
    }
    for (const auto& [button, rect] : toolbarButtons()) {
        switch (button) {
        case Button::wireTypes:
            elements.push_back({QStringLiteral("flowWireTypes"), QAccessible::CheckBox, QStringLiteral("Show wire types"),
                                state_->wantsTypes() ? QStringLiteral("On") : QStringLiteral("Off"), rect,
                                {QStringLiteral("Press")}});
            break;
        case Button::edit:
            elements.push_back({QStringLiteral("flowEdit"), QAccessible::Button, QStringLiteral("Edit the wiring"), {},
                                rect, {QStringLiteral("Press")}});
            break;
        case Button::fit:
            elements.push_back({QStringLiteral("flowFit"), QAccessible::Button, QStringLiteral("Fit to screen"), {},
                                rect, {QStringLiteral("Press")}});
            break;
        }
    }
    return elements;
}

void FlowCanvasWidget::triggerAccessibleAction(int index, const QString&) {
    const FlowLayout& layout = state_->layout();
    if (index < 0) return;
    if (std::size_t(index) < layout.nodes.size()) {
        state_->selectNode(layout.nodes[std::size_t(index)].id);
        return;
    }
    const auto buttons = toolbarButtons();
    const std::size_t button = std::size_t(index) - layout.nodes.size();
    if (button < buttons.size()) press(buttons[button].first);
}

} // namespace vl
