/*
 * Implements the flow canvas's window-free state: setters store what the owner gives, and each
 * change goes through changed(), which tells onChange and, for changes to how modules and ports
 * look, raises contentVersion_. The layout is held in a one-entry cache keyed by the patch it was
 * made from and the metrics, and layoutFresh_ lets layout() skip the patch comparison until a
 * setter marks it stale. The view transform changes through setView, pan, pinch, scroll and fits;
 * an animated fit tweens between two views on the ticker, and any direct move cancels it. Editing
 * mode, wiring state, hover, pinned tips and message timers feed the static hit tests and the tip,
 * preview and drag-role queries.
 */
#include "app/flow/FlowCanvasState.h"

#include "SynthEngine/bridge/HostedInstrument.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/SettingsKeys.h"

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

// Euclidean distance in canvas points; every hit test below compares it strictly against a radius.
double distance(FlowPoint a, FlowPoint b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The point of a cubic Bézier curve at t.
FlowPoint bezierPoint(const FlowLayout::Segment& s, double t) {
    // Bernstein weights, which always sum to 1: t=0 gives the start, t=1 the end, and t=0.5 gives
    // 0.125, 0.375, 0.375 and 0.125.
    const double u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * s.start.x + b * s.control1.x + c * s.control2.x + d * s.end.x,
            a * s.start.y + b * s.control1.y + c * s.control2.y + d * s.end.y};
}

} // namespace

FlowRect PlacedPortTip::rect(double height) const {
    // Above the port the box ends 12 points over it, and below it starts 12 points under it; e.g.
    // anchor.y=200 and height 50 give a top of 138 above or 212 below.
    const double top = above ? anchor.y - 12 - height : anchor.y + 12;
    return {centre.x - width / 2, top, width, height};
}

FlowCanvasState::FlowCanvasState(Inputs inputs, Settings& settings, FrameTicker& ticker)
    : inputs_(std::move(inputs)), settings_(settings), ticker_(ticker) {
    // The lambda captures this, so the destructor must disconnect before the state goes while the
    // Settings lives on.
    settingsConnection_ = QObject::connect(&settings_, &Settings::changed,
                                           [this](const QString& key) { settingChanged(key); });
}

FlowCanvasState::~FlowCanvasState() {
    QObject::disconnect(settingsConnection_);
}

// `content` false is for view, hover, tip and message changes: onChange still fires, but painters
// may keep their card pictures because contentVersion_ stays.
void FlowCanvasState::changed(bool content) {
    if (content) ++contentVersion_;
    if (onChange) onChange();
}

void FlowCanvasState::settingChanged(const QString& key) {
    // Only the wire-types switch matters here, and it counts as a content change because port
    // colours and details depend on it.
    if (key == QLatin1String(SettingsKey::wireTypes)) changed();
}

const FlowCatalog& FlowCanvasState::catalog() const {
    // A null pointer in the inputs falls back to the shared catalogue, and host() does the same
    // below.
    return inputs_.catalog != nullptr ? *inputs_.catalog : FlowCatalog::shared();
}

const ModuleCatalog& FlowCanvasState::host() const {
    return inputs_.host != nullptr ? *inputs_.host : ModuleCatalog::shared();
}

WireVerdict FlowCanvasState::verdict(const Patch::Link::Endpoint& output, const Patch::Link::Endpoint& input) {
    // Goes through layout(), so it may lay the sound out first.
    return wireVerdict(output, input, inputs_.patch, layout(), host());
}

// ---- What the owner gives ------------------------------------------------------------------------

void FlowCanvasState::setPatch(Patch patch) {
    // An equal patch changes nothing: no relayout, no fit, no onChange.
    if (patch == inputs_.patch) return;
    // The cached layout stays the layout of the sound shown until now.
    if (cacheOfShown_) {
        // Moving the old patch into cachedPatch_ keeps a record of what the cached layout was made
        // from, for cachedLayout's comparison, since inputs_.patch is about to be overwritten.
        cachedPatch_ = std::move(inputs_.patch);
        cacheOfShown_ = false;
    }
    inputs_.patch = std::move(patch);
    // Forces layout() through cachedLayout; a layout made earlier through cachedLayout for an
    // equal patch is then reused instead of laid out again.
    layoutFresh_ = false;
    if (!isEditing_) {
        const FlowLayout& newLayout = layout();
        // Uses the last size from resize(); before any resize the size is zero, fitted() returns
        // none, and the view stays as it is.
        fit(viewSize_, newLayout, true);
    }
    if (selectedLink_) {
        // A selected wire survives only if a link with the same id exists in the new patch.
        const bool kept = std::any_of(inputs_.patch.links.begin(), inputs_.patch.links.end(),
                                      [&](const Patch::Link& link) { return link.id == *selectedLink_; });
        if (!kept) selectedLink_.reset();
    }
    changed();
}

void FlowCanvasState::setActivity(std::unordered_map<std::string, double> activity) {
    inputs_.activity = std::move(activity);
    // Levels only move the wires, so contentVersion_ stays unchanged.
    changed(false);
}

void FlowCanvasState::setReadings(std::unordered_map<std::string, FlowReading> readings) {
    inputs_.readings = std::move(readings);
    changed();
}

void FlowCanvasState::setMeters(std::optional<FlowMeters> meters) {
    inputs_.meters = std::move(meters);
    changed();
}

void FlowCanvasState::setSelection(std::optional<std::string> selectedNodeID, std::set<std::string> selectedNodeIDs) {
    inputs_.selectedNodeID = std::move(selectedNodeID);
    inputs_.selectedNodeIDs = std::move(selectedNodeIDs);
    changed();
}

void FlowCanvasState::setSpotlight(std::optional<Spotlight> spotlight) {
    inputs_.spotlight = std::move(spotlight);
    changed();
}

void FlowCanvasState::setOpenNodeIDs(std::set<std::string> ids) {
    inputs_.openNodeIDs = std::move(ids);
    changed();
}

void FlowCanvasState::setMetrics(const FlowLayout::Metrics& metrics) {
    // Equal metrics return early; new ones make the layout stale without laying out until layout()
    // is next asked.
    if (metrics == inputs_.metrics) return;
    inputs_.metrics = metrics;
    layoutFresh_ = false;
    changed();
}

bool FlowCanvasState::isSelected(const std::string& id) const {
    // With no owner's module the optional compares unequal, so only the flow selection counts.
    return inputs_.selectedNodeID == id || inputs_.selectedNodeIDs.contains(id);
}

void FlowCanvasState::selectNode(const std::string& id) {
    // Only forwards to the owner; no selection is stored here and onChange is not told.
    if (inputs_.onSelectNode) inputs_.onSelectNode(id);
}

// ---- The layout ----------------------------------------------------------------------------------

const FlowLayout& FlowCanvasState::layout() {
    // Fast path: while nothing marked the layout stale, the cache is known to be of the shown
    // patch and metrics, so no patch comparison is needed.
    if (layoutFresh_ && cachedLayout_) return *cachedLayout_;
    const FlowLayout& made = cachedLayout(inputs_.patch, inputs_.metrics);
    layoutFresh_ = true;
    return made;
}

const FlowLayout& FlowCanvasState::cachedLayout(const Patch& patch, const FlowLayout::Metrics& metrics) {
    // The patch the cache was made from: the shown patch while cacheOfShown_ (setPatch clears it
    // before overwriting), else the stored copy, else none.
    const Patch* laidOut = cacheOfShown_ ? &inputs_.patch : cachedPatch_ ? &*cachedPatch_ : nullptr;
    // The address test avoids a full patch comparison in the usual case; the metrics must also
    // match.
    if (cachedLayout_ && laidOut != nullptr && (laidOut == &patch || *laidOut == patch) &&
        cachedLayout_->metrics == metrics)
        return *cachedLayout_;
    cachedLayout_.reset(); // the old layout goes before the new one is made
    cachedLayout_.emplace(patch, catalog(), metrics, host());
    // Only a call with the shown patch object itself avoids a copy; an equal patch passed by a
    // different reference is copied into cachedPatch_.
    cacheOfShown_ = &patch == &inputs_.patch;
    if (cacheOfShown_)
        cachedPatch_.reset();
    else
        cachedPatch_ = patch;
    ++layoutsMade_;
    ++layoutVersion_;
    // A layout of some other patch leaves the shown one stale, so the next layout() compares and
    // relays it; alternating between two patches relays each time.
    layoutFresh_ = &patch == &inputs_.patch && metrics == inputs_.metrics;
    return *cachedLayout_;
}

// ---- The view ------------------------------------------------------------------------------------

void FlowCanvasState::setView(double scale, FlowSize offset) {
    // Cancels the fit animation first; otherwise its next frame would overwrite the view just set.
    if (fitAnimation_) fitAnimation_.reset();
    scale_ = scale;
    offset_ = offset;
    changed(false);
}

FlowPoint FlowCanvasState::toView(FlowPoint canvas) const {
    // Example: scale 2, offset (10, 20) shows canvas (5, 5) at view (20, 30), and toCanvas turns
    // (20, 30) back into (5, 5).
    return {canvas.x * scale_ + offset_.width, canvas.y * scale_ + offset_.height};
}

FlowPoint FlowCanvasState::toCanvas(FlowPoint view) const {
    return {(view.x - offset_.width) / scale_, (view.y - offset_.height) / scale_};
}

std::optional<std::pair<double, FlowSize>> FlowCanvasState::fitted(FlowSize available, FlowSize layoutSize,
                                                                   double topInset) {
    // The usable height excludes the top inset, and the inset is added back into the offset's y.
    const double W = available.width, H = available.height - topInset, w = layoutSize.width, h = layoutSize.height;
    if (!(W > 1 && H > 1 && w > 0 && h > 0)) return std::nullopt;
    // 16 leaves 8 points on each side. Example: view 800×600, no inset, layout 400×200 gives
    // min(784/400, 516/200) = 1.96, capped to 1.5 below.
    double s = std::min((W - 16) / w, (H - toolbarHeight - 16) / h);
    // Raising to minScale before capping at maxFitScale keeps the result between 0.2 and 1.5.
    s = std::max(minScale, s);
    if (s > maxFitScale) s = maxFitScale;
    s = std::min(maxScale, s);
    // Example, continuing the numbers above: x = (800 − 600)/2 = 100 and y = (532 − 300)/2 = 116.
    // A layout too big even at 0.2 pins at 8, so its top and leading edge stay visible while the
    // rest overflows.
    const FlowSize offset{std::max((W - s * w) / 2, 8.0), topInset + std::max((H - toolbarHeight - s * h) / 2, 8.0)};
    return std::pair{s, offset};
}

void FlowCanvasState::setTopInset(double inset) {
    // An unchanged inset does not refit.
    if (inset == topInset_) return;
    topInset_ = inset;
    fit(viewSize_, layout(), true);
}

void FlowCanvasState::fit(FlowSize available, const FlowLayout& layout, bool animated) {
    const auto view = fitted(available, layout.size, topInset_);
    // When the sizes are too small to fit, the view is left as it is.
    if (!view) return;
    if (animated) startFitAnimation(view->first, view->second);
    else setView(view->first, view->second);
}

void FlowCanvasState::resize(FlowSize available) {
    viewSize_ = available;
    // Fits at once rather than animated, so the view keeps up with a resize.
    fit(available, layout(), false);
}

void FlowCanvasState::fitAnimated() {
    fit(viewSize_, layout(), true);
}

bool FlowCanvasState::isAnimatingFit() const {
    return fitAnimation_ && fitAnimation_->isAnimating();
}

void FlowCanvasState::startFitAnimation(double scale, FlowSize offset) {
    // Starting from the current view means progress 0 shows no jump. Both views live in members
    // that the callback reads through this.
    fitFrom_ = {scale_, offset_};
    fitTo_ = {scale, offset};
    fitAnimation_ = std::make_unique<SpringAnimator>(fitSpring, ticker_, [this](double progress) {
        // Linear in progress; e.g. scale 1 to 2 at progress 0.5 shows 1.5.
        const auto mix = [progress](double from, double to) { return from + (to - from) * progress; };
        scale_ = mix(fitFrom_.first, fitTo_.first);
        offset_ = {mix(fitFrom_.second.width, fitTo_.second.width), mix(fitFrom_.second.height, fitTo_.second.height)};
        // Each frame counts as a view move, not a content change.
        viewMoved();
    });
    // The animator starts from 0, so the callback's mix begins at the from-view.
    fitAnimation_->setValue(0);
    fitAnimation_->animateTo(1);
}

void FlowCanvasState::panChanged(FlowSize translation) {
    if (pinchStart_ || wireEnd_ || press_) {
        // Forgetting the base means that, once the other gesture ends, the next change rebases
        // instead of jumping by the translation gathered meanwhile.
        dragBase_.reset();
        return;
    }
    if (fitAnimation_) fitAnimation_.reset();
    // The first change picks a base that leaves the offset where it is. Example: offset (100, 50)
    // with translation (6, 0) gives base (94, 50); a later translation (30, 0) moves the offset to
    // (124, 50).
    if (!dragBase_) dragBase_ = FlowSize{offset_.width - translation.width, offset_.height - translation.height};
    offset_ = {dragBase_->width + translation.width, dragBase_->height + translation.height};
    viewMoved();
}

void FlowCanvasState::panEnded() {
    dragBase_.reset();
}

void FlowCanvasState::pinchChanged(double magnification, FlowPoint anchor) {
    if (fitAnimation_) fitAnimation_.reset();
    // The scale and offset at the pinch's start; each change applies the total magnification to
    // them, not to the last frame.
    if (!pinchStart_) pinchStart_ = std::pair{scale_, offset_};
    const auto [startScale, startOffset] = *pinchStart_;
    const double s = std::min(maxScale, std::max(minScale, startScale * magnification));
    const double ratio = s / startScale;
    // Keeps the canvas point under the anchor fixed. Example: start scale 1, offset (0, 0), anchor
    // (100, 100), magnification 2 give scale 2 and offset (−100, −100), which still maps canvas
    // (100, 100) to view (100, 100).
    offset_ = {anchor.x - ratio * (anchor.x - startOffset.width), anchor.y - ratio * (anchor.y - startOffset.height)};
    scale_ = s;
    viewMoved();
}

void FlowCanvasState::pinchEnded() {
    pinchStart_.reset();
}

void FlowCanvasState::zoomBy(double factor, FlowPoint anchor) {
    const bool inPinch = pinchStart_.has_value();
    // Dropping a pinch start makes the step apply to the current view; pinchEnded then leaves no
    // pinch in progress.
    if (inPinch) pinchStart_.reset();
    pinchChanged(factor, anchor);
    pinchEnded();
}

void FlowCanvasState::scrollBy(FlowSize delta) {
    if (fitAnimation_) fitAnimation_.reset();
    offset_ = {offset_.width + delta.width, offset_.height + delta.height};
    viewMoved();
}

void FlowCanvasState::viewMoved() {
    // Uses the ticker's clock, so a test clock controls isViewMoving().
    viewMovedAt_ = ticker_.clock().now();
    changed(false);
}

bool FlowCanvasState::isViewMoving() const {
    return viewMovedAt_ && ticker_.clock().now() - *viewMovedAt_ < viewRest;
}

// ---- Modes ---------------------------------------------------------------------------------------

void FlowCanvasState::setEditing(bool editing) {
    // Entering is refused on a canvas that is not editable, but leaving is always allowed.
    if (editing && !isEditable()) return;
    if (editing == isEditing_) return;
    isEditing_ = editing;
    if (!editing) {
        // Leaving clears all wiring state, including the wire end and port press; the hovered and
        // pinned ports stay.
        armed_.reset();
        selectedLink_.reset();
        wireEnd_.reset();
        press_.reset();
        // The message line goes with the mode; its time stops and starts again when it comes back.
        messageTimer_.cancel();
    } else if (message_) {
        const std::string shown = *message_;
        // Clearing first gets past setMessage's same-text early return, so the text comes back
        // with a fresh full timer.
        message_.reset();
        setMessage(shown);
    }
    changed();
}

bool FlowCanvasState::wantsTypes() const {
    // Read from the settings on each call, so every canvas sees the same switch.
    return settings_.boolean(SettingsKey::wireTypes);
}

void FlowCanvasState::setWireTypes(bool on) {
    // Calls no changed() itself; this state hears of the change through settingChanged when the
    // settings report the key.
    settings_.set(SettingsKey::wireTypes, on);
}

PortDetails FlowCanvasState::details() const {
    return PortDetails::forScale(wantsTypes(), scale_);
}

// ---- Wiring in progress --------------------------------------------------------------------------

void FlowCanvasState::setArmed(std::optional<Patch::Link::Endpoint> output) {
    armed_ = std::move(output);
    changed();
}

void FlowCanvasState::setWireEnd(std::optional<FlowPoint> end) {
    // The cards and ports look different when a wire comes or goes (other wires fade while one is
    // dragged), not as its end moves: painters draw the snap target over them.
    const bool looks = end.has_value() != wireEnd_.has_value();
    wireEnd_ = end;
    changed(looks);
}

void FlowCanvasState::setPress(std::optional<FlowPress> press) {
    press_ = std::move(press);
    changed();
}

void FlowCanvasState::setSelectedLink(std::optional<std::string> id) {
    selectedLink_ = std::move(id);
    changed();
}

void FlowCanvasState::setMessage(std::optional<std::string> message) {
    if (message == message_) return; // the same text keeps its time
    message_ = std::move(message);
    messageTimer_.cancel();
    // Outside editing mode a message is stored with no timer; setEditing(true) starts its time.
    if (message_ && isEditing_)
        messageTimer_ = ticker_.clock().singleShot(messageTime, [this] {
            // Expiry is not a content change.
            message_.reset();
            changed(false);
        });
    changed(false);
}

// ---- The editing bar and the module menus --------------------------------------------------------

std::string FlowCanvasState::hintText() {
    if (armed_)
        return "Now tap an input to wire " + layout().displayName(armed_->node) + " " + armed_->port +
               " to it. Tap the output again to let go.";
    if (selectedLink_) return "Wire selected: delete it, or + to put a module in it.";
    return "Click an output, then an input (or drag between them). Click a wire to select it. "
           "Right-click a module for more.";
}

void FlowCanvasState::deleteSelectedWire() {
    const FlowEditor* actions = editor();
    // Without an editor or a selected wire, nothing happens.
    if (actions == nullptr || !selectedLink_) return;
    const std::string link = *selectedLink_;
    // The wire is deselected even when the editor has no disconnect action.
    if (actions->disconnect) setMessage(actions->disconnect(link));
    setSelectedLink(std::nullopt);
}

void FlowCanvasState::addOrInsert(const std::string& type) {
    const FlowEditor* actions = editor();
    if (actions == nullptr) return;
    const bool effect = type == HostedInstrument::effectType;
    // A hosted instrument with a wire selected fails the last test and falls through to insert,
    // like an ordinary type; a hosted effect with a wire passes that wire to the plug-in picker.
    // Without addPlugin, hosted types go the ordinary way.
    if (HostedInstrument::isHostedType(type) && actions->addPlugin && (!selectedLink_ || effect)) {
        actions->addPlugin(effect ? PluginKind::effect : PluginKind::instrument, selectedLink_);
        setSelectedLink(std::nullopt);
    } else if (selectedLink_) {
        const std::string link = *selectedLink_;
        if (actions->insert) setMessage(actions->insert(type, link));
        setSelectedLink(std::nullopt);
    } else if (actions->add) {
        // No wire is selected on this branch, so there is nothing to deselect.
        setMessage(actions->add(type));
    }
}

void FlowCanvasState::finishEditing() {
    setEditing(false);
}

std::vector<FlowMenuEntry> FlowCanvasState::moduleMenu(const std::string& id) {
    const FlowLayout::NodeBox* box = layout().node(id);
    // An id missing from the layout gets an empty menu.
    if (box == nullptr) return {};
    return vl::moduleMenu(*box, {editor(), isEditing_, inputs_.openNodeIDs.contains(id)});
}

void FlowCanvasState::perform(const std::string& id, const FlowMenuEntry& entry) {
    const FlowEditor* actions = editor();
    switch (entry.action) {
    // Opening needs no editor; every other action needs the editor and that particular action, and
    // replace also needs a non-empty type.
    case FlowMenuEntry::Action::open:
        if (inputs_.onSelectNode) inputs_.onSelectNode(id);
        return;
    case FlowMenuEntry::Action::showPlugin:
        if (actions != nullptr && actions->showPlugin) actions->showPlugin(id);
        return;
    case FlowMenuEntry::Action::makeModule:
        if (actions != nullptr && actions->makeModule) actions->makeModule(id);
        return;
    case FlowMenuEntry::Action::duplicate:
        if (actions != nullptr && actions->duplicate) setMessage(actions->duplicate(id));
        return;
    case FlowMenuEntry::Action::replace:
        if (actions != nullptr && actions->replace && !entry.type.empty()) setMessage(actions->replace(id, entry.type));
        return;
    case FlowMenuEntry::Action::remove:
        if (actions != nullptr && actions->remove) setMessage(actions->remove(id));
        return;
    }
}

// ---- Pointing ------------------------------------------------------------------------------------

void FlowCanvasState::hover(std::optional<FlowPoint> canvas) {
    std::optional<FlowPortRef> port;
    // With no point the port is none, which clears the hover.
    if (canvas) port = nearestPort(layout(), *canvas, hoverRadius);
    // An unchanged port returns early, so plain pointer moves over empty canvas do not call
    // onChange.
    if (port == hovered_) return;
    hovered_ = std::move(port);
    changed(false);
}

void FlowCanvasState::setPressed(std::optional<FlowPortRef> port) {
    // Setting the same port again does not restart its timer.
    if (port == pressed_) return;
    pressed_ = std::move(port);
    // The old port's timer must go, or it would clear the newly pinned port early.
    pressedTimer_.cancel();
    if (pressed_) {
        pressedTimer_ = ticker_.clock().singleShot(pinnedTipTime, [this] {
            pressed_.reset();
            changed(false);
        });
    }
    changed(false);
}

void FlowCanvasState::tapEmpty(FlowPoint canvas) {
    // Does not check editing mode itself. With no wire near, selectedLink_ becomes none, so an
    // empty tap also deselects.
    armed_.reset();
    if (pressed_) {
        pressed_.reset();
        pressedTimer_.cancel();
    }
    selectedLink_ = nearestWire(layout(), canvas);
    changed();
}

std::optional<FlowPortRef> FlowCanvasState::nearestPort(const FlowLayout& layout, FlowPoint point, double radius) {
    std::optional<FlowPortRef> kept;
    double keptDistance = 0;
    const auto consider = [&](const FlowLayout::NodeBox& box, const FlowLayout::PortAnchor& anchor, bool isInput) {
        const double d = distance(anchor.position, point);
        // Strictly inside the radius, and only a strictly nearer port replaces the kept one, so
        // ties keep the earliest in layout order, each node's inputs before its outputs.
        if (d < radius && (!kept || d < keptDistance)) {
            kept = FlowPortRef{box.id.str(), anchor.name.str(), isInput};
            keptDistance = d;
        }
    };
    for (const FlowLayout::NodeBox& box : layout.nodes) {
        for (const auto& anchor : box.inputs) consider(box, anchor, true);
        for (const auto& anchor : box.outputs) consider(box, anchor, false);
    }
    return kept;
}

std::optional<Patch::Link::Endpoint> FlowCanvasState::dropTarget(const Patch::Link::Endpoint& output,
                                                                 const Patch& patch, const FlowLayout& layout,
                                                                 FlowPoint point, const ModuleCatalog& host) {
    std::optional<Patch::Link::Endpoint> best;
    double bestDistance = 0;
    for (const FlowLayout::NodeBox& box : layout.nodes) {
        for (const auto& anchor : box.inputs) {
            const double d = distance(anchor.position, point);
            // Distance is tested before the costlier verdict. Refused inputs are skipped, so a
            // farther input that accepts the wire beats a nearer one that refuses it.
            if (!(d < dropRadius) || (best && !(d < bestDistance))) continue;
            const Patch::Link::Endpoint input{box.id, anchor.name};
            if (wireVerdict(output, input, patch, layout, host).isRefused()) continue;
            best = input;
            bestDistance = d;
        }
    }
    return best;
}

std::optional<std::string> FlowCanvasState::nearestWire(const FlowLayout& layout, FlowPoint point) {
    std::optional<std::string> kept;
    double keptDistance = 0;
    for (const FlowLayout::LinkPath& link : layout.links) {
        for (const FlowLayout::Segment& segment : link.segments) {
            // i from 0 to 24 inclusive gives 25 samples per segment, both ends included.
            for (int i = 0; i <= 24; ++i) {
                const double d = distance(bezierPoint(segment, double(i) / 24), point);
                if (d < tapRadius && (!kept || d < keptDistance)) {
                    kept = link.id;
                    keptDistance = d;
                }
            }
        }
    }
    return kept;
}

std::optional<Patch::Link::Endpoint> FlowCanvasState::nearestInput(const FlowLayout& layout, FlowPoint point) {
    std::optional<Patch::Link::Endpoint> best;
    double bestDistance = 0;
    for (const FlowLayout::NodeBox& box : layout.nodes) {
        for (const auto& anchor : box.inputs) {
            const double d = distance(anchor.position, point);
            // The same search as dropTarget, without any wiring check.
            if (d < dropRadius && (!best || d < bestDistance)) {
                best = Patch::Link::Endpoint{box.id, anchor.name};
                bestDistance = d;
            }
        }
    }
    return best;
}

const std::map<std::string, PortDragRole>& FlowCanvasState::dragRoles() {
    // A static empty map, so the returned reference stays valid outside wiring.
    static const std::map<std::string, PortDragRole> none;
    if (!isEditing_ || !armed_) return none;
    const Patch::Link::Endpoint output = *armed_;
    // Called first so that layoutVersion_ is current before it goes into the cache key.
    layout();
    // The roles are rebuilt only when the armed output or the layout changes.
    const std::pair<std::string, std::uint64_t> wanted{output.node + "\n" + output.port, layoutVersion_};
    if (rolesFor_ == wanted) return roles_;
    std::map<std::string, PortDragRole>& roles = roles_;
    roles.clear();
    const WireChecker checker(output, inputs_.patch, layout(), host());
    for (const FlowLayout::NodeBox& box : layout().nodes) {
        for (const auto& anchor : box.outputs) {
            const bool isSource = box.id == output.node && anchor.name == output.port;
            // Every output is the source or other; inputs get their role from the wire checker's
            // verdict.
            roles[box.id + "." + anchor.name] = isSource ? PortDragRole::source : PortDragRole::other;
        }
        for (const auto& anchor : box.inputs) {
            PortDragRole role = PortDragRole::compatible;
            switch (checker.verdict({box.id, anchor.name}).kind) {
            case WireVerdict::Kind::fine:
                role = PortDragRole::compatible;
                break;
            case WireVerdict::Kind::converter:
                role = PortDragRole::converter;
                break;
            case WireVerdict::Kind::refused:
                role = PortDragRole::refused;
                break;
            }
            roles[box.id + "." + anchor.name] = role;
        }
    }
    rolesFor_ = wanted;
    return roles;
}

std::optional<FlowPortRef> FlowCanvasState::snapTarget() {
    // Only while editing, with an output armed and a wire end in hand.
    if (!isEditing_ || !armed_ || !wireEnd_) return std::nullopt;
    const auto target = dropTarget(*armed_, inputs_.patch, layout(), *wireEnd_, host());
    if (!target) return std::nullopt;
    return FlowPortRef{target->node.str(), target->port.str(), true};
}

std::optional<FlowWire> FlowCanvasState::wirePreview() {
    if (!isEditing_ || !armed_ || !wireEnd_) return std::nullopt;
    const FlowLayout& laidOut = layout();
    const FlowLayout::NodeBox* box = laidOut.node(armed_->node);
    const FlowLayout::PortAnchor* output = box != nullptr ? box->output(armed_->port) : nullptr;
    // An armed output missing from the layout gives no preview.
    if (output == nullptr) return std::nullopt;
    FlowWire wire;
    wire.start = output->position;
    wire.end = *wireEnd_;
    bool loose = true;
    if (const auto snap = snapTarget()) {
        const FlowLayout::NodeBox* target = laidOut.node(snap->node);
        if (const FlowLayout::PortAnchor* input = target != nullptr ? target->input(snap->port) : nullptr) {
            // The wire snaps to the target's input; if that anchor is missing it stays loose at
            // the pointer.
            wire.end = input->position;
            loose = false;
        }
    }
    const bool typed = wantsTypes();
    if (typed) wire.color = color(output->kind);
    // The loose-end ring is drawn only with wire types shown and no snap.
    wire.looseEnd = loose && typed;
    return wire;
}

std::optional<PlacedPortTip> FlowCanvasState::portTip(double width) {
    std::optional<FlowPortRef> port;
    // Outside a wire drag the pinned port beats the hovered one; during a drag only the snap
    // target gets a tip, so with no snap there is none.
    if (!isEditing_ || !wireEnd_) port = pressed_ ? pressed_ : hovered_;
    else port = snapTarget();
    if (!port) return std::nullopt;
    const FlowLayout& laidOut = layout();
    const FlowLayout::NodeBox* box = laidOut.node(port->node);
    if (box == nullptr) return std::nullopt;
    const FlowLayout::PortAnchor* anchor = port->isInput ? box->input(port->port) : box->output(port->port);
    if (anchor == nullptr) return std::nullopt;

    PlacedPortTip placed;
    placed.port = *port;
    placed.anchor = toView(anchor->position);
    // Example: a width of 1000 gives n = 260, and 200 gives 184.
    const double x = placed.anchor.x, y = placed.anchor.y, n = std::min(width - 16, 260.0);
    placed.width = n;
    // Inputs go to the left if there is room (x − 14 − n ≥ 8); outputs go to the right unless that
    // would pass width − 8. Example: an input at x = 300 with n = 260 leaves 26, so it goes left.
    placed.onLeft = port->isInput ? x - 14 - n >= 8 : x + 14 + n > width - 8;
    placed.above = y > 90;
    // Clamping keeps the box at least 8 points inside both edges.
    placed.edge = placed.onLeft ? std::max(x - 14, n + 8) : std::min(x + 14, width - 8 - n);
    // 92 is the 12-point gap plus half of the 160-high box. Example: a port at y = 400 is above
    // 90, so the centre is at y = 308.
    placed.centre = {placed.onLeft ? placed.edge - n / 2 : placed.edge + n / 2, placed.above ? y - 92 : y + 92};

    const bool typed = wantsTypes();
    placed.tip.line = portExplanation(*anchor, port->node, laidOut);
    if (typed) {
        placed.tip.kind = anchor->kind;
        placed.tip.kindLine = kindLine(*anchor);
        // Reads the live meters now when there are any.
        placed.tip.value = portValueLine(*anchor, port->node, currentReadings());
    }
    placed.tip.drop = dropLine(*port, *anchor);
    return placed;
}

std::optional<std::pair<std::string, std::optional<FlowColor>>>
FlowCanvasState::dropLine(const FlowPortRef& port, const FlowLayout::PortAnchor& anchor) {
    // No drop line unless an output is armed in editing mode and the port is an input.
    if (!armed_ || !port.isInput || !isEditing_) return std::nullopt;
    const WireVerdict v = verdict(*armed_, {port.node, port.port});
    static constexpr std::string_view letGo = "Let go to wire it";
    switch (v.kind) {
    case WireVerdict::Kind::refused:
        // A refusal shows its reason with no colour, which means the secondary colour.
        return std::pair{v.text, std::optional<FlowColor>()};
    case WireVerdict::Kind::fine:
        return std::pair{std::string(letGo), std::optional(color(anchor.kind))};
    case WireVerdict::Kind::converter:
        break;
    }
    // A converter is explained only while types are shown; otherwise it reads like a plain
    // connection.
    if (wantsTypes()) return std::pair{"» Works through a converter. " + v.text, std::optional(color(anchor.kind))};
    return std::pair{std::string(letGo), std::optional(color(anchor.kind))};
}

std::optional<std::string>
FlowCanvasState::portValueLine(const FlowLayout::PortAnchor& anchor, const std::string& nodeID,
                               const std::unordered_map<std::string, FlowReading>& readings) {
    // Builds the links-by-port index for this one node on each call.
    return portValueLine(anchor, nodeID, readings, FlowLayout::LinksByPort(layout(), nodeID));
}

std::optional<std::string>
FlowCanvasState::portValueLine(const FlowLayout::PortAnchor& anchor, const std::string& nodeID,
                               const std::unordered_map<std::string, FlowReading>& readings,
                               const FlowLayout::LinksByPort& links) {
    const FlowLayout& laidOut = layout();
    bool anyLink = false;
    // The indices point into laidOut.links, so `links` must come from this state's current layout.
    // The first linked wire with a reading wins.
    for (const std::uint32_t at : links.at(nodeID, anchor.isInput, anchor.name.view())) {
        const FlowLayout::LinkPath& link = laidOut.links[at];
        anyLink = true;
        const auto reading = readings.find(link.id.str());
        if (reading != readings.end()) return readingText(anchor.kind, reading->second.peak, reading->second.last);
    }
    // A linked port with no reading shows nothing; only an unlinked control input falls back to
    // its default value.
    if (!anyLink && anchor.isInput && anchor.kind == PortKind::control) return defaultValueText(anchor.defaultValue);
    return std::nullopt;
}

std::unordered_map<std::string, FlowReading> FlowCanvasState::currentReadings() const {
    // A live reader replaces the stored readings completely, and is read on each call.
    if (inputs_.meters && inputs_.meters->read) return inputs_.meters->read(inputs_.patch, true).readings;
    return inputs_.readings;
}

std::unordered_map<std::string, double> FlowCanvasState::currentActivity() const {
    if (inputs_.meters && inputs_.meters->read) return inputs_.meters->read(inputs_.patch, false).activity;
    return inputs_.activity;
}

bool FlowCanvasState::needsAnimation() {
    // Live meters always animate; otherwise only stored levels of wires present in the layout
    // count, and levels for other ids are ignored.
    if (inputs_.meters) return true;
    for (const FlowLayout::LinkPath& link : layout().links) {
        const auto found = inputs_.activity.find(link.id.str());
        if (found != inputs_.activity.end() && found->second > 0.01) return true;
    }
    return false;
}

} // namespace vl
