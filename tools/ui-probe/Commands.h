// The commands of ui-probe, one function each, every one in a file of its own.
#pragma once

#include <span>
#include <string_view>

namespace uiprobe {

using Args = std::span<const std::string_view>; // the arguments after the command's name

struct Command {
    std::string_view name;  // "gallery"
    std::string_view usage; // one or more lines for the help text
    int (*run)(Args args);  // the exit status: 0 done, 1 refused or failed, 2 bad usage
};

int galleryCommand(Args args);
int keyboardCommand(Args args);
int flowCommand(Args args);
int rackCommand(Args args);
int euclidCommand(Args args); // in EuclidCommand.cpp
int macrosCommand(Args args); // in MacrosCommand.cpp
int songRingsCommand(Args args); // in SongRingsCommand.cpp
int faceCommand(Args args);
int pluginCardCommand(Args args);
int knobPickerCommand(Args args);
int pluginPickerCommand(Args args);
int pluginWindowCommand(Args args);
int codeTextCommand(Args args);
int synthPanelCommand(Args args);
int analyzerCommand(Args args);    // in AnalyzerCommand.cpp
int xyPlotCommand(Args args);      // in XYPlotCommand.cpp
int visualToolsCommand(Args args); // in VisualToolsCommand.cpp
int sidebarCommand(Args args);
int codeCommand(Args args);
int settingsCommand(Args args);
int manualCommand(Args args);
int communityCommand(Args args);
int cardCommand(Args args);
int pictureCropCommand(Args args);
int consentCommand(Args args);
int lessonCommand(Args args); // in LessonCommand.cpp
int tutorialCommand(Args args);
int newSoundCommand(Args args); // New Sound from Description…
int promptCommand(Args args);
int visualsCommand(Args args);
int shaderCommand(Args args);
int visualGalleryCommand(Args args);
int makeModuleCommand(Args args);
int stripLibraryCommand(Args args);
int faceEditorCommand(Args args);
int knobMenuCommand(Args args);

} // namespace uiprobe
