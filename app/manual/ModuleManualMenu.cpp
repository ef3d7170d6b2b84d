/*
 * Builds up to two menu items from the manual's lookups: the module type's chapter, opened without
 * a highlight, then the appendix as the module reference with the type id highlighted.
 */
#include "app/manual/ModuleManualMenu.h"

#include "app/manual/Manual.h"

namespace vl {

std::vector<ModuleManualItem> moduleManualMenu(const Manual* manual, std::string_view moduleType) {
    std::vector<ModuleManualItem> items;
    if (manual == nullptr) return items;
    if (const Manual::Section* chapter = manual->chapterSection(moduleType))
        items.push_back({ModuleManualItem::Kind::chapter, chapter->title, chapter->id, std::nullopt});
    if (const Manual::Section* reference = manual->appendixSection())
        items.push_back({ModuleManualItem::Kind::reference, "Module reference", reference->id, std::string(moduleType)});
    return items;
}

} // namespace vl
