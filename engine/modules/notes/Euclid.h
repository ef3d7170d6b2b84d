// One pitch on a euclidean rhythm: `hits` notes spread as evenly as whole steps allow over a cycle
// of `steps`, turned by `rotate`, with the first hit of each cycle accented. Steps are counted from
// the timeline's origin, so the pattern starts again there and no step lies before it.
#pragma once

#include "modules/notes/NoteModule.h"

#include <cstdint>

namespace se::graph {

// "euclid@1".
class Euclid : public NoteModule {
public:
    // Port and setting indices, in registry order.
    enum Output { Notes, Step };
    enum Setting { Steps, Hits, Rotate, Rate, Note, Velocity, Accent, Gate };

    // Ticks of one step for each "rate" option: 1/4, 1/8, 1/16, 1/8T, 1/16T.
    static constexpr int64_t stepTicks[5] = {960, 480, 240, 320, 160};

    // One cycle of the rhythm: steps 1..32, hits 0..32, rotate 0..31. The Euclid ring view draws the
    // same rule.
    struct Pattern {
        int32_t steps = 16;
        int32_t hits = 4;
        int32_t rotate = 0;

        // Whether position p (0..steps-1) of the cycle plays.
        bool plays(int32_t p) const;
        // The accented position: the first that plays, or -1 when none does.
        int32_t accent() const;
    };

    // Audio thread: the notes of the steps that start in [windowStart, windowEnd), and on "step" the
    // pattern position of the sixteenth that holds the window.
    void makeNotes(const NoteContext& context) override;
};

} // namespace se::graph
