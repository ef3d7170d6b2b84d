// What the audio thread published, read back through the engine bridge: played notes, port levels,
// analyzer samples, XY points and late links.
#include "PatchFixtures.h"
#include "SynthEngine/bridge/SynthEngine.h"

#include <gtest/gtest.h>
#include <vector>

namespace vl {
namespace {

using namespace fixtures;
using PlayedEvent = SynthEngine::PlayedEvent;

constexpr double readingsRate = 48000;

// The default voice with its amplifier inside a module of your own (path "g/amp", engine name "amp"),
// and its sine also into an analyzer and an XY plot.
Patch watchedPatch() {
    Patch sound = amplifierInModule();
    sound.nodes.push_back(node("scope", "analyzer@1"));
    sound.nodes.push_back(node("xy", "xyplot@1"));
    sound.links.push_back(link("s", "sine.out", "scope.in"));
    sound.links.push_back(link("x", "sine.out", "xy.x"));
    return sound;
}

// Each rig loads the watched patch, plays note 69 at full velocity and renders 10000 frames in
// blocks of 500, so the analyzer and XY plot have seen 10000 samples, the newest at index 9999.
struct ReadingsRig {
    SynthEngine engine{512, readingsRate};
    ReadingsRig() {
        engine.load(watchedPatch());
        engine.noteOn(69, 1.0f);
        engine.renderOffline(10000, 500);
    }
};

TEST(EngineReadings, PlayedNotesComeBackInOrder) {
    SynthEngine engine(512, readingsRate);
    engine.load(Patch::defaultPatch());
    EXPECT_TRUE(engine.drainPlayedEvents().empty());
    // Two notes scheduled at frames 100 and 300, and one played at once.
    engine.noteOnAt(60, 100, 0.5f);
    engine.noteOffAt(60, 300);
    engine.noteOn(64, 1.0f);
    engine.renderOffline(512, 512);
    const std::vector<PlayedEvent> expected = {
        {PlayedEvent::Kind::noteOn, 64, 1.0f, 0, false},
        {PlayedEvent::Kind::noteOn, 60, 0.5f, 100, false},
        {PlayedEvent::Kind::noteOff, 60, 0.0f, 300, false},
    };
    // The immediate note comes first, at time 0, ahead of the scheduled ones in time order; the
    // note-off reports velocity 0.
    EXPECT_EQ(engine.drainPlayedEvents(), expected);
    EXPECT_TRUE(engine.drainPlayedEvents().empty()) << "drained";
}

TEST(EngineReadings, PortsAreFoundByPath) {
    ReadingsRig rig;
    const auto amp = rig.engine.readPort("g/amp", "out");
    ASSERT_TRUE(amp) << "a member of a module is found through its path";
    EXPECT_NEAR(amp->peak, 0.25f, 0.002f);
    EXPECT_LE(std::abs(amp->last), amp->peak);
    // Reading by engine name gives the same published reading as reading by path.
    EXPECT_EQ(rig.engine.readPort("amp", "out"), amp) << "and by its engine name";
    // Only outputs are published, so an input port has no reading, and a path naming no node has
    // none either.
    EXPECT_FALSE(rig.engine.readPort("g/amp", "in")) << "inputs are not published";
    EXPECT_FALSE(rig.engine.readPort("g/ghost", "out"));
}

TEST(EngineReadings, ScopeReadingsAreCappedAt8192Samples) {
    ReadingsRig rig;
    std::vector<float> big(20000, -9.0f);
    const SynthEngine::ScopeReading reading = rig.engine.readScope("scope", big);
    // 10000 samples were seen, but at most 8192 are copied, even into a buffer of 20000.
    EXPECT_EQ(reading.copied, 8192u);
    EXPECT_EQ(reading.total, 10000u);
    EXPECT_EQ(big[8192], -9.0f) << "nothing past the cap is written";

    // The count form returns a new vector holding the newest samples.
    const std::vector<float> newest = rig.engine.readScope("scope", 100);
    ASSERT_EQ(newest.size(), 100u);
    // Both readings end with the newest sample, so the last of 100 equals the last of the 8192
    // copied earlier.
    EXPECT_EQ(newest.back(), big[8191]) << "the newest sample last";
    // Asking for 20000 is cut to 8192 as well.
    EXPECT_EQ(rig.engine.readScope("scope", 20000).size(), 8192u);
    // An empty buffer copies nothing and reports a total of 0.
    EXPECT_EQ(rig.engine.readScope("scope", std::span<float>()), (SynthEngine::ScopeReading{0, 0}));
    EXPECT_TRUE(rig.engine.readScope("sine", 100).empty()) << "not an analyzer";
}

TEST(EngineReadings, XYPointsComeInRuns) {
    ReadingsRig rig;
    std::vector<float> three(3);
    // XYRun holds the count, then the first point: three floats take no point (the 400 floats
    // below hold 100), so the count is 0 and first is the end asked for, 5000.
    EXPECT_EQ(rig.engine.readXY("xy", 0, 5000, three), (SynthEngine::XYRun{0, 5000}));

    std::vector<float> points(100 * 4), display(19);
    const SynthEngine::XYRun run = rig.engine.readXY("xy", 0, 5000, points, display);
    EXPECT_EQ(run, (SynthEngine::XYRun{100, 4900})) << "the newest 100 points before 5000";
    EXPECT_FLOAT_EQ(display[15], 0.97f) << "the zoom setting";
    const SynthEngine::XYRun next =
        rig.engine.readXY("xy", run.first + std::int64_t(run.count), 5100, points);
    EXPECT_EQ(next, (SynthEngine::XYRun{100, 5000})) << "continuing where the last run ended";

    // Points reach only to 9999, so asking from 9990 gives 10 of the 64 allowed.
    const SynthEngine::XYReading reading = rig.engine.readXY("xy", 9990, 20000, 64);
    EXPECT_EQ(reading.first, 9990);
    EXPECT_EQ(reading.points.size(), 10u) << "up to the newest point";
    EXPECT_EQ(reading.display.size(), 19u);
    // From 10000 there is no point; first stays where asked and display is empty as well.
    const SynthEngine::XYReading beyond = rig.engine.readXY("xy", 10000, 20000, 64);
    EXPECT_TRUE(beyond.points.empty()) << "from beyond the newest point";
    EXPECT_TRUE(beyond.display.empty());
    EXPECT_EQ(beyond.first, 10000);
    // With no capacity, first comes back as the upper end, 777, as with the three-float buffer
    // above.
    EXPECT_EQ(rig.engine.readXY("xy", 0, 777, 0).first, 777) << "no capacity";
}

TEST(EngineReadings, LateLinksOfALoopThroughOneSample) {
    SynthEngine engine(512, readingsRate);
    engine.load(Patch::defaultPatch());
    EXPECT_TRUE(engine.lateLinks().empty());
    // An amplifier into itself: the engine runs the link back one sample late.
    engine.load(patch({node("voice", "voice@1"), node("a", "vca@1"), node("out", "out@1")},
                      {link("gate", "voice.gate", "a.in"), link("back", "a.out", "a.in"),
                       link("sound", "a.out", "out.in")}));
    // The self-link "back" from a to a is the one reported late; the default patch had none.
    EXPECT_EQ(engine.lateLinks(), (std::vector<SynthEngine::LateLink>{{"back", "a", "a", 0}}));
}

} // namespace
} // namespace vl
