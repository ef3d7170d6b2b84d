// Macro drags: every target moves the same share of its own knob's travel, live, and a drag undoes as
// one step.
#include "ModelFixtures.h"
#include "SynthEngine/patch/NodePathIndex.h"
#include "app/model/MacroEditing.h"

#include <regex>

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

// ---- Making and editing macros ------------------------------------------------------------------

// A macro over the VCA's level (linear, so knob positions are values) from `from` to `to`.
Patch::Macro levelMacro(std::string id, std::string name, float value = 0, float from = 0, float to = 1) {
    return {std::move(id), std::move(name), value, {{"vca", "level", from, to}}};
}

Patch withMacros(std::vector<Patch::Macro> macros) {
    Patch made = sound("mine", "Mine").withTrackNotes();
    made.macros = std::move(macros);
    return made;
}

TEST(MacroRanges, ASettingJoinsOverHalfItsTravelShiftedBackInside) {
    const struct {
        float level, macro, from, to;
    } cases[] = {
        {0.2f, 0, 0.2f, 0.7f},   // lower half: upwards
        {0.5f, 0, 0.5f, 1.0f},   // the middle counts as the lower half
        {0.9f, 0, 0.9f, 0.4f},   // upper half: downwards
        {0.9f, 0.8f, 1.0f, 0.5f}, // at 0.8 the range would leave the travel: shifted back
        {0.2f, 1, 0.0f, 0.5f},    // from -0.3 … 0.2 shifted up
        {0.6f, 0.5f, 0.85f, 0.35f},
    };
    for (const auto& each : cases) {
        Patch start = withMacros({});
        start.setParam("vca", "level", each.level);
        const std::optional<Patch::Macro::Target> made = vl::macroTargetRange(start, "vca", "level", each.macro);
        ASSERT_TRUE(made) << each.level;
        EXPECT_EQ(made->node, "vca");
        EXPECT_NEAR(float(made->from), each.from, 1e-5) << each.level << " at " << each.macro;
        EXPECT_NEAR(float(made->to), each.to, 1e-5) << each.level << " at " << each.macro;
    }
    // A logarithmic cutoff at 2,000 Hz (position 0.667 between 20 and 20,000) joins downwards to 632 Hz.
    Patch filter = withMacros({});
    filter.nodes.push_back(node("filter", "filter.svf@1", 9));
    const std::optional<Patch::Macro::Target> cutoff = vl::macroTargetRange(filter, "filter", "cutoff", 0);
    ASSERT_TRUE(cutoff);
    EXPECT_NEAR(float(cutoff->from), 2000, 1);
    EXPECT_NEAR(float(cutoff->to), 2000 / std::sqrt(1000.0f), 1);
    EXPECT_FALSE(vl::macroTargetRange(filter, "filter", "nothing", 0));
    EXPECT_FALSE(vl::macroTargetRange(filter, "nowhere", "cutoff", 0));
    // A face knob places one target as a macro would.
    EXPECT_NEAR(*vl::macroTargetRangeForFace(filter, {"filter", "cutoff", 100, 10000}, 0.5f), 1000, 1);
    EXPECT_FALSE(vl::macroTargetRangeForFace(filter, {"nowhere", "cutoff", 100, 10000}, 0.5f));
}

TEST(MacroRanges, KnobScalesAndTheMacrosThatMoveASetting) {
    Patch start = withMacros({levelMacro("a", "A"), {"b", "B", 0, {{"env", "attack", 0, 1}}},
                              {"c", "C", 0, {{"vca", "level", 0, 1}, {"vca", "level", 1, 0}}}});
    std::vector<std::string> ids;
    for (const Patch::Macro& each : vl::macrosUsing(start, "vca", "level")) ids.push_back(each.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "c"}));
    EXPECT_FALSE(vl::knobScaleOf(start, "nowhere", "level"));
    EXPECT_FALSE(vl::knobScaleOf(start, "vca", "cutoff"));
    EXPECT_TRUE(vl::knobScaleOf(start, "vca", "level")->param.name == "level");
    start.nodes.push_back(group("own", {input("in"), node("amp", "vca@1"), output("out")}, {}, 20));
    EXPECT_EQ(vl::knobScaleOf(start, "own/amp", "level")->module, "vca@1");
}

TEST(MacroRanges, NewMacroNamesComeFromTheSettingAndAreNumbered) {
    const struct {
        std::vector<std::string> taken;
        std::string setting, name;
    } cases[] = {
        {{}, "cutoff", "Cutoff"},
        {{"Cutoff"}, "cutoff", "Cutoff 2"},
        {{"Cutoff", "Cutoff 2"}, "cutoff", "Cutoff 3"},
        {{"cutoff"}, "cutoff", "Cutoff"}, // case counts
        {{}, "envAmount", "EnvAmount"},
        {{}, "écho", "Écho"},
    };
    for (const auto& each : cases) {
        std::vector<Patch::Macro> macros;
        for (const std::string& name : each.taken) macros.push_back(levelMacro(name, name));
        EXPECT_EQ(vl::newMacroName(withMacros(macros), each.setting), each.name);
    }
}

TEST_F(Macros, AddingASettingMakesAMacroOnceAndLeavesTheSettingWhereItIs) {
    Patch start = withMacros({});
    start.setParam("vca", "level", 0.9f);
    SynthModel& model = makeModel(start);
    const std::optional<std::string> id = model.addToMacro(std::nullopt, "vca", "level");
    ASSERT_TRUE(id);
    EXPECT_TRUE(std::regex_match(*id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    ASSERT_EQ(model.patch().macros.size(), 1u);
    const Patch::Macro& made = model.patch().macros[0];
    EXPECT_EQ(made.name, "Level");
    EXPECT_EQ(float(made.value), 0.0f);
    ASSERT_EQ(made.targets.size(), 1u);
    EXPECT_EQ(made.targets[0].node, "vca");
    EXPECT_EQ(float(made.targets[0].from), 0.9f);
    EXPECT_NEAR(float(made.targets[0].to), 0.4f, 1e-6);
    EXPECT_EQ(model.patch().paramValue("vca", "level"), 0.9f);
    EXPECT_EQ(model.undoManager().undoActionName().toStdString(), "Add VCA level to macro Level");

    // Twice the same setting: nothing. Another setting joins the same macro; a second new one is "Level 2".
    const int version = model.undoVersion();
    EXPECT_FALSE(model.addToMacro(*id, "vca", "level"));
    EXPECT_FALSE(model.addToMacro(*id, "vca", "nothing"));
    EXPECT_EQ(model.undoVersion(), version);
    EXPECT_EQ(model.addToMacro(*id, "env", "decaySync"), *id);
    EXPECT_EQ(model.undoManager().undoActionName().toStdString(), "Add Envelope decay sync to macro Level");
    const std::optional<std::string> second = model.addToMacro("no such id", "vca", "level");
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *id);
    EXPECT_EQ(model.patch().macros[1].name, "Level 2");

    // With eight macros no ninth is made.
    std::vector<Patch::Macro> eight;
    for (int n = 1; n <= 8; ++n) eight.push_back(levelMacro("m" + std::to_string(n), "M" + std::to_string(n)));
    renderSelectedPart(); // the engine takes the sounds loaded so far and is ready for the next
    makeModel(withMacros(eight));
    ASSERT_EQ(model_->patch().macros.size(), 8u);
    EXPECT_FALSE(model_->addToMacro(std::nullopt, "env", "attack"));
    EXPECT_EQ(model_->patch().macros.size(), 8u);
    EXPECT_EQ(model_->undoVersion(), 0);
}

TEST_F(Macros, RemovingATargetOrAMacroIsOneStepAndAMissingOneNone) {
    Patch::Macro two{"m1", "Tone", 0, {{"vca", "level", 0, 1}, {"env", "attack", 0, 1}}};
    SynthModel& model = makeModel(withMacros({two, levelMacro("m2", "Other")}));
    model.removeFromMacro("m1", "vca", "sustain");
    model.removeFromMacro("none", "vca", "level");
    model.deleteMacro("none");
    EXPECT_EQ(model.undoVersion(), 0);
    model.removeFromMacro("m1", "vca", "level");
    EXPECT_EQ(model.undoManager().undoActionName().toStdString(), "Remove VCA level from macro Tone");
    model.removeFromMacro("m1", "env", "attack");
    ASSERT_EQ(model.patch().macros.size(), 2u); // left without targets, it stays
    EXPECT_TRUE(model.patch().macros[0].targets.empty());
    model.deleteMacro("m1");
    EXPECT_EQ(model.undoManager().undoActionName().toStdString(), "Delete macro Tone");
    ASSERT_EQ(model.patch().macros.size(), 1u);
    model.undo();
    EXPECT_EQ(model.patch().macros.size(), 2u);
}

TEST_F(Macros, AnEditedMacroIsTrimmedPutOnItsKnobsAndMovesItsTargets) {
    Patch start = withMacros({levelMacro("m1", "Tone"), levelMacro("m2", "Other")});
    start.nodes.push_back(node("osc", "osc.basic@1", 9)); // octave: -3…3 in steps of 1
    SynthModel& model = makeModel(start);
    model.updateMacro(model.patch().macros[0], "Edit macro"); // unchanged: nothing
    EXPECT_EQ(model.undoVersion(), 0);

    Patch::Macro edited{"m1", "  \n Other \t", 0.5f, {{"vca", "level", -1, 0.6f}, {"osc", "octave", 1.4f, 9}}};
    model.updateMacro(edited, "Edit macro");
    // A copy: the edits below replace the sound it is read from.
    const Patch::Macro stored = model.patch().macros[0];
    EXPECT_EQ(stored.name, "Other"); // names need not be unique
    EXPECT_EQ(stored.targets, (std::vector<Patch::Macro::Target>{{"vca", "level", 0, 0.6f}, {"osc", "octave", 1, 3}}));
    EXPECT_NEAR(*model.patch().paramValue("vca", "level"), 0.3f, 1e-6);
    EXPECT_EQ(model.patch().paramValue("osc", "octave"), 2.0f);
    EXPECT_EQ(model.undoManager().undoActionName().toStdString(), "Edit macro");

    // A blank name keeps the old one; a value outside 0…1 stands at its end.
    model.updateMacro({"m1", " ", 1.7f, stored.targets}, "Rename macro");
    EXPECT_EQ(model.patch().macros[0].name, "Other");
    EXPECT_EQ(float(model.patch().macros[0].value), 1.0f);
    EXPECT_EQ(model.patch().paramValue("osc", "octave"), 3.0f);
    model.updateMacro({"m1", "Tone", -0.5f, stored.targets}, "Rename macro");
    EXPECT_EQ(float(model.patch().macros[0].value), 0.0f);
    model.updateMacro({"nothing", "X", 0.5f, {}}, "Rename macro");
    EXPECT_EQ(model.patch().macros.size(), 2u);
}

TEST_F(Macros, TheAssistantsMacroIsFoundByNameMadeReplacedOrDeleted) {
    SynthModel& model = makeModel(withMacros({levelMacro("m1", "Brightness", 0.25f), levelMacro("m2", "Tone")}));
    // Found without regard to case: its targets replaced, its id and name kept, the value set, the
    // targets moved to it.
    model.setMacro(" brightness ", 0.5f, {{"env", "sustain", 0, 0.8f}});
    const Patch::Macro& found = model.patch().macros[0];
    EXPECT_EQ(found.id, "m1");
    EXPECT_EQ(found.name, "Brightness");
    EXPECT_EQ(float(found.value), 0.5f);
    EXPECT_EQ(found.targets, (std::vector<Patch::Macro::Target>{{"env", "sustain", 0, 0.8f}}));
    EXPECT_NEAR(*model.patch().paramValue("env", "sustain"), 0.4f, 1e-6);
    EXPECT_EQ(model.undoManager().undoActionName().toStdString(), "Macro brightness");

    // Without a value the macro keeps its own (0 for a new one).
    model.setMacro("TONE", std::nullopt, {{"vca", "level", 0.2f, 0.4f}});
    EXPECT_EQ(float(model.patch().macros[1].value), 0.0f);
    EXPECT_EQ(model.patch().paramValue("vca", "level"), 0.2f);
    model.setMacro("Width", 1.0f, {{"vca", "level", 0.2f, 0.4f}});
    ASSERT_EQ(model.patch().macros.size(), 3u);
    EXPECT_EQ(model.patch().macros[2].name, "Width");
    EXPECT_EQ(model.patch().macros[2].id.size(), 36u);
    EXPECT_EQ(model.patch().paramValue("vca", "level"), 0.4f);

    // Without targets it is deleted, under the name as the caller wrote it.
    model.setMacro("brightness", 7.0f, {});
    EXPECT_EQ(model.patch().macros.size(), 2u);
    EXPECT_EQ(model.undoManager().undoActionName().toStdString(), "Delete macro brightness");
}

// A macro may turn a setting of every module of a sound. Its drag, the drag's undo, a new value set on
// it and a commit of the sound with every module selected find each target (and each selected module)
// without searching the sound from its first module for it: the ids compared per amplifier stay as
// few with ten times the amplifiers.
TEST_F(Macros, AMacroOverEveryModuleFindsItsTargetsWithoutSearchingTheSoundForEach) {
    const auto comparedPerAmplifier = [this](int amplifiers) {
        Patch big = sound("mine", "Mine").withTrackNotes();
        Patch::Macro macro = levelMacro("all", "All");
        std::vector<std::string> selection;
        for (int i = 0; i < amplifiers; ++i) {
            const std::string id = "amp" + std::to_string(i);
            big.nodes.push_back(node(id, "vca@1", 10 + i));
            macro.targets.push_back({id, "level", 0, 1});
            selection.push_back(id);
        }
        big.macros.push_back(macro);
        SynthModel& model = makeModel(big);
        model.setFlowSelection(selection);
        const std::uint64_t before = vl::nodeSearchSteps();
        model.beginMacroEdit("all");
        model.moveMacro("all", 0.25f);
        model.moveMacro("all", 0.75f);
        model.endMacroEdit("all", "Macro All");
        model.undo();
        model.setMacro("All", 0.5f, macro.targets);
        Patch edited = model.patch();
        edited.nodes.push_back(node("late", "vca@1", 1));
        model.commitChecked(edited, "Add");
        EXPECT_FLOAT_EQ(*model.patch().paramValue("amp" + std::to_string(amplifiers - 1), "level"), 0.5f);
        EXPECT_EQ(model.flowSelection().size(), std::size_t(amplifiers));
        return double(vl::nodeSearchSteps() - before) / amplifiers;
    };
    const double few = comparedPerAmplifier(10);
    const double many = comparedPerAmplifier(100);
    EXPECT_LE(many, few + 1) << few << " ids compared per amplifier at 10 amplifiers";
}

} // namespace
