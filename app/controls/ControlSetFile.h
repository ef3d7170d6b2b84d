// Sharing a control set as a file: the name a shared file takes and the writing of it, atomically,
// from a copy of the set. Where the desktop has no share sheet the user picks where the file goes
// (a save dialog suggesting fileName); the bytes are those of ControlSet::fileData.
//
// Threads: fileName and write on any thread; writeInBackground starts a thread-pool task on a copy
// of the set and reports on the main thread.
#pragma once

#include "app/controls/ControlSet.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vl {

struct ControlSetFile {
    ControlSet set;

    // The set's name with "/" and ":" made "-", then ".vlcontrols".
    static std::string fileName(const ControlSet& set);
    // The title of the shared item: the set's name and " controls".
    static std::string previewTitle(const ControlSet& set);
    // The hint of the share button: "Sends the <name> set as a .vlcontrols file.".
    static std::string shareHint(const ControlSet& set);
    // The MIME type of controls files, as the desktop's shared-mime-info knows it.
    static constexpr const char* mimeType = "application/x-vellora-controls";

    // Writes the set's file to the path atomically, replacing a file of that name. Throws
    // std::runtime_error (FileError for the file system) when it can't.
    static void write(const ControlSet& set, const std::filesystem::path& path);
    // The same on a thread-pool thread from a copy of the set; `done` runs on the main thread with
    // none, or the failure's text.
    static void writeInBackground(ControlSet set, std::filesystem::path path,
                                  std::function<void(std::optional<std::string> failure)> done);
};

} // namespace vl
