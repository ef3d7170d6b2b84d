// Settings changed live: a drag is heard while it moves without an engine load and undoes as one step;
// a setting set by name is checked, snapped to its steps and undone as one step.
#include "ModelFixtures.h"
#include "testsupport/SignalMeasures.h"

#include <cmath>
#include <vector>

namespace {

using vl::Patch;
using vl::PatchOperationError;
using vl::SynthModel;
using vltest::ModelTest;
using vltest::sound;
using namespace vl::fixtures;

// Adds a measure of what the selected part sounds like, so live changes can be checked by ear
// rather than only by stored value.
class LiveEdits : public ModelTest {
protected:
    // The level of the selected part over 16 buffers of a held note, after 64 buffers in which a changed
    // setting glides to its value.
    double level() {
        // The live changes queued before reach the engine first (the queue is serial).
        host().control().syncSelected([](vl::SynthEngine&) { return 0; });
        // Buffers 0 to 63 are rendered and discarded while a change glides. Only the left channel
        // of the last 16 buffers, 16 × 64 = 1024 samples, feeds the RMS.
        std::vector<float> all;
        for (int buffer = 0; buffer < 80; ++buffer) {
            std::array<float, 64> left{}, right{};
            // Rendering goes straight to the engine handle, not through the model.
            se_engine_render(host().engine()->handle(), left.data(), right.data(), 64);
            if (buffer >= 64) all.insert(all.end(), left.begin(), left.end());
        }
        return vltest::rms(all);
    }
};

// The sound starts at level 0.25, so the drag to 0.5, 1 and 0.125 should sound 2, 4 and 0.5 times
// as loud. The tolerances allow for small differences in the measure.
TEST_F(LiveEdits, ADragIsHeardAsItMovesWithoutALoadAndUndoesAsOneStep) {
    SynthModel& model = makeModel(sound("mine", "Mine"));
    renderSelectedPart();
    host().engine()->noteOn(60, 1.0f);
    const double atQuarter = level(); // the sound's level 0.25
    ASSERT_GT(atQuarter, 0.01);
    // Taken so the drag, the undo and the redo can be shown to reach the engine without a load.
    const std::uint64_t loadsBefore = loads();

    model.beginParamEdit("vca", "level");
    std::vector<double> heard;
    for (const float value : {0.5f, 1.0f, 0.125f}) {
        model.setParam("vca", "level", value);
        heard.push_back(level());
    }
    // The label becomes the undo name, and the three moves make one step, version 1.
    model.endParamEdit("vca", "level", "VCA level");
    EXPECT_EQ(loads(), loadsBefore);
    EXPECT_NEAR(heard[0] / atQuarter, 2.0, 0.1);
    EXPECT_NEAR(heard[1] / atQuarter, 4.0, 0.2);
    EXPECT_NEAR(heard[2] / atQuarter, 0.5, 0.05);
    EXPECT_EQ(*model.patch().paramValue("vca", "level"), 0.125f);
    EXPECT_EQ(model.undoVersion(), 1);
    EXPECT_EQ(model.undoManager().undoActionName().toStdString(), "VCA level");
    // After the end, no starting values are left held for the drag.
    EXPECT_TRUE(model.editStart().empty());

    // Undo and redo are also heard live: ratio 1 for 0.25 and 0.5 for 0.125, with no new load.
    model.undo();
    EXPECT_EQ(*model.patch().paramValue("vca", "level"), 0.25f);
    EXPECT_NEAR(level() / atQuarter, 1.0, 0.05);
    model.redo();
    EXPECT_EQ(*model.patch().paramValue("vca", "level"), 0.125f);
    EXPECT_NEAR(level() / atQuarter, 0.5, 0.05);
    EXPECT_EQ(loads(), loadsBefore);
    // The library keeps the value the drag left.
    store().flush();
    EXPECT_EQ(*store().patch("mine")->paramValue("vca", "level"), 0.125f);
}

// The drag goes 0.25 → 0.9 → 0.25, ending at the level the sound starts with, so no step is made.
// A second end without a begin is ignored.
TEST_F(LiveEdits, ADragThatEndsWhereItBeganOrInsideARequestLeavesNoStep) {
    SynthModel& model = makeModel(sound("mine", "Mine"));
    model.beginParamEdit("vca", "level");
    model.setParam("vca", "level", 0.9f);
    model.setParam("vca", "level", 0.25f);
    model.endParamEdit("vca", "level", "VCA level");
    model.endParamEdit("vca", "level", "VCA level"); // a release without a press
    EXPECT_EQ(model.undoVersion(), 0);

    // Inside a request, the drag's step is folded into the request's single step, named after the
    // request.
    model.beginRequest("Louder");
    model.beginParamEdit("vca", "level");
    model.setParam("vca", "level", 0.5f);
    model.endParamEdit("vca", "level", "VCA level");
    model.endRequest();
    EXPECT_EQ(model.undoManager().undoActionName().toStdString(), "Louder");
}

TEST_F(LiveEdits, SettingByNameIsCheckedSnappedAndOneStep) {
    Patch start = sound("mine", "Mine");
    start.nodes.push_back(node("osc", "osc.basic@1", 9));
    SynthModel& model = makeModel(start);
    const struct {
        float given, stored;
    } snaps[] = {{1.4f, 1}, {1.5f, 2}, {-1.5f, -1}, {-2.5f, -2}, {-0.4f, 0}, {3, 3}, {-3, -3}};
    for (const auto& each : snaps) {
        model.setParamChecked("osc", "octave", each.given);
        EXPECT_EQ(*model.patch().paramValue("osc", "octave"), each.stored) << each.given;
    }
    // Only this last call is checked for undo: one step back to the starting 0.25.
    model.setParamChecked("vca", "level", 0.7f); // continuous: kept as given
    EXPECT_EQ(*model.patch().paramValue("vca", "level"), 0.7f);
    EXPECT_EQ(model.undoManager().undoActionName().toStdString(), "VCA level");
    model.undo();
    EXPECT_EQ(*model.patch().paramValue("vca", "level"), 0.25f);
}

// Each refusal is a PatchOperationError whose message names what exists or the allowed range, with
// no forPeople text. After each refusal, the sound and the undo version are as before.
TEST_F(LiveEdits, SettingByNameRefusesWithTheWordsOfTheCheckAndChangesNothing) {
    Patch start = sound("mine", "Mine");
    SynthModel& model = makeModelWithoutLibrary(start);
    const struct {
        std::string node, setting;
        float value;
        std::string message;
    } cases[] = {
        {"nothing", "level", 0.5f, "There is no module “nothing”. Modules: track, voice, phasor, sine, env, vca, out."},
        {"vca", "cutoff", 0.5f, "Module “vca” (vca@1) has no parameter “cutoff”. Its parameters: level."},
        {"vca", "level", 1.5f, "1.5 is out of range for vca.level: use 0…1."},
        {"vca", "level", std::nanf(""), "vca.level must be a number."},
    };
    for (const auto& each : cases) {
        // Copied before each attempt so that any change made before the refusal shows as a
        // difference.
        const Patch before = model.patch();
        try {
            model.setParamChecked(each.node, each.setting, each.value);
            // Reached only when setParamChecked returns instead of throwing.
            ADD_FAILURE() << "not refused: " << each.message;
        } catch (const PatchOperationError& refusal) {
            EXPECT_EQ(refusal.message, each.message);
            EXPECT_EQ(refusal.forPeople, std::nullopt);
        }
        EXPECT_EQ(model.patch(), before);
        EXPECT_EQ(model.undoVersion(), 0);
    }
}

} // namespace
