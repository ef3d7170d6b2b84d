// The highlighted part of the open sound: a whole module, one of its settings (its knob) or one of its
// ports. Lessons, tutorials and manual links show it; the flow view, the rack and the panels draw it.
// A plain value; any thread.
#pragma once

#include <optional>
#include <string>

namespace vl {

struct Spotlight {
    std::string node;                 // the path of the highlighted module
    std::optional<std::string> param; // a setting of that module, or none
    std::optional<std::string> port;  // a port of that module, or none; with neither: the whole module

    bool operator==(const Spotlight&) const = default;
};

} // namespace vl
