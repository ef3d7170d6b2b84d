/*
 * Answers each menu command's title, shortcut and enabled state from a plain CommandInputs record,
 * with no widgets involved. commandInputs fills that record from the sound editing model plus the
 * lesson phase and transport it is given; commandState then reads only the record, so equal inputs
 * always give equal states. targetModule serves both the enabled checks and the menu hooks that
 * open a module. commandName gives each command a stable text name.
 */
#include "app/commands/CommandTable.h"

#include "SynthEngine/patch/NodePathIndex.h"
#include "app/model/PatchEditing.h"
#include "app/model/SynthModel.h"
#include "platform/foundation/UndoManager.h"

#include <algorithm>

namespace vl {

// Only playing and paused count as driving; none, yourTurn, done and stopped leave the editing
// commands free.
bool lessonDriving(CommandLessonPhase phase) {
    return phase == CommandLessonPhase::playing || phase == CommandLessonPhase::paused;
}

namespace {

// "Undo" alone while a request is applied or nothing is there to take back; else with the step's name.
std::string stepTitle(const char* verb, bool applyingRequest, bool hasStep, const std::string& name) {
    // Example: verb "Undo", hasStep true and name "Tempo 120" give "Undo Tempo 120"; an empty
    // name, no step or a request being applied give plain "Undo".
    if (applyingRequest || !hasStep || name.empty()) return verb;
    return std::string(verb) + ' ' + name;
}

} // namespace

CommandState commandState(Command command, const CommandInputs& in) {
    const bool driving = lessonDriving(in.lesson);
    switch (command) {
    // Undo and Redo need a step in the history, no request being applied and no lesson driving;
    // the shortcut is Qt portable text that the menu parses.
    case Command::undo: return {stepTitle("Undo", in.applyingRequest, in.canUndo, in.undoName), "Ctrl+Z", !in.applyingRequest && in.canUndo && !driving};
    case Command::redo: return {stepTitle("Redo", in.applyingRequest, in.canRedo, in.redoName), "Ctrl+Shift+Z", !in.applyingRequest && in.canRedo && !driving};
    // The editing commands below are all off while a lesson drives; each adds its own condition on
    // the inputs.
    case Command::pasteAsNewSound: return {"Paste as New Sound", "Ctrl+Shift+V", !driving};
    case Command::newSoundFromDescription: return {"New Sound from Description…", "", !driving && in.assistantReady};
    case Command::makeModule: return {"Make Module…", "Ctrl+Alt+G", !driving && in.hasModulesToPutInside};
    case Command::openModule: return {"Open Module", "Ctrl+Down", !driving && in.hasTargetModule};
    case Command::enclosingLevel: return {"Enclosing Level", "Ctrl+Up", !driving && in.hasOpenModules};
    case Command::editFace:
        // Edit Face works on an open module or, with none open, on the module the selection points
        // at, so either one enables it.
        return {"Edit Face", "Ctrl+Alt+F", !driving && (in.hasOpenModules || in.hasTargetModule)};
    // Listen As and the help entries stay enabled even while a lesson drives.
    case Command::listenAs: return {"Listen As", "", true};
    case Command::manual: return {"Vellora Manual", "", true};
    case Command::community: return {"Community: Ask the Developer and Chat", "Ctrl+?", true};
    case Command::discord: return {"Vellora on Discord", "", true};
    case Command::youtube: return {"Vellora on YouTube", "", true};
    case Command::lessons: return {"Lessons", "", true};
    case Command::tutorials: return {"Tutorials", "", true};
    // The title follows the transport: "Stop" while the song plays, "Play" otherwise.
    case Command::playStop: return {in.isPlaying ? "Stop" : "Play", "Ctrl+Return", !driving};
    case Command::stopAllSound: return {"Stop All Sound", "Ctrl+.", true};
    case Command::newSongWithTrack: return {"New song with this track", "", true};
    }
    // Reached only for a value outside the enum: an empty title, no shortcut, enabled.
    return {};
}

std::string_view commandName(Command command) {
    switch (command) {
    case Command::undo: return "undo";
    case Command::redo: return "redo";
    case Command::pasteAsNewSound: return "pasteAsNewSound";
    case Command::newSoundFromDescription: return "newSoundFromDescription";
    case Command::makeModule: return "makeModule";
    case Command::openModule: return "openModule";
    case Command::enclosingLevel: return "enclosingLevel";
    case Command::editFace: return "editFace";
    case Command::listenAs: return "listenAs";
    case Command::manual: return "manual";
    case Command::community: return "community";
    case Command::discord: return "discord";
    case Command::youtube: return "youtube";
    case Command::lessons: return "lessons";
    case Command::tutorials: return "tutorials";
    case Command::playStop: return "playStop";
    case Command::stopAllSound: return "stopAllSound";
    case Command::newSongWithTrack: return "newSongWithTrack";
    }
    return "";
}

// Only the last selected path counts. An empty selection, a path with no node, or a node of any
// type other than "group@1" all give none.
std::optional<std::string> targetModule(const Patch& patch, const std::vector<std::string>& selection) {
    if (selection.empty()) return std::nullopt;
    const Patch::Node* node = patch.node(selection.back());
    if (node == nullptr || node->type != "group@1") return std::nullopt;
    return selection.back();
}

CommandInputs commandInputs(const SynthModel& model, CommandLessonPhase lesson, bool isPlaying) {
    CommandInputs inputs;
    inputs.lesson = lesson;
    inputs.applyingRequest = model.isApplyingRequest();
    inputs.canUndo = model.undoManager().canUndo();
    inputs.canRedo = model.undoManager().canRedo();
    inputs.hasModulesToPutInside = !model.modulesToPutInside().empty();
    inputs.hasTargetModule = targetModule(model.patch(), model.flowSelection()).has_value();
    inputs.hasOpenModules = !model.openModules().empty();
    inputs.isPlaying = isPlaying;
    // The names are turned into std::string so the record stays plain and comparable with ==.
    inputs.undoName = model.undoManager().undoActionName().toStdString();
    inputs.redoName = model.undoManager().redoActionName().toStdString();
    return inputs;
}

} // namespace vl
