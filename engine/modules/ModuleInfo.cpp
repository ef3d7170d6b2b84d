#include "modules/ModuleInfo.h"

namespace se::graph {
namespace {

template <class List>
int32_t findByName(const List& list, std::string_view name) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return static_cast<int32_t>(i);
    return -1;
}

} // namespace

int32_t ModuleInfo::findInput(std::string_view name) const { return findByName(inputs, name); }
int32_t ModuleInfo::findOutput(std::string_view name) const { return findByName(outputs, name); }
int32_t ModuleInfo::findSetting(std::string_view name) const { return findByName(params, name); }

const std::vector<ModuleInfo>& moduleInfos() {
    // A function-local static: the first caller fills it, concurrent first callers wait, and a fill
    // that throws leaves it unfilled for the next call.
    static const std::vector<ModuleInfo> registry = [] {
        std::vector<ModuleInfo> infos;
        registerModules(infos);
        return infos;
    }();
    return registry;
}

const ModuleInfo* findModuleInfo(std::string_view type) {
    for (const ModuleInfo& info : moduleInfos())
        if (info.type == type) return &info;
    return nullptr;
}

} // namespace se::graph
