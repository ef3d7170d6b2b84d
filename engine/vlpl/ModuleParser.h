// Reads a text of one or more modules: "module Name", body lines (declarations, assignments, actions,
// busy lines) and "end". Each line is checked with the names declared so far; what needs the whole
// module is checked by resolve when "end" is read.
#pragma once

#include "vlpl/Lexer.h"
#include "vlpl/Module.h"
#include "vlpl/Problem.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace se::dsp_level {

// Appends every module of `text`, read and resolved, to `modules` in text order and returns true; an
// empty text, or one of blank and comment lines, gives no module. On false `problem` holds the first
// fault; the modules appended before the failing one stay and the caller discards them. A module's
// name must not be in `modules` already (it may hold modules of earlier texts). Any thread.
bool parseModules(std::string_view text, std::vector<Module>& modules, Problem& problem);

// Reads the body of `module` (its name and line set) from lines[index], the line after "module Name",
// up to and including its "end", then resolves it. On success `index` is the line after "end".
bool parseModuleBody(const std::vector<SourceLine>& lines, size_t& index, Module& module, Problem& problem);

} // namespace se::dsp_level
