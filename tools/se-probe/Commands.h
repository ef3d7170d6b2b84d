// The commands of se-probe, one function each, every one in a file of its own.
#pragma once

#include <span>
#include <string_view>

namespace probe {

using Args = std::span<const std::string_view>; // the arguments after the command's name

struct Command {
    std::string_view name;  // "catalog"
    std::string_view usage; // one or more lines for the help text
    int (*run)(Args args);  // the exit status: 0 done, 1 refused or failed, 2 bad usage
};

int catalogCommand(Args args);
int lessonCommand(Args args); // lesson check|folder|text|riff|perform|start|run
int lessonRunCommand(Args args); // lesson run FILE …
int manualCommand(Args args); // manual sections|search|chapter|appendix|link|perform|lint
int tutorialCommand(Args args); // tutorial list|run|goal|listen
int renderCommand(Args args);
int patchCommand(Args args);
int playCommand(Args args);
int clipCommand(Args args);
int moduleCommand(Args args);
int faceCommand(Args args);
int settingsCommand(Args args);
int fileCommand(Args args);
int flowCommand(Args args);
int knobCommand(Args args);
int tintCommand(Args args);
int euclidCommand(Args args); // euclid STEPS HITS ROTATE [--step N]
int rackCommand(Args args);
int midiCommand(Args args);
int clipPlayCommand(Args args); // clip play, the arguments after "play"
int hostCommand(Args args);
int libraryCommand(Args args);
int patchKindCommand(Args args); // patch kind|synth
int songCommand(Args args);
int songPlayCommand(Args args); // song play, the arguments after "play"
int patternCommand(Args args);
int pluginsCommand(Args args);
int pluginHostCommand(Args args); // plugins host|params|state, in PluginHostCommands.cpp
int patchValidateCommand(Args args); // patch validate
int editCommand(Args args);
int groupCommand(Args args);  // group level|ports, in GroupCommand.cpp
int shareCommand(Args args);
int controlsCommand(Args args); // controls check|format|library|import|strip|find|export
int codeLessonCommand(Args args);
int aiCommand(Args args); // the chat-completions wire: ai json|decode|error, and ai chat|models
int aiSessionCommand(Args args);
int aiSettingsCommand(Args args); // ai settings|check|key: the assistant's model settings and its API key
int aiRecipeCommand(Args args); // ai recipe-schema, ai recipe, ai invent: the sound recipe
int aiAskCommand(Args args); // ai ask: one request of the sound assistant on a sound
int aiPatchCommand(Args args); // ai catalog-text|describe|tools|apply: what the assistant shows and edits // ai chat|models: a session and a model list against a server
int designCommand(Args args);   // design compile|level, in DesignCommands.cpp
int auditionCommand(Args args); // in DesignCommands.cpp
int visualCommand(Args args);   // visual list|binding|art, in VisualCommands.cpp
int communityCommand(Args args);
int analyzeCommand(Args args); // an analyzer module's display after the sound played, in AnalyzeCommand.cpp
int xyCommand(Args args);      // xy settings|points, in XYCommands.cpp

} // namespace probe
