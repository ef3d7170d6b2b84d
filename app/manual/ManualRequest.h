// A place in the manual to open, asked for by the application (a module card's "open its chapter",
// the Help menu), and one page of the manual window's navigation path. Plain values.
//
// Threads: any.
#pragma once

#include <QUuid>

#include <optional>
#include <string>

namespace vl {

// A request to open the manual window at a place. Every request has a new id, so the window acts on
// it even when it names the same place as the one before.
struct ManualRequest {
    QUuid id = QUuid::createUuid();
    std::optional<std::string> section;   // a section's id; none: where the window is
    std::optional<std::string> highlight{}; // words to mark on the page
    bool operator==(const ManualRequest&) const = default;
};

// One page of the manual window's navigation path: a section and the search words that led to it.
struct ManualPage {
    std::string section;
    std::optional<std::string> highlight;
    bool operator==(const ManualPage&) const = default;
};

} // namespace vl

template <>
struct std::hash<vl::ManualPage> {
    std::size_t operator()(const vl::ManualPage& page) const noexcept {
        const std::size_t section = std::hash<std::string>()(page.section);
        const std::size_t highlight = page.highlight ? std::hash<std::string>()(*page.highlight) : 0x9e3779b9u;
        return section ^ (highlight + 0x9e3779b97f4a7c15ull + (section << 6) + (section >> 2));
    }
};
