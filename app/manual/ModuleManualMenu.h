// The book menu of a module card: where the manual tells about a module type. Its chapter (the
// section that shows the module at work) opens without marks; the module reference opens with the
// type id marked, so that the page scrolls to the module's entry. No items: the card shows no menu.
//
// Threads: any; pure.
#pragma once

#include "app/manual/ManualRequest.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class Manual;

struct ModuleManualItem {
    enum class Kind { chapter, reference };
    Kind kind = Kind::chapter;
    std::string title;                    // the chapter's title, or "Module reference"
    std::string section;                  // the section to open
    std::optional<std::string> highlight; // the reference: the type id
    bool operator==(const ModuleManualItem&) const = default;

    // A new request for the item (a fresh id every time).
    ManualRequest request() const { return ManualRequest{QUuid::createUuid(), section, highlight}; }
};

// The items for a module type: its chapter when the manual has one, then the module reference when
// the manual has it; none without a manual.
std::vector<ModuleManualItem> moduleManualMenu(const Manual* manual, std::string_view moduleType);

} // namespace vl
