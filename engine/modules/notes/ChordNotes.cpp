/*
 * Re-pitches each incoming note: it picks a root and a 12-bit interval mask from the chord of the
 * note's bar, the scale, a pentatonic or the chord root, gathers every fitting pitch in the octave
 * range, and chooses one by the order setting or emits all. position_ counts handled notes to
 * drive the up/down orders, lastWalk_ holds the walker's last pitch, and reset clears both.
 */
#include "modules/notes/ChordNotes.h"

#include "modules/notes/NoteMaths.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace se::graph {

using namespace notemath;

namespace {

constexpr uint32_t majorPentatonic = 0x295; // 0 2 4 7 9
constexpr uint32_t minorPentatonic = 0x4A9; // 0 3 5 7 10
constexpr uint32_t majorThird = 1u << 4;
constexpr uint64_t walkSalt = 0x57414c4b;

// The root and interval mask of the chord that holds tick t.
std::pair<int32_t, uint32_t> chordAt(const EngineTimeline& timeline, const se_harmony& harmony, int64_t t) {
    // floorDiv puts ticks before the origin into negative bars, which floorMod then wraps into the
    // loop and chord list; e.g. bar 5 with 4 chords reads chord 1.
    int64_t bar = floorDiv(t - timeline.origin, barTicks(timeline));
    if (timeline.loopBars > 0) bar = floorMod(bar, timeline.loopBars);
    // Clamping the count to at least 1 means an empty chord list reads entry 0.
    const int32_t count = std::clamp(harmony.chord_count, 1, 64);
    const auto i = size_t(floorMod(bar, count));
    return {harmony.chord_roots[i], harmony.chord_intervals[i] & 0xFFFu};
}

} // namespace

int32_t ChordNotes::gather(int32_t low, int32_t high, int32_t root, uint32_t mask) {
    int32_t n = 0;
    for (int32_t q = low; q < high; ++q)
        if (mask & (1u << floorMod(q - root, 12))) candidates_[n++] = uint8_t(q);
    return n;
}

void ChordNotes::makeNotes(const NoteContext& context) {
    const float* settings = context.settings;
    const NoteClock& clock = *context.clock;
    const EngineTimeline& timeline = *clock.timeline;
    const se_harmony& harmony = *clock.harmony;

    const int32_t seed = whole(settings[Seed], 0, 999);
    const int32_t order = whole(settings[Order], 0, 5);
    const int32_t octave = whole(settings[Octave], 0, 8);
    const int32_t span = whole(settings[Span], 1, 3);
    const int32_t source = whole(settings[From], 0, 3);
    const bool longSteps = whole(settings[Walk], 1, 2) >= 2;
    const int32_t low = 12 * (octave + 1);
    const int32_t high = std::min(12 * (octave + 1 + span), 128);

    const NoteBuffer& in = *context.inputNotes[In];
    NoteBuffer& out = *context.outputNotes[Out];
    for (uint32_t e = 0; e < in.count; ++e) {
        const NoteRecord& note = in.records[e];
        int32_t root = harmony.key;
        uint32_t mask = 0;
        switch (source) {
        case Chord: {
            const auto chord = chordAt(timeline, harmony, note.tick);
            root = chord.first;
            mask = chord.second;
            break;
        }
        case Scale:
            mask = harmony.scale & 0xFFFu;
            break;
        case Pentatonic:
            // A scale holding the major third picks the major pentatonic, any other the minor.
            mask = (harmony.scale & majorThird) ? majorPentatonic : minorPentatonic;
            break;
        default:
            root = chordAt(timeline, harmony, note.tick).first;
            // Mask 1 keeps only the root's pitch class.
            mask = 1;
            break;
        }
        const int32_t n = gather(low, high, root, mask);

        // With no candidates the note passes unchanged, while All emits every candidate as a copy;
        // both still count as one handled note.
        if (n == 0 || order == All) {
            NoteRecord copy = note;
            if (n == 0) out.append(copy);
            for (int32_t c = 0; c < n; ++c) {
                copy.note = candidates_[c];
                out.append(copy);
            }
            ++position_;
            continue;
        }

        const uint64_t hash = noteHash(clock.seed, seed, note.tick, note.note);
        const auto count = uint64_t(n);
        int32_t i = 0;
        switch (order) {
        case Up:
            i = int32_t(position_ % count);
            break;
        case Down:
            i = n - 1 - int32_t(position_ % count);
            break;
        case UpDown:
            if (n > 1) {
                // Example: 4 candidates give period 6, and r 0..5 reads 0, 1, 2, 3, 2, 1; one
                // candidate stays at 0, avoiding a period of 0.
                const uint64_t period = 2 * count - 2;
                const auto r = int32_t(position_ % period);
                i = r < n ? r : int32_t(period) - r;
            }
            break;
        case Random:
            i = int32_t(mix(hash + golden) % count);
            break;
        default: { // Walker
            int32_t b = n / 2;
            if (lastWalk_ >= 0)
                for (int32_t c = 0; c < n; ++c)
                    if (std::abs(candidates_[c] - lastWalk_) < std::abs(candidates_[b] - lastWalk_)) b = c;
            i = b;
            if (n > 1) {
                const uint64_t r = mix((hash ^ walkSalt) + golden);
                const int32_t stride = (longSteps && (r & 1)) ? 2 : 1;
                // One hash bit picks the direction and, with long steps, another picks a stride of
                // 2; a negative index reflects through abs.
                int32_t x = std::abs((r >> 32) & 1 ? b + stride : b - stride);
                // Reflects off the top: e.g. 5 candidates, b 4 and stride 2 give x 6, then 2.
                if (x >= n) x = 2 * n - 2 - x;
                i = std::clamp(x, 0, n - 1);
            }
            lastWalk_ = candidates_[i];
            break;
        }
        }
        NoteRecord copy = note;
        copy.note = candidates_[i];
        out.append(copy);
        ++position_;
    }
}

void ChordNotes::reset() {
    position_ = 0;
    lastWalk_ = -1;
}

void ChordNotes::swapState(Module& other) {
    auto& that = static_cast<ChordNotes&>(other);
    std::swap(candidates_, that.candidates_);
    std::swap(position_, that.position_);
    std::swap(lastWalk_, that.lastWalk_);
}

} // namespace se::graph
