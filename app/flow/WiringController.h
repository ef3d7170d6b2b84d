// The wiring gestures of the flow canvas in editing mode, without a window: a press on a port's
// target (26 × 26 canvas units around its anchor) arms an output when tapped, wires the armed output
// into an input when an input is tapped, pulls a loose wire when dragged from an output more than 8
// units and wires it into the input it is dropped on, and pins the port's tip when held 0.45 s. A
// refused wire puts its reason on the canvas's message line. Also the accessibility actions of the
// ports (arm or let go of an output, wire the armed output into an input).
//
// The widget feeds it the pointer in canvas points; tests drive it directly on a manual clock.
//
// Threads: main thread; the long-press timer runs on the clock of the canvas's frame ticker.
#pragma once

#include "app/flow/FlowCanvasState.h"
#include "app/flow/FlowEditor.h"

namespace vl {

class WiringController {
public:
    static constexpr double targetSize = 26;    // a port's hit target, canvas units
    static constexpr double dragDistance = 8;   // travel beyond this makes a press a drag
    static constexpr Clock::Duration longPressDelay = std::chrono::milliseconds(450);

    // The state and the editor must outlive the controller.
    WiringController(FlowCanvasState& state, const FlowEditor* editor, FrameTicker& ticker);
    WiringController(const WiringController&) = delete;
    WiringController& operator=(const WiringController&) = delete;

    // Whether a canvas point lies on a port's target (editing mode with an editor only).
    bool isOnPort(FlowPoint canvas);
    // A press began at a canvas point on a port's target: the nearest port becomes the pressed one and
    // the long-press timer starts. False (and nothing happens) when no port is there.
    bool pressBegan(FlowPoint canvas);
    // The pointer moved to a canvas point while pressing.
    void pressMoved(FlowPoint canvas);
    // The press ended at a canvas point: a tap, a drop or nothing, as the press went.
    void pressEnded(FlowPoint canvas);
    // The platform took the press away (grab lost, window deactivated, canvas hidden, Escape): it ends
    // without effect, and a wire being dragged goes with its armed output.
    void pressAbandoned();
    bool isPressing() const { return state_.press().has_value(); }

    // The accessibility actions: arm an output or let it go; wire the armed output into an input.
    void toggleArmed(const Patch::Link::Endpoint& output);
    void connectArmed(const Patch::Link::Endpoint& input);
    // Escape: lets go of the armed output.
    void letGo();

private:
    // Wires the output into the input, or says why not, on the message line.
    void wire(const Patch::Link::Endpoint& output, const Patch::Link::Endpoint& input);

    FlowCanvasState& state_;
    const FlowEditor* editor_;
    FrameTicker& ticker_;
    FlowPoint start_{};
    std::uint64_t nextPress_ = 0;
    Clock::Timer longPress_;
};

} // namespace vl
