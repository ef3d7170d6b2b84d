// Opening controls files that the desktop hands the application (a file opened from the file
// manager, a file named on the command line, a file a second launch passes on): the file is imported
// into the control library and the outcome worded for the "Controls" alert. Headless; the alert is
// the main window's.
//
// Threads: main thread.
#pragma once

#include "app/controls/ControlLibrary.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vl {

struct OpenControlSets {
    // The alert's title.
    static constexpr const char* title = "Controls";
    static constexpr const char* unreadable = "That controls file couldn't be read.";

    // Whether the path names a controls file: its extension, in any case, is "vlcontrols".
    static bool isControlsFile(const std::filesystem::path& path);
    // Imports the file into the library and returns the alert's text: the set's name and how many
    // controls it brought, or why it was refused. None for a file of another kind, which is left
    // alone.
    static std::optional<std::string> openControlsFile(ControlLibrary& library, const std::filesystem::path& path);
    // “Name” is in your controls: 3 controls. Choose one from a face's inspector.
    static std::string importedMessage(const ControlSet& set);
};

} // namespace vl
