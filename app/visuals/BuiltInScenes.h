// The scene texts of the built-in visuals, kept as GLSL files in scenes/ and built into the program.
// Any thread.
#pragma once

#include <string_view>

namespace vl {

// The scene text of a built-in visual by its id ("pulse", "neon-tunnel", …), or an empty text.
std::string_view builtInSceneSource(std::string_view id);

} // namespace vl
