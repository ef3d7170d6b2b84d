// The compiled topology of a patch: its nodes in render order, the section each runs in, what feeds
// every input and every wired setting, the nodes the runtime treats apart, and the setting values
// that live changes move. Built once by the compile on the loading thread; the audio thread reads it
// and changes only setting values.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/PatchBuilder.h"
#include "modules/ModuleInfo.h"

namespace se::graph {

inline constexpr int voiceCount = 16;          // voices of every graph
inline constexpr int32_t maxBlockFrames = 512; // the longest piece a graph renders in one call

// Where a node runs: once per voice, once per patch after the voices are mixed (the effects), or in
// the note section that makes notes before the voices.
enum class Section : uint8_t { Voice, Global, Notes };

// How the voice node's "mode" setting plays the notes.
enum class VoiceMode : uint8_t { Poly, Mono, Legato };

class Topology {
public:
    // A node as the graph keeps it: its id and kind. Its setting values live in one array for the
    // whole graph (values(n)), and a plug-in node's binding apart (hosted(n)): a module of a large
    // patch costs the graph a few bytes of each, not a copy of the builder's node.
    struct Node {
        std::string id;
        const ModuleInfo* info = nullptr;
    };
    // What a hosted plug-in node renders and reports its parameters through.
    struct Hosted {
        se_host_render_fn render = nullptr;
        void* renderContext = nullptr;
        se_host_params_fn paramsCallback = nullptr;
        std::vector<HostParam> hostParams;
    };

    // An output that feeds an input or a setting.
    struct Source {
        int32_t node = -1;
        int32_t output = -1;
    };
    // What one input reads: the sum of its sources, or its default when it has none.
    struct Input {
        std::span<const Source> sources; // in link order
        float defaultValue = 0;
        uint32_t constant = 0; // the stretch of constants_ that holds defaultValue
    };
    // A setting of a global node moved by signals: the sum of its sources' last samples.
    struct SettingWire {
        int32_t setting = -1;
        std::span<const Source> sources; // in link order
    };

    Topology() = default;
    // Its inputs and wires point into its own arrays: it moves, it is never copied.
    Topology(Topology&&) = default;
    Topology& operator=(Topology&&) = default;
    Topology(const Topology&) = delete;
    Topology& operator=(const Topology&) = delete;
    // Loading thread: the nodes of a validated builder in `order` (builder indexes), each in its
    // section (builder numbering), with constant buffers of blockSize frames. Note links that leave
    // the note section are routes, not inputs: the note section reads them from the builder.
    Topology(const PatchBuilder& builder, const std::vector<int32_t>& order, const std::vector<Section>& sections,
             int32_t blockSize);

    // ---- Nodes (any thread that owns the graph) --------------------------------------------------
    size_t size() const { return nodes_.size(); }
    const std::vector<Node>& nodes() const { return nodes_; }
    const Node& node(size_t n) const { return nodes_[n]; }
    const ModuleInfo& info(size_t n) const { return *nodes_[n].info; }
    // The node's setting values, one per setting.
    const float* values(size_t n) const { return values_.data() + firstValue_[n]; }
    std::span<const float> settingValues(size_t n) const {
        return {values_.data() + firstValue_[n], values_.data() + firstValue_[n + 1]};
    }
    // The binding of a hosted plug-in node (an empty one for any other node).
    const Hosted& hosted(size_t n) const;
    Section section(size_t n) const { return sections_[n]; }
    bool isGlobal(size_t n) const { return sections_[n] == Section::Global; }
    bool isNotes(size_t n) const { return sections_[n] == Section::Notes; }
    // Whether any node runs in the global section.
    bool hasGlobal() const;
    // The render index of a builder index.
    int32_t renderIndex(int32_t builderIndex) const { return renderIndex_[size_t(builderIndex)]; }

    // Hashes of a node's id (events address nodes by it) and of its id and kind (a new graph finds
    // the same node in the old one by it).
    uint64_t idHash(size_t n) const { return idHashes_[n]; }
    uint64_t identityHash(size_t n) const { return identityHashes_[n]; }
    const std::vector<uint64_t>& idHashes() const { return idHashes_; }
    const std::vector<uint64_t>& identityHashes() const { return identityHashes_; }
    // The first node with this id hash, or -1.
    int32_t findById(uint64_t idHash) const;
    // The node of `other` that is node n of this topology in a new graph (same id, same kind), or -1.
    int32_t counterpartIn(const Topology& other, size_t n) const;

    // ---- Wiring ----------------------------------------------------------------------------------
    std::span<const Input> inputs(size_t n) const {
        return {inputs_.data() + firstInput_[n], inputs_.data() + firstInput_[n + 1]};
    }
    // The block-size buffer of input k's default, which an unlinked input reads.
    const float* constantInput(size_t n, size_t k) const {
        return constants_.data() + inputs(n)[k].constant * size_t(blockSize_);
    }
    // A node's wired settings, in the order of their first links.
    std::span<const SettingWire> settingWires(size_t n) const {
        return {settingWires_.data() + firstWire_[n], settingWires_.data() + firstWire_[n + 1]};
    }

    // ---- Nodes the runtime treats apart (-1 when the patch has none) ----------------------------
    int32_t outNode() const { return outNode_; }
    int32_t masterNode() const { return masterNode_; }
    int32_t voicesNode() const { return voicesNode_; }
    int32_t voiceNode() const { return voiceNode_; } // the first voice@1
    int32_t trackNotesNode() const { return trackNotesNode_; }
    // Whether the output's right input is linked: the voices are then stereo.
    bool outStereo() const { return outStereo_; }
    // Frames of every port buffer: the longest piece the graph renders in one call.
    int32_t blockSize() const { return blockSize_; }
    // The mode of the first voice node; Poly without one.
    VoiceMode voiceMode() const;

    // ---- Live settings (audio thread) ------------------------------------------------------------
    // Stores a setting of node n, clamped and snapped; NaN leaves it alone. False for an index past
    // the kind's settings.
    bool setValue(size_t n, uint32_t index, float value);

private:
    std::vector<Node> nodes_;
    std::vector<float> values_;        // every node's setting values, node after node
    std::vector<uint32_t> firstValue_; // node n's from firstValue_[n]
    std::vector<std::pair<int32_t, Hosted>> hosted_; // by node, hosted plug-in nodes only
    std::vector<Section> sections_;
    std::vector<int32_t> renderIndex_; // per builder index
    std::vector<uint64_t> idHashes_;
    std::vector<uint64_t> identityHashes_;
    // The nodes sorted by their hashes (by node too where hashes repeat): the searches of the audio
    // thread take a logarithm of the node count, and the handover of a large graph stays short.
    std::vector<int32_t> idsByHash_;
    std::vector<int32_t> identitiesByHash_;
    // Every node's inputs, node after node (node n's from firstInput_[n]), and what they read, input
    // after input.
    std::vector<Input> inputs_;
    std::vector<uint32_t> firstInput_;
    std::vector<Source> sources_;
    // A block-size stretch for every default an input of the graph has, shared by all its inputs.
    std::vector<float> constants_;
    // The same for the setting wires.
    std::vector<SettingWire> settingWires_;
    std::vector<uint32_t> firstWire_;
    std::vector<Source> wireSources_;
    int32_t outNode_ = -1;
    int32_t masterNode_ = -1;
    int32_t voicesNode_ = -1;
    int32_t voiceNode_ = -1;
    int32_t trackNotesNode_ = -1;
    bool outStereo_ = false;
    int32_t blockSize_ = maxBlockFrames;
};

} // namespace se::graph
