/*
 * Builds a short demo phrase for each sound kind, renders it offline through an engine made for
 * that one render, and measures renders for silence and loudness. renderAudition follows a fixed
 * order: load the patch, render one warm-up block, schedule every note against the engine clock
 * after that block, render the phrase's length plus a tail, then fade the end. isAudible is built
 * on renderAudition. normalizeLevel is built on measureDesignLevel, which uses the same
 * load-and-warm-up order with a single held note. Beat times become sample times only in
 * auditionSample, so the 0.5 s beat lives in one place.
 */
#include "app/designs/Audition.h"

#include "SynthEngine/bridge/SynthEngine.h"
#include "app/designs/FactoryDesigns.h"
#include "app/designs/SoundDesign.h"

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

constexpr std::uint32_t auditionBlockLimit = 4096;
// Used both as the warm-up length and as the block size of every offline render here.
constexpr std::int64_t auditionBlock = 256;
constexpr double auditionSecondsPerBeat = 0.5;
constexpr double auditionMonoLengthening = 0.15; // beats: the notes of a run then overlap
constexpr float auditionThreshold = 0.001f;

using Notes = std::vector<AuditionNote>;

Notes concatenated(std::initializer_list<Notes> parts) {
    Notes all;
    for (const Notes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The latest note end in beats, each end pushed out by the lengthening. An empty phrase gives 0,
// so it still gets the 1.5 s tail in auditionFrames.
double lastEnd(const Notes& phrase, double lengthening) {
    double end = 0;
    for (const AuditionNote& note : phrase) end = std::max(end, note.start + note.length + lengthening);
    return end;
}

// Turns beats into an absolute sample index. At 48000 Hz, a note at beat 1.5 after a start of 256
// lands at 256 + round(1.5 × 0.5 × 48000) = 36256.
std::int64_t auditionSample(std::int64_t start, double beats, double rate) {
    return start + std::llround(beats * auditionSecondsPerBeat * rate);
}

} // namespace

std::vector<AuditionNote> auditionChord(const std::vector<std::uint8_t>& pitches, double start, double length) {
    Notes chord;
    for (std::uint8_t pitch : pitches) chord.push_back({start, length, pitch, 0.8f});
    return chord;
}

std::vector<AuditionNote> auditionPhrase(PatchKind kind) {
    switch (kind) {
    case PatchKind::basic:
    case PatchKind::fx:
        return {{0, 7, 60, 0.9f}};
    case PatchKind::lead:
        return {{0, 0.45, 67, 0.8f}, {0.5, 0.45, 69, 0.7f}, {1.0, 0.9, 71, 0.9f},
                {2.0, 0.45, 74, 0.8f}, {2.5, 0.45, 71, 0.7f}, {3.0, 1.8, 69, 0.9f}};
    case PatchKind::pad:
    case PatchKind::brass:
        return concatenated({auditionChord({60, 64, 67}, 0, 2.6), auditionChord({57, 60, 64}, 3, 2.6)});
    case PatchKind::keys:
        return concatenated({auditionChord({60, 64, 67}, 0, 0.4), auditionChord({60, 64, 67}, 0.75, 0.4),
                             auditionChord({62, 65, 69}, 1.5, 0.9), auditionChord({57, 60, 64}, 3.0, 0.4),
                             auditionChord({57, 60, 64}, 3.75, 1.2)});
    case PatchKind::bass:
        return {{0, 0.4, 40, 0.9f},   {0.5, 0.4, 40, 0.6f}, {1.0, 0.4, 52, 0.8f}, {1.5, 0.4, 40, 0.7f},
                {2.0, 0.4, 43, 0.9f}, {2.5, 0.4, 45, 0.7f}, {3.0, 0.9, 47, 0.8f}, {4.0, 1.5, 40, 0.9f}};
    case PatchKind::pluck:
    case PatchKind::bell: {
        const std::uint8_t pitches[] = {60, 64, 67, 72, 67, 64, 60, 67};
        Notes run;
        for (int index = 0; index < 8; ++index) run.push_back({index * 0.5, 0.4, pitches[index], 0.8f});
        return run;
    }
    case PatchKind::drums:
        return {{0, 0.25, 60, 1.0f}, {1.0, 0.25, 60, 0.75f}, {2.0, 0.25, 60, 0.75f},
                {2.5, 0.25, 60, 0.75f}, {3.0, 0.25, 60, 0.75f}};
    }
    // Reached only for a kind value outside the cases above; the empty phrase then renders just
    // the tail.
    return {};
}

bool auditionPlaysMono(const Patch& patch) {
    const auto voice = std::find_if(patch.nodes.begin(), patch.nodes.end(),
                                    [](const Patch::Node& node) { return node.type == "voice@1"; });
    if (voice == patch.nodes.end()) return false;
    const auto mode = voice->params.find("mode");
    // A voice node without a "mode" param counts as poly.
    return mode != voice->params.end() && float(mode->second) >= 1.0f;
}

// Example: the lead phrase ends at 3.0 + 1.8 = 4.8 beats, and mono adds 0.15 for 4.95. That gives
// 1.5 + 0.5 × 4.95 = 3.975 s, which is 190800 frames at 48000 Hz (187200 when poly).
std::int64_t auditionFrames(const std::vector<AuditionNote>& phrase, bool mono, double sampleRate) {
    const double seconds = 1.5 + auditionSecondsPerBeat * lastEnd(phrase, mono ? auditionMonoLengthening : 0);
    return std::int64_t(sampleRate * seconds);
}

void fadeAuditionEnd(StereoSamples& samples, double sampleRate) {
    const std::int64_t count = std::int64_t(samples.left.size());
    // At 22050 Hz the fade is 1102 samples; a render shorter than that fades over its whole
    // length.
    const std::int64_t fade = std::min(count, std::int64_t(sampleRate * 0.05));
    if (fade <= 0) return;
    for (std::int64_t index = count - fade; index < count; ++index) {
        const float gain = float(count - index) / float(fade);
        samples.left[std::size_t(index)] *= gain;
        // The right channel is scaled only where it has a sample at that index.
        if (std::size_t(index) < samples.right.size()) samples.right[std::size_t(index)] *= gain;
    }
}

StereoSamples renderAudition(const Patch& patch, std::optional<PatchKind> kind, double sampleRate) {
    SynthEngine engine(auditionBlockLimit, sampleRate);
    engine.load(patch);
    // One block is rendered and its output dropped before any note. The phrase is then placed
    // relative to the clock after that block.
    engine.renderOffline(auditionBlock, auditionBlock);
    const std::int64_t start = engine.sampleTime();

    const bool mono = auditionPlaysMono(patch);
    const Notes phrase = auditionPhrase(kind.value_or(PatchKind::guess(patch)));
    const double lengthening = mono ? auditionMonoLengthening : 0;
    for (const AuditionNote& note : phrase) {
        engine.noteOnAt(note.pitch, auditionSample(start, note.start, sampleRate), note.velocity);
        // The release uses the same mono lengthening that auditionFrames adds, so the 1.5 s tail
        // still follows the last note-off.
        engine.noteOffAt(note.pitch, auditionSample(start, note.start + note.length + lengthening, sampleRate));
    }
    StereoSamples samples = engine.renderOffline(auditionFrames(phrase, mono, sampleRate), auditionBlock);
    fadeAuditionEnd(samples, sampleRate);
    return samples;
}

bool isAudible(const StereoSamples& samples) {
    // Only the frames that both channels have are checked.
    const std::size_t count = std::min(samples.left.size(), samples.right.size());
    for (std::size_t index = 0; index < count; ++index)
        if (std::max(std::fabs(samples.left[index]), std::fabs(samples.right[index])) > auditionThreshold) return true;
    return false;
}

bool isAudible(const Patch& patch) {
    try {
        // Only PatchError is turned into "not audible"; any other exception from the render passes
        // through.
        return isAudible(renderAudition(patch, std::nullopt, 22050));
    } catch (const PatchError&) {
        return false;
    }
}

float largestWindowRMS(std::span<const float> samples) {
    constexpr std::size_t window = 2400;
    constexpr std::size_t hop = 1200;
    if (samples.size() <= window) return 0;
    float largest = 0;
    // A window starts only below size − window. For 4800 samples only starts 0 and 1200 are
    // measured, and samples 3600 to 4799 fall in no window.
    for (std::size_t start = 0; start < samples.size() - window; start += hop) {
        float sum = 0;
        for (std::size_t index = start; index < start + window; ++index) sum += samples[index] * samples[index];
        largest = std::max(largest, std::sqrt(sum / float(window)));
    }
    return largest;
}

float measureDesignLevel(const Patch& patch, std::uint8_t note) {
    constexpr double rate = 48000;
    SynthEngine engine(auditionBlockLimit, rate);
    engine.load(patch);
    engine.renderOffline(auditionBlock, auditionBlock);
    // The note is never released; the 4 s render is measured on its left channel only.
    engine.noteOnAt(note, engine.sampleTime(), 0.8f);
    const StereoSamples samples = engine.renderOffline(std::int64_t(rate * 4), auditionBlock);
    return largestWindowRMS(samples.left);
}

SoundDesign normalizeLevel(const SoundDesign& design) {
    SoundDesign matched = design;
    // designTestNote's result is narrowed to a byte to serve as the MIDI note.
    const float measured = measureDesignLevel(design.makePatch(), std::uint8_t(designTestNote(design.kind)));
    matched.level = matchedLevel(design.level, design.targetLevel(), measured);
    return matched;
}

float matchedLevel(float level, float target, float measured) {
    // Written as a negated comparison so that NaN, which fails every comparison, also keeps the
    // level. Example: level 0.5, target 0.2 and measured 0.25 give 0.2 × 0.5 ÷ 0.25 = 0.4. A
    // measure of 0.05 would give 2, clamped to 1.
    if (!(measured > 0.00001f)) return level;
    return std::min(std::max(target * level / measured, 0.01f), 1.0f);
}

} // namespace vl
