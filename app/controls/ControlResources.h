// Where the application's own resources are: the folder "share/vellora" beside the executable's
// folder in the build and install trees ("<prefix>/bin/vellora" finds "<prefix>/share/vellora"; a
// program of the build tree finds the build's own "share/vellora" one or two folders up), or the
// folder the environment variable VELLORA_RESOURCES names. Any thread.
#pragma once

#include <filesystem>
#include <optional>

namespace vl {

// The resource folder, or none when there is none. Looked up afresh on each call.
std::optional<std::filesystem::path> controlResourceFolder();
// The folder of the built-in control sets, "Controls" in the resource folder; none without one.
std::optional<std::filesystem::path> builtInControlsFolder();

} // namespace vl
