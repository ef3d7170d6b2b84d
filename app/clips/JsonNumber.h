// A finite number as JSON text in the files of clips and songs: whole values without a fraction
// ("124"), others as the shortest text that reads back to the same double ("0.45", "1e-05").
// Written without the C library, so the process locale never shows in a file. Any thread.
#pragma once

#include <string>

namespace vl {

// Appends the number's text. Only finite values make JSON; callers deal with the others.
void appendJsonNumber(std::string& out, double value);

} // namespace vl
