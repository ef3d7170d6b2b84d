// The C entries of the patch builder. None throws: a call that runs out of memory returns false and
// leaves the builder refusing to compile (SE_LOAD_BUSY), so that the load is tried again.
#include <algorithm>
#include <cmath>

#include "core/PatchBuilder.h"
#include "synthengine.h"

namespace {

se::graph::PatchBuilder* builderOf(se_patch* patch) { return reinterpret_cast<se::graph::PatchBuilder*>(patch); }

// Runs a builder call; false when memory ran out.
template <class Call>
bool guarded(se_patch* patch, Call&& call) {
    try {
        return call(*builderOf(patch));
    } catch (...) { // only memory can run out here
        builderOf(patch)->recordOutOfMemory();
        return false;
    }
}

} // namespace

extern "C" {

se_patch* se_patch_new(void) {
    try {
        return reinterpret_cast<se_patch*>(new se::graph::PatchBuilder());
    } catch (...) { // only memory can run out here
        return nullptr;
    }
}

void se_patch_free(se_patch* patch) { delete builderOf(patch); }

void se_patch_reserve(se_patch* patch, size_t node_count, size_t link_count) {
    builderOf(patch)->reserve(node_count, link_count);
}

bool se_patch_add_node(se_patch* patch, const char* node_id, const char* type) {
    return guarded(patch, [&](se::graph::PatchBuilder& builder) { return builder.addNode(node_id, type) >= 0; });
}

bool se_patch_set_param(se_patch* patch, const char* node_id, const char* setting, float value) {
    return guarded(patch, [&](se::graph::PatchBuilder& builder) {
        return builder.setParam(builder.findNode(node_id), setting, value);
    });
}

bool se_patch_add_link(se_patch* patch, const char* link_id, const char* from_node, const char* from_port,
                       const char* to_node, const char* to_port) {
    return guarded(patch, [&](se::graph::PatchBuilder& builder) {
        return builder.addLink(link_id, from_node, from_port, to_node, to_port);
    });
}

bool se_patch_set_host_renderer(se_patch* patch, const char* node_id, se_host_render_fn render, void* user_data) {
    auto* builder = builderOf(patch);
    return builder->setHostRenderer(builder->findNode(node_id), render, user_data);
}

bool se_patch_set_host_params_callback(se_patch* patch, const char* node_id, se_host_params_fn callback) {
    auto* builder = builderOf(patch);
    return builder->setHostParamsCallback(builder->findNode(node_id), callback);
}

bool se_patch_set_host_param(se_patch* patch, const char* node_id, uint64_t address, bool logarithmic, float value,
                             float minimum, float maximum) {
    if (std::isnan(value) || !(minimum <= maximum)) return false;
    const float clamped = value < minimum ? minimum : std::min(value, maximum);
    return guarded(patch, [&](se::graph::PatchBuilder& builder) {
        return builder.setHostParam(builder.findNode(node_id), {address, clamped, minimum, maximum, logarithmic});
    });
}

} // extern "C"
