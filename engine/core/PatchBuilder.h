// Collects a patch node by node, setting by setting and link by link, checking what each call can
// check alone. The first problem is kept for the compile to report. Loading thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/LoadError.h"
#include "modules/ModuleInfo.h"
#include "synthengine.h"

namespace se::graph {

// One plug-in parameter of a hosted node.
struct HostParam {
    uint64_t address = 0; // the plug-in's parameter address
    float value = 0;      // within min..max
    float min = 0;
    float max = 1;
    bool logarithmic = false;
};

// The most plug-in parameters a hosted node holds.
inline constexpr size_t maxHostParams = 16;

// Reads a plug-in parameter name: "p" and one or more decimal digits that fit in 64 bits.
bool parseHostParamName(std::string_view name, uint64_t& address);

// A setting value limited to its range and put on its step grid (never beyond the maximum).
// The value must not be NaN.
float clampAndSnap(const ParamInfo& param, float value);

class PatchBuilder {
public:
    struct Node {
        std::string id;
        const ModuleInfo* info = nullptr;
        std::vector<float> values; // one per setting, in setting order
        se_host_render_fn render = nullptr;
        void* renderContext = nullptr;
        se_host_params_fn paramsCallback = nullptr;
        std::vector<HostParam> hostParams;
    };

    struct Link {
        std::string id;
        int32_t fromNode = -1;
        int32_t fromPort = -1;
        int32_t toNode = -1;
        int32_t toInput = -1;   // the target's input, or -1 for a setting link
        int32_t toSetting = -1; // the target's setting (or plug-in parameter position), or -1 for a port link
    };

    std::vector<Node> nodes;
    std::vector<Link> links;
    LoadError error;

    // Makes room for this many nodes and links in all, so that the lists and their indexes grow no
    // more while they are added. A hint: running out of memory here changes nothing.
    void reserve(size_t nodeCount, size_t linkCount) noexcept;
    // Index of the first node with exactly this id, or -1. Hashed: nodes appended to `nodes`
    // directly are indexed on the next call.
    int32_t findNode(std::string_view id) const;
    // The new node's index, or -1 (id used: SE_LOAD_DUPLICATE_ID; type unknown: SE_LOAD_UNKNOWN_TYPE).
    int32_t addNode(std::string_view id, std::string_view type);
    // Stores a setting value, clamped and snapped; a non-finite value stores the default.
    bool setParam(int32_t node, std::string_view name, float value);
    // Hosted nodes only; false, with nothing recorded, for any other node.
    bool setHostRenderer(int32_t node, se_host_render_fn render, void* renderContext);
    bool setHostParamsCallback(int32_t node, se_host_params_fn paramsCallback);
    // Replaces the parameter of the same address, or appends one of at most 16.
    bool setHostParam(int32_t node, const HostParam& param);
    // Appends a link when it passes every link rule.
    bool addLink(std::string_view id, std::string_view fromNode, std::string_view fromPort, std::string_view toNode,
                 std::string_view toPort);
    // Keeps the first error only.
    void recordError(se_load_code code, std::string_view node, std::string_view item, std::string_view detail);
    // Records that a call ran out of memory: the compile then refuses the builder with SE_LOAD_BUSY,
    // so that the load is tried again rather than a patch with a part missing played. Allocates
    // nothing.
    void recordOutOfMemory() noexcept { ranOutOfMemory_ = true; }
    bool ranOutOfMemory() const { return ranOutOfMemory_; }
    // Frees the indexes of the node and link ids, which only filling the builder needs: a load drops
    // them before it compiles. They are made again when the builder is searched or filled.
    void dropIdIndexes() const {
        nodeIds_ = {};
        linkIds_ = {};
    }

private:
    // Ids to the index of their first node or link, kept up to date lazily: an index covers the
    // first `indexed` entries of its list and is rebuilt when the list was shortened. It holds
    // positions in the list (the ids stay in the list), each with the high half of its id's hash,
    // so that a probe past another id seldom reads that id: open addressing, at most half full.
    struct IdIndex {
        struct Slot {
            int32_t index = -1; // -1 empty
            uint32_t tag = 0;
        };
        std::vector<Slot> slots; // a power of two of them
        size_t indexed = 0;
        template <class List>
        void catchUp(const List& list);
        template <class List>
        int32_t find(const List& list, std::string_view id) const;
        // Room for `count` entries without growing.
        void reserve(size_t count);
    };
    bool isHostedNode(int32_t node) const;
    bool linkIdUsed(std::string_view id) const;

    mutable IdIndex nodeIds_;
    mutable IdIndex linkIds_;

    bool ranOutOfMemory_ = false;
};

} // namespace se::graph
