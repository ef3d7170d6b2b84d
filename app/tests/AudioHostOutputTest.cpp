// The audio host's output: what a new host holds, the first start (which replaces the mixer when the
// device runs at another rate and restores every part), rebuilds after configuration changes,
// failures and their log lines, the fall-back to the null output, the runtime switch, the render
// callback's allocations over one second, and the output latency.
#include "AppearingDevice.h"
#include "HostFixtures.h"
#include "SynthEngine/patch/PatchError.h"
#include "testsupport/AllocationTrap.h"
#include "testsupport/SignalMeasures.h"

#include <cstdlib>
#include <optional>

namespace vl {
namespace {

using namespace fixtures;

// Collects how many loads each of the current mixer's eight parts has taken, in part order, so one
// array comparison checks them all. It reads through mixer(), so after a mixer replacement it
// counts the new mixer's engines, not the old ones.
std::array<std::uint64_t, AudioHost::partCount> loadsOfParts(const AudioHost& host) {
    std::array<std::uint64_t, AudioHost::partCount> loads{};
    for (std::size_t part = 0; part < loads.size(); ++part)
        loads[part] = loadsOf(*host.mixer()->parts()[part]);
    return loads;
}

// Pins the state before any start: a 48000 Hz mixer with eight parts, part 0 selected and serving
// as the engine, default patches at gain 1, nothing loaded yet, no delays, monitoring off and no
// notes held.
TEST(AudioHost, ANewHostHoldsEightEmptyPartsAndPlaysNothing) {
    TestHost test;
    const AudioHost& host = *test.host;
    EXPECT_FALSE(host.isRunning());
    EXPECT_FALSE(host.output().isOpen());
    EXPECT_EQ(host.mixer()->sampleRate(), 48000);
    ASSERT_EQ(host.mixer()->parts().size(), 8u);
    EXPECT_EQ(host.engine(), host.mixer()->parts()[0]);
    EXPECT_EQ(host.selectedPart(), 0);
    for (int part = 0; part < AudioHost::partCount; ++part) {
        EXPECT_EQ(host.partPatches()[std::size_t(part)], Patch::defaultPatch());
        EXPECT_EQ(host.partGains()[std::size_t(part)], 1.0f);
        EXPECT_EQ(loadsOf(*host.mixer()->parts()[std::size_t(part)]), 0u) << "nothing is loaded before asked";
    }
    EXPECT_EQ(host.compensation(), AudioHost::Delays{});
    EXPECT_EQ(host.partLatency(), AudioHost::Delays{});
    EXPECT_EQ(host.rebuildCount(), 0);
    EXPECT_EQ(host.listenAs(), EngineMixer::Monitor::off);
    EXPECT_EQ(host.duckLevel(), 1.0f);
    EXPECT_EQ(host.notesPlayed(), 0);
    EXPECT_TRUE(host.heldOnPart().empty());
    EXPECT_EQ(host.ioBufferFrames(), 512u) << "the size assumed while no device tells";
    // Before a start the latency is the assumed buffer over the mixer rate: 512 / 48000 is about
    // 10.7 ms.
    EXPECT_DOUBLE_EQ(host.outputLatency(), 512.0 / 48000);
}

// The device runs at 44100 Hz while a new mixer runs at 48000, so start() has to swap mixers. Part
// 3 gets its own sound, part 5 only a gain, and the monitor is set, so the test can check that
// each of them survives the swap.
TEST(AudioHost, TheFirstStartAtAnotherRateReplacesTheMixerAndReloadsOnlyPartsWithTheirOwnSound) {
    AudioLogLines log;
    TestHost test(44100);
    AudioHost& host = *test.host;
    host.load(otherSound(), 3);
    host.setPartGain(5, 0.5f);
    host.setListenAs(EngineMixer::Monitor::phone);
    const auto oldMixer = host.mixer();
    // The counters are attached before start() so that they count only the signals the start
    // itself emits.
    SignalCount mixerChanges(host, &AudioHost::mixerChanged);
    SignalCount running(host, &AudioHost::isRunningChanged);

    host.start();

    EXPECT_TRUE(host.isRunning());
    EXPECT_EQ(running.count(), 1);
    EXPECT_NE(host.mixer(), oldMixer);
    EXPECT_EQ(mixerChanges.count(), 1);
    EXPECT_EQ(host.mixer()->sampleRate(), 44100);
    EXPECT_EQ(host.engine(), host.mixer()->parts()[0]);
    EXPECT_EQ(host.output().sampleRate(), 44100) << "the stream plays at the mixer's rate";
    // Only part 3 shows a load, because the other parts still hold the default patch and are not
    // loaded into the new mixer's engines.
    EXPECT_EQ(loadsOfParts(host), (std::array<std::uint64_t, 8>{0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(host.partPatches()[3], otherSound());
    EXPECT_EQ(host.partGains()[5], 0.5f);
    EXPECT_EQ(host.listenAs(), EngineMixer::Monitor::phone);
    EXPECT_EQ(host.ioBufferFrames(), 128u);
    // The device's 128-frame buffer replaces the assumed 512: 128 / 44100 is about 2.9 ms.
    EXPECT_DOUBLE_EQ(host.outputLatency(), 128.0 / 44100);
    EXPECT_EQ(log.count("Audio started: 128 frames per IO buffer"), 1u);
    EXPECT_EQ(host.rebuildCount(), 0) << "a start is not a rebuild";
    // A part's sampleTime grows only while the callback renders it, so this shows the stream
    // drives the new mixer rather than the old one.
    EXPECT_TRUE(waitFor([&] { return host.mixer()->parts()[3]->sampleTime() > 0; })) << "the new mixer plays";
}

TEST(AudioHost, TheNewMixerKeepsThePartGains) {
    TestHost test(44100);
    AudioHost& host = *test.host;
    host.load(otherSound(), 1);
    host.load(otherSound(), 2);
    host.setPartGain(2, 0.0f);
    host.start();
    // Heard part by part: part 1 alone, then part 2 alone, rendered here once the stream is closed.
    test.null->close();
    // 4410 frames is 100 ms at 44100 Hz, well past the gain ramp.
    host.mixer()->render(4410); // the gains reach their values over about 10 ms
    // Plays note 69 at full velocity on one part through the control queue and renders 100 ms. It
    // then releases the note and renders 100 ms more so the release tail does not leak into the
    // next part's measurement. The result is the peak of the left channel.
    const auto levelOf = [&](int part) {
        host.control().syncPart(part, [](SynthEngine& engine) { engine.noteOn(69, 1.0f); });
        const StereoSamples sound = host.mixer()->render(4410);
        host.control().syncPart(part, [](SynthEngine& engine) { engine.noteOff(69); });
        host.mixer()->render(4410);
        return vltest::peak(sound.left);
    };
    EXPECT_GT(levelOf(1), 0.1f);
    EXPECT_EQ(levelOf(2), 0.0f) << "part 2's gain of 0 came over to the new mixer";
    // Part 2 did render, so its silence comes from its gain and not from being skipped.
    EXPECT_GT(host.mixer()->parts()[2]->sampleTime(), 0);
}

// When the device rate already matches the mixer, start() keeps the same mixer and its engines, so
// the one load made before the start still counts.
TEST(AudioHost, TheFirstStartAtTheMixersRateKeepsTheMixerAndItsEngines) {
    TestHost test(48000);
    AudioHost& host = *test.host;
    host.load(otherSound(), 2);
    const auto mixer = host.mixer();
    host.start();
    EXPECT_TRUE(host.isRunning());
    EXPECT_EQ(host.mixer(), mixer);
    EXPECT_EQ(loadsOf(*mixer->parts()[2]), 1u) << "nothing is loaded again";
}

// Rows: a change at the same 44100 Hz keeps the mixer, 96000 Hz replaces it, and a rate of 0 keeps
// the mixer with the stream still at 44100. In every case the log line prints the raw rate,
// including 0.
TEST(AudioHost, AConfigurationChangeRebuildsTheOutput) {
    struct Row {
        double newRate;
        bool replacesMixer;
        double streamRate;
        const char* line;
    };
    // Each row builds its own host, log and counters, so one row's state cannot leak into the
    // next.
    for (const Row row : {Row{44100, false, 44100, "Audio rebuilt at 44100.000000 Hz"},
                          Row{96000, true, 96000, "Audio rebuilt at 96000.000000 Hz"},
                          Row{0, false, 44100, "Audio rebuilt at 0.000000 Hz"}}) {
        SCOPED_TRACE(row.line);
        AudioLogLines log;
        TestHost test(44100);
        AudioHost& host = *test.host;
        host.start();
        // The sound and the gain are set after the start, so they must come through the rebuild
        // and not through the start.
        host.load(otherSound(), 2);
        host.setPartGain(2, 0.25f);
        const auto mixer = host.mixer();
        SignalCount rebuilds(host, &AudioHost::rebuildCountChanged);

        // The device change is only reported here; the host rebuilds later, when the event loop
        // delivers it.
        test.null->changeDevice(row.newRate);
        EXPECT_EQ(host.rebuildCount(), 0) << "the change is reported through the event loop";
        ASSERT_TRUE(waitFor([&] { return host.rebuildCount() == 1; }));

        EXPECT_EQ(rebuilds.count(), 1);
        EXPECT_TRUE(host.isRunning());
        EXPECT_EQ(host.mixer() != mixer, row.replacesMixer);
        EXPECT_EQ(host.mixer()->sampleRate(), row.streamRate);
        EXPECT_EQ(host.output().sampleRate(), row.streamRate);
        // The part's sound is loaded again into the same engine, or into the new mixer's.
        EXPECT_EQ(loadsOfParts(host),
                  (std::array<std::uint64_t, 8>{0, 0, row.replacesMixer ? 1u : 2u, 0, 0, 0, 0, 0}));
        EXPECT_EQ(host.partGains()[2], 0.25f);
        EXPECT_EQ(log.count(row.line), 1u);
        // Takes the frames rendered so far, so the wait below needs frames from the rebuilt
        // stream.
        const std::uint64_t rendered = test.null->framesRendered();
        EXPECT_TRUE(waitFor([&] { return test.null->framesRendered() > rendered; })) << "it plays again";
    }
}

// Here the open succeeds and only the start throws, which leaves an open stream that is not
// running.
TEST(AudioHost, AFailedStartIsLoggedAndAResumeOnlyRestartsTheStream) {
    AudioLogLines log;
    TestHost test(44100);
    AudioHost& host = *test.host;
    test.null->failNextStart("The card is busy.");
    host.start();
    EXPECT_FALSE(host.isRunning());
    EXPECT_EQ(log.count("Audio start failed: The card is busy."), 1u);
    EXPECT_TRUE(host.output().isOpen()) << "the stream was opened before it failed to start";

    test.null->changeDevice(44100);
    // One pass of the event loop is enough to deliver a queued change; a count still at 0 shows
    // the host ignored it.
    QCoreApplication::processEvents();
    EXPECT_EQ(host.rebuildCount(), 0) << "a host whose start failed does not follow the device";

    const auto mixer = host.mixer();
    // Resuming an open stream only starts it again, on the same mixer and without the "Audio
    // started" line.
    host.resume();
    EXPECT_TRUE(host.isRunning());
    EXPECT_EQ(host.mixer(), mixer);
    EXPECT_EQ(log.countStarting("Audio started"), 0u)
        << "a resume restarts the stream, it does not start anew";
    // Once running, it follows the device.
    test.null->changeDevice(44100);
    EXPECT_TRUE(waitFor([&] { return host.rebuildCount() == 1; }));
}

// Here the open itself throws, so nothing stays open and a later resume must run the full start,
// which then logs "Audio started".
TEST(AudioHost, AStreamThatDoesNotOpenLeavesNothingOpenAndAResumeStartsAnew) {
    AudioLogLines log;
    TestHost test(48000);
    AudioHost& host = *test.host;
    test.null->failNextOpen("The card is gone.");
    host.start();
    EXPECT_FALSE(host.isRunning());
    EXPECT_FALSE(host.output().isOpen());
    EXPECT_EQ(log.count("Audio start failed: The card is gone."), 1u);
    host.resume();
    EXPECT_TRUE(host.isRunning());
    EXPECT_EQ(log.count("Audio started: 128 frames per IO buffer"), 1u);
}

// A rebuild whose restart fails stops the host, keeps the rebuild count at 0 and logs "rebuild
// failed"; a resume then brings the host back.
TEST(AudioHost, AFailedRebuildIsLoggedAndLeavesTheCountAlone) {
    AudioLogLines log;
    TestHost test(48000);
    AudioHost& host = *test.host;
    host.start();
    SignalCount running(host, &AudioHost::isRunningChanged);
    test.null->failNextStart("The card went away.");
    test.null->changeDevice(48000);
    ASSERT_TRUE(waitFor([&] { return !host.isRunning(); }));
    // Exactly one isRunningChanged: the drop to stopped during the failed rebuild.
    EXPECT_EQ(running.count(), 1);
    EXPECT_EQ(host.rebuildCount(), 0);
    EXPECT_EQ(log.count("Audio rebuild failed: The card went away."), 1u);
    host.resume();
    EXPECT_TRUE(host.isRunning());
}

// A note on a host that was never started starts the output, and the note counts as played.
TEST(AudioHost, APlayingNoteResumesAStoppedOutput) {
    TestHost test(48000);
    AudioHost& host = *test.host;
    host.noteOn(60, 0.5f);
    EXPECT_TRUE(host.isRunning());
    EXPECT_TRUE(host.output().isRunning());
    EXPECT_EQ(host.notesPlayed(), 1);
}

// A device that never opens.
class MissingDevice : public AudioOutput {
public:
    std::string name() const override { return "missing device"; }
    bool reachesDevice() const override { return true; }
    // Reports a rate even though every open fails, so the host can size its mixer to 44100 Hz
    // before falling back.
    double deviceSampleRate() override { return 44100; }
    // Each call counts as a try and then throws, so the host never gets an open stream from this
    // device.
    void open(double, std::uint32_t, RenderFunction, void*) override {
        ++tries;
        throw AudioOutputError("No audio output device could be opened (ALSA: no output device).");
    }
    void start() override { throw AudioOutputError("not open"); }
    void stop() override {}
    void close() noexcept override {}
    // Every state accessor reports closed, stopped and zero, matching a device that never opened.
    bool isOpen() const override { return false; }
    bool isRunning() const override { return false; }
    std::uint32_t bufferFrames() const override { return 0; }
    double sampleRate() const override { return 0; }
    double latency() const override { return 0; }

    int tries = 0; // opens asked for
};

TEST(AudioHost, WithoutADeviceItSaysSoOnceAndPlaysOnTheNullOutput) {
    AudioLogLines log;
    QTemporaryDir folder;
    QSettings settings(folder.filePath("settings.ini"), QSettings::IniFormat);
    AudioHost::Options options;
    auto missing = std::make_unique<MissingDevice>();
    const MissingDevice& device = *missing;
    // The host now owns the device; `device` stays a reference into it so the test can read its
    // tries.
    options.output = std::move(missing);
    // No arguments, and settings in a temporary folder, so the host reads no user settings and
    // writes none.
    options.arguments = QStringList();
    options.settings = &settings;
    options.deviceRetryInterval = std::chrono::milliseconds(20); // tells a rate, never opens
    AudioHost host(std::move(options));
    host.load(otherSound(), 1);

    host.start();

    EXPECT_TRUE(host.isRunning());
    EXPECT_EQ(host.output().name(), "null output");
    EXPECT_FALSE(host.output().reachesDevice());
    EXPECT_EQ(host.mixer()->sampleRate(), 44100) << "the device's rate, told before it failed to open";
    EXPECT_EQ(host.output().sampleRate(), 44100);
    // The fall-back line joins the device's own error text with the notice that nothing will be
    // heard.
    EXPECT_EQ(log.count("No audio output device could be opened (ALSA: no output device). "
                        "Playing on the null output: nothing will be heard."),
              1u);
    // Falling back is not a failed start, and the start on the null output is logged as a normal
    // one.
    EXPECT_EQ(log.countStarting("Audio start failed"), 0u);
    EXPECT_EQ(log.count("Audio started: 128 frames per IO buffer"), 1u);
    EXPECT_TRUE(waitFor([&] { return host.mixer()->parts()[1]->sampleTime() > 0; }));
    // The device is tried again and again; the sound carries on on the null output without a word.
    const auto before = host.mixer()->parts()[1]->sampleTime();
    // At 20 ms apart, three open attempts arrive quickly; each of them fails.
    EXPECT_TRUE(waitFor([&] { return device.tries >= 3; }));
    // 4410 more frames, 100 ms at 44100 Hz, must render while the retries go on, so the retries
    // never interrupt the sound.
    EXPECT_TRUE(waitFor([&] { return host.mixer()->parts()[1]->sampleTime() > before + 4410; }));
    EXPECT_TRUE(host.isRunning());
    EXPECT_EQ(host.output().name(), "null output");
    EXPECT_EQ(host.partPatches()[1], otherSound());
    EXPECT_EQ(log.lines().size(), 2u) << "the fall-back and the start, nothing more";

    host.start(); // again: the null output is what it plays on now, and nothing more is said
    EXPECT_TRUE(host.isRunning());
    EXPECT_EQ(log.countStarting("No audio output device could be opened"), 1u);
}

// The AppearingDevice opens only once `present` is true, so the test decides when the device
// appears.
TEST(AudioHost, OnTheNullOutputItPlaysOnTheDeviceAgainOnceItOpens) {
    AudioLogLines log;
    QTemporaryDir folder;
    QSettings settings(folder.filePath("settings.ini"), QSettings::IniFormat);
    std::atomic<bool> present = false;
    auto device = std::make_unique<AppearingDevice>(present);
    AppearingDevice& appearing = *device;
    AudioHost::Options options;
    options.output = std::move(device);
    options.arguments = QStringList();
    options.settings = &settings;
    options.deviceRetryInterval = std::chrono::milliseconds(5);
    AudioHost host(std::move(options));
    host.load(otherSound(), 1);
    host.start();
    ASSERT_EQ(host.output().name(), "null output");

    // Tries while there is no device change nothing and say nothing.
    const auto before = host.mixer()->parts()[1]->sampleTime();
    // Many 5 ms retry intervals pass during these 4800 frames, yet the output and the log stay as
    // they were.
    EXPECT_TRUE(waitFor([&] { return host.mixer()->parts()[1]->sampleTime() > before + 4800; }));
    EXPECT_EQ(host.output().name(), "null output");
    EXPECT_EQ(log.countStarting("No audio output device could be opened"), 1u);

    // From now on the next retry finds the device, and the host moves the sound onto it.
    present = true;
    ASSERT_TRUE(waitFor([&] { return host.output().reachesDevice(); }));
    EXPECT_EQ(host.output().name(), "appearing device");
    EXPECT_EQ(appearing.opened, 1);
    EXPECT_TRUE(host.isRunning());
    // The move to the device is logged once, naming the device.
    EXPECT_EQ(log.count("Audio device found: playing on appearing device"), 1u);
    const auto onDevice = host.mixer()->parts()[1]->sampleTime();
    EXPECT_TRUE(waitFor([&] { return host.mixer()->parts()[1]->sampleTime() > onDevice; })) << "it renders";
    EXPECT_EQ(host.partPatches()[1], otherSound());
}

TEST(AudioHost, TheOutputStateSaysWhereTheSoundPlaysAndFollowsTheDeviceAwayAndBack) {
    using Case = AudioHost::OutputState::Case;
    AudioLogLines log;
    QTemporaryDir folder;
    QSettings settings(folder.filePath("settings.ini"), QSettings::IniFormat);
    std::atomic<bool> present = false;
    auto made = std::make_unique<AppearingDevice>(present);
    AppearingDevice& device = *made;
    AudioHost::Options options;
    options.output = std::move(made);
    options.arguments = QStringList();
    options.settings = &settings;
    options.deviceRetryInterval = std::chrono::milliseconds(5);
    AudioHost host(std::move(options));
    host.load(otherSound(), 1);
    SignalCount changes(host, &AudioHost::outputStateChanged);
    EXPECT_EQ(host.outputState(), AudioHost::OutputState{}) << "nowhere before the start";

    // No device opens: the host says so in its state, and the sound renders on the null output.
    host.start();
    // With no device, the state says so and carries no name, even though the sound plays on the
    // null output.
    EXPECT_EQ(host.outputState(), (AudioHost::OutputState{Case::noDevice, {}}));
    // The start produced one state change, to noDevice.
    EXPECT_EQ(changes.count(), 1);
    const auto rendered = [&] { return host.mixer()->parts()[1]->sampleTime(); };
    const auto silent = rendered();
    EXPECT_TRUE(waitFor([&] { return rendered() > silent + 4800; }));
    EXPECT_EQ(changes.count(), 1) << "tries that find no device change nothing";

    // The device comes: the sound moves to it.
    present = true;
    ASSERT_TRUE(waitFor([&] { return host.outputState().state == Case::playing; }));
    EXPECT_EQ(host.outputState().name, "appearing device");
    EXPECT_EQ(host.output().name(), "appearing device");
    // The second change is the move to playing on the device.
    EXPECT_EQ(changes.count(), 2);

    // It goes away while it plays: back on the null output, said in the state, the sound going on.
    device.vanish();
    ASSERT_TRUE(waitFor([&] { return host.outputState().state == Case::noDevice; }));
    EXPECT_EQ(host.output().name(), "null output");
    EXPECT_TRUE(host.isRunning());
    EXPECT_EQ(log.countStarting("Audio rebuild failed"), 0u);
    const auto away = rendered();
    EXPECT_TRUE(waitFor([&] { return rendered() > away + 4800; }));
    EXPECT_EQ(host.partPatches()[1], otherSound());

    // And comes back.
    present = true;
    ASSERT_TRUE(waitFor([&] { return host.outputState().state == Case::playing; }));
    EXPECT_EQ(host.outputState().name, "appearing device");
    // Opened twice, once each time the device appeared.
    EXPECT_EQ(device.opened, 2);
    // Four changes in all: noDevice, playing, noDevice, playing.
    EXPECT_EQ(changes.count(), 4);
    EXPECT_EQ(log.count("Audio device found: playing on appearing device"), 2u);
}

// An output the options chose plays as it is: a null output in tests is where the sound plays, not a
// missing device.
TEST(AudioHost, AChosenNullOutputPlaysWithoutANotice) {
    using Case = AudioHost::OutputState::Case;
    TestHost test(48000);
    AudioHost& host = *test.host;
    host.start();
    // A null output chosen through the options reports playing, under its own name, rather than
    // noDevice.
    EXPECT_EQ(host.outputState(), (AudioHost::OutputState{Case::playing, "null output"}));
    test.null->failNextStart("The card went away.");
    test.null->changeDevice(48000);
    ASSERT_TRUE(waitFor([&] { return !host.isRunning(); }));
    // After a failed rebuild on a chosen output, the state returns to the default, nowhere, and
    // not to noDevice.
    EXPECT_EQ(host.outputState(), AudioHost::OutputState{});
}

// No output is given, so the host picks this machine's default; whether that plays or falls back,
// the host must run. The output's name is printed if it does not.
TEST(AudioHost, TheDefaultOutputPlaysOrFallsBackOnThisMachine) {
    QTemporaryDir folder;
    QSettings settings(folder.filePath("settings.ini"), QSettings::IniFormat);
    AudioHost::Options options;
    options.arguments = QStringList();
    options.settings = &settings;
    AudioHost host(std::move(options));
    host.start();
    EXPECT_TRUE(host.isRunning()) << host.output().name();
    // Notes must go through without throwing on whichever output was chosen.
    host.noteOn(69, 0.5f);
    host.noteOff(69);
}

TEST(AudioHost, TheClassicRuntimeIsChosenByArgumentOrSetting) {
    struct Row {
        const char* name;
        QStringList arguments;
        std::optional<QString> setting;
        bool classic;
    };
    const std::vector<Row> rows{
        {"argument", {"vellora", "-VLClassicRuntime"}, std::nullopt, true},
        {"setting", {"vellora"}, QString("true"), true},
        {"setting off", {"vellora"}, QString("false"), false},
        {"neither", {"vellora", "-VLOpenCommunity"}, std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The variable is cleared before each row, so a value set by an earlier row cannot make
        // this row pass.
        unsetenv(AudioHost::runtimeVariable);
        // The setting is handed over only for rows that have one.
        launchHost(row.arguments, row.setting ? std::optional<QVariant>(*row.setting) : std::nullopt);
        const char* value = std::getenv(AudioHost::runtimeVariable);
        // The variable reads "classic" exactly when the argument or a true setting asked for it.
        EXPECT_EQ(value != nullptr && std::string(value) == "classic", row.classic);
    }
    // Cleared again, so later tests do not inherit the runtime choice.
    unsetenv(AudioHost::runtimeVariable);
}

TEST(AudioHost, OneSecondOnTheNullOutputAllocatesNothingOnTheCallbackThread) {
    TestHost test(48000);
    AudioHost& host = *test.host;
    std::optional<vltest::AllocationTrap> trap; // made, read and destroyed on the callback thread
    // The all-ones start value marks "never read": if the end hook never ran, the check below
    // fails.
    std::atomic<std::uint64_t> counted{~std::uint64_t(0)};
    // The first hook runs when the callback thread begins and the second when it ends. The second
    // reads the total before destroying the trap, so all of the trap's life stays on that thread.
    test.null->setRenderThreadHooks([&] { trap.emplace(); },
                                    [&] {
                                        counted = trap->total();
                                        trap.reset();
                                    });
    // Every part gets a sound, so all eight render during the second.
    for (int part = 0; part < AudioHost::partCount; ++part) host.load(Patch::defaultPatch(), part);
    host.start();
    for (int part = 0; part < AudioHost::partCount; ++part) {
        host.selectPart(part);
        // Four notes per part, shifted up by the part number: 32 notes across the eight parts.
        for (const std::uint8_t note : {48, 55, 60, 64}) host.noteOn(std::uint8_t(note + part), 0.7f);
    }
    // Half way, a new sound arrives in a part: the callback takes the new graph over.
    ASSERT_TRUE(waitFor([&] { return test.null->framesRendered() >= 24000; }));
    host.load(otherSound(), 3);
    // Silencing mid-run goes through the callback too, so it is covered by the count.
    host.stopAllSound();
    ASSERT_TRUE(waitFor([&] { return test.null->framesRendered() >= 48000; }));
    // Closing ends the callback thread, which runs the end hook and fills `counted`.
    test.null->close();
    EXPECT_EQ(counted.load(), 0u);
    EXPECT_GT(host.loudestLevel(), 0.0f) << "the parts played";
}

} // namespace
} // namespace vl
