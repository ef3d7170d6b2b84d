// One section record: a voice (16 of them) or the global section, with a module instance per node
// that runs in it, the buffers of every node's outputs, and the pointers its modules read and write.
// Built on the loading thread; rendered on the audio thread by the classic node step.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Topology.h"
#include "modules/Module.h"

struct se_host_transport;

namespace se::graph {

class SectionRecord {
public:
    // Loading thread: buffers and pointers for every node of the topology, and a prepared, seeded
    // module instance for each node `runs(n)` picks. `seedVoice` is the voice number of the seeds
    // (16 for the global record); clocked modules follow `transport`. Returns whether any of them
    // is clocked.
    template <class Picks>
    bool build(const Topology& topology, Picks&& runs, uint32_t seedVoice, const se_host_transport* transport,
               double sampleRate) {
        allocate(topology);
        bool clocked = false;
        for (size_t n = 0; n < topology.size(); ++n)
            if (runs(n)) clocked = makeModule(topology, n, seedVoice, transport, sampleRate) || clocked;
        return clocked;
    }
    // Loading thread: makes every input of node n read this record's own input buffer (or the
    // default's constant buffer), for a runtime that copies the inputs in itself.
    void readInputsFromOwnBuffers(const Topology& topology, size_t n);

    // ---- Audio thread -------------------------------------------------------------------------
    // The classic step of node n: sums the inputs with several sources, applies the setting wires
    // and calls the module's process for `frames` frames.
    void process(const Topology& topology, size_t n, int32_t frames, uint64_t sampleTime, bool eventPlayed);

    // The voice's values (meaningful in voice records only).
    VoiceValues& voice() { return voice_; }
    const VoiceValues& voice() const { return voice_; }
    // Node n's instance, or null when the node does not run in this record.
    Module* module(size_t n) const { return modules_[n].get(); }
    // Whether any instance still sounds after its gate fell.
    bool anyBusy() const;
    // Node n's input pointers (one per input) and output pointers (one per output, block size each).
    const float* const* inputs(size_t n) const { return inputPointers_[n].data(); }
    float* const* outputs(size_t n) const { return outputPointers_[n].data(); }
    // Node n's own buffer of input k: where several sources are summed, or a lane copied in.
    float* inputBuffer(size_t n, size_t k) { return inputSums_[n].data() + k * blockSize_; }
    // The settings buffer of node n when setting wires move some of them (empty otherwise).
    const std::vector<float>& wiredSettings(size_t n) const { return wireScratch_[n]; }

private:
    void allocate(const Topology& topology);
    bool makeModule(const Topology& topology, size_t n, uint32_t seedVoice, const se_host_transport* transport,
                    double sampleRate);
    const float* applyWires(const Topology& topology, size_t n, int32_t frames);

    VoiceValues voice_{};
    size_t blockSize_ = 0;
    std::vector<std::unique_ptr<Module>> modules_;   // per node, or null
    std::vector<std::vector<float>> outputStorage_;  // per node: outputs x block size
    std::vector<std::vector<float>> inputSums_;      // per node: inputs x block size
    std::vector<std::vector<const float*>> inputPointers_;
    std::vector<std::vector<float*>> outputPointers_;
    std::vector<std::vector<float>> wireScratch_;    // per node with setting wires: one value per setting
};

} // namespace se::graph
