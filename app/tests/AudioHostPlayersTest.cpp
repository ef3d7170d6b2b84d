// The audio host's players, heard in what the output played (an output rendered by hand wherever the
// test measures where sounds fall, so that a busy machine moves nothing; the null output where a
// device's thread, its failures or a new rate are the point): narration lines that report once
// they have been heard (only the latest, never one cut off, stopped or skipped), that start a stopped
// output first and survive a new device rate; previews that play at their own pitch whatever their
// rate and stop with "Stop All Sound"; ducking that fades the synthesizer over the time asked while
// narration keeps its level, and holds on a mixer made for a new rate; and a render callback that
// allocates nothing while both players play.
#include "HostFixtures.h"
#include "app/audio/SoundPreview.h"
#include "app/designs/Audition.h"
#include "app/designs/SoundDesign.h"
#include "SynthEngine/bridge/SynthEngine.h"
#include "testsupport/AllocationTrap.h"
#include "testsupport/SignalMeasures.h"
#include "testsupport/SoundFiles.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <optional>

namespace vl {
namespace {

using namespace fixtures;
using Seconds = std::chrono::duration<double>;

// A host on a null output that records what it plays, with tone files of its own.
struct RecordedHost {
    explicit RecordedHost(double rate = 48000) : test(rate), rate(rate) {
        recording = test.folder.filePath("played.wav").toStdString();
        test.null->recordTo(recording);
    }

    // A WAV file of a sine at hz, at a rate of its own.
    std::filesystem::path toneFile(const std::string& name, double fileRate, double seconds, double hz,
                                   float amplitude = 0.5f) {
        const std::filesystem::path path = test.folder.filePath(QString::fromStdString(name)).toStdString();
        vltest::writeToneFile(path, fileRate, seconds, {hz}, amplitude);
        return path;
    }
    // Waits until the output has rendered that much more, running the main thread's events.
    void waitRendered(double seconds) {
        const std::uint64_t target = test.null->framesRendered() + std::uint64_t(seconds * rate);
        ASSERT_TRUE(waitFor([&] { return test.null->framesRendered() >= target; }));
    }
    // Closes the output and reads what it played: its left channel.
    std::vector<float> played() {
        test.null->close();
        test.null->finishRecording();
        const vltest::SoundFile file = vltest::readSoundFile(recording);
        EXPECT_EQ(file.sampleRate, rate);
        return file.channels.at(0);
    }

    TestHost test;
    AudioHost& host = *test.host;
    double rate;
    std::filesystem::path recording;
};

// The amplitude of a tone in windows of 40 ms, one every 10 ms.
std::vector<double> toneTrack(std::span<const float> samples, double rate, double hz) {
    const auto window = std::size_t(rate * 0.04), hop = std::size_t(rate * 0.01);
    std::vector<double> track;
    for (std::size_t at = 0; at + window <= samples.size(); at += hop)
        track.push_back(vltest::toneAmplitude(samples.subspan(at, window), hz, rate));
    return track;
}

// The stretches of sound, as [first, end) sample indices, split by at least 5 ms of silence.
std::vector<std::pair<std::size_t, std::size_t>> soundingStretches(std::span<const float> samples,
                                                                   double rate) {
    const auto gap = std::size_t(rate * 0.005);
    std::vector<std::pair<std::size_t, std::size_t>> stretches;
    std::size_t quiet = gap;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) < 1e-3f) {
            ++quiet;
            continue;
        }
        if (quiet >= gap) stretches.emplace_back(i, i + 1);
        stretches.back().second = i + 1;
        quiet = 0;
    }
    return stretches;
}

// `seconds` of a sine at hz with amplitude 0.5 on both sides, at a rate.
PcmBuffer previewTone(double rate, double seconds, double hz) {
    PcmBuffer buffer;
    buffer.sampleRate = rate;
    std::vector<float> samples(std::size_t(std::llround(seconds * rate)));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * float(std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    buffer.channels = {samples, samples};
    return buffer;
}

// When each call of the action came, after `from`.
struct Reports {
    std::vector<double> after; // seconds
    std::chrono::steady_clock::time_point from = std::chrono::steady_clock::now();
    std::function<void()> action() {
        return [this] { after.push_back(Seconds(std::chrono::steady_clock::now() - from).count()); };
    }
};

// When each call of the action came: the frames the output had rendered by then.
struct FrameReports {
    const ManualOutput* output;
    std::vector<std::uint64_t> at;
    std::function<void()> action() {
        return [this] { at.push_back(output->framesRendered()); };
    }
};

// A WAV file of a sine at hz in the host's folder, at a rate of its own.
std::string toneFile(const ManualHost& test, const std::string& name, double fileRate, double seconds, double hz) {
    const std::string path = test.folder.filePath(QString::fromStdString(name)).toStdString();
    vltest::writeToneFile(path, fileRate, seconds, {hz}, 0.5f);
    return path;
}

// Whether an action reports within a while of the main thread's events: the host watches a line on
// its own timers, so that a report that should not come is given the time to come.
bool reportsSoon(const FrameReports& reports, std::size_t count) {
    return waitFor([&] { return reports.at.size() >= count; }, std::chrono::milliseconds(600));
}

TEST(AudioHostNarration, ALineCutOffByANewerOneIsNeverHeardAndTheNewerOneIsHeardOnce) {
    ManualHost test;
    AudioHost& host = *test.host;
    ManualOutput& output = *test.output;
    host.start();
    FrameReports first{&output, {}}, second{&output, {}};
    host.playNarration(toneFile(test, "one.wav", 44100, 0.6, 1000), first.action());
    EXPECT_EQ(host.narrationLine(), 1);
    output.renderSeconds(0.15);
    const std::uint64_t asked = output.framesRendered();
    host.playNarration(toneFile(test, "two.wav", 22050, 0.3, 1500), second.action());
    EXPECT_EQ(host.narrationLine(), 2);

    // Unheard while its last buffers are still to play; heard once it has played, without another
    // frame rendered.
    output.render(14400 - 256);
    EXPECT_FALSE(reportsSoon(second, 1)) << "heard before it played whole";
    output.render(256 + 4800);
    ASSERT_TRUE(waitFor([&] { return !second.at.empty(); }));
    EXPECT_EQ(second.at[0], asked + 14400 + 4800);
    output.renderSeconds(0.6); // past the end line 1 would have had
    EXPECT_FALSE(reportsSoon(first, 1));
    EXPECT_EQ(second.at.size(), 1u);

    // In the recording: line 1 for a while, then line 2 alone, at its length.
    const std::vector<float> played(output.left().begin(), output.left().end());
    const auto stretches = soundingStretches(played, 48000);
    ASSERT_EQ(stretches.size(), 1u) << "line 2 follows line 1 without a gap";
    const auto ones = toneTrack(played, 48000, 1000), twos = toneTrack(played, 48000, 1500);
    const auto lineTwo =
        std::size_t(std::find_if(twos.begin(), twos.end(), [](double a) { return a > 0.45; }) - twos.begin());
    ASSERT_LT(lineTwo, twos.size());
    EXPECT_GT(*std::max_element(ones.begin(), ones.begin() + std::ptrdiff_t(lineTwo)), 0.45);
    // From the first window wholly inside line 2 on.
    EXPECT_LT(*std::max_element(ones.begin() + std::ptrdiff_t(lineTwo + 4), ones.end()), 0.01)
        << "line 1 was cut off";
    // Line 2 starts within the first window that hears it at full level, and plays 0.3 s.
    const double lineTwoEnd = double(stretches[0].second) / 48000;
    EXPECT_NEAR(lineTwoEnd - double(lineTwo) * 0.01, 0.3, 0.04);
}

TEST(AudioHostNarration, AStoppedLineIsNeverHeardAndALaterLineIs) {
    ManualHost test;
    AudioHost& host = *test.host;
    ManualOutput& output = *test.output;
    host.start();
    FrameReports stopped{&output, {}}, later{&output, {}};
    host.playNarration(toneFile(test, "one.wav", 48000, 0.5, 1000), stopped.action());
    output.renderSeconds(0.1);
    host.stopNarration();
    EXPECT_EQ(host.narrationLine(), 2);
    output.renderSeconds(0.6);
    EXPECT_FALSE(reportsSoon(stopped, 1));

    const std::uint64_t asked = output.framesRendered();
    host.playNarration(toneFile(test, "two.wav", 48000, 0.2, 1500), later.action());
    EXPECT_EQ(host.narrationLine(), 3);
    output.render(9600 - 256);
    EXPECT_FALSE(reportsSoon(later, 1)) << "heard before it played whole";
    output.render(256);
    ASSERT_TRUE(waitFor([&] { return !later.at.empty(); }));
    EXPECT_EQ(later.at[0], asked + 9600);
    output.renderSeconds(0.2);
    EXPECT_FALSE(reportsSoon(later, 2));
    EXPECT_TRUE(stopped.at.empty());

    // The stopped line fell silent at once; the later one played whole.
    const std::vector<float> played(output.left().begin(), output.left().end());
    const auto stretches = soundingStretches(played, 48000);
    ASSERT_EQ(stretches.size(), 2u);
    EXPECT_NEAR(double(stretches[0].second - stretches[0].first) / 48000, 0.1, 0.002) << "cut off at the stop";
    EXPECT_NEAR(double(stretches[1].second - stretches[1].first) / 48000, 0.2, 0.002);
    EXPECT_NEAR(double(stretches[1].first), double(asked), 48) << "from the buffer after it was asked for";
}

TEST(AudioHostNarration, ALineStartedWhileTheOutputIsStoppedStartsItFirst) {
    for (const bool failedStart : {false, true}) {
        SCOPED_TRACE(failedStart ? "after a failed start" : "never started");
        RecordedHost test;
        AudioHost& host = test.host;
        if (failedStart) {
            test.test.null->failNextStart("The card is busy.");
            host.start();
        }
        ASSERT_FALSE(host.isRunning());
        Reports line;
        host.playNarration(test.toneFile("line.wav", 48000, 0.2, 1000), line.action());
        EXPECT_TRUE(host.isRunning());
        EXPECT_TRUE(host.output().isRunning());
        ASSERT_TRUE(waitFor([&] { return !line.after.empty(); }));
        EXPECT_EQ(line.after.size(), 1u);
        const auto stretches = soundingStretches(test.played(), 48000);
        ASSERT_EQ(stretches.size(), 1u);
        EXPECT_NEAR(double(stretches[0].second - stretches[0].first) / 48000, 0.2, 0.002);
    }
}

TEST(AudioHostNarration, ALineThatCannotPlayIsSkippedCuttingOffTheLineBefore) {
    struct Row {
        const char* name;
        std::string file; // in the test's folder
        bool outputFails;
        std::string line; // logged; $ stands for the folder
    };
    const std::vector<Row> rows{
        {"missing file", "missing.wav", false,
         "Narration skipped: $/missing.wav: System error : No such file or directory."},
        {"too long", "long.wav", false,
         "Narration skipped: $/long.wav lasts more than ten minutes (600.5 s)"},
        {"no output", "line.wav", true, "Narration skipped: the audio output is not running"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AudioLogLines log;
        RecordedHost test;
        AudioHost& host = test.host;
        test.toneFile("long.wav", 100, 600.5, 10);
        const auto line = test.toneFile("line.wav", 48000, 0.5, 1000);
        Reports before, skipped;
        if (row.outputFails) {
            test.test.null->failNextOpen("The card is gone.");
        } else {
            host.start();
            EXPECT_TRUE(host.playNarration(line, before.action()));
            test.waitRendered(0.1);
        }
        const std::string folder = test.test.folder.path().toStdString();
        EXPECT_FALSE(host.playNarration(folder + "/" + row.file, skipped.action())) << "the skip is reported";
        EXPECT_EQ(host.narrationPosition(), std::nullopt);
        EXPECT_EQ(host.narrationLine(), row.outputFails ? 1 : 2);
        std::string expected = row.line;
        if (const auto at = expected.find('$'); at != std::string::npos) expected.replace(at, 1, folder);
        EXPECT_EQ(log.count(expected), 1u) << testing::PrintToString(log.lines());
        if (row.outputFails) {
            EXPECT_EQ(log.count("Audio start failed: The card is gone."), 1u);
            EXPECT_FALSE(host.isRunning());
            EXPECT_EQ(host.narrator().keptCount(), 1u) << "only the stop waits";
            continue;
        }
        test.waitRendered(0.7);
        QCoreApplication::processEvents();
        EXPECT_TRUE(before.after.empty());
        EXPECT_TRUE(skipped.after.empty());
        const auto stretches = soundingStretches(test.played(), 48000);
        ASSERT_EQ(stretches.size(), 1u);
        EXPECT_LT(double(stretches[0].second - stretches[0].first) / 48000, 0.4)
            << "the line before was cut off";
    }
}

TEST(AudioHostNarration, ALineCarriesOnAtANewDeviceRateAndIsHeard) {
    TestHost test(48000);
    AudioHost& host = *test.host;
    host.start();
    vltest::writeToneFile(test.folder.filePath("line.wav").toStdString(), 48000, 0.6, {1000}, 0.5f);
    Reports line;
    host.playNarration(test.folder.filePath("line.wav").toStdString(), line.action());
    ASSERT_TRUE(waitFor([&] { return test.null->framesRendered() >= 4800; }));
    test.null->changeDevice(44100);
    ASSERT_TRUE(waitFor([&] { return host.rebuildCount() == 1; }));
    EXPECT_EQ(host.mixer()->sampleRate(), 44100);
    ASSERT_TRUE(waitFor([&] { return !line.after.empty(); }));
    EXPECT_GE(line.after[0], 0.6 - 0.1);
    EXPECT_LE(line.after[0], 0.6 + 2.0);
}

TEST(AudioHostPreview, APreviewPlaysAtItsPitchAndLengthWhateverItsRate) {
    struct Row {
        double outputRate, firstRate, secondRate;
    };
    for (const Row row : {Row{48000, 48000, 44100}, Row{44100, 44100, 96000}}) {
        SCOPED_TRACE(row.outputRate);
        ManualHost test(row.outputRate);
        AudioHost& host = *test.host;
        host.start();
        host.playPreview(previewTone(row.firstRate, 0.3, 440));
        test.output->renderSeconds(0.4);
        host.playPreview(previewTone(row.secondRate, 0.5, 660));
        test.output->renderSeconds(0.6);

        const std::vector<float> played(test.output->left().begin(), test.output->left().end());
        const auto stretches = soundingStretches(played, row.outputRate);
        ASSERT_EQ(stretches.size(), 2u);
        const double frequencies[] = {440, 660}, lengths[] = {0.3, 0.5};
        for (std::size_t i = 0; i < 2; ++i) {
            const auto [first, end] = stretches[i];
            EXPECT_NEAR(double(end - first) / row.outputRate, lengths[i], 0.003);
            const auto middle =
                std::span(played).subspan(first + (end - first) / 4, std::size_t(row.outputRate / 10));
            EXPECT_NEAR(vltest::estimatePitch(middle, row.outputRate, 100, 2000), frequencies[i], 1);
            EXPECT_NEAR(vltest::toneAmplitude(middle, frequencies[i], row.outputRate), 0.5, 0.01);
        }
    }
}

// A sound's preview as the listener hears it: rendered on a worker, handed to the preview player of a
// host on the null output and recorded there, it is the offline audition of that sound sample for
// sample, at the level the audition measures, not a quieter or clipped copy.
TEST(AudioHostPreview, ASoundsPreviewIsHeardAsItsOfflineAudition) {
    SoundDesign design;
    design.slug = "preview-bass";
    design.name = "Preview Bass";
    design.kind = PatchKind::bass;
    design.oscillators = {{.wave = SoundDesign::Osc::Wave::saw}};
    design.amp = {0.005f, 0.3f, 0.7f, 0.1f};
    design.level = 0.5f;
    const Patch patch = design.makePatch();
    const StereoSamples audition = renderAudition(patch, std::nullopt, 48000);
    const std::size_t heard = 48000; // the first second of it is enough to compare
    ASSERT_GT(audition.left.size(), heard);

    RecordedHost recorded;
    recorded.host.start();
    SoundPreview preview(recorded.host);
    preview.preview(patch);
    ASSERT_TRUE(waitFor([&] { return preview.finished() == 1; }, std::chrono::seconds(20)));
    ASSERT_EQ(preview.played(), 1u);
    recorded.waitRendered(1.2);
    const std::vector<float> played = recorded.played();

    const std::size_t onset = vltest::firstAbove(played, 1e-6f);
    const std::size_t expectedOnset = vltest::firstAbove(audition.left, 1e-6f);
    ASSERT_LT(onset, played.size());
    ASSERT_GE(onset, expectedOnset);
    ASSERT_LE(onset - expectedOnset + heard, played.size());
    const auto got = std::span(played).subspan(onset - expectedOnset, heard);
    const auto want = std::span(audition.left).first(heard);
    float worst = 0;
    for (std::size_t i = 0; i < heard; ++i) worst = std::max(worst, std::fabs(got[i] - want[i]));
    EXPECT_LT(worst, 1e-6f);
    EXPECT_GT(vltest::peak(got), 0.1f);
    EXPECT_NEAR(vltest::rms(got), vltest::rms(want), 1e-6);
}

TEST(AudioHostPreview, StopAllSoundStopsThePreviewButNotTheNarration) {
    ManualHost test;
    AudioHost& host = *test.host;
    host.start();
    host.playPreview(previewTone(48000, 2, 1000));
    const std::string line = test.folder.filePath("line.wav").toStdString();
    vltest::writeToneFile(line, 48000, 2, {1500}, 0.5f);
    host.playNarration(line, {});
    test.output->renderSeconds(0.2);
    host.stopAllSound();
    test.output->renderSeconds(0.2);
    const std::vector<float> played(test.output->left().begin(), test.output->left().end());
    const auto tail = std::span(played).last(4800);
    EXPECT_LT(vltest::toneAmplitude(tail, 1000, 48000), 0.001);
    EXPECT_NEAR(vltest::toneAmplitude(tail, 1500, 48000), 0.5, 0.01);
    // The preview played from its first frame until the stop.
    const std::size_t onset = vltest::firstAbove(played, 1e-3f);
    ASSERT_LT(onset + 4800, played.size());
    EXPECT_NEAR(vltest::toneAmplitude(std::span(played).subspan(onset, 4800), 1000, 48000), 0.5, 0.01);
}

TEST(AudioHostPreview, APreviewIsSkippedWhenTheOutputCannotStart) {
    AudioLogLines log;
    TestHost test;
    test.null->failNextOpen("The card is gone.");
    test.host->playPreview(previewTone(48000, 0.1, 440));
    EXPECT_EQ(log.count("Preview skipped: the audio output is not running"), 1u);
    EXPECT_EQ(test.host->previewPlayer().keptCount(), 0u);
    test.host->playPreview(PcmBuffer{});
    EXPECT_EQ(log.count("Preview skipped: the buffer has no sample rate"), 1u);
}

TEST(AudioHostDucking, TheSynthesizerFadesOverTheTimeAskedWhileTheNarrationKeepsItsLevel) {
    // Rendered by hand: every action lands at the frame rendered so far, however busy the machine.
    ManualHost test;
    AudioHost& host = *test.host;
    ManualOutput& output = *test.output;
    host.load(Patch::defaultPatch(), 0);
    host.start();
    output.render(128); // the engine takes the sound
    host.noteOn(69, 1.0f); // A4: a sine at 440 Hz
    host.control().syncSelected([](SynthEngine&) {}); // the note waits in the engine
    output.renderSeconds(0.1);
    ASSERT_GT(host.mixer()->parts()[0]->activeVoices(), 0);
    const std::string line = test.folder.filePath("line.wav").toStdString();
    vltest::writeToneFile(line, 44100, 3, {1000}, 0.5f);
    host.playNarration(line, {});
    output.renderSeconds(0.3);
    host.duck(12, 0.3);
    EXPECT_FLOAT_EQ(host.duckLevel(), 0.25118864f);
    const auto duckAt = std::size_t(output.framesRendered());
    output.renderSeconds(0.3 + 0.8);
    EXPECT_FLOAT_EQ(host.mixer()->fadeLevel(), 0.25118864f);

    const std::vector<float> played(output.left().begin(), output.left().end());
    const auto synth = toneTrack(played, 48000, 440), narration = toneTrack(played, 48000, 1000);
    // Full level over the 0.2 s after the note's attack (the duck came 0.4 s after the note), ducked
    // at the end.
    const auto median = [](std::vector<double> values) {
        std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
        return values[values.size() / 2];
    };
    ASSERT_GT(synth.size(), 60u);
    const auto sounds =
        std::find_if(synth.begin(), synth.end(), [](double a) { return a > 0.125; }) - synth.begin();
    ASSERT_LT(sounds + 23, std::ptrdiff_t(synth.size()));
    const double full = median({synth.begin() + sounds + 3, synth.begin() + sounds + 23});
    const double ducked = median({synth.end() - 10, synth.end()});
    EXPECT_NEAR(full, 0.25, 0.01);
    EXPECT_NEAR(ducked / full, 0.2512, 0.002);
    // From leaving full level to arriving at the ducked one, around the middle of the fade: most of
    // the 0.3 s of a raised cosine. Searched from full level on.
    const double margin = 0.01 * (full - ducked);
    const auto middle = std::size_t(std::find_if(synth.begin() + sounds + 3, synth.end(),
                                                 [&](double a) { return a < (full + ducked) / 2; }) -
                                    synth.begin());
    ASSERT_LT(middle, synth.size());
    std::size_t leaves = middle, arrives = middle;
    while (leaves > 0 && synth[leaves - 1] < full - margin) --leaves;
    while (arrives < synth.size() && synth[arrives] > ducked + margin) ++arrives;
    EXPECT_NEAR(double(arrives - leaves) * 0.01, 0.262, 0.05);
    // Measured from the duck's own frame: at full level up to it, half-way down after half the time
    // asked (a raised cosine is symmetric about its middle), and ducked once the time has passed.
    const auto synthAround = [&](std::size_t centre) {
        const std::size_t half = 960; // 20 ms
        return vltest::toneAmplitude(std::span(played).subspan(centre - half, 2 * half), 440, 48000);
    };
    const auto at = [&](double seconds) { return std::size_t(std::llround(seconds * 48000)); };
    EXPECT_NEAR(synthAround(duckAt - at(0.02)), full, 0.002) << "full level until the duck";
    EXPECT_NEAR(synthAround(duckAt + at(0.15)), (full + ducked) / 2, 0.003) << "half-way after half the time";
    EXPECT_GT(synthAround(duckAt + at(0.12)), (full + ducked) / 2 + 0.01);
    EXPECT_LT(synthAround(duckAt + at(0.18)), (full + ducked) / 2 - 0.01);
    EXPECT_NEAR(synthAround(duckAt + at(0.32)), ducked, 0.001) << "ducked once the time asked has passed";
    // The narration: at full level before, during and after the fade, from the buffer after it was
    // asked for (0.1 s in) to the end (1.5 s).
    std::size_t narrated = 0;
    for (std::size_t i = 0; i < narration.size(); ++i) {
        if (narration[i] < 0.3) continue;
        ++narrated;
        if (i + 4 < narration.size() && narration[i + 4] >= 0.3 && i >= 4 && narration[i - 4] >= 0.3) {
            EXPECT_NEAR(narration[i], 0.5, 0.01) << "window " << i;
        }
    }
    EXPECT_GE(narrated, 136u);
}

TEST(AudioHostDucking, TheLevelIsTenToTheMinusDecibelsOverTwentyWhateverTheSign) {
    struct Row {
        float decibels, level;
    };
    for (const Row row : {Row{6, 0.50118723f}, Row{-6, 0.50118723f}, Row{12, 0.25118864f}, Row{0, 1.0f},
                          Row{-INFINITY, 0.0f}}) {
        SCOPED_TRACE(row.decibels);
        TestHost test;
        AudioHost& host = *test.host;
        host.duck(row.decibels, 0);
        EXPECT_FLOAT_EQ(host.duckLevel(), row.level);
        host.mixer()->render(64);
        EXPECT_FLOAT_EQ(host.mixer()->fadeLevel(), row.level);
        host.duck(NAN, 0);
        EXPECT_FLOAT_EQ(host.duckLevel(), row.level) << "NaN changes nothing";
    }
}

TEST(AudioHostDucking, ZeroDecibelsComesBack) {
    TestHost test(48000);
    AudioHost& host = *test.host;
    host.start();
    host.duck(12, 0.05);
    ASSERT_TRUE(waitFor([&] { return std::fabs(host.mixer()->fadeLevel() - 0.25118864f) < 1e-6f; }));
    host.duck(0, 0.05);
    EXPECT_EQ(host.duckLevel(), 1.0f);
    EXPECT_TRUE(waitFor([&] { return host.mixer()->fadeLevel() == 1.0f; }));
}

TEST(AudioHostDucking, AMixerMadeForANewRateStartsAtTheDuckLevel) {
    ManualHost test(44100); // the host's mixer starts at 48 kHz: the start replaces it
    AudioHost& host = *test.host;
    host.load(Patch::defaultPatch(), 0);
    host.duck(-12, 0.3);
    const auto ducked = host.mixer();
    host.start();
    ASSERT_NE(host.mixer(), ducked);
    host.noteOn(69, 1.0f);
    host.control().syncSelected([](SynthEngine&) {}); // the note waits in the engine
    test.output->renderSeconds(0.2);
    const std::vector<float> played(test.output->left().begin(), test.output->left().end());
    // From the note's first sound on at a quarter of its full 0.25: no glide from full level.
    const std::size_t onset = vltest::firstAbove(played, 1e-4f);
    ASSERT_LT(onset + 4410, played.size());
    EXPECT_NEAR(vltest::toneAmplitude(std::span(played).subspan(onset, 4410), 440, 44100), 0.0628, 0.002);
    EXPECT_LT(vltest::peak(played), 0.0628f * 1.02f);
}

TEST(AudioHostPlayers, TheCallbackThreadAllocatesNothingWhileBothPlayersPlay) {
    RecordedHost test;
    AudioHost& host = test.host;
    std::optional<vltest::AllocationTrap> trap; // made, read and destroyed on the callback thread
    std::atomic<std::uint64_t> counted{~std::uint64_t(0)};
    test.test.null->setRenderThreadHooks([&] { trap.emplace(); },
                                         [&] {
                                             counted = trap->total();
                                             trap.reset();
                                         });
    host.load(Patch::defaultPatch(), 0);
    const auto one = test.toneFile("one.wav", 44100, 0.4, 1000);
    const auto two = test.toneFile("two.wav", 48000, 0.3, 1500);
    int heard = 0;
    host.playNarration(one, [&] { ++heard; });
    host.playPreview(previewTone(22050, 0.5, 440));
    host.noteOn(60, 0.5f);
    host.duck(6, 0.1);
    test.waitRendered(0.2);
    host.playPreview(previewTone(48000, 0.5, 660)); // cuts the first
    host.stopNarration();
    host.playNarration(two, [&] { ++heard; });
    test.waitRendered(0.2);
    host.stopAllSound();
    ASSERT_TRUE(waitFor([&] { return heard == 1; }));
    test.waitRendered(0.1);
    const std::vector<float> played = test.played();
    EXPECT_EQ(counted.load(), 0u);
    EXPECT_GT(vltest::peak(played), 0.4f) << "the players played";
}

} // namespace
} // namespace vl
