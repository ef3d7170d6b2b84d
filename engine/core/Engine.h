// The synthesis engine object behind the C interface.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "modules/ModuleInfo.h"

namespace se {

class Engine {
public:
    // The module catalogue: every registered kind as one compact JSON text.
    static void buildCatalogJson(std::string& out);
    // The JSON array of a kind's ports.
    static std::string writePortsJson(const std::vector<graph::PortInfo>& ports);
};

// The text between double quotes. The registry keeps its names free of quotes, backslashes and
// control characters, so no escaping is needed.
std::string writeJsonString(std::string_view text);

} // namespace se
