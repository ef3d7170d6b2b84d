// Feeds arbitrary sound files to everything that walks a sound's graph: node paths, flattening,
// engine names, port resolution, catalogue entries of nodes and plug-in latency. None may crash or
// hang, and the promises their callers rely on must hold for whatever a file holds.
#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchError.h"

#include "testsupport/FuzzTarget.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

namespace {

constexpr const char* target = "patch_graph_fuzz";

void require(bool holds, const char* what) {
    if (!holds) vlfuzz::fail(target, what);
}

bool isModuleType(std::string_view type) {
    return type == vl::Patch::groupType || type == vl::Patch::groupInputType ||
           type == vl::Patch::groupOutputType;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<vl::Patch> read =
        vlfuzz::readRefusingOnlyWith<vl::Patch, vl::PatchError>(target, vlfuzz::textOf(data, size));
    if (!read) return 0;
    const vl::Patch& patch = *read;

    std::map<std::string, std::int64_t> latencies;
    for (const std::string& path : patch.nodePaths()) {
        latencies[path] = 1;
        patch.node(path);
        patch.paramValue(path, "level");
        patch.resolvePort(path, "out");
    }

    const vl::Patch flat = patch.flattened();
    if (patch.usesGroups())
        for (const vl::Patch::Node& node : flat.nodes)
            require(!isModuleType(node.type) && !node.group() && !node.name(), "a module survived flattening");
    else
        require(flat == patch, "a patch without modules changed when flattened");

    const auto [forEngine, names] = patch.flattenedForEngine();
    require(forEngine.nodes.size() == flat.nodes.size() && forEngine.links.size() == flat.links.size(),
            "the engine's flat patch differs in size");

    const vl::ModuleCatalog& catalog = vl::ModuleCatalog::shared();
    for (const vl::Patch::Node& node : patch.nodes) {
        catalog.moduleForNode(node);
        catalog.wireSettings(node);
    }
    patch.unknownTypes(catalog);
    patch.hostedNodes();
    patch.playsByItself();
    require(patch.pluginLatency(latencies) >= 0, "a negative latency");
    return 0;
}
