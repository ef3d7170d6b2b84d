// The port-role table: what every registered port carries, for the host's editors. Registration
// leaves every role empty; the table is applied once, after every kind is registered.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "modules/ModuleInfo.h"

namespace se::graph {

struct PortRoles {
    std::string type;
    std::vector<std::pair<std::string, PortRole>> inputs;
    std::vector<std::pair<std::string, PortRole>> outputs;
};

// The table, built on first use. Any thread.
const std::vector<PortRoles>& portRoleTable();

} // namespace se::graph
