// Everything the flow canvas knows and decides, without a window: the sound shown and what its owner
// hands over (selection, spotlight, open modules, the live-level reader), the layout cache, the view
// transform with pan, pinch and fit, editing mode and the wiring in progress, the stored wire-types
// switch, the hovered and pressed ports with the pinned tip's timer, and the hit tests and texts that
// follow from them: the nearest port, the tap on a wire, drag roles, the snap and drop targets, the
// wire preview, and where a port's tip goes and what it says. FlowCanvasWidget paints it and feeds it
// the pointer; tests drive it directly.
//
// Coordinates: canvas points are those of the FlowLayout; a canvas point p is shown at view point
// p × scale + offset.
//
// Threads: main thread. Timers and the fit animation run on the clock of the frame ticker given.
#pragma once

#include "SynthEngine/patch/Patch.h"
#include "app/flow/FlowCanvasStyle.h"
#include "app/flow/FlowEditor.h"
#include "app/flow/FlowLayout.h"
#include "app/flow/FlowMeters.h"
#include "app/flow/WiringRules.h"
#include "app/values/Spotlight.h"
#include "app/ui/FrameTicker.h"
#include "app/ui/SpringAnimator.h"
#include "platform/foundation/Clock.h"

#include <QMetaObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace vl {

class Settings;

// One port on the canvas.
struct FlowPortRef {
    std::string node; // the module id
    std::string port; // the port name
    bool isInput = false;
    bool operator==(const FlowPortRef&) const = default;
    // "in.osc.freq", "out.osc.out".
    std::string identity() const { return (isInput ? "in." : "out.") + node + "." + port; }
    // "osc.freq": the key of drag roles and the snap target.
    std::string key() const { return node + "." + port; }
};

// A press in progress on a port (made by the wiring gestures).
struct FlowPress {
    FlowPortRef port;
    std::uint64_t id = 0;
    bool moved = false;
    bool longPressed = false;
};

// How a port relates to the output armed for wiring.
enum class PortDragRole { source, compatible, converter, refused, other };

// The wire being dragged, in canvas points.
struct FlowWire {
    FlowPoint start;
    FlowPoint end;
    std::optional<FlowColor> color; // the output's kind colour; none: the accent colour
    bool looseEnd = false;          // draw the ring of a loose end
    bool operator==(const FlowWire&) const = default;
};

// What a port's tip says.
struct PortTip {
    std::string line;                    // what the port is and what it is wired to
    std::optional<PortKind> kind;        // only while wire types are shown
    std::optional<std::string> kindLine; // only while wire types are shown
    std::optional<std::string> value;    // the live value; only while wire types are shown
    // What letting go of the armed wire here would do; a colour, or none for the secondary colour.
    std::optional<std::pair<std::string, std::optional<FlowColor>>> drop;
    bool operator==(const PortTip&) const = default;
};

// A tip and where it goes, in view points.
struct PlacedPortTip {
    FlowPortRef port;
    PortTip tip;
    FlowPoint anchor;  // the port in view points
    double width = 0;  // the width it may take: the canvas width − 16, at most 260
    bool onLeft = false;
    bool above = false;
    double edge = 0;   // the tip's trailing x when on the left, its leading x when on the right
    FlowPoint centre;  // the centre of the 160-high box the tip is pinned in
    // The tip's rectangle for a tip of this height: 12 points above or below the port.
    FlowRect rect(double height) const;
};

class FlowCanvasState {
public:
    // The fitted view leaves this much free at the bottom, for the toolbar.
    static constexpr double toolbarHeight = 68;
    static constexpr double minScale = 0.2, maxScale = 3, maxFitScale = 1.5;
    static constexpr double hoverRadius = 12, tapRadius = 14, dropRadius = 21;
    static constexpr double panThreshold = 6; // points a drag travels before it pans
    static constexpr Clock::Duration pinnedTipTime = std::chrono::seconds(4);
    static constexpr Clock::Duration valueTick = std::chrono::milliseconds(200);
    // The springs of an animated fit and of a mode change.
    static constexpr Spring fitSpring{0.35, 1.0};

    // What the owner gives.
    struct Inputs {
        Patch patch;
        std::unordered_map<std::string, double> activity;      // levels used without a live reader
        std::unordered_map<std::string, FlowReading> readings; // readings used without a live reader
        std::optional<FlowMeters> meters;
        std::optional<std::string> selectedNodeID;
        std::set<std::string> selectedNodeIDs;
        std::function<void(const std::string& id)> onSelectNode;
        bool editable = false; // the canvas may enter editing mode (the owner gives editing actions)
        // The editing actions; with them the canvas is editable and wires, adds and removes modules.
        std::optional<FlowEditor> editor;
        std::optional<Spotlight> spotlight;
        std::set<std::string> openNodeIDs;
        FlowLayout::Metrics metrics = FlowLayout::Metrics::standard();
        // The catalogues the layout and the wiring rules read; none: the shared ones.
        const FlowCatalog* catalog = nullptr;
        const ModuleCatalog* host = nullptr;
    };

    // The wire-types switch lives in `settings` ("patch.wireTypes"), shared by every canvas. The
    // ticker's clock runs the timers; both must outlive the state.
    FlowCanvasState(Inputs inputs, Settings& settings, FrameTicker& ticker = FrameTicker::shared());
    ~FlowCanvasState();
    FlowCanvasState(const FlowCanvasState&) = delete;
    FlowCanvasState& operator=(const FlowCanvasState&) = delete;

    // Told after every change that shows (the view, hover, tips, modes, the wire-types switch).
    std::function<void()> onChange;
    // Raised with every change of what the modules and ports look like (the sound, selection,
    // modes, wiring, the wire-types switch), not with moves of the view, hover or tips: painters
    // keep pictures of the cards while it stays.
    std::uint64_t contentVersion() const { return contentVersion_; }

    // ---- What the owner gives ----------------------------------------------------------------

    const Inputs& inputs() const { return inputs_; }
    const Patch& patch() const { return inputs_.patch; }
    // A new sound: outside editing mode the view fits it (animated) in the last size known; a selected
    // wire whose link is gone is deselected.
    void setPatch(Patch patch);
    void setActivity(std::unordered_map<std::string, double> activity);
    void setReadings(std::unordered_map<std::string, FlowReading> readings);
    void setMeters(std::optional<FlowMeters> meters);
    void setSelection(std::optional<std::string> selectedNodeID, std::set<std::string> selectedNodeIDs);
    void setSpotlight(std::optional<Spotlight> spotlight);
    void setOpenNodeIDs(std::set<std::string> ids);
    void setMetrics(const FlowLayout::Metrics& metrics);
    // Whether a module is drawn selected: the owner's module or one of the flow selection.
    bool isSelected(const std::string& id) const;
    // A module was picked: reported to the owner (outside editing mode only, for taps).
    void selectNode(const std::string& id);

    // ---- The layout --------------------------------------------------------------------------

    // The layout of the sound shown, laid out once per change of the sound or the metrics.
    const FlowLayout& layout();
    // The layout of a patch through the one-entry cache.
    const FlowLayout& cachedLayout(const Patch& patch, const FlowLayout::Metrics& metrics);
    // How many times a patch was laid out.
    int layoutsMade() const { return layoutsMade_; }
    // Raised with every new layout, so painters know when cached pictures are stale.
    std::uint64_t layoutVersion() const { return layoutVersion_; }

    // ---- The view ----------------------------------------------------------------------------

    double scale() const { return scale_; }
    FlowSize offset() const { return offset_; }
    FlowSize viewSize() const { return viewSize_; }
    // Sets scale and offset together (stops an animated fit).
    void setView(double scale, FlowSize offset);
    // The view point of a canvas point, and back.
    FlowPoint toView(FlowPoint canvas) const;
    FlowPoint toCanvas(FlowPoint view) const;
    // Fits the layout into a view of that size, above the toolbar's strip and below the top inset:
    // nothing unless both sizes are positive (the view's above 1); the scale 0.2 to 1.5, the layout
    // centred but never nearer than 8 points to the top (below the inset) or leading edge. Animated on
    // the fit spring, or at once.
    void fit(FlowSize available, const FlowLayout& layout, bool animated);
    // The scale and offset a fit would give, or none when it would not fit.
    static std::optional<std::pair<double, FlowSize>> fitted(FlowSize available, FlowSize layoutSize,
                                                             double topInset = 0);
    // What lies over the top of the view (the editing bar while editing): a fit leaves it free. A new
    // inset fits again, animated.
    void setTopInset(double inset);
    double topInset() const { return topInset_; }
    // The view was shown or resized: fits at once.
    void resize(FlowSize available);
    // Fits in the current size, animated (a double click on the background, the Fit button).
    void fitAnimated();
    bool isAnimatingFit() const;

    // A pan drag changed: its translation since it began. The first change moves nothing; nothing
    // moves while a pinch, a wire drag or a port press is in progress.
    void panChanged(FlowSize translation);
    void panEnded();
    // A pinch changed: its magnification since it began, about the point where it began (view
    // points); the scale stays within 0.2 and 3 and the canvas point under the anchor stays put.
    void pinchChanged(double magnification, FlowPoint anchor);
    void pinchEnded();
    // A zoom step (Ctrl+wheel): a whole pinch by the factor about the point.
    void zoomBy(double factor, FlowPoint anchor);
    // Moves the view by a distance in view points (the plain wheel).
    void scrollBy(FlowSize delta);
    bool isPanning() const { return dragBase_.has_value(); }
    bool isPinching() const { return pinchStart_.has_value(); }
    // When a gesture or an animated fit last moved the view (none: never). Painters may show their
    // pictures moved and scaled while the view moves, and paint them sharp once it has rested this long.
    static constexpr Clock::Duration viewRest = std::chrono::milliseconds(150);
    std::optional<Clock::Instant> viewMovedAt() const { return viewMovedAt_; }
    // Whether the view moved less than `viewRest` ago.
    bool isViewMoving() const;

    // ---- Modes -------------------------------------------------------------------------------

    bool isEditing() const { return isEditing_; }
    // Whether the canvas may enter editing mode: the owner said so, or gave the editing actions.
    bool isEditable() const { return inputs_.editable || inputs_.editor.has_value(); }
    // Editing mode on (only for an editable canvas) or off; leaving clears the armed output and the
    // selected wire.
    void setEditing(bool editing);
    // The stored wire-types switch, shared by every canvas.
    bool wantsTypes() const;
    void setWireTypes(bool on);
    // The port details shown at the current scale.
    PortDetails details() const;

    // ---- Wiring in progress (set by the wiring gestures) -------------------------------------

    const std::optional<Patch::Link::Endpoint>& armed() const { return armed_; }
    void setArmed(std::optional<Patch::Link::Endpoint> output);
    const std::optional<FlowPoint>& wireEnd() const { return wireEnd_; }
    void setWireEnd(std::optional<FlowPoint> end);
    const std::optional<FlowPress>& press() const { return press_; }
    void setPress(std::optional<FlowPress> press);
    const std::optional<std::string>& selectedLink() const { return selectedLink_; }
    void setSelectedLink(std::optional<std::string> id);
    // The message line's text. A new text shows for 5 seconds on the clock, then goes; the same text
    // set again does not restart its time; none clears it.
    static constexpr Clock::Duration messageTime = std::chrono::seconds(5);
    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> message);
    // The editing actions, when the owner gave them.
    const FlowEditor* editor() const { return inputs_.editor ? &*inputs_.editor : nullptr; }

    // ---- The editing bar and the module menus (editing mode, with an editor) -------------------

    // What to do next: wire the armed output, act on the selected wire, or how to begin.
    std::string hintText();
    // The delete button: disconnects the selected wire (its refusal on the message line), then
    // deselects it.
    void deleteSelectedWire();
    // A type chosen in the "+" menu: plug-ins go to the plug-in picker (an effect with the selected
    // wire); with a wire selected the type is put into it and the wire deselected, whatever came of
    // it; else the type is added. Refusals go on the message line.
    void addOrInsert(const std::string& type);
    // Done: leaves editing mode, forgetting the armed output and the selected wire.
    void finishEditing();
    // A module's context menu, and what choosing one of its entries does.
    std::vector<FlowMenuEntry> moduleMenu(const std::string& id);
    void perform(const std::string& id, const FlowMenuEntry& entry);

    // ---- Pointing ----------------------------------------------------------------------------

    const std::optional<FlowPortRef>& hovered() const { return hovered_; }
    // The pointer at a canvas point (none: it left the canvas): hovers the nearest port within 12.
    void hover(std::optional<FlowPoint> canvas);
    const std::optional<FlowPortRef>& pressed() const { return pressed_; }
    // Pins a port's tip; it goes 4 seconds after the last change of the pinned port.
    void setPressed(std::optional<FlowPortRef> port);
    // A tap on empty canvas in editing mode: ends the armed wiring and the pinned tip, and selects
    // the wire passing within 14 canvas points (sampled 25 times a curve), or none.
    void tapEmpty(FlowPoint canvas);

    // The nearest port strictly within the radius of a canvas point; the earlier of equals.
    static std::optional<FlowPortRef> nearestPort(const FlowLayout& layout, FlowPoint point, double radius);
    // The nearest input strictly within 21 of the point that accepts the output; the earlier of equals.
    static std::optional<Patch::Link::Endpoint> dropTarget(const Patch::Link::Endpoint& output, const Patch& patch,
                                                           const FlowLayout& layout, FlowPoint point,
                                                           const ModuleCatalog& host = ModuleCatalog::shared());
    // The wire with a sample (25 a curve) strictly within 14 of the point, the earlier of equals.
    static std::optional<std::string> nearestWire(const FlowLayout& layout, FlowPoint point);
    // The nearest input strictly within 21 of the point, whatever it accepts.
    static std::optional<Patch::Link::Endpoint> nearestInput(const FlowLayout& layout, FlowPoint point);

    // Port key to role, while an output is armed in editing mode; empty otherwise. Worked out once
    // per armed output and layout.
    const std::map<std::string, PortDragRole>& dragRoles();
    // The whole check of a wire from an output to an input of the sound shown.
    WireVerdict verdict(const Patch::Link::Endpoint& output, const Patch::Link::Endpoint& input);
    // The host's catalogue the wiring rules read.
    const ModuleCatalog& hostCatalog() const { return host(); }
    // The input a dragged wire would connect to, while one is dragged in editing mode.
    std::optional<FlowPortRef> snapTarget();
    // The wire being dragged, from the armed output to the snap target or the loose end.
    std::optional<FlowWire> wirePreview();
    // The port whose tip shows (the pinned one, else the hovered one; the snap target while a wire
    // is dragged), its tip and where it goes in a view of this width.
    std::optional<PlacedPortTip> portTip(double width);
    // What letting go of the armed wire on this input would do; none unless an output is armed in
    // editing mode and the port is an input.
    std::optional<std::pair<std::string, std::optional<FlowColor>>> dropLine(const FlowPortRef& port,
                                                                             const FlowLayout::PortAnchor& anchor);
    // The live value at a port: the first wire ending there that has a reading, else a control
    // input's default value when no wire ends there. One pass over the links; for many ports, the
    // overload with the layout's links sorted by port made once.
    std::optional<std::string> portValueLine(const FlowLayout::PortAnchor& anchor, const std::string& nodeID,
                                             const std::unordered_map<std::string, FlowReading>& readings);
    std::optional<std::string> portValueLine(const FlowLayout::PortAnchor& anchor, const std::string& nodeID,
                                             const std::unordered_map<std::string, FlowReading>& readings,
                                             const FlowLayout::LinksByPort& links);
    // The readings of the live reader (read now), else the given ones.
    std::unordered_map<std::string, FlowReading> currentReadings() const;
    // The levels of the live reader (read now), else the given ones.
    std::unordered_map<std::string, double> currentActivity() const;
    // Whether the wires move: a live reader, or a stored level above 0.01.
    bool needsAnimation();

private:
    // Tells onChange; `content`: the look of modules or ports changed too.
    void changed(bool content = true);
    // A gesture moved the view: notes the time, then tells onChange.
    void viewMoved();
    void settingChanged(const QString& key);
    void startFitAnimation(double scale, FlowSize offset);
    const FlowCatalog& catalog() const;
    const ModuleCatalog& host() const;

    Inputs inputs_;
    Settings& settings_;
    FrameTicker& ticker_;
    QMetaObject::Connection settingsConnection_;

    // The layout cache: the layout and the patch it was made from. That patch is the sound shown as
    // long as cacheOfShown_ (the usual case, so the sound is not held twice); else a copy of it.
    std::optional<Patch> cachedPatch_;
    bool cacheOfShown_ = false;
    std::optional<FlowLayout> cachedLayout_;
    bool layoutFresh_ = false;
    std::uint64_t contentVersion_ = 0;
    int layoutsMade_ = 0;
    std::uint64_t layoutVersion_ = 0;

    double scale_ = 1;
    FlowSize offset_{};
    FlowSize viewSize_{};
    double topInset_ = 0;
    std::optional<FlowSize> dragBase_;
    std::optional<Clock::Instant> viewMovedAt_;
    std::optional<std::pair<double, FlowSize>> pinchStart_;
    bool isEditing_ = false;
    std::optional<Patch::Link::Endpoint> armed_;
    std::optional<FlowPoint> wireEnd_;
    std::optional<FlowPress> press_;
    std::optional<std::string> selectedLink_;
    std::optional<std::string> message_;
    Clock::Timer messageTimer_;
    std::map<std::string, PortDragRole> roles_;
    std::optional<std::pair<std::string, std::uint64_t>> rolesFor_; // the armed output's key and layout
    std::optional<FlowPortRef> hovered_;
    std::optional<FlowPortRef> pressed_;
    Clock::Timer pressedTimer_;

    // The animated fit: a progress from 0 to 1 between two views.
    std::unique_ptr<SpringAnimator> fitAnimation_;
    std::pair<double, FlowSize> fitFrom_{1, {}}, fitTo_{1, {}};
};

} // namespace vl
