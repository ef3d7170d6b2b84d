// Latency compensation: every part is delayed by the latest part's plug-in latency less its own, up
// to the mixer's 16383 frames; the mixer hears of the delays only when they change, the log tells
// both lists, and a new mixer for a new rate gets the delays again.
#include "HostFixtures.h"

#include <cmath>

namespace vl {
namespace {

using namespace fixtures;
using Delays = AudioHost::Delays;

// A part that plays a plug-in with a latency: its sound loads, then the plug-in finishes loading.
std::shared_ptr<LatentInstrument> plugIn(AudioHost& host, int part, std::int64_t frames) {
    auto instrument = std::make_shared<LatentInstrument>(host.mixer()->sampleRate(), frames);
    loadPlugged(host, part, instrument);
    return instrument;
}

std::string latencyLine(const Delays& latency, const Delays& delays) {
    const auto list = [](const Delays& values) {
        std::string text = "[";
        for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + std::to_string(values[i]);
        return text + "]";
    };
    return "Plugin latency " + list(latency) + " frames: parts delayed " + list(delays);
}

TEST(LatencyCompensation, APluginsLatencyInFramesIsRoundedHalfAwayFromZero) {
    // A plug-in that tells its latency in seconds.
    class Timed : public FakeInstrument {
    public:
        Timed(double rate, double seconds) : rate_(rate), seconds_(seconds) {}
        double sampleRate() const override { return rate_; }
        double latency() const override { return seconds_; }

    private:
        double rate_, seconds_;
    };
    struct Row {
        double rate, seconds;
        std::int64_t frames;
    };
    for (const Row row : {Row{48000, 0.0025, 120}, Row{48000, 0, 0}, Row{44100, 10.5 / 44100, 11},
                          Row{44100, 10.4 / 44100, 10}, Row{48000, -1.5 / 48000, -2}})
        EXPECT_EQ(Timed(row.rate, row.seconds).latencyFrames(), row.frames) << row.seconds;
    EXPECT_EQ(FakeInstrument().latencyFrames(), 0) << "a plug-in that tells nothing is on time";
}

TEST(LatencyCompensation, DelaysEveryPartToTheLatestUpToTheMixersLimit) {
    struct Row {
        const char* name;
        std::vector<std::pair<int, std::int64_t>> plugins; // part and latency in frames, in load order
        Delays latency;
        Delays delays;
    };
    const std::vector<Row> rows{
        {"one part late", {{0, 256}}, {256, 0, 0, 0, 0, 0, 0, 0}, {0, 256, 256, 256, 256, 256, 256, 256}},
        {"beyond the limit",
         {{2, 20000}, {5, 512}},
         {0, 0, 20000, 0, 0, 512, 0, 0},
         {16383, 16383, 0, 16383, 16383, 15871, 16383, 16383}},
        {"two parts",
         {{1, 64}, {6, 128}},
         {0, 64, 0, 0, 0, 0, 128, 0},
         {128, 64, 128, 128, 128, 128, 0, 128}},
        {"no latency", {{3, 0}}, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AudioLogLines log;
        TestHost test;
        AudioHost& host = *test.host;
        for (const auto& [part, frames] : row.plugins) plugIn(host, part, frames);
        EXPECT_EQ(host.partLatency(), row.latency);
        EXPECT_EQ(host.compensation(), row.delays);
        const auto lines = log.lines();
        if (row.delays == Delays{}) {
            EXPECT_EQ(log.countStarting("Plugin latency"), 0u);
        } else {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), latencyLine(row.latency, row.delays));
        }
    }
}

TEST(LatencyCompensation, ASecondLookWithTheSamePluginsChangesNothing) {
    AudioLogLines log;
    TestHost test;
    AudioHost& host = *test.host;
    plugIn(host, 0, 256);
    SignalCount delays(host, &AudioHost::compensationChanged);
    SignalCount latencies(host, &AudioHost::partLatencyChanged);
    host.compensateLatency();
    host.plugins()->onLatencyChange(); // a plug-in that reports the latency it had
    EXPECT_EQ(delays.count(), 0);
    EXPECT_EQ(latencies.count(), 0);
    EXPECT_EQ(log.countStarting("Plugin latency"), 1u);
}

TEST(LatencyCompensation, RemovingTheOnlyPluginClearsEveryDelayQuietly) {
    AudioLogLines log;
    TestHost test;
    AudioHost& host = *test.host;
    plugIn(host, 0, 256);
    SignalCount delays(host, &AudioHost::compensationChanged);
    host.load(otherSound(), 0);
    EXPECT_EQ(host.partLatency(), Delays{});
    EXPECT_EQ(host.compensation(), Delays{});
    EXPECT_EQ(delays.count(), 1);
    EXPECT_EQ(log.countStarting("Plugin latency"), 1u) << "only the first, when the plug-in came";
    EXPECT_TRUE(host.plugins()->slots.empty());
}

TEST(LatencyCompensation, RunsAfterALoadOnlyWhenPluginsAreOrWereInvolved) {
    TestHost test;
    AudioHost& host = *test.host;
    host.load(pluggedPatch(), 3);
    // A latency nobody reported yet: the next computation finds it.
    auto slot = std::make_shared<PluginHost::Slot>();
    slot->instrument = std::make_shared<LatentInstrument>(48000, 128);
    host.plugins()->slots[{3, "plug"}] = slot;
    host.load(otherSound(), 5);
    EXPECT_EQ(host.partLatency(), Delays{})
        << "a sound without plug-ins in a part without latency: not computed";
    host.load(pluggedPatch(), 6);
    EXPECT_EQ(host.partLatency(), (Delays{0, 0, 0, 128, 0, 0, 0, 0})) << "a sound with a plug-in: computed";
    host.load(otherSound(), 3);
    EXPECT_EQ(host.partLatency(), Delays{}) << "a part that had latency: computed again";
}

TEST(LatencyCompensation, ANewMixerForANewRateGetsTheDelaysAgainAndDelaysTheSound) {
    AudioLogLines log;
    TestHost test(48000);
    AudioHost& host = *test.host;
    host.start();
    const auto plug = plugIn(host, 0, 256);
    host.load(otherSound(), 1);
    const Delays expected{0, 256, 256, 256, 256, 256, 256, 256};
    ASSERT_EQ(host.compensation(), expected);

    test.null->changeDevice(96000);
    ASSERT_TRUE(waitFor([&] { return host.rebuildCount() == 1; }));
    ASSERT_EQ(host.mixer()->sampleRate(), 96000);
    EXPECT_EQ(plug->sampleRate(), 96000) << "the plug-in follows the rate";
    EXPECT_EQ(host.compensation(), expected);
    EXPECT_EQ(log.count(latencyLine({256, 0, 0, 0, 0, 0, 0, 0}, expected)), 2u)
        << "told to the new mixer again";

    // Heard: part 1's note starts 256 frames later than it does in a mixer that delays nothing.
    const auto onset = [](EngineMixer& mixer) {
        mixer.parts()[1]->noteOn(69, 1.0f);
        const StereoSamples sound = mixer.render(2048);
        return std::find_if(sound.left.begin(), sound.left.end(),
                            [](float x) { return std::abs(x) > 1e-6f; }) -
               sound.left.begin();
    };
    EngineMixer reference(AudioHost::partCount, AudioHost::maxFrames, 96000);
    reference.parts()[1]->load(otherSound());
    test.null->close();
    host.control().syncSelected([](SynthEngine&) {}); // the loads are in
    EXPECT_EQ(onset(*host.mixer()), onset(reference) + 256);
}

} // namespace
} // namespace vl
