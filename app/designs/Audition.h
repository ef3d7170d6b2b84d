// Offline auditions and loudness: a short phrase for a sound's kind played through the patch in a
// private engine made for the one render (chords for pads, a run for leads, a bass line, a beat for
// drums), the silence test over such a render, and the loudness of one held note. Every render makes,
// uses and frees its own SynthEngine on the calling thread, which must not be the audio thread; the
// parts' engines are never touched. Pure otherwise; any thread.
#pragma once

#include "SynthEngine/patch/Patch.h"
#include "app/values/PatchKind.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vl {

struct StereoSamples;
struct SoundDesign;

// One note of a phrase: start and length in beats (a beat is 0.5 s), MIDI pitch, velocity 0 to 1.
struct AuditionNote {
    double start = 0;
    double length = 0;
    std::uint8_t pitch = 60;
    float velocity = 0.8f;
    bool operator==(const AuditionNote&) const = default;
};

// One note per pitch, in order, all at the start for the length, velocity 0.8.
std::vector<AuditionNote> auditionChord(const std::vector<std::uint8_t>& pitches, double start, double length);
// The phrase that shows off a sound of the kind.
std::vector<AuditionNote> auditionPhrase(PatchKind kind);

// Whether the patch's first "voice@1" plays one note at a time (its "mode" is 1 or more).
bool auditionPlaysMono(const Patch& patch);
// How many frames the audition of the phrase lasts at the rate: 1.5 s after the last note ends, its
// notes lengthened by 0.15 beat when mono.
std::int64_t auditionFrames(const std::vector<AuditionNote>& phrase, bool mono, double sampleRate);
// Fades the last 50 ms (at most all of it) down in straight steps: the first faded sample keeps its
// level, the last is scaled by 1 / the fade's length.
void fadeAuditionEnd(StereoSamples& samples, double sampleRate);

// The audition of the patch at the rate, its kind guessed from the patch when none is given.
// Throws the PatchError of the load when the engine refuses the patch.
StereoSamples renderAudition(const Patch& patch, std::optional<PatchKind> kind, double sampleRate);
// Whether a sample of either channel is louder than 0.001.
bool isAudible(const StereoSamples& samples);
// Whether the patch's audition at 22050 Hz is audible; a patch that does not load is not.
bool isAudible(const Patch& patch);

// The largest RMS over windows of 2400 samples that start every 1200; 0 for 2400 samples or fewer.
float largestWindowRMS(std::span<const float> samples);
// The loudness of one note at velocity 0.8 held for 4 s at 48000 Hz: the largest short-term RMS of
// the left channel. Throws the PatchError of the load when the engine refuses the patch.
float measureDesignLevel(const Patch& patch, std::uint8_t note);
// A copy of the design whose level is matched to its target: its patch measured on its kind's test
// note (designTestNote), then level = min(max(target × level ÷ measured, 0.01), 1); the level stays as
// it was when the patch measures silent (0.00001 or less) or NaN. One offline render on the calling
// thread. Throws the PatchError of the load when the engine refuses the patch.
SoundDesign normalizeLevel(const SoundDesign& design);
// The arithmetic of that match, in single precision: the level as it was for a measure of 0.00001 or
// less (or NaN), else min(max(target × level ÷ measured, 0.01), 1).
float matchedLevel(float level, float target, float measured);

} // namespace vl
