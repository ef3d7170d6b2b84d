// Macro drags: every target moves the same share of its own knob's travel, live, and a drag undoes as
// one step.
#include "ModelFixtures.h"

namespace {

using vl::Patch;
using vl::SynthModel;
using vltest::ModelTest;
using vltest::sound;
using namespace vl::fixtures;

using Macros = ModelTest;

// The default sound with a filter (logarithmic cutoff) and one macro over the filter's cutoff, the
// envelope's attack (a cube taper), the VCA's level (linear) and, from high to low, the envelope's
// sustain.
Patch withMacro() {
    Patch made = sound("mine", "Mine").withTrackNotes();
    made.nodes.push_back(node("filter", "filter.svf@1", 9));
    Patch::Macro macro;
    macro.id = "m1";
    macro.name = "Tone";
    macro.value = 0;
    macro.targets = {{"filter", "cutoff", 100, 10000}, {"env", "attack", 0, 10}, {"vca", "level", 0, 1},
                     {"env", "sustain", 1, 0}};
    made.macros.push_back(macro);
    return made;
}

TEST_F(Macros, EachTargetMovesAlongItsKnobsTravel) {
    SynthModel& model = makeModel(sound("mine", "Mine"));
    model.setPatch(withMacro()); // the filter does not play yet: set without a load
    const struct {
        float macro, cutoff, attack, level, sustain;
    } cases[] = {
        {0, 100, 0, 0, 1},
        {0.5f, 1000, 1.25f, 0.5f, 0.5f}, // 1,000 between 100 and 10,000, not 5,050
        {1, 10000, 10, 1, 0},
        {2, 10000, 10, 1, 0},   // kept within 0…1
        {-1, 100, 0, 0, 1},
    };
    for (const auto& each : cases) {
        model.moveMacro("m1", each.macro);
        const Patch& now = model.patch();
        EXPECT_NEAR(*now.paramValue("filter", "cutoff"), each.cutoff, each.cutoff * 0.001) << each.macro;
        EXPECT_NEAR(*now.paramValue("env", "attack"), each.attack, 0.001) << each.macro;
        EXPECT_NEAR(*now.paramValue("vca", "level"), each.level, 0.001) << each.macro;
        EXPECT_NEAR(*now.paramValue("env", "sustain"), each.sustain, 0.001) << each.macro;
        EXPECT_EQ(float(now.macros[0].value), std::clamp(each.macro, 0.0f, 1.0f));
    }
    EXPECT_EQ(model.undoVersion(), 0);
    model.moveMacro("none", 0.5f); // no such macro: nothing
}

TEST_F(Macros, ADragIsOneUndoStepAndADragBackToTheStartIsNone) {
    SynthModel& model = makeModel(sound("mine", "Mine"));
    model.setPatch(withMacro());
    const Patch before = model.patch();
    model.beginMacroEdit("m1");
    model.moveMacro("m1", 0.2f);
    model.moveMacro("m1", 0.5f);
    model.endMacroEdit("m1", "Macro Tone");
    EXPECT_EQ(model.undoVersion(), 1);
    EXPECT_EQ(model.undoManager().undoActionName().toStdString(), "Macro Tone");
    const Patch after = model.patch();
    model.undo();
    // The remembered values come back (stored now, where the sound held defaults before).
    for (const auto& [node, param] : {std::pair{"filter", "cutoff"}, {"env", "attack"}, {"vca", "level"}})
        EXPECT_EQ(model.patch().paramValue(node, param), before.paramValue(node, param)) << param;
    EXPECT_EQ(float(model.patch().macros[0].value), 0.0f);
    model.redo();
    EXPECT_EQ(model.patch(), after);

    const int version = model.undoVersion();
    model.beginMacroEdit("m1");
    model.moveMacro("m1", 0.9f);
    model.moveMacro("m1", 0.5f);
    model.endMacroEdit("m1", "Macro Tone");
    EXPECT_EQ(model.undoVersion(), version);
}

} // namespace
