/*
 * Filters a note stream by probability: a hash of node seed, seed setting, tick and pitch decides
 * whether each note passes and how its velocity shifts, so the same notes give the same result
 * every time.
 */
#include "modules/notes/Chance.h"

#include "modules/notes/NoteMaths.h"

#include <algorithm>

namespace se::graph {

using namespace notemath;

namespace {
constexpr uint64_t humaniseSalt = 0x48554d00;
constexpr float lowestVelocity = 0.01f; // a humanised note never falls silent
} // namespace

void Chance::makeNotes(const NoteContext& context) {
    const float* settings = context.settings;
    const float amount = context.inputLinked[Amount] ? context.inputValues[Amount] : settings[AmountSetting];
    // NaN keeps nothing.
    const double p = amount > 0 ? std::min(double(amount), 1.0) : 0.0;
    const float humanise = settings[Humanise];
    const int32_t seed = whole(settings[Seed], 0, 999);

    const NoteBuffer& in = *context.inputNotes[In];
    NoteBuffer& out = *context.outputNotes[Out];
    for (uint32_t e = 0; e < in.count; ++e) {
        NoteRecord note = in.records[e];
        const uint64_t h = noteHash(context.clock->seed, seed, note.tick, note.note);
        // A note is kept when p exceeds the hash's unit value; p of 0 keeps none.
        if (!(p > unit(h))) continue;
        if (humanise > 0) {
            // Xoring the salt draws a second value from the same hash for the velocity offset,
            // scaled to ± humanise.
            const float v = float(2 * unit(h ^ humaniseSalt) - 1) * humanise + note.velocity;
            note.velocity = v < lowestVelocity ? lowestVelocity : std::min(1.0f, v);
        }
        out.append(note);
    }
}

} // namespace se::graph
