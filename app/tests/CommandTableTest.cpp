// The menu bar's command table: which commands a driving lesson, an assistant request, the undo
// history, the flow selection and the open modules disable, the titles and shortcuts; and the
// module of your own the selection points at.
#include "SynthEngine/tests/PatchFixtures.h"
#include "SynthEngine/patch/NodePathIndex.h"
#include "app/commands/CommandTable.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using vl::Command;
using vl::CommandInputs;
using vl::CommandLessonPhase;
using namespace vl::fixtures;

// Every condition met: each command is enabled unless something else disables it.
CommandInputs everythingPossible() {
    CommandInputs inputs;
    inputs.canUndo = inputs.canRedo = true;
    inputs.hasModulesToPutInside = inputs.hasTargetModule = inputs.hasOpenModules = true;
    inputs.assistantReady = true;
    return inputs;
}

// Walks every command in vl::allCommands and keeps those whose state is not enabled. Returning a
// std::set makes the comparison with each expected set ignore order, and a failing check prints
// both whole sets.
std::set<Command> disabled(const CommandInputs& inputs) {
    std::set<Command> off;
    for (const Command command : vl::allCommands)
        if (!vl::commandState(command, inputs).enabled) off.insert(command);
    return off;
}

// Both sets are compared exactly, so a command must be off in the playing and paused phases only
// if it is in lessonLocked, and it must stay on in every other phase.
TEST(CommandTable, APlayingOrPausedLessonDisablesExactlyTheCommandsThatChangeTheSoundOrTheSong) {
    const std::set<Command> lessonLocked = {Command::undo,       Command::redo,           Command::pasteAsNewSound,
                                            Command::newSoundFromDescription,
                                            Command::makeModule, Command::openModule,     Command::enclosingLevel,
                                            Command::editFace,   Command::playStop};
    const struct {
        CommandLessonPhase phase;
        std::set<Command> off;
    } cases[] = {
        {CommandLessonPhase::none, {}},         {CommandLessonPhase::playing, lessonLocked},
        {CommandLessonPhase::paused, lessonLocked}, {CommandLessonPhase::yourTurn, {}},
        {CommandLessonPhase::done, {}},         {CommandLessonPhase::stopped, {}},
    };
    // Each phase starts from everythingPossible, so only the lesson phase (and then isPlaying) can
    // switch anything off.
    for (const auto& each : cases) {
        CommandInputs inputs = everythingPossible();
        inputs.lesson = each.phase;
        EXPECT_EQ(disabled(inputs), each.off) << int(each.phase);
        // The same phase is checked again with the song playing. isPlaying renames playStop (see
        // TitlesAndShortcuts) but must not change which commands are disabled, so the expected set
        // stays the same.
        inputs.isPlaying = true;
        EXPECT_EQ(disabled(inputs), each.off) << "while the song plays, " << int(each.phase);
    }
}

TEST(CommandTable, EachCommandFollowsItsOwnConditions) {
    const struct {
        const char* what;
        void (*change)(CommandInputs&);
        std::set<Command> off;
    } cases[] = {
        {"an assistant request", [](CommandInputs& in) { in.applyingRequest = true; }, {Command::undo, Command::redo}},
        {"nothing to undo", [](CommandInputs& in) { in.canUndo = false; }, {Command::undo}},
        {"nothing to redo", [](CommandInputs& in) { in.canRedo = false; }, {Command::redo}},
        {"nothing to put inside", [](CommandInputs& in) { in.hasModulesToPutInside = false; }, {Command::makeModule}},
        {"no module of your own selected", [](CommandInputs& in) { in.hasTargetModule = false; }, {Command::openModule}},
        {"no open module", [](CommandInputs& in) { in.hasOpenModules = false; }, {Command::enclosingLevel}},
        {"the assistant not ready", [](CommandInputs& in) { in.assistantReady = false; },
         {Command::newSoundFromDescription}},
        {"no open or selected module",
         [](CommandInputs& in) { in.hasOpenModules = in.hasTargetModule = false; },
         {Command::openModule, Command::enclosingLevel, Command::editFace}},
    };
    // Each case changes one condition, or two in the last case, from the all-enabled inputs. The
    // expected set is then exactly what that change turns off. For example, editFace is missing
    // from both single-flag cases but present in the last one, so it goes off only when there is
    // neither an open module nor a selected one.
    for (const auto& each : cases) {
        CommandInputs inputs = everythingPossible();
        each.change(inputs);
        EXPECT_EQ(disabled(inputs), each.off) << each.what;
    }
}

TEST(CommandTable, TitlesAndShortcuts) {
    const struct {
        Command command;
        const char* title;
        const char* shortcut;
    } cases[] = {
        {Command::undo, "Undo", "Ctrl+Z"},
        {Command::redo, "Redo", "Ctrl+Shift+Z"},
        {Command::pasteAsNewSound, "Paste as New Sound", "Ctrl+Shift+V"},
        {Command::newSoundFromDescription, "New Sound from Description…", ""},
        {Command::makeModule, "Make Module…", "Ctrl+Alt+G"},
        {Command::openModule, "Open Module", "Ctrl+Down"},
        {Command::enclosingLevel, "Enclosing Level", "Ctrl+Up"},
        {Command::editFace, "Edit Face", "Ctrl+Alt+F"},
        {Command::community, "Community: Ask the Developer and Chat", "Ctrl+?"},
        {Command::manual, "Vellora Manual", ""},
        {Command::playStop, "Play", "Ctrl+Return"},
        {Command::stopAllSound, "Stop All Sound", "Ctrl+."},
        {Command::newSongWithTrack, "New song with this track", ""},
    };
    for (const auto& each : cases) {
        // Default-constructed inputs are used here because titles and shortcuts do not depend on
        // which commands are enabled. An empty expected shortcut means the command has no key.
        const vl::CommandState state = vl::commandState(each.command, CommandInputs{});
        EXPECT_EQ(state.title, each.title);
        EXPECT_EQ(state.shortcut, each.shortcut) << each.title;
    }
    // The title is the one input-dependent case checked here: isPlaying turns playStop's title
    // from "Play" into "Stop".
    CommandInputs playing;
    playing.isPlaying = true;
    EXPECT_EQ(vl::commandState(Command::playStop, playing).title, "Stop");
}

TEST(CommandTable, UndoAndRedoNameTheirStepOnlyWhileThereIsOne) {
    const struct {
        const char* what;
        bool applying;
        bool hasStep;
        const char* name;
        const char* title;
    } cases[] = {
        {"a named step", false, true, "Tempo 121", " Tempo 121"},
        {"a step without a name", false, true, "", ""},
        {"no step but a stale name", false, false, "Tempo 121", ""},
        {"an assistant request", true, true, "Tempo 121", ""},
    };
    // The step's name is appended with a leading space only when a step exists, no assistant
    // request is being applied and the name is non-empty. For example, "Tempo 121" with a step
    // gives "Undo Tempo 121", but the same name with canUndo false gives plain "Undo".
    for (const auto& each : cases) {
        CommandInputs inputs;
        inputs.applyingRequest = each.applying;
        inputs.canUndo = inputs.canRedo = each.hasStep;
        inputs.undoName = inputs.redoName = each.name;
        EXPECT_EQ(vl::commandState(Command::undo, inputs).title, std::string("Undo") + each.title) << each.what;
        EXPECT_EQ(vl::commandState(Command::redo, inputs).title, std::string("Redo") + each.title) << each.what;
    }
}

// Only the last selected path decides the result. {"osc", "g"} gives "g", but {"g", "osc"} gives
// nothing because osc comes last. A path inside the group ("g/inner") or a path that does not
// exist ("gone") also gives nothing.
TEST(CommandTable, TheTargetModuleIsTheLastSelectedPathWhenItNamesAModuleOfYourOwn) {
    const vl::Patch sound = patch({node("osc"), group("g", {node("inner")}), node("env", "env.adsr@1")});
    const struct {
        std::vector<std::string> selection;
        std::optional<std::string> target;
    } cases[] = {
        {{}, std::nullopt},
        {{"g"}, "g"},
        {{"osc", "g"}, "g"},
        {{"g", "osc"}, std::nullopt}, // an ordinary module selected after it
        {{"g/inner"}, std::nullopt},
        {{"gone"}, std::nullopt},
    };
    for (const auto& each : cases) EXPECT_EQ(vl::targetModule(sound, each.selection), each.target) << each.selection.size();
}

// The selection is cut down to the level of its last member that can go inside. Trace {"g/b", "a",
// "env"}: env is at the top level, so a and env stay and g/b is dropped. The out and voice modules
// and the group's ports are never taken. When a path is given that is not selected, only that path
// is taken. A given path that cannot go inside ("out") gives an empty result.
TEST(CommandTable, MakeModuleTakesTheSelectedModulesAtTheLevelOfTheLastThatCanGoInside) {
    const vl::Patch sound = patch({node("a"), group("g", {input("in"), node("b"), node("c"), output("out")}),
                                   node("out", "out@1"), node("voice", "voice@1"), node("env", "env.adsr@1")});
    const struct {
        std::vector<std::string> selection;
        std::optional<std::string> path;
        std::vector<std::string> inside;
    } cases[] = {
        {{}, std::nullopt, {}},
        {{"a"}, std::nullopt, {"a"}},
        {{"a", "g/b", "g/c"}, std::nullopt, {"g/b", "g/c"}},
        {{"g/b", "a", "env"}, std::nullopt, {"a", "env"}},          // the level of the last
        {{"a", "out", "voice", "g"}, std::nullopt, {"a", "g"}},     // a sound holds these once
        {{"out"}, std::nullopt, {}},
        {{"g/in", "g/b", "g/out"}, std::nullopt, {"g/b"}},          // ports stay where they are
        {{"a", "gone", "env"}, std::nullopt, {"a", "env"}},
        {{"a", "env"}, "g/b", {"g/b"}},                             // a module given that is not selected
        {{"a", "env"}, "a", {"a", "env"}},                          // one that is: the selection
        {{}, "out", {}},
    };
    for (const auto& each : cases)
        EXPECT_EQ(vl::modulesToPutInside(sound, each.selection, each.path), each.inside)
            << each.selection.size() << " " << each.path.value_or("-");
}

// Make Module with every module of a large sound selected finds each without searching the sound from
// its first module for it: the ids compared per module stay as few with ten times the modules.
TEST(CommandTable, MakeModuleFindsEverySelectedModuleWithoutSearchingTheSoundForEach) {
    // Builds a flat sound of the given size with every module selected. It then returns how many
    // ids vl::nodeSearchSteps counted per module while the modules to put inside were found. The
    // result must still equal the whole selection, in the same order.
    const auto comparedPerModule = [](int modules) {
        std::vector<vl::Patch::Node> nodes;
        std::vector<std::string> selection;
        for (int i = 0; i < modules; ++i) {
            nodes.push_back(node("m" + std::to_string(i)));
            selection.push_back(nodes.back().id.str());
        }
        const vl::Patch sound = patch(std::move(nodes));
        // The counter is read before and after the call, so only the steps taken by this call are
        // counted.
        const std::uint64_t before = vl::nodeSearchSteps();
        EXPECT_EQ(vl::modulesToPutInside(sound, selection, std::nullopt), selection);
        return double(vl::nodeSearchSteps() - before) / modules;
    };
    const double few = comparedPerModule(200);
    const double many = comparedPerModule(2000);
    // Ten times the modules may cost at most one more compared id per module. A search from the
    // first module for each selected one would grow that figure roughly tenfold, from about 100 to
    // about 1000.
    EXPECT_LE(many, few + 1) << few << " ids compared per module at 200 modules";
}

} // namespace
