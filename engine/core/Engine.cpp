// The engine object: construction with the default patch, loading patches, and the entries that
// queue events from control threads.
#include "core/Engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/DefaultPatch.h"
#include "core/FixedText.h"
#include "core/NodeHash.h"
#include "modules/dsp/RecycledBlocks.h"

namespace se {

namespace {

void writeRecord(se_load_error* record, const graph::LoadError& error) {
    if (record == nullptr) return;
    std::memset(record, 0, sizeof *record);
    record->code = error.code;
    copyText(record->node, sizeof record->node, error.node);
    copyText(record->item, sizeof record->item, error.item);
    copyText(record->detail, sizeof record->detail, error.detail);
}

} // namespace

Engine::Engine(double sampleRate) : sampleRate_(sampleRate), performer_(sampleRate) {
    const char* choice = std::getenv("SYNTHENGINE_RUNTIME");
    runtime_ = choice != nullptr && std::strcmp(choice, "classic") == 0 ? graph::Runtime::Classic : graph::Runtime::Lanes;
    // A debugging switch: "off" gives every lane output a buffer of its own (renders the same, holds more).
    const char* sharing = std::getenv("SYNTHENGINE_SHARED_BUFFERS");
    shareLaneBuffers_ = sharing == nullptr || std::strcmp(sharing, "off") != 0;
    for (int i = 0; i < publishedSlots; ++i) {
        ports_.value[i].store(0, std::memory_order_relaxed);
        ports_.second[i].store(0, std::memory_order_relaxed);
    }
    for (ScopeRing& scope : scopes_) {
        for (auto& sample : scope.samples) sample.store(0, std::memory_order_relaxed);
        scope.total.store(0, std::memory_order_relaxed);
        scope.nodeHash.store(0, std::memory_order_relaxed);
    }
    for (XyRing& plot : plots_) {
        for (auto& point : plot.points) point.store(0, std::memory_order_relaxed);
        for (auto& value : plot.visual) value.store(0, std::memory_order_relaxed);
        plot.start.store(0, std::memory_order_relaxed);
        plot.next.store(0, std::memory_order_relaxed);
        plot.nodeHash.store(0, std::memory_order_relaxed);
    }
    timeline_.sampleRate = std::llround(sampleRate);

    graph::PatchBuilder builder;
    fillDefaultPatch(builder);
    graph::LoadError error;
    std::unique_ptr<graph::Graph> graph = graph::compile(builder, loadBlockSize, error, runtime_, sampleRate_, shareLaneBuffers_);
    if (!graph) throw std::bad_alloc(); // the default patch is only refused when memory runs out
    names_ = namesOf(builder);
    replacedFigure_ = graph->memoryFigure();
    soundMemoryHeld_.store(replacedFigure_, std::memory_order_relaxed);
    current_ = graph.release();
}

Engine::~Engine() {
    freeRetiredGraphs();
    graph::Graph* graph = nullptr;
    while (graphs_.pop(graph)) delete graph;
    delete pending_;
    delete current_;
}

void Engine::freeRetiredGraphs() {
    graph::Graph* graph = nullptr;
    while (retired_.pop(graph)) {
        soundMemoryHeld_.fetch_sub(graph->memoryFigure(), std::memory_order_relaxed);
        delete graph;
    }
}

int32_t Engine::PatchNames::find(std::string_view id) const {
    const auto at = std::lower_bound(byId.begin(), byId.end(), id,
                                     [&](uint32_t node, std::string_view key) { return nodes[node].first < key; });
    return at != byId.end() && nodes[*at].first == id ? int32_t(*at) : -1;
}

Engine::PatchNames Engine::namesOf(const graph::PatchBuilder& builder) {
    PatchNames names;
    const size_t count = builder.nodes.size();
    names.nodes.reserve(count);
    names.firstSlot.reserve(count);
    names.byId.resize(count);
    int32_t slot = 0;
    for (uint32_t i = 0; i < count; ++i) names.byId[i] = i;
    for (const auto& node : builder.nodes) {
        names.firstSlot.push_back(slot);
        // Past the published slots every slot reads as none.
        const size_t outputs = node.info != nullptr ? node.info->outputs.size() : 0;
        slot = int32_t(std::min<size_t>(size_t(slot) + outputs, publishedSlots));
        names.nodes.emplace_back(node.id, node.info);
        if (node.hostParams.empty()) continue;
        auto entry = std::find_if(names.pluginParams.begin(), names.pluginParams.end(),
                                  [&](const auto& item) { return item.first == node.id; });
        if (entry == names.pluginParams.end()) entry = names.pluginParams.insert(names.pluginParams.end(), {node.id, {}});
        for (const auto& param : node.hostParams) entry->second.push_back(param.address);
    }
    std::stable_sort(names.byId.begin(), names.byId.end(),
                     [&](uint32_t a, uint32_t b) { return names.nodes[a].first < names.nodes[b].first; });
    return names;
}

se_load_code Engine::loadPatch(const graph::PatchBuilder& builder, se_load_error* record) {
    // The graphs the audio thread gave back go first, their large state blocks kept for the compile:
    // a reload of a playing patch builds its delay lines and rings in memory the engine already
    // holds rather than in pages fresh from the system (RecycledBlocks.h). What the compile does not
    // take is freed when the load returns.
    // What the audio thread gave back no longer counts against the budget once freed. Graphs it
    // gives back meanwhile still count: the sum is never less than what the engine holds.
    dsp::BlockRecycler recycler;
    freeRetiredGraphs();
    graph::LoadError error;
    refusedLoop_.clear();
    refusedNode_.clear();
    builder.dropIdIndexes(); // the compile and the names search nodes by place, not by id
    const uint64_t held = soundMemoryHeld_.load(std::memory_order_relaxed);
    const graph::HeldMemory memory{replacedFigure_, held - replacedFigure_};
    std::unique_ptr<graph::Graph> graph =
        graph::compile(builder, loadBlockSize, error, runtime_, sampleRate_, shareLaneBuffers_, memory);
    if (!graph) {
        writeRecord(record, error);
        refusedLoop_ = std::move(error.loop);
        refusedNode_ = std::move(error.node);
        return error.code;
    }
    // Everything that allocates comes before the hand-over, so that running out of memory leaves the
    // engine as it was.
    std::vector<graph::LateLink> late = graph->lateLinks();
    PatchNames names = namesOf(builder);
    if (graphs_.full()) {
        writeRecord(record, {SE_LOAD_BUSY, "", "", std::string(graph::loadText::stillLoading)});
        return SE_LOAD_BUSY;
    }
    replacedFigure_ = graph->memoryFigure();
    soundMemoryHeld_.fetch_add(replacedFigure_, std::memory_order_relaxed);
    graphs_.push(graph.release());
    handed_.fetch_add(1, std::memory_order_relaxed);
    lateLinks_ = std::move(late);
    names_ = std::move(names);
    if (record != nullptr) std::memset(record, 0, sizeof *record);
    return SE_LOAD_OK;
}

bool Engine::pushEvent(const Event& event) {
    if (events_.push(event)) return true;
    countDropped();
    return false;
}

SetParamResult Engine::setParam(std::string_view nodeId, std::string_view setting, int64_t sampleTime, float value) {
    const int32_t found = names_.find(nodeId);
    if (found < 0) return SetParamResult::NoSuchNode;
    const auto node = names_.nodes.begin() + found;
    int32_t index = node->second->findSetting(setting);
    if (index < 0 && node->second->hosted) {
        uint64_t address = 0;
        if (!graph::parseHostParamName(setting, address)) return SetParamResult::NoSuchSetting;
        const auto& plugins = names_.pluginParams;
        const auto params =
            std::find_if(plugins.begin(), plugins.end(), [&](const auto& item) { return item.first == nodeId; });
        if (params == plugins.end()) return SetParamResult::NoSuchSetting;
        const auto found = std::find(params->second.begin(), params->second.end(), address);
        if (found == params->second.end()) return SetParamResult::NoSuchSetting;
        index = int32_t(graph::Graph::pluginParameterBase) + int32_t(found - params->second.begin());
    }
    if (index < 0) return SetParamResult::NoSuchSetting;
    Event event;
    event.sampleTime = sampleTime;
    event.kind = EventKind::settingChange;
    event.value = value;
    event.setting = uint16_t(index);
    event.nodeHash = graph::idHash(nodeId);
    return pushEvent(event) ? SetParamResult::Queued : SetParamResult::QueueFull;
}

} // namespace se
