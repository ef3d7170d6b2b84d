// Note modules make and reshape notes in time with the engine's tick clock. They run once per patch,
// in the note section, before the voices; their notes reach the voices through voice@1's notes input.
#pragma once

#include <cstdint>

#include "core/NoteRecords.h"
#include "core/Timeline.h"
#include "modules/Module.h"

namespace se::graph {

// The window of ticks a note step covers, and what it is made under.
struct NoteClock {
    const EngineTimeline* timeline; // the current timeline
    const se_harmony* harmony;      // the current harmony
    int64_t windowStart;            // first tick of the window
    int64_t windowEnd;              // the window ends before this tick
    int64_t stepTick;               // first tick of the sixteenth that holds windowStart
    uint64_t seed;                  // the node's seed for this timeline
};

// What `makeNotes` receives; arrays are indexed by the kind's ports and settings.
struct NoteContext {
    NoteBuffer* const* inputNotes;  // per input: the notes arriving there (empty for other ports)
    const float* inputValues;       // per input: the sum of the linked value outputs, or the default
    const uint8_t* inputLinked;     // per input: 1 when a link ends there
    NoteBuffer* const* outputNotes; // per output: the module's own buffer (null for value outputs), empty at the call
    float* outputValues;            // per output: a value the module may set; it keeps it between calls
    const float* settings;          // the node's settings
    const NoteClock* clock;
};

class NoteModule : public Module {
public:
    // Note modules do their work in makeNotes, on the tick clock.
    void process(const ProcessBlock&) override {}
    // Makes the notes of the clock's window (audio thread).
    virtual void makeNotes(const NoteContext& context) = 0;
    // Clears the module's running state when the transport starts (audio thread).
    virtual void reset() {}
};

} // namespace se::graph
