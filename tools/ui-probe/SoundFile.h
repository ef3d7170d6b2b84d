// Reading a sound file for a command: the file's sound, or a line on standard error and none.
#pragma once

#include "SynthEngine/patch/Patch.h"

#include <optional>
#include <string>

namespace uiprobe {

std::optional<vl::Patch> readSound(const std::string& file);

} // namespace uiprobe
