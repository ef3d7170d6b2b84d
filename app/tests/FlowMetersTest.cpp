/*
 * Checks the wire meters the flow canvas draws against what the engine publishes for each output
 * port. Each test builds a model, renders buffers through the fixture, plays a note and then calls
 * readWireLevels or FlowMeters::read. Those return an activity level for every link, keyed by link
 * id, and when the flag is true also a peak and last reading. The last test pins down wireLevel
 * and readingValue, which turn a published float into those two values.
 */
#include "ModelFixtures.h"
#include "app/flow/FlowCanvasStyle.h"
#include "app/flow/FlowMeters.h"
#include "app/library/FactoryPatches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace vl {
namespace {

using namespace fixtures;

class FlowMetersTest : public vltest::ModelTest {
protected:
    // A note held on the selected part, rendered for a few buffers of 64 frames.
    void playNote(int buffers) {
        host().engine()->noteOn(60, 1);
        for (int buffer = 0; buffer < buffers; ++buffer) renderSelectedPart();
    }
};

TEST_F(FlowMetersTest, AnOscillatorWireIntoTheAmplifierReadsAboveZeroAfterOneBuffer) {
    makeModelWithoutLibrary();
    const Patch& sound = model().patch();
    // Rendering once before any note lets the engine take the sound, so l3 can be checked to read
    // exactly 0 while nothing is playing.
    renderSelectedPart(); // the engine takes the sound
    EXPECT_EQ(readWireLevels(model(), sound, false).activity.at("l3"), 0) << "silent before a note";
    playNote(1);
    const FlowLevels levels = readWireLevels(model(), sound, true);
    EXPECT_GT(levels.activity.at("l3"), 0);
    EXPECT_LE(levels.activity.at("l3"), 1);
    ASSERT_TRUE(levels.readings.contains("l3"));
    EXPECT_GT(levels.readings.at("l3").peak, 0);
    // Every link has a level, read from its source.
    EXPECT_EQ(levels.activity.size(), sound.links.size());
    const auto published = host().engine()->readPort("sine", "out");
    ASSERT_TRUE(published);
    // The level of l3 is wireLevel applied to the peak the engine publishes for sine.out, so the
    // meter reads the port at the link's source.
    EXPECT_EQ(levels.activity.at("l3"), wireLevel(published->peak));
}

TEST_F(FlowMetersTest, WithoutTheFlagThereAreNoReadingsAndUnpublishedSourcesReadZero) {
    makeModelWithoutLibrary();
    playNote(2);
    Patch shown = model().patch();
    // This link names a node that is not in the patch, so its source has no published reading.
    shown.links.push_back(link("ghost", "nowhere.out", "vca.gain"));
    const FlowLevels quiet = readWireLevels(model(), shown, false);
    EXPECT_TRUE(quiet.readings.empty());
    // Activity is filled even without the flag; the flag only adds readings.
    EXPECT_GT(quiet.activity.at("l3"), 0);
    const FlowLevels read = readWireLevels(model(), shown, true);
    EXPECT_EQ(read.activity.at("ghost"), 0);
    EXPECT_FALSE(read.readings.contains("ghost"));
    // A patch with no links gives empty FlowLevels, even with the flag set.
    EXPECT_EQ(readWireLevels(model(), patch({node("a")}), true), FlowLevels{});
}

TEST_F(FlowMetersTest, AWireFromAModuleOfYourOwnReadsTheMemberThatCarriesIt) {
    makeModelWithoutLibrary(amplifierInModule());
    playNote(3);
    const FlowMeters meters = modelMeters(model());
    const FlowLevels levels = meters.read(model().patch(), true);
    // The wire l7 leaves module g, and its level comes from the port published under the member's
    // path "g/amp".
    const auto amp = host().engine()->readPort("g/amp", "out");
    ASSERT_TRUE(amp);
    EXPECT_GT(amp->peak, 0);
    EXPECT_EQ(levels.activity.at("l7"), wireLevel(amp->peak));
    EXPECT_EQ(levels.readings.at("l7"), (FlowReading{readingValue(amp->peak), readingValue(amp->last)}));
}

// The links that carry a sound's signal to what is heard: every link into the voice's Output or the
// Master, and every link into a module that feeds them, but the notes that start voices.
std::vector<const Patch::Link*> audiblePathOf(const Patch& sound) {
    std::set<std::string> heard;
    for (const Patch::Node& node : sound.nodes)
        if (node.type == "out@1" || node.type == "master@1") heard.insert(node.id.str());
    // The loop repeats until a pass adds nothing, so chains of any length are found whatever order
    // the links are in. For osc→amp→out listed as osc→amp then amp→out, pass 1 adds amp, pass 2
    // adds osc, and pass 3 adds nothing.
    for (std::size_t added = 1; added > 0;) {
        added = 0;
        for (const Patch::Link& link : sound.links)
            if (heard.contains(link.to.node.str()) && heard.insert(link.from.node.str()).second) ++added;
    }
    std::vector<const Patch::Link*> path;
    for (const Patch::Link& link : sound.links)
        if (heard.contains(link.to.node.str()) && link.from.port != "notes") path.push_back(&link);
    return path;
}

TEST_F(FlowMetersTest, EveryWireToWhatIsHeardGlowsWhileANoteIsHeldAndGoesDarkWhenItsTailEnds) {
    // Sounds with a voice into its Output, one of them with Voices through a Delay into the Master.
    for (const char* name : {"Acid Starter", "Electric Piano", "Glass Bell"}) {
        SCOPED_TRACE(name);
        const auto found = std::find_if(starterPatches().begin(), starterPatches().end(),
                                        [&](const Patch& sound) { return sound.name == name; });
        ASSERT_NE(found, starterPatches().end());
        makeModelWithoutLibrary(*found);
        renderSelectedPart(); // the engine takes the sound
        const Patch& sound = model().patch();
        const std::vector<const Patch::Link*> path = audiblePathOf(sound);
        // Requiring at least three wires keeps the glow check from passing on an almost empty
        // path.
        ASSERT_GE(path.size(), 3u);
        host().engine()->noteOn(57, 0.8f);
        // 150 buffers of 64 frames is 9600 frames, which is 0.2 s at 48 kHz.
        for (int buffer = 0; buffer < 150; ++buffer) renderSelectedPart(); // 0.2 s held
        const FlowLevels held = readWireLevels(model(), sound, false);
        for (const Patch::Link* link : path)
            EXPECT_TRUE(wireGlows(held.activity.at(link->id.str())))
                << link->from.node << "." << link->from.port << " -> " << link->to.node << "." << link->to.port
                << " reads " << held.activity.at(link->id.str());
        host().engine()->noteOff(57);
        // 6000 buffers of 64 frames is 384,000 frames, which is 8 s at 48 kHz.
        for (int buffer = 0; buffer < 6000; ++buffer) renderSelectedPart(); // 8 s: release and echoes end
        const FlowLevels after = readWireLevels(model(), sound, false);
        for (const Patch::Link* link : path)
            EXPECT_LT(after.activity.at(link->id.str()), 1e-3) << link->from.node << "." << link->from.port;
    }
}

TEST(FlowMeterValues, LevelsStopAtOneAndReadingsKeepThreeFiniteDecimals) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Row {
        float published;
        double level;
        float reading;
    };
    // Each row gives a published float, its level and its reading. Levels above 1, NaN and +inf
    // become 1, while -inf and negative values pass through. Readings round to three decimals, so
    // 0.1251 becomes 0.125 and ±0.0005 becomes ±0.001, and non-finite values read 0.
    const std::vector<Row> rows{
        {0.5f, 0.5, 0.5f},       {1.7f, 1, 1.7f},          {1, 1, 1},
        {nan, 1, 0},             {inf, 1, 0},              {-inf, -std::numeric_limits<double>::infinity(), 0},
        {-0.25f, -0.25, -0.25f}, {0.1251f, double(0.1251f), 0.125f}, {0.0005f, double(0.0005f), 0.001f},
        {-0.0005f, double(-0.0005f), -0.001f},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(wireLevel(row.published), row.level) << row.published;
        EXPECT_EQ(readingValue(row.published), row.reading) << row.published;
    }
}

} // namespace
} // namespace vl
