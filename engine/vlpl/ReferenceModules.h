// The reference modules: seven of the engine's built-in voice modules (Voice, Phasor, Sine, VCA,
// Envelope, Delay, Filter) written in the module language, and the map from an engine module type to
// its reference module.
#pragma once

#include "vlpl/Module.h"

#include <string>
#include <string_view>
#include <vector>

namespace se::dsp_level {

// The reference text, built on first use and kept for the life of the process: the same string on
// every call. Any thread.
const std::string& referenceModulesText();

// The same text as a view of the program's constant; never allocates. Any thread.
std::string_view referenceModulesConstant() noexcept;

} // namespace se::dsp_level

namespace se::graph {

// The name of the reference module of an engine module type ("voice@1" gives "Voice"), or null when it
// has none. "filter.svf@1" gives "Filter" only while the reference-filter switch is on. Any thread.
const char* referenceModuleName(std::string_view type);

// The reference-filter switch: off at start; nothing in the engine turns it on. Any thread.
bool useReferenceFilter();
void setUseReferenceFilter(bool on);

// The reference modules, parsed once on the first call and kept for the life of the process; empty
// when the text does not parse. Any thread (concurrent first callers wait for the one that parses).
const std::vector<se::dsp_level::Module>& referenceModules();

// Parses the reference modules now, when that has not happened yet.
void loadReferenceModules();

} // namespace se::graph
