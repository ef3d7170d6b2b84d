// The clip a command is given: a file or the built-in default.
#pragma once

#include "app/clips/Clip.h"

#include <string_view>

namespace probe {

// The clip of a file, or the built-in default for "--default"; false (with the reason printed) when
// the file cannot be read. Throws the ClipError of a file that does not read as a clip.
bool loadClip(std::string_view source, vl::Clip& clip);

} // namespace probe
