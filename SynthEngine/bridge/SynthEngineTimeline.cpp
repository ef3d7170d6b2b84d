// The engine bridge's musical time: the timeline and the harmony as the C interface takes them.
#include "SynthEngine/bridge/SynthEngine.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

namespace vl {
namespace {

// The timeline and harmony records, as the engine reads them.
static_assert(sizeof(se_timeline) == 64 && offsetof(se_timeline, tick) == 0 &&
              offsetof(se_timeline, sample) == 8 && offsetof(se_timeline, centi_bpm) == 16 &&
              offsetof(se_timeline, origin) == 24 && offsetof(se_timeline, apply_at) == 32 &&
              offsetof(se_timeline, beats_per_bar) == 40 && offsetof(se_timeline, loop_bars) == 44 &&
              offsetof(se_timeline, seed) == 48 && offsetof(se_timeline, playing) == 56 &&
              offsetof(se_timeline, muted) == 57);
// The asserts tie the root and interval arrays to maxChords (64 one-byte roots, 64 16-bit masks),
// so engineRecord's loop, bounded by maxChords, stays inside them.
static_assert(sizeof(se_harmony) == 200 && offsetof(se_harmony, key) == 0 &&
              offsetof(se_harmony, scale) == 2 && offsetof(se_harmony, chord_count) == 4 &&
              offsetof(se_harmony, chord_roots) == 8 && offsetof(se_harmony, chord_intervals) == 72 &&
              sizeof(se_harmony::chord_roots) == SynthEngine::Harmony::maxChords &&
              sizeof(se_harmony::chord_intervals) == 2 * SynthEngine::Harmony::maxChords);

// Clamps rather than truncates: 5'000'000'000 becomes 2147483647, and anything below the 32-bit
// minimum becomes -2147483648.
std::int32_t limitedTo32(std::int64_t value) {
    return std::int32_t(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

// The 12-bit mask of the pitch classes of some intervals or scale degrees.
std::uint16_t pitchMask(const std::vector<int>& values) {
    std::uint16_t mask = 0;
    for (const int value : values)
        mask = std::uint16_t(mask | (1u << SynthEngine::Harmony::pitchClass(value)));
    return mask;
}

} // namespace

// A missing applyAt takes sample, so the state applies at the very sample time its tick refers to.
SynthEngine::Timeline::Timeline(std::int64_t tick, std::int64_t sample, std::int64_t centiBPM,
                                std::int64_t origin, std::int64_t beatsPerBar, std::int64_t loopBars,
                                std::uint64_t seed, bool playing, bool muted,
                                std::optional<std::int64_t> applyAt)
    : tick(tick), sample(sample), centiBPM(centiBPM), origin(origin), beatsPerBar(beatsPerBar),
      loopBars(loopBars), seed(seed), playing(playing), muted(muted), applyAt(applyAt.value_or(sample)) {}

SynthEngine::Timeline SynthEngine::Timeline::stopped(std::int64_t sample) {
    // 12000 hundredths is 120 beats per minute, and applyAt equals sample.
    return Timeline(0, sample, 12000, 0, 4, 0, 0, false, false, sample);
}

se_timeline SynthEngine::Timeline::engineRecord() const {
    se_timeline record;
    // Zeroing first leaves every byte that no field below sets, such as those after muted, at
    // zero.
    std::memset(&record, 0, sizeof record);
    record.tick = tick;
    record.sample = sample;
    record.centi_bpm = centiBPM;
    record.origin = origin;
    record.apply_at = applyAt;
    record.beats_per_bar = limitedTo32(beatsPerBar);
    record.loop_bars = limitedTo32(loopBars);
    record.seed = seed;
    record.playing = playing ? 1 : 0;
    record.muted = muted ? 1 : 0;
    return record;
}

std::uint8_t SynthEngine::Harmony::pitchClass(std::int64_t value) {
    // C++ % keeps the dividend's sign: -1 % 12 is -1, lifted to 11; 25 % 12 is already 1.
    const std::int64_t remainder = value % 12;
    return std::uint8_t(remainder < 0 ? remainder + 12 : remainder);
}

se_harmony SynthEngine::Harmony::engineRecord() const {
    se_harmony record;
    std::memset(&record, 0, sizeof record);
    record.key = pitchClass(key);
    record.scale = pitchMask(scale);
    // Chords past the 64th are left out; chord_count says how many slots are used, and the rest
    // stay zero from the memset.
    const std::size_t count = std::min(chords.size(), maxChords);
    record.chord_count = std::int32_t(count);
    for (std::size_t i = 0; i < count; ++i) {
        record.chord_roots[i] = pitchClass(chords[i].root);
        // Roots reduce modulo 12 like the key (a root of 14 is stored as 2), and each chord's
        // intervals become one 12-bit mask.
        record.chord_intervals[i] = pitchMask(chords[i].intervals);
    }
    return record;
}

bool SynthEngine::setTimeline(const Timeline& timeline) {
    const se_timeline record = timeline.engineRecord();
    // No check is made on this side: a centiBPM of 0 is passed through, and the engine's answer is
    // returned as it stands.
    return se_engine_set_timeline(handle_, &record);
}

bool SynthEngine::setHarmony(const Harmony& harmony) {
    const se_harmony record = harmony.engineRecord();
    // The only failure reported is the C call's false, which the header ties to a full command
    // ring.
    return se_engine_set_harmony(handle_, &record);
}

} // namespace vl
