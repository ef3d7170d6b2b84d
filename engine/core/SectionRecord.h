// One section record: a voice (16 of them) or the global section, with a module instance per node
// that runs in it, the buffers of those nodes' outputs, and the pointers its modules read and write.
// A record holds nothing of the nodes it neither runs nor reads, so a large patch costs each record
// only its own part. Built on the loading thread; rendered on the audio thread by the classic node step.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/NodeHash.h"
#include "core/Topology.h"
#include "modules/Module.h"

struct se_host_transport;

namespace se::graph {

struct RecordLayout;

class SectionRecord {
public:
    // How the inputs of the nodes a record runs are read.
    enum class Inputs : uint8_t {
        Linked,   // an input reads its source's output, the sum of its sources or its default
        CopiedIn, // a runtime copies every linked input into the record's own buffer of it, and the
                  // outputs out after the node renders: the nodes take turns with one set of buffers
    };

    // Loading thread: a prepared, seeded module instance for each node `runs(n)` picks, with buffers
    // for its outputs and for the inputs it sums or has copied in, and pointers to what it reads.
    // A source that the record does not run reads as silence. `seedVoice` is the voice number of the
    // seeds (16 for the global record); clocked modules follow `transport`. Returns whether any of
    // them is clocked. The port buffers are those of `layout`, laid out for the same nodes and
    // inputs; without one they are shared as layRecordBuffers shares them. `seedHashes`, when given,
    // holds the seedHash of every node the record runs (by node), made once for all the records.
    // `sameNodesAs`, when given, is a record built before from the same picks, inputs and layout that
    // outlives this one: the two share its table of where each node is held.
    template <class Picks>
    bool build(const Topology& topology, Picks&& runs, Inputs inputs, uint32_t seedVoice,
               const se_host_transport* transport, double sampleRate, const RecordLayout* layout = nullptr,
               std::span<const uint64_t> seedHashes = {}, const SectionRecord* sameNodesAs = nullptr) {
        std::vector<uint8_t> picked(topology.size());
        for (size_t n = 0; n < topology.size(); ++n) picked[n] = runs(n) ? 1 : 0;
        allocate(topology, picked, inputs, layout, sameNodesAs);
        bool clocked = false;
        for (size_t n = 0; n < topology.size(); ++n) {
            if (!picked[n]) continue;
            const uint64_t idSeedHash = seedHashes.empty() ? seedHash(topology.node(n).id) : seedHashes[n];
            clocked = makeModule(topology, n, moduleSeed(idSeedHash, seedVoice), transport, sampleRate) || clocked;
        }
        return clocked;
    }

    // ---- Audio thread -------------------------------------------------------------------------
    // The classic step of node n (a node the record runs): sums the inputs with several sources,
    // applies the setting wires and calls the module's process for `frames` frames.
    void process(const Topology& topology, size_t n, int32_t frames, uint64_t sampleTime, bool eventPlayed);

    // The voice's values (meaningful in voice records only).
    VoiceValues& voice() { return voice_; }
    const VoiceValues& voice() const { return voice_; }
    // Node n's instance, or null when the node does not run in this record.
    Module* module(size_t n) const {
        const int32_t at = heldIndex_[n];
        return at < 0 ? nullptr : held_[size_t(at)].module.get();
    }
    // Whether any instance still sounds after its gate fell.
    bool anyBusy() const;
    // Node n's input pointers (one per input; a node the record runs) and output pointers (one per
    // output, block size each; a node the record runs or one that a node it runs reads).
    const float* const* inputs(size_t n) const { return inputPointers_.data() + held_[size_t(heldIndex_[n])].inputs; }
    float* const* outputs(size_t n) const { return outputPointers_.data() + held_[size_t(heldIndex_[n])].outputs; }
    // Node n's own buffer of input k: where several sources are summed, or a lane copied in. Only an
    // input that has one (it reads it).
    float* inputBuffer(size_t n, size_t k) { return const_cast<float*>(inputs(n)[k]); }
    // The settings buffer of node n when setting wires move some of them (empty otherwise).
    std::span<const float> wiredSettings(size_t n) const {
        const int32_t at = heldIndex_[n];
        if (at < 0) return {};
        const Held& held = held_[size_t(at)];
        return {wireScratch_.data() + held.scratch, held.scratchSize};
    }
    // The floats of the record's port buffers, its silent stretch included.
    size_t bufferFloats() const { return buffers_.size(); }

private:
    // A node the record runs or reads: where its pointers and settings buffer start, and its instance.
    struct Held {
        uint32_t inputs = 0;  // its input pointers in inputPointers_ (none for a node only read)
        uint32_t outputs = 0; // its output pointers in outputPointers_
        uint32_t scratch = 0; // its settings buffer in wireScratch_
        uint32_t scratchSize = 0;
        std::unique_ptr<Module> module;
    };

    void allocate(const Topology& topology, const std::vector<uint8_t>& runs, Inputs inputs,
                  const RecordLayout* layout, const SectionRecord* sameNodesAs);
    bool makeModule(const Topology& topology, size_t n, uint64_t seed, const se_host_transport* transport,
                    double sampleRate);
    const float* applyWires(const Topology& topology, size_t n, int32_t frames);

    VoiceValues voice_{};
    size_t blockSize_ = 0;
    std::vector<int32_t> ownIndex_;      // per node: its entry in held_, or -1 (empty when shared)
    const int32_t* heldIndex_ = nullptr; // ownIndex_, or that of the record it shares it with
    std::vector<Held> held_;         // in node order
    std::vector<float> buffers_;     // a silent stretch read for every source not run here, then the buffers
    std::vector<const float*> inputPointers_;
    std::vector<float*> outputPointers_;
    std::vector<float> wireScratch_; // per run node with setting wires: one value per setting
};

// Which buffer every port of the nodes a record runs uses. Each such node has a slot per output, then
// per input; an input without a buffer of its own (it reads its source, or its default) has none.
struct RecordLayout {
    static constexpr uint32_t none = UINT32_MAX;
    std::vector<uint32_t> firstSlot; // per node run: its first slot
    std::vector<uint32_t> bufferOf;  // per slot: its buffer, 0 .. buffers - 1, or none
    std::vector<uint32_t> made;      // per node: the buffers first made for its ports
    uint32_t buffers = 0;
};

// Loading thread: the port buffers of a record that runs the nodes marked in `runs`, its inputs read
// as `inputs` says. With `share`, ports whose lives do not overlap use one buffer (SectionRecord.cpp
// tells when); without it every output, and every input that sums or copies in, has its own.
RecordLayout layRecordBuffers(const Topology& topology, const std::vector<uint8_t>& runs,
                              SectionRecord::Inputs inputs, bool share);

} // namespace se::graph
