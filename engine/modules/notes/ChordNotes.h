// Gives each incoming note a pitch from the chord of its bar, the scale, its pentatonic or the chord
// root, within a range of octaves, in the order the "order" setting names: up, down, up and down,
// at random, as a walk between neighbours, or all of them at once.
#pragma once

#include "modules/notes/NoteModule.h"

#include <cstdint>

namespace se::graph {

// "chordnotes@1".
class ChordNotes : public NoteModule {
public:
    // Port and setting indices, in registry order.
    enum Input { In };
    enum Output { Out };
    enum Setting { From, Order, Octave, Span, Walk, Seed };
    // "from" options.
    enum Source { Chord, Scale, Pentatonic, Root };
    // "order" options.
    enum Sequence { Up, Down, UpDown, Random, Walker, All };

    // Audio thread: one or more re-pitched copies of each incoming note, in the incoming order.
    void makeNotes(const NoteContext& context) override;
    // Audio thread: the arpeggio starts again from its first note, the walk from the middle.
    void reset() override;
    // Audio thread: exchanges candidates, position and walk with the outgoing graph's ChordNotes, so
    // an arpeggio keeps its place across an edit of the patch.
    void swapState(Module& other) override;

private:
    // Fills candidates_ with the pitches of [low, high) whose class is in mask above root; their count.
    int32_t gather(int32_t low, int32_t high, int32_t root, uint32_t mask);

    uint8_t candidates_[40] = {}; // scratch: the pitches an incoming note may take, ascending
    uint64_t position_ = 0;       // incoming notes handled since the last reset
    int32_t lastWalk_ = -1;       // the pitch the walk chose last, -1 for none
};

} // namespace se::graph
