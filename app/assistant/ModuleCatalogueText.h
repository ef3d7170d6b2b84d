// The module catalogue as the language model learns it: one line per module kind with its ports,
// its settings (ranges or numbered choices, defaults in the full form) and what it does and how to
// wire it. The compact form, for small models, leaves out advanced kinds and settings, writes no
// defaults and uses shorter descriptions. Derived anew on each call; any thread.
#pragma once

#include "SynthEngine/catalog/ModuleCatalog.h"

#include <string>
#include <string_view>
#include <vector>

namespace vl {

// Every kept kind's line, in the catalogue's order, joined by "\n" (empty for no kinds).
std::string moduleCatalogueText(const std::vector<ModuleCatalog::Module>& modules, bool compact);
// One kind's line: "- type (Title). inputs: …; outputs: …; params: …. Description".
std::string moduleCatalogueEntry(const ModuleCatalog::Module& module, bool compact);
// Whether the compact form leaves a kind out.
bool isLeftOutOfCompactCatalogue(std::string_view type);
// The long description of a kind, or empty when it has none.
std::string_view moduleDescription(std::string_view type);

} // namespace vl
