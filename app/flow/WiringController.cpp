/*
 * Turns pointer presses on port targets into arming, wiring and wire dragging, keeping all visible
 * state in the shared FlowCanvasState and only the press's start point, press counter and
 * long-press timer itself. A press runs pressBegan, then any number of pressMoved, then either
 * pressEnded or pressAbandoned. Each press gets a fresh id, so a timer left from an earlier press
 * finds a different id and does nothing. Every attempt to join two ports goes through wire, which
 * asks the state for a verdict and puts a refusal, or the editor's reply, on the message line.
 */
#include "app/flow/WiringController.h"

#include <cmath>
#include <limits>

namespace vl {

WiringController::WiringController(FlowCanvasState& state, const FlowEditor* editor, FrameTicker& ticker)
    : state_(state), editor_(editor), ticker_(ticker) {}

bool WiringController::isOnPort(FlowPoint canvas) {
    if (!state_.isEditing() || editor_ == nullptr) return false;
    // A 26-unit target gives 13, so a point counts when it is within 13 units of an anchor on both
    // axes: a square, not a circle.
    const double half = targetSize / 2;
    for (const FlowLayout::NodeBox& box : state_.layout().nodes) {
        // Inputs and outputs are tested alike; the first hit ends the search.
        for (const auto* anchors : {&box.inputs, &box.outputs})
            for (const auto& anchor : *anchors)
                if (std::abs(canvas.x - anchor.position.x) <= half && std::abs(canvas.y - anchor.position.y) <= half)
                    return true;
    }
    return false;
}

bool WiringController::pressBegan(FlowPoint canvas) {
    if (!isOnPort(canvas)) return false;
    // No radius limit is needed because isOnPort has already found a target here; where targets
    // overlap, the nearest port wins.
    const auto port =
        FlowCanvasState::nearestPort(state_.layout(), canvas, std::numeric_limits<double>::infinity());
    if (!port) return false;
    start_ = canvas;
    // Pre-increment makes the first id 1; the timer captures it to recognise its own press.
    const std::uint64_t id = ++nextPress_;
    state_.setPress(FlowPress{*port, id, false, false});
    // The callback reads the state again and gives up if the press has ended, been replaced by a
    // later one, or become a drag; otherwise it marks the press held and pins that port's tip.
    longPress_ = ticker_.clock().singleShot(longPressDelay, [this, id] {
        const auto& press = state_.press();
        if (!press || press->id != id || press->moved) return;
        FlowPress held = *press;
        held.longPressed = true;
        state_.setPress(held);
        state_.setPressed(held.port);
    });
    return true;
}

void WiringController::pressMoved(FlowPoint canvas) {
    if (!state_.press()) return;
    FlowPress press = *state_.press();
    // Travel is measured from the press's start, once: from (0,0) to (6,6) is about 8.49, past 8,
    // so the press becomes a drag. The local copy carries the new flag into the test below.
    if (!press.moved && std::hypot(canvas.x - start_.x, canvas.y - start_.y) > dragDistance) {
        press.moved = true;
        state_.setPress(press);
    }
    // Only drags from outputs that were not held pull a wire; inputs and held ports just record
    // that they moved.
    if (!press.moved || press.longPressed || press.port.isInput) return;
    if (!state_.wireEnd()) state_.setPressed(std::nullopt); // the drag begins now
    const Patch::Link::Endpoint output{press.port.node, press.port.port};
    // The armed output is written only when it changes.
    if (state_.armed() != std::optional(output)) state_.setArmed(output);
    if (state_.selectedLink()) state_.setSelectedLink(std::nullopt);
    state_.setWireEnd(canvas);
}

void WiringController::pressEnded(FlowPoint canvas) {
    const std::optional<FlowPress> ended = state_.press();
    // The timer is cancelled before the press is cleared, so it cannot fire against a finished
    // press.
    longPress_.cancel();
    if (ended && !ended->longPressed) {
        const FlowPortRef& port = ended->port;
        const Patch::Link::Endpoint endpoint{port.node, port.port};
        if (!port.isInput) {
            if (state_.wireEnd()) {
                // A drop: the nearest input that takes the wire, else the nearest input to say why not.
                state_.setWireEnd(std::nullopt);
                auto target = FlowCanvasState::dropTarget(endpoint, state_.patch(), state_.layout(), canvas,
                                                          state_.hostCatalog());
                if (!target) target = FlowCanvasState::nearestInput(state_.layout(), canvas);
                // The armed output goes with the drop whether or not the wire is accepted.
                state_.setArmed(std::nullopt);
                if (target) wire(endpoint, *target);
            } else if (!ended->moved) {
                // Tapping the armed output again disarms it; tapping another output arms that one
                // instead and clears any selected link.
                if (state_.armed() == std::optional(endpoint)) {
                    state_.setArmed(std::nullopt);
                } else {
                    state_.setArmed(endpoint);
                    state_.setSelectedLink(std::nullopt);
                }
            }
        } else if (!ended->moved) {
            // A tap on an input completes a wire from the armed output; with nothing armed, it
            // pins the input's tip instead.
            if (const auto armed = state_.armed()) {
                state_.setArmed(std::nullopt);
                wire(*armed, endpoint);
            } else {
                state_.setPressed(port);
            }
        }
    }
    // The press is cleared on every path, including after a long press, which ends without further
    // effect.
    state_.setPress(std::nullopt);
}

void WiringController::pressAbandoned() {
    longPress_.cancel();
    if (!state_.press() && !state_.wireEnd()) return;
    // Only a drag loses its armed output; an output armed by a tap stays armed.
    if (state_.wireEnd()) {
        state_.setWireEnd(std::nullopt);
        state_.setArmed(std::nullopt);
    }
    state_.setPress(std::nullopt);
}

void WiringController::toggleArmed(const Patch::Link::Endpoint& output) {
    state_.setArmed(state_.armed() == std::optional(output) ? std::nullopt : std::optional(output));
}

void WiringController::connectArmed(const Patch::Link::Endpoint& input) {
    const auto armed = state_.armed();
    if (!armed) return;
    // Disarming comes first, so a refused wire also leaves nothing armed.
    state_.setArmed(std::nullopt);
    wire(*armed, input);
}

void WiringController::letGo() {
    pressAbandoned();
    if (state_.armed()) state_.setArmed(std::nullopt);
}

void WiringController::wire(const Patch::Link::Endpoint& output, const Patch::Link::Endpoint& input) {
    // Both fine and converter verdicts go on to the editor. If there is no editor or it has no
    // connect, an accepted wire does nothing.
    const WireVerdict verdict = state_.verdict(output, input);
    if (verdict.isRefused()) {
        state_.setMessage(verdict.text);
        return;
    }
    if (editor_ != nullptr && editor_->connect) state_.setMessage(editor_->connect(output, input));
}

} // namespace vl
