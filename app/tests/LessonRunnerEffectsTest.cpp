// The lesson runner's code and plug-in steps on a real editing model under the manual clock: code
// steps applied as effects are over when apply returns (so Next and Back keep their edits) and leave
// no notice, live ones are paced in lesson time; the plug-in a step adds is chosen among the installed
// LV2 plug-ins by preference; stored plug-in states are read only from plain names of the lesson
// folder.
#include "ModelFixtures.h"
#include "SynthEngine/patch/FourCharCode.h"
#include "app/designs/FactoryDesigns.h"
#include "app/lessons/BuiltInLessonRunner.h"
#include "app/model/SynthModel.h"
#include "app/pluginhost/PluginHost.h"
#include "platform/plugins/PluginDiscovery.h"

#include <QDir>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace std::chrono_literals;
using vl::BuiltInLessonRunner;
using vl::Lesson;
using vl::LessonAction;
using Timing = BuiltInLessonRunner::Timing;

// LV2 URIs of two instrument plug-ins; the plug-in tests need both installed.
const std::string ePianoURI = "http://drobilla.net/plugins/mda/EPiano";
const std::string jx10URI = "http://drobilla.net/plugins/mda/JX10";

// Wraps a JSON array of steps into a minimal valid lesson whose riff is one bar of a single note.
Lesson effectsLesson(const std::string& steps) {
    return Lesson::read(R"({"id": "test", "title": "Test", "summary": "A test.", "patchName": "Mine",
        "riff": {"tempo": 120, "bars": [[60]]}, "steps": )" + steps + "}");
}

// Builds a lesson action from one code-editor action given as JSON text.
LessonAction code(const char* json) {
    return LessonAction{LessonAction::Code{vl::CodeAction::fromJson(nlohmann::json::parse(json))}};
}

// A wanted plug-in by its installed codes: the type as four characters, the rest as "0x" numbers.
vl::LessonPluginComponent wanted(const vl::PluginComponent& component) {
    return {vl::fourCharCodeText(component.description.type), vl::componentNumberText(component.description.subtype),
            vl::componentNumberText(component.description.manufacturer), component.name};
}
// Codes the tests expect no installed plug-in to have, so preference falls through to the next
// choice.
const vl::LessonPluginComponent notInstalledPiano{"aumu", "0x12345678", "0x0BADF00D", std::string("Nowhere Piano")};

class LessonRunnerEffects : public vltest::ModelTest {
protected:
    // The model opens on a sound named "Mine", the name the paste and "sound" checks below rely
    // on.
    LessonRunnerEffects() { makeModel(vltest::sound("mine", "Mine")); }

    // Each call replaces the runner. Ducking and the listening mode are ignored, and the lesson
    // folder is the fixture's temporary directory, which is where stored plug-in states are looked
    // up.
    BuiltInLessonRunner& make(const std::string& steps, Timing timing = Timing::live) {
        BuiltInLessonRunner::Setup setup{.model = model()};
        setup.timing = timing;
        setup.clock = &clock_;
        setup.duck = [](float, double) {};
        setup.setListenAs = [](vl::EngineMixer::Monitor) {};
        setup.folder = std::filesystem::path(folder.path().toStdString());
        runner = std::make_unique<BuiltInLessonRunner>(effectsLesson(steps), std::move(setup));
        return *runner;
    }
    void start() {
        // The engine takes the current sound first, so the runner's start sound can open.
        renderSelectedPart();
        vl::Patch sound = model().patch();
        runner->start(sound);
    }
    void run(double seconds) {
        // Advances in 10 ms slices. The 1e-9 keeps the summed doubles from adding a slice too
        // many, so run(0.2) advances exactly 20 times.
        for (double t = 0; t < seconds - 1e-9; t += 0.01) clock_.advance(10ms);
    }
    vl::CodeEditorState& editor() { return model().code(); }

    QTemporaryDir folder;
    std::unique_ptr<BuiltInLessonRunner> runner;
};

// ---- Code steps --------------------------------------------------------------------------------------

TEST_F(LessonRunnerEffects, ACodeStepAppliedAsAnEffectIsOverWhenApplyReturns) {
    // A lesson with one step, though apply is used directly here and start is never called.
    make(R"([{"text": "one"}])");
    runner->apply(code(R"({"code": "select", "line": "VCA", "find": "0.25"})"));
    runner->apply(code(R"({"code": "type", "text": "0.5"})"));
    EXPECT_TRUE(editor().draft().contains("VCA(level: 0.5)")) << editor().draft().toStdString();
    EXPECT_FLOAT_EQ(model().presentValue("vca", "level"), 0.5f) << "typed and applied at once";
    // The select and the type make a single undo step.
    EXPECT_EQ(model().undoManager().undoActionName(), "Edit code");

    // The copy leaves the editor's clipboard equal to the whole draft.
    runner->apply(code(R"({"code": "copy"})"));
    EXPECT_EQ(editor().clip(), editor().draft());
    EXPECT_EQ(editor().toast(), std::nullopt) << "an effect leaves no notice behind";

    // A pasted copy opens as a second sound; the lesson's own comes back by "sound" with "lesson".
    // (The engine takes each sound before the next one opens, as the audio thread would.)
    renderSelectedPart();
    // Pasting into a new sound opens a second one, named after the first with " 2". codeHome
    // remembers the sound to return to.
    runner->apply(code(R"({"code": "paste", "into": "new"})"));
    EXPECT_EQ(model().patch().name, "Mine 2");
    ASSERT_TRUE(runner->codeHome().has_value());
    EXPECT_EQ(runner->codeHome()->name, "Mine");
    EXPECT_EQ(editor().toast(), std::nullopt);
    renderSelectedPart();
    runner->apply(code(R"({"code": "paste", "into": "new"})"));
    EXPECT_EQ(runner->codeHome()->name, "Mine") << "the first sound stays the one to go back to";
    renderSelectedPart();
    // Returns to the lesson's own sound with the earlier 0.5 edit intact, and codeHome is cleared.
    runner->apply(code(R"({"code": "sound", "lesson": true})"));
    EXPECT_EQ(model().patch().name, "Mine");
    EXPECT_FLOAT_EQ(model().presentValue("vca", "level"), 0.5f);
    EXPECT_EQ(runner->codeHome(), std::nullopt);

    // A factory design by its exact name.
    const vl::SoundDesign& design = vl::factoryDesigns().at(0);
    renderSelectedPart();
    // The design name is spliced into the JSON text as it stands, so a name containing a quote
    // would break the action.
    runner->apply(code((R"({"code": "sound", "name": ")" + design.name + R"("})").c_str()));
    EXPECT_EQ(model().patch().name, design.name);
    // The design's text is applied, not left as an unapplied draft.
    EXPECT_EQ(editor().applied(), editor().draft());
    ASSERT_TRUE(runner->codeHome().has_value());
    // Leaving the lesson's sound sets codeHome again, to "Mine".
    EXPECT_EQ(runner->codeHome()->name, "Mine");
}

TEST_F(LessonRunnerEffects, NextAndBackKeepTheEditsOfCodeSteps) {
    // Step 0 selects the level's text and types 0.75. The next two steps do nothing, so any level
    // change later is the test's own.
    make(R"([{"text": "Change the level in the text.",
              "actions": [{"code": "select", "line": "VCA", "find": "0.25"}, {"code": "type", "text": "0.75"}]},
             {"text": "two"}, {"text": "three"}])");
    start();
    runner->next(); // the rest of step 0 at once, then step 1, whose snapshot is taken now
    ASSERT_EQ(runner->index(), 1);
    EXPECT_FLOAT_EQ(model().presentValue("vca", "level"), 0.75f);
    runner->next();
    ASSERT_EQ(runner->index(), 2);
    // An edit made outside the lesson during step 2, which Back must undo.
    model().setParamChecked("vca", "level", 0.1f);
    // Back restores the snapshot taken when step 1 was entered, which already held step 0's 0.75.
    runner->back();
    ASSERT_EQ(runner->index(), 1);
    EXPECT_FLOAT_EQ(model().presentValue("vca", "level"), 0.75f) << "the step began with the code step's edit";
}

TEST_F(LessonRunnerEffects, ALiveCodeStepTypesAtItsPaceAndHoldsWhilePaused) {
    // The narration of fourteen words outlasts the typing, so the step is still running while the
    // code actions play out.
    make(R"([{"text": "one two three four five six seven eight nine ten eleven twelve thirteen fourteen",
              "actions": [{"code": "select", "line": "VCA", "find": "0.25", "hold": 0.1}, {"code": "type", "text": "0.75"},
                          {"code": "copy"}]}])");
    start();
    run(0.2); // selected, then "0" and "." typed (0.07 s a key)
    const QString early = editor().draft();
    EXPECT_TRUE(early.contains("VCA(level: 0.")) << early.toStdString();
    EXPECT_FALSE(early.contains("0.75"));
    // Pausing freezes the typing mid-number, even across a full second of clock.
    runner->pause();
    run(1);
    EXPECT_EQ(editor().draft(), early) << "typing holds while the lesson is paused";
    runner->resume();
    // Half a second of lesson time is enough to type the rest, apply 0.75 and run the copy.
    run(0.5);
    EXPECT_FLOAT_EQ(model().presentValue("vca", "level"), 0.75f);
    EXPECT_EQ(editor().toast(), std::optional<QString>("Copied")) << "a live notice shows";
    // 1.3 s later the notice has gone by itself, with no further action.
    run(1.3);
    EXPECT_EQ(editor().toast(), std::nullopt) << "and clears itself";
}

// ---- Plug-ins ----------------------------------------------------------------------------------------

TEST_F(LessonRunnerEffects, APlugInIsChosenByPreferenceAmongTheInstalledOnes) {
    // Both plug-ins must be installed. The expected choices below are named through them, so the
    // test cannot run without them.
    const auto ePiano = vl::PluginDiscovery::findURI(ePianoURI), jx10 = vl::PluginDiscovery::findURI(jx10URI);
    ASSERT_TRUE(ePiano && jx10) << "mda-lv2 is not installed (scripts/setup installs it)";
    const std::vector<vl::PluginComponent> installed = vl::PluginHost::installedInstruments();
    ASSERT_FALSE(installed.empty());
    struct Case {
        const char* name;
        std::vector<vl::LessonPluginComponent> wanted;
        bool any;
        std::vector<vl::PluginComponent> list; // the installed instruments, in list order
        std::string chosen;                    // the chosen plug-in's name
    };
    // The order of the wanted list decides, not the order of the installed list. "any" takes the
    // first installed one only when no wanted plug-in is there. With nothing installed, the result
    // is built from the first wanted entry, even if a later wanted one is real.
    const std::vector<Case> cases = {
        {"a wanted ePiano after one not installed", {notInstalledPiano, wanted(*ePiano)}, false, {*jx10, *ePiano}, ePiano->name},
        {"the same, listed the other way", {notInstalledPiano, wanted(*ePiano)}, false, {*ePiano, *jx10}, ePiano->name},
        {"an earlier wanted one wins whatever the order", {wanted(*jx10), wanted(*ePiano)}, false, {*ePiano, *jx10}, jx10->name},
        {"any takes the first of the list", {notInstalledPiano}, true, {*jx10, *ePiano}, jx10->name},
        {"none installed and not any: made from the first wanted", {notInstalledPiano, wanted(*ePiano)}, false, {}, "Nowhere Piano"},
        {"any with nothing of the kind installed", {notInstalledPiano}, true, {}, "Nowhere Piano"},
    };
    for (const Case& c : cases) {
        vl::LessonPluginSpec spec;
        spec.wanted = c.wanted;
        spec.any = c.any;
        // This overload chooses from the given list instead of this machine's plug-ins.
        EXPECT_EQ(BuiltInLessonRunner::choosePlugin(spec, c.list).name, c.chosen) << c.name;
    }
    // A plug-in made from a wanted one that is not installed: its codes and its subtype for a name.
    vl::LessonPluginSpec unnamed;
    // A wanted plug-in with no name and codes that nothing installed has.
    unnamed.wanted = {{"aumu", "Zz9x", "Acme", std::nullopt}};
    const vl::Patch::Plugin made = BuiltInLessonRunner::choosePlugin(unnamed, {});
    EXPECT_EQ(made, (vl::Patch::Plugin{"aumu", "Zz9x", "Acme", "Zz9x", "Acme", std::nullopt, std::nullopt}));

    // Against this machine's list: any takes its first instrument; a wanted effect looks among the effects.
    vl::LessonPluginSpec any;
    any.wanted = {notInstalledPiano};
    any.any = true;
    // Without a list, instruments are chosen from this machine's installed instruments.
    EXPECT_EQ(BuiltInLessonRunner::choosePlugin(any), installed.front().record());
    vl::LessonPluginSpec piano;
    piano.wanted = {notInstalledPiano, wanted(*ePiano)};
    EXPECT_EQ(BuiltInLessonRunner::choosePlugin(piano), ePiano->record());
    vl::LessonPluginSpec effect;
    // An "aufx" type makes the choice look among installed effects. The expected name depends on
    // whether this machine has any.
    effect.wanted = {{"aufx", "0x12345678", "0x0BADF00D", std::string("Nowhere Delay")}};
    effect.any = true;
    const auto effects = vl::PluginHost::installedEffects();
    EXPECT_EQ(BuiltInLessonRunner::choosePlugin(effect).name, effects.empty() ? "Nowhere Delay" : effects.front().name);
}

TEST_F(LessonRunnerEffects, AddPluginAddsTheChosenPlugInUnderItsAlias) {
    const auto ePiano = vl::PluginDiscovery::findURI(ePianoURI);
    ASSERT_TRUE(ePiano) << "mda-lv2 is not installed (scripts/setup installs it)";
    make(R"([{"text": "one"}])");
    vl::LessonPluginSpec spec;
    spec.wanted = {notInstalledPiano, wanted(*ePiano)};
    spec.alias = "keys";
    // Applied directly, outside any step.
    runner->apply(LessonAction{LessonAction::AddPlugin{spec}});
    // The alias maps to the id of the node that was added, and later actions name the node through
    // it.
    ASSERT_EQ(runner->ids().count("keys"), 1u);
    const vl::Patch::Node* node = model().patch().node(runner->ids().at("keys"));
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(node->plugin().has_value());
    EXPECT_EQ(*node->plugin(), ePiano->record());
    // The undo step is named after the chosen plug-in.
    EXPECT_EQ(model().undoManager().undoActionName(), QString::fromStdString("Add " + ePiano->name));
}

TEST_F(LessonRunnerEffects, StoredStatesAreReadOnlyFromPlainNamesOfTheLessonFolder) {
    make(R"([{"text": "one"}])");
    // Written in binary with an explicit length of 7, so the two leading control bytes are kept
    // exactly.
    std::ofstream(folder.filePath("warm.plist").toStdString(), std::ios::binary) << std::string("\x01\x02state", 7);
    std::ofstream(folder.filePath(".hidden.plist").toStdString()) << "hidden";
    QDir(folder.path()).mkdir("sub");
    std::ofstream(folder.filePath("sub/deep.plist").toStdString()) << "deep";
    const vl::Bytes warm{1, 2, 's', 't', 'a', 't', 'e'};
    struct Case {
        std::string state;
        std::optional<vl::Bytes> data;
    };
    // Only a plain file name inside the lesson folder is read. Hidden names, subfolders, a "../"
    // path back into the same folder, and absolute paths give nothing, as does a missing file. A
    // string that is not a file name is read as base64; the valid one must give the same bytes as
    // warm.plist, while invalid text or text with a space gives nothing.
    const std::vector<Case> cases = {
        {"warm.plist", warm},
        {"missing.plist", std::nullopt},
        {".hidden.plist", std::nullopt},
        {"sub/deep.plist", std::nullopt},
        {"../" + folder.path().section('/', -1).toStdString() + "/warm.plist", std::nullopt},
        {"/etc/hosts.plist", std::nullopt},
        {"AQJzdGF0ZQ==", warm},
        {"not base64!", std::nullopt},
        {"AQJz dGF0ZQ==", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(runner->pluginStateData(c.state), c.data) << c.state;

    // A lesson folder without the file reads nothing.
    BuiltInLessonRunner::Setup setup{.model = model()};
    setup.clock = &clock_;
    setup.folder = std::filesystem::path(folder.filePath("nowhere").toStdString());
    BuiltInLessonRunner elsewhere(effectsLesson(R"([{"text": "one"}])"), std::move(setup));
    EXPECT_EQ(elsewhere.pluginStateData("warm.plist"), std::nullopt);

    // A state that is no plug-in's changes nothing.
    const int version = model().undoVersion();
    runner->apply(LessonAction{LessonAction::PluginState{"vca", "warm.plist", std::nullopt}});
    EXPECT_EQ(model().undoVersion(), version);
}

} // namespace
