// The lane runtime's plan of the voice section: one entry per voice node in node order, each with
// two lane kernels of eight voices (or none, then the classic modules run lane by lane), the port
// buffers between them, and the one-sample loops with the memory of their late links.
#pragma once

#include <cstdint>
#include <cstddef>
#include <memory>
#include <span>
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

// An output of an entry.
struct PlanOutput {
    int32_t entry = -1; // -1: none
    int32_t output = -1;
};

struct PlanInput {
    float* source = nullptr;  // where the kernel reads: a source's buffer, the summing buffer or a constant buffer
    std::span<PlanSource> sources; // kept only with a summing buffer (the source buffer)
    PlanOutput from;               // the one source read in place (without a summing buffer)
    bool summed = false;           // `source` is the summing buffer
    bool sampleWise = false;       // summed sample by sample (the entry is in a loop group)
    bool constant = false;         // no link: reads a buffer of the input's default
    bool steady = false;           // the kernel takes the input steady: it follows `from`'s steady flag
};

// The kernels, inputs, outputs and flags of the entries live in arrays of the plan; an entry holds its
// stretch of each.
struct PlanEntry {
    int32_t node = -1;
    int32_t loopGroup = -1;
    LaneKernel* kernels[2] = {}; // voices 0..7 and 8..15; both null without a lane kernel
    std::span<PlanInput> inputs;
    std::span<float*> outputBuffers;
    // Per output, the kernel's last block call repeated frame 0; then per output, 1 when an input of
    // the voice section reads every frame; then per input, set before every call from the source's
    // steady flag.
    uint8_t* flags = nullptr;
    int32_t follower = -1; // the entry whose block this entry's kernel renders with its own (LaneKernel::leads)
    bool led = false;      // rendered by the kernel of an entry before it, never called itself
    uint32_t buffersMade = 0; // buffers made for its outputs (others share) and its summing inputs

    uint8_t* steadyOutputs() const { return flags; }
    uint8_t* linkedOutputs() const { return flags + outputBuffers.size(); }
    uint8_t* steadyInputs() const { return flags + 2 * outputBuffers.size(); }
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

// The storage of a plan's kernels: one block, the kernels built in place (their owner destroys them
// there), and the kernels of makers that cannot place, on the heap.
class KernelArena {
public:
    KernelArena() = default;
    KernelArena(const KernelArena&) = delete;
    KernelArena& operator=(const KernelArena&) = delete;
    ~KernelArena();
    // Room for kernels of `bytes` in all, as `after` counts them.
    void reserve(size_t bytes);
    // A kernel of `maker`'s kind, built in the block where it fits (or on the heap). Kernels are built
    // one after the other in the order `after` counted them.
    LaneKernel* make(const LaneKernelMaker& maker);
    // Whether the kernel was built in the block.
    bool holds(const LaneKernel* kernel) const {
        const auto* at = reinterpret_cast<const std::byte*>(kernel);
        return block_ != nullptr && at >= block_ && at < block_ + size_;
    }
    // The bytes of the block used after a kernel of `maker`'s kind is built at `used` (aligned as its
    // class asks, up to 64 bytes; a kernel that cannot be placed takes none).
    static size_t after(size_t used, const LaneKernelMaker& maker);

private:
    static constexpr size_t alignment = 64;
    std::byte* block_ = nullptr;
    size_t used_ = 0;
    size_t size_ = 0;
    std::vector<std::unique_ptr<LaneKernel>> heap_;
};

struct LanePlan {
    LanePlan() = default;
    LanePlan(const LanePlan&) = delete;
    LanePlan& operator=(const LanePlan&) = delete;
    ~LanePlan(); // destroys the kernels built in the arena

    std::vector<PlanEntry> entries;
    std::vector<int32_t> entryOfNode;
    std::vector<PlanGroup> groups;
    std::vector<LateLinkState> lateLinks;
    std::vector<std::vector<float>> buffers; // the pool; buffers[0] is the zero buffer
    uint32_t outputBuffers = 0;              // how many of the pool's buffers hold entries' outputs
    LaneTable laneTable{};
    // What the entries' stretches point into.
    std::vector<PlanInput> inputs;
    std::vector<PlanSource> sources;
    std::vector<float*> outputs;
    std::vector<uint8_t> flags;
    // Set before every kernel call: its input and output pointers, and those of the entry it leads.
    std::vector<const float*> kernelInputs;
    std::vector<float*> kernelOutputs;
    std::vector<float*> followerOutputs;
    KernelArena kernels;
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
