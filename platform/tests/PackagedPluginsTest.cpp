// Real plug-ins from the packages that scripts/setup installs, played through the engine the way a
// sound plays them, and measured.
#include "PluginFixtures.h"
#include "SynthEngine/bridge/SynthEngine.h"
#include "testsupport/AllocationTrap.h"
#include "testsupport/SignalMeasures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vl {
namespace {

using namespace fixtures;

const std::string ePiano = "http://drobilla.net/plugins/mda/EPiano";
const std::string jx10 = "http://drobilla.net/plugins/mda/JX10";
const std::string delay = "http://drobilla.net/plugins/mda/Delay";
const std::string sampler = "http://lv2plug.in/plugins/eg-sampler";

// A sound that plays one installed instrument, loaded into an engine with the plug-in bound.
struct PluggedEngine {
    std::shared_ptr<Lv2Instrument> instrument;
    SynthEngine engine;

    // settings: port index and value, set before it plays.
    PluggedEngine(const std::string& uri, double rate, std::vector<std::pair<std::uint64_t, float>> settings = {})
        : engine(512, rate) {
        const Patch::Plugin record = installed(uri).record();
        instrument = Lv2Instrument::load(record, rate);
        for (const auto& [port, value] : settings) EXPECT_TRUE(instrument->setControl(port, value));
        engine.setHostedInstrument(instrument, "plugin");
        engine.load(Patch::pluginInstrument("plugin", record, 0.5f));
    }
};

TEST(PackagedPlugins, InstrumentsPlayAtTheNotesPitch) {
    useTestSearchPath();
    struct Case {
        std::string uri;
        double rate;
        std::uint8_t note;
        double hz;
    };
    const Case cases[] = {
        {ePiano, 48000, 69, 440.0},  {ePiano, 44100, 57, 220.0}, {jx10, 48000, 69, 440.0},
        {jx10, 44100, 64, 329.628},  {jx10, 96000, 57, 220.0},
    };
    // JX10 starts as a pad of two oscillators a fifth apart with vibrato; one oscillator, no glide
    // and no vibrato make it play the note alone.
    const std::vector<std::pair<std::uint64_t, float>> plainJX10{{0, 0.0f}, {3, 0.0f}, {20, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri + " at " + std::to_string(int(c.rate)) + " Hz, note " + std::to_string(c.note));
        PluggedEngine plugged(c.uri, c.rate, c.uri == jx10 ? plainJX10 : std::vector<std::pair<std::uint64_t, float>>{});
        plugged.engine.noteOnAt(c.note, 0, 0.8f);
        const StereoSamples out = plugged.engine.renderOffline(std::int64_t(c.rate * 0.6), 256);
        // The middle of the note, past its attack.
        const std::span<const float> held(out.left.data() + std::size_t(c.rate * 0.2), std::size_t(c.rate * 0.3));
        EXPECT_GT(vltest::rms(held), 0.01);
        EXPECT_NEAR(vltest::estimatePitch(held, c.rate, 50, 2000), c.hz, c.hz * 0.01);
        EXPECT_EQ(plugged.instrument->stats().failures, 0);
        EXPECT_EQ(plugged.instrument->stats().notes, 1);
    }
}

TEST(PackagedPlugins, TheRenderThreadNeverAllocates) {
    useTestSearchPath();
    for (const std::string& uri : {ePiano, jx10, sampler}) {
        PluggedEngine plugged(uri, 48000);
        std::vector<float> left(4096), right(4096);
        // The first render takes the new graph over; the next ones play notes.
        se_engine_render(plugged.engine.handle(), left.data(), right.data(), 256);
        for (std::uint8_t note : {60, 64, 67, 71}) plugged.engine.noteOnAt(note, plugged.engine.sampleTime() + 100, 0.9f);
        std::uint64_t allocations = 0;
        float loudest = 0;
        {
            const vltest::AllocationTrap trap;
            for (int i = 0; i < 8; ++i) {
                se_engine_render(plugged.engine.handle(), left.data(), right.data(), 4096);
                for (const float sample : left) loudest = std::max(loudest, std::abs(sample));
            }
            allocations = trap.total();
        }
        EXPECT_EQ(allocations, 0u) << uri;
        EXPECT_GT(loudest, 0.0f) << uri;
    }
}

TEST(PackagedPlugins, TheDelayDelaysAClickByItsTime) {
    useTestSearchPath();
    // mda Delay: the left delay is 32766 × setting² samples (its time in ms is that over the rate).
    struct Case {
        float setting;
        std::size_t frames;
    };
    const Case cases[] = {{0.5f, 8191}, {0.25f, 2047}, {0.75f, 18430}};
    for (const double rate : {44100.0, 48000.0}) {
        for (const Case& c : cases) {
            const auto effect = Lv2Instrument::instantiate(installed(delay), rate);
            effect->setControl(0, c.setting); // L Delay
            effect->setControl(2, 0.0f);      // no feedback
            effect->setControl(4, 1.0f);      // all wet
            std::vector<float> left(20000), right(20000);
            left[0] = right[0] = 1.0f;
            for (std::size_t at = 0; at < left.size(); at += 512) {
                const auto frames = std::uint32_t(std::min<std::size_t>(512, left.size() - at));
                HostedInstrument::renderCallback(effect->renderState(), nullptr, 0, nullptr, left.data() + at,
                                                 right.data() + at, frames);
            }
            const std::size_t heard = vltest::firstAbove(left, 0.05f);
            EXPECT_EQ(heard, c.frames) << "setting " << c.setting << " at " << rate << " Hz";
            EXPECT_GT(left[c.frames], 0.5f);
        }
    }
}

TEST(PackagedPlugins, TheSamplerPlaysItsDefaultSampleAndItsSavedState) {
    useTestSearchPath();
    // Its default state names the click in its bundle, loaded when it is made.
    const auto first = loaded(sampler);
    const Block idle = renderBlock(*first, 256);
    EXPECT_EQ(vltest::peak(idle.left), 0.0f);
    const Block played = renderBlock(*first, 512, {noteOn(60, 1.0f, 100)});
    EXPECT_EQ(vltest::firstAbove(played.left, 0.01f) >= 100, true);
    EXPECT_GT(vltest::peak(played.left), 0.1f);
    EXPECT_EQ(played.left, played.right) << "one output plays on both sides";

    // Its saved state names the sample; another instance, already running, loads it through its
    // worker and plays it once the response has arrived.
    const std::optional<Bytes> data = first->stateData();
    ASSERT_TRUE(data);
    const std::optional<Lv2State> state = Lv2State::fromDictionary(*stateDictionary(data));
    ASSERT_TRUE(state);
    EXPECT_NE(state->turtle.find("click.wav"), std::string::npos) << state->turtle;
    const auto second = loaded(sampler);
    renderBlock(*second, 64);
    ASSERT_TRUE(second->restoreStateData(data));
    ASSERT_TRUE(second->waitForWork());
    renderBlock(*second, 64); // takes the worker's answer
    const Block again = renderBlock(*second, 512, {noteOn(60, 1.0f, 0)});
    EXPECT_GT(vltest::peak(again.left), 0.1f);
    EXPECT_EQ(second->stateData(), data);
}

// The fingerprint stands for the whole state only where the state is the port values: it follows
// every parameter moved, and a plug-in with a state of its own (the sampler's sample) has none.
TEST(PackagedPlugins, AStatesFingerprintIsItsPortValuesWhereThoseAreTheWholeState) {
    useTestSearchPath();
    const std::shared_ptr<Lv2Instrument> piano = loaded(ePiano);
    const std::optional<std::vector<float>> before = piano->stateFingerprint();
    ASSERT_TRUE(before);
    EXPECT_EQ(before->size(), 12u);
    EXPECT_EQ(piano->stateFingerprint(), before) << "nothing moved";
    piano->setParameterValue(2, 0.9f, 0);
    const std::optional<std::vector<float>> after = piano->stateFingerprint();
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    EXPECT_EQ((*after)[2], 0.9f);
    EXPECT_EQ(loaded(sampler)->stateFingerprint(), std::nullopt);
}

TEST(PackagedPlugins, AnX42LimiterReportsItsLatency) {
    useTestSearchPath();
    const auto limiter = loaded("http://gareus.org/oss/lv2/dpl#stereo", 48000);
    EXPECT_GT(limiter->latencyFrames(), 0);
    const Block block = renderBlock(*limiter, 512, {}, stoppedTransport(), std::vector<float>(512, 0.1f),
                                    std::vector<float>(512, 0.1f));
    EXPECT_EQ(limiter->stats().failures, 0);
    EXPECT_LE(vltest::peak(block.left), 1.0f);
}

} // namespace
} // namespace vl
