// The Euclid ring: the rhythm of a "euclid@1" module as a ring of dots, one a step, step 0 at the top
// and the steps clockwise, its hits joined into a filled polygon; while the transport plays, the step
// the module plays lights up (a glowing white disc on a hit) and, in the full form, a hand points at
// it. One painting function serves the rack's card, the flow's card, the sidebar's track rows (the
// compact form: no guide circle, no rests, no hand) and the song's rings view.
//
// Everything here is worked out afresh from the sound and the engine's reading; nothing is kept.
// Settings and readings that are not finite count as 0.
//
// Threads: main thread (the look reads the editing model and the engine's published readings).
#pragma once

#include "SynthEngine/bridge/SynthEngine.h"
#include "SynthEngine/patch/Patch.h"

#include <QPointF>
#include <QRectF>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QPainter;

namespace vl {

class SynthModel;

// The steps of a Euclidean rhythm, true for a hit. Steps are kept within 1…32, hits within 0…32 and
// the rotation within 0…31; step i is a hit when ((m·k) mod n) < k with m = (i − r) mod n.
std::vector<bool> euclideanPattern(int steps, int hits, int rotation);
// The id of the first top-level node of type "euclid@1"; none without one.
std::optional<std::string> firstEuclidNodeID(const Patch& patch);
// "x" for a hit, "." for a rest: "x..x..x.".
std::string euclidPatternText(const std::vector<bool>& pattern);
// What assistive technology reads: "3 hits in 8 steps: x..x..x., step 4" (the step only while one
// plays and the pattern has steps).
std::string euclidRingSummary(const std::vector<bool>& pattern, std::optional<int> current);
// A setting or reading as a whole number: rounded, halves away from zero; not finite: 0; kept
// within the range of an int.
int euclidWhole(std::optional<float> value);
// "trackRing." + part (−1 without one) for the compact form, else "euclidRing." + node.
std::string euclidRingIdentifier(std::string_view node, std::optional<int> part, bool compact);

// What a ring shows: the pattern and the step playing (as read: any integer; drawn at its place
// modulo the step count).
struct EuclidRingLook {
    std::vector<bool> pattern;
    std::optional<int> current;
    bool operator==(const EuclidRingLook&) const = default;
};

// The look of a node of a sound: its "steps", "hits" and "rotate" (the values in effect; missing: 0)
// and, when a reading of its "step" output is given, that reading's last value as the current step.
EuclidRingLook euclidRingLook(const Patch& patch, std::string_view node,
                              const std::optional<SynthEngine::PortReading>& stepReading);
// The same from the editing model: the sound given, else the open one; the engine of `part` when
// 0 ≤ part < the mixer's parts, else the selected part's; a step only while the model's playhead
// says the transport plays.
EuclidRingLook euclidRingLook(const SynthModel& model, std::string_view node, std::optional<int> part = std::nullopt,
                              const Patch* patch = nullptr);

// Where a ring draws in a rectangle: a square of side min(w, h) about its centre.
struct EuclidRingGeometry {
    QPointF centre;
    double side = 0;
    double dot = 0;    // full: max(0.05·side, 3); compact: 0.09·side
    double radius = 0; // side/2 − 1.3·dot
    // Step i of n: at the angle 2π·i/n − π/2 on the ring.
    QPointF stepPoint(int step, int steps) const;
};
EuclidRingGeometry euclidRingGeometry(const QRectF& rect, bool compact);

// Paints the ring into the rectangle (nothing for an empty pattern). The painter's state is kept.
void paintEuclidRing(QPainter& painter, const QRectF& rect, const EuclidRingLook& look, bool compact);

} // namespace vl
