// The lane runtime's plan of the voice section: one entry per voice node in node order, each with
// two lane kernels of eight voices (or none, then the classic modules run lane by lane), the port
// buffers between them, and the one-sample loops with the memory of their late links.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/LaneBuffers.h"
#include "core/SectionRecord.h"
#include "core/Topology.h"
#include "lanes/LaneKernel.h"

struct se_host_transport;

namespace se::graph {

inline constexpr int lanesPerGroup = 8;

struct PlanSource {
    float* buffer = nullptr; // the source entry's output buffer, or the zero buffer
    int32_t entry = -1;      // the source entry and its output (-1: the zero buffer); buffers are shared,
    int32_t output = -1;     // so a buffer's address does not name its output
    bool late = false;       // read one sample late (the link closes a loop)
    int32_t lateIndex = -1;  // index in the plan's late links
};

struct PlanInput {
    float* source = nullptr;  // where the kernel reads: a source's buffer, the summing buffer or a constant buffer
    float* sum = nullptr;     // the summing buffer, or null when read in place
    bool sampleWise = false;  // summed sample by sample (the entry is in a loop group)
    bool constant = false;    // no link: reads a buffer of the input's default
    const uint8_t* steadySource = nullptr; // the source's steady flag, where the kernel takes the input steady
    PlanSource from;                 // the one source read in place (without a summing buffer)
    std::vector<PlanSource> sources; // kept only with a summing buffer
};

struct PlanEntry {
    int32_t node = -1;
    int32_t loopGroup = -1;
    std::unique_ptr<LaneKernel> kernels[2]; // voices 0..7 and 8..15; both null without a lane kernel
    std::vector<PlanInput> inputs;
    std::vector<float*> outputBuffers;
    std::vector<const float*> kernelInputs;  // set before every call
    std::vector<float*> kernelOutputs;       // set before every call
    std::vector<uint8_t> steadyOutputs;      // per output: the kernel's last block call repeated frame 0
    std::vector<uint8_t> linkedOutputs;      // per output: 1 when an input of the voice section reads every frame
    std::vector<uint8_t> steadyInputs;       // per input: set before every call from the source's steady flag
    int32_t follower = -1; // the entry whose block this entry's kernel renders with its own (LaneKernel::leads)
    bool led = false;      // rendered by the kernel of an entry before it, never called itself
    uint32_t buffersMade = 0; // buffers made for its outputs (others share) and its summing inputs
};

struct LateLinkState {
    float* buffer = nullptr;    // the source's output buffer
    uint64_t id = 0;            // matches the same late link across graphs
    float last[2][lanesPerGroup] = {}; // the source's last sample of the previous call, per group and lane
};

struct PlanGroup {
    int32_t first = 0;
    int32_t end = 0;
    bool loop = false;
    std::vector<int32_t> lateLinks; // loop runs only
};

struct LanePlan {
    std::vector<PlanEntry> entries;
    std::vector<int32_t> entryOfNode;
    std::vector<PlanGroup> groups;
    std::vector<LateLinkState> lateLinks;
    std::vector<std::vector<float>> buffers; // the pool; buffers[0] is the zero buffer
    uint32_t outputBuffers = 0;              // how many of the pool's buffers hold entries' outputs
    LaneTable laneTable{};
};

// The late-link id: lets a new graph take over the memory of the same late link.
uint64_t lateLinkId(uint64_t targetIdentity, uint64_t sourceIdentity, int32_t sourcePort, int32_t input);

// Builds the plan of a compiled topology's voice section (loading thread): two prepared, seeded
// kernels of every voice node with a lane kernel, following `transport` (the voice records run the
// other voice nodes, their linked inputs copied in from the lanes). `loopGroup` holds every node's
// loop group (-1 off any loop); `layout` which buffer each output writes (LaneBuffers.h). Sets
// `clocked` when a kernel follows the song clock.
std::unique_ptr<LanePlan> buildLanePlan(const Topology& topology, const std::vector<int32_t>& loopGroup,
                                        const LaneBufferLayout& layout, const se_host_transport* transport,
                                        double sampleRate, bool& clocked);

} // namespace se::graph
