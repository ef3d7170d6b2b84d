// The menu bar's commands without widgets: which command exists, its title and shortcut, and whether
// it is enabled, answered from a plain record of what the application is doing (the lesson's phase,
// an assistant request being applied, the undo history, the flow selection, the open modules, the
// transport). The menu bar asks it whenever the models change. Pure functions; any thread.
#pragma once

#include "SynthEngine/patch/Patch.h"
#include "app/model/ModulePaths.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class SynthModel;

// The phase of the running lesson as the commands see it; none when no lesson runs.
enum class CommandLessonPhase { none, playing, paused, yourTurn, done, stopped };

// Everything the enabled states depend on.
struct CommandInputs {
    CommandLessonPhase lesson = CommandLessonPhase::none;
    bool applyingRequest = false;       // the sound assistant's request is being applied
    bool canUndo = false;
    bool canRedo = false;
    bool hasModulesToPutInside = false; // the selection holds modules that can go into a new module
    bool hasTargetModule = false;       // the last selected flow node is a module of your own
    bool hasOpenModules = false;        // a module of your own is open
    bool isPlaying = false;             // the song plays
    bool assistantReady = false;        // the sound assistant has a model it may ask
    std::string undoName;               // the name of the step Undo takes back ("Tempo 120"); may be empty
    std::string redoName;               // the name of the step Redo does again

    bool operator==(const CommandInputs&) const = default;
};

enum class Command {
    undo,
    redo,
    pasteAsNewSound,
    newSoundFromDescription,
    makeModule,
    openModule,
    enclosingLevel,
    editFace,
    listenAs,
    manual,
    community,
    discord,
    youtube,
    lessons,
    tutorials,
    playStop,
    stopAllSound,
    newSongWithTrack,
};

// Every command, in the order the menus declare them.
inline constexpr Command allCommands[] = {
    Command::undo,    Command::redo,      Command::pasteAsNewSound, Command::newSoundFromDescription,
    Command::makeModule, Command::openModule,
    Command::enclosingLevel, Command::editFace, Command::listenAs, Command::manual,   Command::community,
    Command::discord, Command::youtube,   Command::lessons,    Command::tutorials, Command::playStop,
    Command::stopAllSound, Command::newSongWithTrack,
};

struct CommandState {
    std::string title;    // "Undo Tempo 120", "Make Module…", "Play" or "Stop"
    std::string shortcut; // in Qt's portable key text ("Ctrl+Shift+Z"); empty without one
    bool enabled = true;
    bool operator==(const CommandState&) const = default;
};

// Whether a lesson is driving the application: it plays or is paused.
bool lessonDriving(CommandLessonPhase phase);
// The command's title, shortcut and enabled state for the inputs.
CommandState commandState(Command command, const CommandInputs& inputs);
// The command's stable name for tests and the probe ("undo", "pasteAsNewSound").
std::string_view commandName(Command command);

// The module of your own the flow selection points at: the last selected path, when it names a
// "group@1" node in the patch; none otherwise.
std::optional<std::string> targetModule(const Patch& patch, const std::vector<std::string>& selection);


// The inputs that the sound editing model answers (the undo history, its request, the selection and
// what it puts inside a new module, the open modules); the lesson and the transport are given.
CommandInputs commandInputs(const SynthModel& model, CommandLessonPhase lesson, bool isPlaying);

} // namespace vl
