#pragma once

#include <cstdint>
#include <string>

namespace se::graph {

// Why a patch could not be built or compiled: only the first problem is kept.
struct LoadError {
    // 0 none; 1 type not registered, 2 missing node, 3 no such port, 4 port type mismatch, 5 cycle,
    // 6 duplicate id, 7 output structure, 8 no such setting, 9 busy, 10 section mismatch, 11 loop refused.
    int32_t code = 0;
    std::string node;   // a node id, a type or a list of ids
    std::string item;   // a link id, a port or a setting name
    std::string detail; // the explanation for people
};

} // namespace se::graph
