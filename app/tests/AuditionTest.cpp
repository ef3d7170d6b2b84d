// Auditions and loudness rendered offline in private engines: the phrases and their lengths, the
// mono lengthening, the fade, the silence threshold, patches the engine refuses, and the windowed
// loudness of a held note.
#include "app/designs/Audition.h"
#include "app/designs/SoundDesign.h"

#include "SynthEngine/bridge/SynthEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using vl::Patch;
using vl::PatchKind;
using vl::SoundDesign;
using vl::StereoSamples;

SoundDesign plainSaw(float level = 0.5f) {
    SoundDesign design;
    design.slug = "audition-saw";
    design.name = "Audition Saw";
    design.kind = PatchKind::lead;
    design.oscillators = {{.wave = SoundDesign::Osc::Wave::saw}};
    design.amp = {0.005f, 0.2f, 0.8f, 0.1f};
    design.level = level;
    return design;
}

// Node 1's type is replaced with a module the engine does not know, so loading throws PatchError.
// This needs the made patch to have at least two nodes.
Patch unloadable() {
    Patch patch = plainSaw().makePatch();
    patch.nodes[1].type = "no.such.module@1";
    return patch;
}

struct PhraseCase {
    PatchKind kind;
    std::size_t notes;
    double seconds;
};

// Frames are the phrase's seconds times the rate, truncated, and a mono voice adds 0.075 s. For
// example, lead at 48000 is 3.9 × 48000 = 187200 frames, and 3.975 × 48000 = 190800 when mono.
TEST(Audition, EachKindHasItsPhraseAndLength) {
    const PhraseCase cases[] = {{PatchKind::basic, 1, 5.0},   {PatchKind::fx, 1, 5.0},     {PatchKind::lead, 6, 3.9},
                                {PatchKind::pad, 6, 4.3},     {PatchKind::brass, 6, 4.3},  {PatchKind::keys, 15, 3.975},
                                {PatchKind::bass, 8, 4.25},   {PatchKind::pluck, 8, 3.45}, {PatchKind::bell, 8, 3.45},
                                {PatchKind::drums, 5, 3.125}};
    for (const PhraseCase& c : cases) {
        SCOPED_TRACE(std::string(c.kind.rawValue()));
        const auto phrase = vl::auditionPhrase(c.kind);
        EXPECT_EQ(phrase.size(), c.notes);
        EXPECT_EQ(vl::auditionFrames(phrase, false, 48000), std::int64_t(c.seconds * 48000));
        EXPECT_EQ(vl::auditionFrames(phrase, true, 48000), std::int64_t((c.seconds + 0.075) * 48000));
    }
    // No pitches give no notes. Otherwise each pitch becomes one note, in the order given,
    // carrying the same 3 and 2.6 and a fixed 0.8f.
    EXPECT_TRUE(vl::auditionChord({}, 1, 2).empty());
    EXPECT_EQ(vl::auditionChord({57, 60}, 3, 2.6),
              (std::vector<vl::AuditionNote>{{3, 2.6, 57, 0.8f}, {3, 2.6, 60, 0.8f}}));
}

// A lead design with one saw oscillator and a short envelope. The level argument lets the level
// tests compare 0.5 against 0.25, and use 0 for a design that makes no sound.
TEST(Audition, ADrumsPatchAt22050HzRendersItsFramesAndALegatoVoiceAddsAQuarterBeat) {
    const Patch patch = plainSaw().makePatch();
    EXPECT_FALSE(vl::auditionPlaysMono(patch));
    // The drums phrase lasts 3.125 s, and 3.125 × 22050 = 68906.25 truncates to 68906 frames on
    // both channels.
    const StereoSamples drums = vl::renderAudition(patch, PatchKind::drums, 22050);
    EXPECT_EQ(drums.left.size(), 68906u);
    EXPECT_EQ(drums.right.size(), 68906u);
    EXPECT_TRUE(vl::isAudible(drums));

    SoundDesign legato = plainSaw();
    legato.play = SoundDesign::Play::legato;
    const Patch legatoPatch = legato.makePatch();
    EXPECT_TRUE(vl::auditionPlaysMono(legatoPatch));
    // Mono lengthens the phrase to 3.2 s, so 3.2 × 22050 = 70560 frames.
    EXPECT_EQ(vl::renderAudition(legatoPatch, PatchKind::drums, 22050).left.size(),
              std::size_t(22050 * (3.125 + 0.075)));
}

TEST(Audition, OnlyAVoiceModeOfOneOrMorePlaysMono) {
    struct ModeCase {
        std::optional<float> mode;
        bool mono;
    };
    for (const ModeCase c : {ModeCase{2, true}, ModeCase{1, true}, ModeCase{0.5f, false}, ModeCase{0, false},
                             ModeCase{std::nullopt, false}}) {
        Patch patch = plainSaw().makePatch();
        // Node 0's params are cleared first so that only the mode under test decides. No mode at
        // all counts as not mono.
        patch.nodes[0].params = {};
        if (c.mode) patch.nodes[0].params.insert_or_assign("mode", vl::FiniteFloat(*c.mode));
        EXPECT_EQ(vl::auditionPlaysMono(patch), c.mono) << (c.mode ? *c.mode : -1);
    }
}

TEST(Audition, TheFadeCoversTheLastFiftyMillisecondsAndNeverReachesZero) {
    // 50 ms at 22050 Hz is 1102.5 samples, and the fade spans 1102 of them. The k-th sample from
    // the end is scaled by k/1102. The 1102nd from the end keeps 1.0, the 551st gets one half, and
    // the last gets 1/1102 rather than 0.
    StereoSamples samples{std::vector<float>(68906, 1.0f), std::vector<float>(68906, -1.0f)};
    vl::fadeAuditionEnd(samples, 22050);
    EXPECT_EQ(samples.left[68906 - 1103], 1.0f);
    EXPECT_EQ(samples.left[68906 - 1102], 1.0f);
    EXPECT_FLOAT_EQ(samples.left[68906 - 551], 551.0f / 1102.0f);
    EXPECT_FLOAT_EQ(samples.left.back(), 1.0f / 1102.0f);
    EXPECT_FLOAT_EQ(samples.right.back(), -1.0f / 1102.0f);

    // A buffer shorter than the fade is faded over its whole length: with 10 samples the first
    // keeps 1.0 and the last gets 1/10.
    StereoSamples shorter{std::vector<float>(10, 1.0f), std::vector<float>(10, 1.0f)};
    vl::fadeAuditionEnd(shorter, 22050);
    EXPECT_FLOAT_EQ(shorter.left.front(), 1.0f);
    EXPECT_FLOAT_EQ(shorter.left.back(), 0.1f);
}

TEST(Audition, OneSampleAboveTheThresholdOnEitherChannelIsAudible) {
    struct LoudCase {
        float left;
        float right;
        bool audible;
    };
    // The threshold is 0.001 on magnitude and must be exceeded, so 0.001 and -0.001 are silent
    // while 0.0011 and -0.002 are audible.
    for (const LoudCase c : {LoudCase{0, 0.0011f, true}, LoudCase{0, 0.001f, false}, LoudCase{-0.002f, 0, true},
                             LoudCase{0.001f, -0.001f, false}}) {
        StereoSamples samples{std::vector<float>(500, 0.0f), std::vector<float>(500, 0.0f)};
        samples.left[321] = c.left;
        samples.right[321] = c.right;
        EXPECT_EQ(vl::isAudible(samples), c.audible) << c.left << " " << c.right;
    }
}

// Rendering and measuring pass the load error on, while isAudible of a patch answers false instead
// of throwing.
TEST(Audition, APatchThatDoesNotLoadThrowsItsErrorAndIsNotAudible) {
    EXPECT_THROW(vl::renderAudition(unloadable(), std::nullopt, 22050), vl::PatchError);
    EXPECT_THROW(vl::measureDesignLevel(unloadable(), 60), vl::PatchError);
    EXPECT_FALSE(vl::isAudible(unloadable()));
    EXPECT_TRUE(vl::isAudible(plainSaw().makePatch()));
    EXPECT_FALSE(vl::isAudible(plainSaw(0).makePatch()));
}

TEST(DesignLevel, ASteadySquareMeasuresItsAmplitude) {
    for (const float amplitude : {0.05f, 0.3f, 1.0f}) {
        // The square alternates sign every 50 samples, so every window's RMS equals its amplitude.
        std::vector<float> square(192000);
        for (std::size_t index = 0; index < square.size(); ++index)
            square[index] = (index / 50) % 2 == 0 ? amplitude : -amplitude;
        // The sum of 2400 squares in single precision rounds by a few parts in 100,000.
        EXPECT_NEAR(vl::largestWindowRMS(square), amplitude, amplitude * 1e-4f);
    }
    EXPECT_EQ(vl::largestWindowRMS(std::vector<float>(192000, 0.0f)), 0);
    // A buffer of exactly 2400 samples measures 0 even though every sample is 1.
    EXPECT_EQ(vl::largestWindowRMS(std::vector<float>(2400, 1.0f)), 0);
    // A burst as long as one window, inside the hop grid, is found at its full level.
    std::vector<float> burst(20000, 0.0f);
    // Samples 6000 to 8399 are 0.5, exactly 2400 of them.
    std::fill(burst.begin() + 6000, burst.begin() + 8400, 0.5f);
    EXPECT_NEAR(vl::largestWindowRMS(burst), 0.5f, 1e-5f);
}

TEST(DesignLevel, AHeldNoteMeasuresInProportionToTheDesignsLevel) {
    // The 60 is passed to both measurements alike, so only the design's level differs between
    // them.
    const float full = vl::measureDesignLevel(plainSaw(0.5f).makePatch(), 60);
    const float half = vl::measureDesignLevel(plainSaw(0.25f).makePatch(), 60);
    EXPECT_GT(full, 0.01f);
    EXPECT_LT(full, 1.0f);
    EXPECT_NEAR(half / full, 0.5f, 0.01f);
    EXPECT_EQ(vl::measureDesignLevel(plainSaw(0).makePatch(), 60), 0);
}

} // namespace
