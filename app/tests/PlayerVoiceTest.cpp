// The players' building blocks, rendered offline on the test's thread: sound files read into buffers
// (and refused with their texts), rate conversion that keeps the pitch, and a player voice that adds
// its sound into the output from its start, once, on the sides it has, cut off by a newer sound or a
// stop from the next buffer on, letting go of sounds only once the audio thread is done with them,
// and carrying on at a new rate from where it was.
#include "app/audio/PcmBuffer.h"
#include "app/audio/PlayerVoice.h"
#include "testsupport/SignalMeasures.h"
#include "testsupport/SoundFiles.h"

#include <QTemporaryDir>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <numbers>
#include <string>

namespace vl {
namespace {

// `seconds` of a sine at `hz` with the amplitude, in each of `channels` channels (channel c at
// hz * (c + 1)).
PcmBuffer tone(double rate, double seconds, double hz, float amplitude, int channels = 1) {
    // Frames round to the nearest whole frame, so 0.25 s at 44100 gives 11025. Channel c runs at
    // hz × (c + 1), so each channel has its own pitch.
    PcmBuffer buffer;
    buffer.sampleRate = rate;
    const auto frames = std::size_t(std::llround(seconds * rate));
    for (int c = 0; c < channels; ++c) {
        std::vector<float> samples(frames);
        for (std::size_t i = 0; i < frames; ++i)
            samples[i] = amplitude * float(std::sin(2 * std::numbers::pi * hz * (c + 1) * double(i) / rate));
        buffer.channels.push_back(std::move(samples));
    }
    return buffer;
}

// A buffer of one constant value a channel.
PcmBuffer constant(double rate, std::size_t frames, std::vector<float> values) {
    // One channel per value, each `frames` long and filled with that value, so any mixing shows up
    // as a plain sum.
    PcmBuffer buffer;
    buffer.sampleRate = rate;
    for (const float value : values) buffer.channels.emplace_back(frames, value);
    return buffer;
}

// Returns the AudioFileError text, or "(read)" when reading succeeds, so an expected refusal that
// does not happen shows as a readable mismatch. Other exceptions pass through.
std::string errorOf(const std::filesystem::path& path) {
    try {
        PcmBuffer::read(path);
    } catch (const AudioFileError& error) {
        return error.what();
    }
    return "(read)";
}

TEST(PcmBuffer, ReadsTheFirstTwoChannelsOfASoundFileAtItsRate) {
    struct Row {
        double rate;
        std::vector<double> tones;
        double seconds;
    };
    QTemporaryDir folder;
    // The rows probe the limits. 100 Hz for 600 s is exactly ten minutes and still reads, 192000
    // Hz is accepted, and a three-tone file keeps only its first two channels.
    for (const Row& row : {Row{44100, {440}, 0.25}, Row{22050, {300, 600}, 0.5}, Row{100, {10}, 600},
                           Row{192000, {1000, 2000, 3000}, 0.1}}) {
        SCOPED_TRACE(row.rate);
        // Every row writes the same file name in the folder, replacing the previous row's file.
        const auto path = std::filesystem::path(folder.filePath("line.wav").toStdString());
        vltest::writeToneFile(path, row.rate, row.seconds, row.tones, 0.5f);
        const PcmBuffer buffer = PcmBuffer::read(path);
        EXPECT_EQ(buffer.sampleRate, row.rate);
        ASSERT_EQ(buffer.channels.size(), std::min<std::size_t>(row.tones.size(), 2));
        EXPECT_EQ(buffer.frames(), std::size_t(std::llround(row.seconds * row.rate)));
        EXPECT_DOUBLE_EQ(buffer.seconds(), row.seconds);
        // Each kept channel must give back its own tone at the 0.5 it was written with, within
        // 0.01.
        for (std::size_t c = 0; c < buffer.channels.size(); ++c)
            EXPECT_NEAR(vltest::toneAmplitude(buffer.channels[c], row.tones[c], row.rate), 0.5, 0.01);
    }
}

TEST(PcmBuffer, RefusesFilesItCannotPlayWithTheirNames) {
    QTemporaryDir folder;
    const std::string dir = folder.path().toStdString();
    // 600.5 s at 100 Hz is just over ten minutes, and 384000 Hz is twice the highest accepted
    // rate.
    vltest::writeToneFile(dir + "/long.wav", 100, 600.5, {10}, 0.5f);
    vltest::writeToneFile(dir + "/fast.wav", 384000, 0.01, {1000}, 0.5f);
    std::ofstream(dir + "/notes.wav") << "These are not sounds.\n";
    struct Row {
        std::string file, message;
    };
    // Every message begins with the full path. The length and rate refusals state the measured
    // value, and a missing file or one that holds no sound gets its reason after a colon.
    for (const Row& row : {
             Row{"long.wav", dir + "/long.wav lasts more than ten minutes (600.5 s)"},
             Row{"fast.wav", dir + "/fast.wav runs at 384000 Hz, more than 192000 Hz"},
             Row{"missing.wav", dir + "/missing.wav: System error : No such file or directory."},
             Row{"notes.wav", dir + "/notes.wav: Format not recognised."},
         }) {
        SCOPED_TRACE(row.file);
        EXPECT_EQ(errorOf(dir + "/" + row.file), row.message);
    }
}

TEST(PcmBuffer, ConversionKeepsPitchLevelAndLength) {
    struct Row {
        double from, to, hz;
    };
    // The rows convert up and down between common rates, and up from 100 Hz, the largest ratio
    // here.
    for (const Row row : {Row{44100, 48000, 440}, Row{48000, 44100, 440}, Row{22050, 96000, 1000},
                          Row{100, 48000, 30}}) {
        SCOPED_TRACE(std::to_string(row.from) + " -> " + std::to_string(row.to));
        const PcmBuffer source = tone(row.from, 2, row.hz, 0.5f, 2);
        const PcmBuffer converted = source.converted(row.to);
        EXPECT_EQ(converted.sampleRate, row.to);
        ASSERT_EQ(converted.channels.size(), 2u);
        EXPECT_EQ(converted.channels[0].size(), converted.channels[1].size());
        // The length may be off by the rate ratio plus one frame: for 100 → 48000 that is 481
        // frames around 96000.
        EXPECT_NEAR(double(converted.frames()), 2 * row.to, row.to / row.from + 1);
        // Away from the edges, where the converter's filter rings.
        const std::span<const float> middle(converted.channels[0].data() + converted.frames() / 4,
                                            converted.frames() / 2);
        // Pitch is estimated over row.to / 5 frames, a fifth of a second, and must stay within 0.2
        // % of the source tone, 0.88 Hz at 440.
        EXPECT_NEAR(vltest::estimatePitch(middle.first(std::size_t(row.to / 5)), row.to, 20, 3000), row.hz,
                    row.hz * 0.002);
        EXPECT_NEAR(vltest::toneAmplitude(middle, row.hz, row.to), 0.5, 0.01);
    }
    const PcmBuffer same = tone(48000, 0.1, 440, 0.5f);
    // Converting to the rate the buffer already has must return the samples exactly.
    EXPECT_EQ(same.converted(48000).channels, same.channels) << "equal rates copy the samples";
}

// A voice rendered on this thread as the audio thread would, into outputs that start at `base`.
struct Rendered {
    std::vector<float> left, right;
};
Rendered render(PlayerVoice& voice, std::uint32_t frames, bool stereoOutput = true, float base = 0.25f,
                std::uint64_t hostTime = 0) {
    // The outputs start at `base` so the tests can tell the voice adds into them rather than
    // overwriting them. A mono output gets an empty right side and a null pointer.
    Rendered out{std::vector<float>(frames, base), std::vector<float>(stereoOutput ? frames : 0, base)};
    voice.render(out.left.data(), stereoOutput ? out.right.data() : nullptr, frames, hostTime);
    return out;
}

TEST(PlayerVoice, AddsItsSoundOnTheSidesItHas) {
    struct Row {
        const char* name;
        std::vector<float> sound; // the value of each channel
        bool stereoOutput;
        float left, right; // what the output holds after it, from 0.25
    };
    // From 0.25, a mono sound adds 0.5 to both sides (0.75). A stereo sound adds 0.5 left and
    // -0.125 right (0.125). Into one channel only the sound's left side is added.
    for (const Row& row : {Row{"mono on both sides", {0.5f}, true, 0.75f, 0.75f},
                           Row{"stereo", {0.5f, -0.125f}, true, 0.75f, 0.125f},
                           Row{"mono into one channel", {0.5f}, false, 0.75f, 0},
                           Row{"stereo into one channel: its left", {0.5f, -0.125f}, false, 0.75f, 0}}) {
        SCOPED_TRACE(row.name);
        PlayerVoice voice;
        voice.play(std::make_shared<PlayerVoice::Sound>(constant(48000, 64, row.sound)));
        const Rendered out = render(voice, 64, row.stereoOutput);
        EXPECT_EQ(out.left, std::vector<float>(64, row.left));
        if (row.stereoOutput) {
            EXPECT_EQ(out.right, std::vector<float>(64, row.right));
        }
    }
}

TEST(PlayerVoice, ASampleBeyondFullScaleIsHeldThereAndOneThatIsNoNumberIsSilent) {
    PcmBuffer buffer;
    buffer.sampleRate = 48000;
    // Over base 0, the values 3 and 2 are held at 1 and -7 at -1, while NaN and both infinities
    // become 0 instead of being clamped.
    buffer.channels = {{0.5f, 3.0f, -7.0f, NAN, INFINITY, -1.0f}, {-INFINITY, 1.0f, 0.25f, 2.0f, -NAN, 0}};
    PlayerVoice voice;
    voice.play(std::make_shared<PlayerVoice::Sound>(buffer));
    const Rendered out = render(voice, 6, true, 0);
    EXPECT_EQ(out.left, (std::vector<float>{0.5f, 1.0f, -1.0f, 0, 0, -1.0f}));
    EXPECT_EQ(out.right, (std::vector<float>{0, 1.0f, 0.25f, 1.0f, 0, 0}));
}

TEST(PlayerVoice, PlaysOnceFromItsStartAcrossBuffersAndTellsWhenItEnds) {
    PlayerVoice voice;
    PcmBuffer ramp;
    ramp.sampleRate = 48000;
    ramp.channels.emplace_back(300);
    // Each frame holds (i + 1) / 512, exact in float and different at every frame, so an exact
    // comparison shows each frame arrived once and in order.
    for (std::size_t i = 0; i < 300; ++i) ramp.channels[0][i] = float(i + 1) / 512;
    const auto sound = std::make_shared<PlayerVoice::Sound>(ramp);
    EXPECT_EQ(sound->frames(), 300u);
    EXPECT_FALSE(sound->isStereo());
    // Before play the voice adds nothing.
    EXPECT_EQ(render(voice, 16, true, 0).left, std::vector<float>(16, 0)) << "nothing plays before play";

    voice.play(sound);
    std::vector<float> heard;
    std::uint64_t hostTime = 1'000'000'000;
    // Buffers of 100, 128, 128 and 128 frames make 484 in all. The 300 frames run out during the
    // third buffer, after 356 frames, so ended() turns true there and not earlier.
    for (const std::uint32_t frames : {100u, 128u, 128u, 128u}) {
        const Rendered out = render(voice, frames, true, 0, hostTime);
        EXPECT_EQ(out.left, out.right);
        heard.insert(heard.end(), out.left.begin(), out.left.end());
        EXPECT_EQ(sound->ended(), heard.size() >= 300) << heard.size();
        // Each buffer is stamped one millisecond, in nanoseconds, after the last.
        hostTime += 1'000'000;
    }
    EXPECT_EQ(std::vector<float>(heard.begin(), heard.begin() + 300), ramp.channels[0]);
    // The remaining 184 frames are silent, so the sound plays once and does not loop.
    EXPECT_EQ(std::vector<float>(heard.begin() + 300, heard.end()), std::vector<float>(184, 0));
    EXPECT_TRUE(sound->ended());
    EXPECT_EQ(sound->played(), 300u);
    // Its last 72 frames were in the third buffer, stamped 1.002 s: its end is 72 frames later.
    EXPECT_EQ(sound->endHostTime(), 1'002'000'000u + 1'500'000u);
}

TEST(PlayerVoice, ANewerSoundOrAStopCutsOffFromTheNextBuffer) {
    PlayerVoice voice;
    const auto first = std::make_shared<PlayerVoice::Sound>(constant(48000, 1000, {0.5f}));
    const auto second = std::make_shared<PlayerVoice::Sound>(constant(48000, 1000, {-0.25f}));
    voice.play(first);
    EXPECT_EQ(render(voice, 64, true, 0).left, std::vector<float>(64, 0.5f));
    // The newer sound replaces the first at the next render, so the first stops after its 64
    // frames without reaching its end.
    voice.play(second);
    EXPECT_EQ(render(voice, 64, true, 0).left, std::vector<float>(64, -0.25f));
    EXPECT_EQ(first->played(), 64u);
    EXPECT_FALSE(first->ended()) << "cut off, not played to its end";
    // stop silences the voice from the next buffer, and the second sound keeps the count it had
    // reached.
    voice.stop();
    EXPECT_EQ(render(voice, 64, true, 0).left, std::vector<float>(64, 0));
    EXPECT_EQ(second->played(), 64u);

    // Of two sounds handed over between buffers only the later one plays.
    const auto skipped = std::make_shared<PlayerVoice::Sound>(constant(48000, 1000, {0.125f}));
    voice.play(skipped);
    // Two plays before one render leave only the later one, and the earlier never plays a frame.
    voice.play(std::make_shared<PlayerVoice::Sound>(constant(48000, 1000, {0.0625f})));
    EXPECT_EQ(render(voice, 64, true, 0).left, std::vector<float>(64, 0.0625f));
    EXPECT_EQ(skipped->played(), 0u);
}

TEST(PlayerVoice, LetsGoOfASoundOnlyOnceTheAudioThreadIsDoneWithIt) {
    PlayerVoice voice;
    // Weak pointers show when the voice releases each sound, without keeping any of them alive.
    std::weak_ptr<PlayerVoice::Sound> first, second, third;
    {
        auto sound = std::make_shared<PlayerVoice::Sound>(constant(48000, 100, {0.5f}));
        first = sound;
        voice.play(std::move(sound));
    }
    // While a sound waits to be taken, reclaim does not release it.
    voice.reclaim();
    EXPECT_FALSE(first.expired()) << "waiting to be taken";
    // Rendering takes the waiting sound, and reclaim keeps it while it plays.
    render(voice, 64);
    voice.reclaim();
    EXPECT_FALSE(first.expired()) << "playing";
    {
        auto sound = std::make_shared<PlayerVoice::Sound>(constant(48000, 100, {0.5f}));
        second = sound;
        voice.play(std::move(sound));
    }
    // The first stays held until the audio thread has taken its replacement.
    EXPECT_FALSE(first.expired()) << "the audio thread has not taken the newer one yet";
    {
        auto sound = std::make_shared<PlayerVoice::Sound>(constant(48000, 100, {0.5f}));
        third = sound;
        voice.play(std::move(sound));
    }
    // A waiting sound replaced by a newer play is released at once, inside play.
    EXPECT_TRUE(second.expired()) << "replaced while waiting: never reached the audio thread";
    render(voice, 64);
    voice.reclaim();
    // Once a render has taken the third sound, reclaim can release the first.
    EXPECT_TRUE(first.expired()) << "replaced by a sound the audio thread took";
    EXPECT_FALSE(third.expired());
    // The third sound's 100 frames run out within this second 64-frame render.
    render(voice, 64);
    if (const auto played = third.lock(); played != nullptr) {
        EXPECT_TRUE(played->ended());
    } else {
        ADD_FAILURE() << "let go before it was played";
    }
    voice.reclaim();
    EXPECT_TRUE(third.expired()) << "played to its end";
    EXPECT_EQ(voice.keptCount(), 0u);
}

TEST(PlayerVoice, ANewRateCarriesOnFromWhereItWasAtItsPitch) {
    PlayerVoice voice;
    auto sound = std::make_shared<PlayerVoice::Sound>(tone(48000, 1, 440, 0.5f));
    voice.play(sound);
    // 375 buffers of 64 frames make 24000 frames, half a second at 48000 Hz.
    for (int i = 0; i < 375; ++i) render(voice, 64); // 0.5 s
    // The conversion keeps only the unplayed half, about 22050 frames at 44100 Hz, and the played
    // count starts again from 0.
    voice.convertTo(44100);
    EXPECT_EQ(sound->sampleRate(), 44100);
    EXPECT_NEAR(double(sound->frames()), 22050, 2);
    EXPECT_EQ(sound->played(), 0u);
    const Rendered rest = render(voice, 22050, true, 0);
    // Pitch and level are measured on 8820 frames (0.2 s) starting 2000 frames in. The pitch must
    // stay within 0.5 Hz of 440.
    EXPECT_NEAR(vltest::estimatePitch(std::span(rest.left).subspan(2000, 8820), 44100, 100, 2000), 440, 0.5);
    EXPECT_NEAR(vltest::toneAmplitude(std::span(rest.left).subspan(2000, 8820), 440, 44100), 0.5, 0.01);
    // One more buffer goes past the end of the converted frames.
    render(voice, 64, true, 0);
    EXPECT_TRUE(sound->ended());

    // A sound still waiting is converted whole.
    auto waiting = std::make_shared<PlayerVoice::Sound>(tone(44100, 1, 440, 0.5f));
    // No render has taken this sound, so convertTo converts all of it: 1 s becomes about 96000
    // frames.
    voice.play(waiting);
    voice.convertTo(96000);
    EXPECT_NEAR(double(waiting->frames()), 96000, 3);
}

} // namespace
} // namespace vl
