// The engine object: construction with the default patch, loading patches, and the entries that
// queue events from control threads.
#include "core/Engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/DefaultPatch.h"
#include "core/NodeHash.h"

namespace se {

void fillDefaultPatch(graph::PatchBuilder& b) {
    const struct {
        const char* id;
        const char* type;
    } nodes[] = {{"voice", "voice@1"}, {"phasor", "osc.phasor@1"}, {"sine", "osc.sine@1"},
                 {"env", "env.adsr@1"}, {"vca", "vca@1"},          {"out", "out@1"}};
    for (const auto& node : nodes) b.addNode(node.id, node.type);
    const int32_t env = b.findNode("env");
    b.setParam(env, "attack", 0.005f);
    b.setParam(env, "decay", 0);
    b.setParam(env, "sustain", 1);
    b.setParam(env, "release", 0.008f);
    b.setParam(b.findNode("vca"), "level", 0.25f);
    const struct {
        const char *id, *from, *fromPort, *to, *toPort;
    } links[] = {{"l1", "voice", "freq", "phasor", "freq"}, {"l2", "phasor", "out", "sine", "phase"},
                 {"l3", "sine", "out", "vca", "in"},        {"l4", "voice", "gate", "env", "gate"},
                 {"l5", "env", "out", "vca", "gain"},       {"l6", "voice", "velocity", "vca", "gain2"},
                 {"l7", "vca", "out", "out", "in"}};
    for (const auto& link : links) b.addLink(link.id, link.from, link.fromPort, link.to, link.toPort);
}

namespace {

// Copies a text into a fixed field, cut to fit without splitting a UTF-8 character.
void copyText(char* field, size_t size, const std::string& text) {
    size_t length = std::min(text.size(), size - 1);
    if (length < text.size())
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

void writeRecord(se_load_error* record, const graph::LoadError& error) {
    if (record == nullptr) return;
    std::memset(record, 0, sizeof *record);
    record->code = error.code;
    copyText(record->node, sizeof record->node, error.node);
    copyText(record->item, sizeof record->item, error.item);
    copyText(record->detail, sizeof record->detail, error.detail);
}

} // namespace

Engine::Engine(double sampleRate) : sampleRate_(sampleRate) {
    const char* choice = std::getenv("SYNTHENGINE_RUNTIME");
    runtime_ = choice != nullptr && std::strcmp(choice, "classic") == 0 ? 0 : 1;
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
    current_ = graph::compile(builder, loadBlockSize, error, runtime_, sampleRate_).release();
    rememberPatch(builder);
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
    while (retired_.pop(graph)) delete graph;
}

void Engine::rememberPatch(const graph::PatchBuilder& builder) {
    nodeList_.clear();
    pluginParams_.clear();
    for (const auto& node : builder.nodes) {
        nodeList_.emplace_back(node.id, node.info);
        if (node.hostParams.empty()) continue;
        auto entry = std::find_if(pluginParams_.begin(), pluginParams_.end(),
                                  [&](const auto& item) { return item.first == node.id; });
        if (entry == pluginParams_.end()) entry = pluginParams_.insert(pluginParams_.end(), {node.id, {}});
        for (const auto& param : node.hostParams) entry->second.push_back(param.address);
    }
}

int32_t Engine::loadPatch(const graph::PatchBuilder& builder, se_load_error* record) {
    graph::LoadError error;
    std::unique_ptr<graph::Graph> graph = graph::compile(builder, loadBlockSize, error, runtime_, sampleRate_);
    if (!graph) {
        writeRecord(record, error);
        return error.code;
    }
    std::vector<graph::LateLink> late = graph->lateLinks;
    freeRetiredGraphs();
    if (graphs_.full()) {
        writeRecord(record, {9, "", "", "a previous patch is still being loaded"});
        return 9;
    }
    graphs_.push(graph.release());
    handed_.fetch_add(1, std::memory_order_relaxed);
    lateLinks_ = std::move(late);
    rememberPatch(builder);
    if (record != nullptr) std::memset(record, 0, sizeof *record);
    return 0;
}

bool Engine::pushEvent(const Event& event) {
    if (events_.push(event)) return true;
    countDropped();
    return false;
}

int32_t Engine::setParam(std::string_view nodeId, std::string_view setting, int64_t sampleTime, float value) {
    const auto node = std::find_if(nodeList_.begin(), nodeList_.end(), [&](const auto& n) { return n.first == nodeId; });
    if (node == nodeList_.end()) return 2;
    int32_t index = node->second->findSetting(setting);
    if (index < 0 && node->second->hosted) {
        uint64_t address = 0;
        if (!graph::parseHostParamName(setting, address)) return 8;
        const auto params = std::find_if(pluginParams_.begin(), pluginParams_.end(),
                                         [&](const auto& item) { return item.first == nodeId; });
        if (params == pluginParams_.end()) return 8;
        const auto found = std::find(params->second.begin(), params->second.end(), address);
        if (found == params->second.end()) return 8;
        index = 0x8000 + int32_t(found - params->second.begin());
    }
    if (index < 0) return 8;
    Event event;
    event.sampleTime = sampleTime;
    event.kind = EventKind::settingChange;
    event.value = value;
    event.setting = uint16_t(index);
    event.nodeHash = graph::idHash(nodeId);
    return pushEvent(event) ? 0 : 9;
}

} // namespace se
