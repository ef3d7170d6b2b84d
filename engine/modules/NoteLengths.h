#pragma once

#include <string>
#include <vector>

namespace se {

// The 16 note lengths ("Off", "1/32", ... "2 bars") that the note-length settings take as options.
const std::vector<std::string>& noteLengthNames();

} // namespace se
