#include "core/MemoryBudget.h"

#include <algorithm>

namespace se::graph {
namespace {

// A figure far above any budget, small enough that sums of a few of them do not wrap.
constexpr uint64_t ceiling = uint64_t(1) << 56;

constexpr uint64_t lanesPerKernel = 8;

} // namespace

uint64_t nodeMemory(const ModuleInfo& info, Section section, bool lanes, int32_t blockSize, double sampleRate) {
    const uint64_t instances = section == Section::Voice ? uint64_t(voiceCount) : 1;
    const uint64_t each = info.bytesFor ? std::min(info.bytesFor(sampleRate), ceiling) : 0;
    // Every section record (16 voices and the global one) holds a buffer for every input and output of
    // every node, and unlinked inputs read a constant buffer; the lane runtime adds lane buffers of
    // eight voices for the voice section's nodes.
    const uint64_t ports = info.inputs.size() + info.outputs.size();
    uint64_t stretches = uint64_t(voiceCount) + 2;
    if (lanes && section == Section::Voice) stretches += lanesPerKernel;
    const uint64_t buffers = ports * stretches * uint64_t(std::max(blockSize, 0)) * sizeof(float);
    return instances * each + buffers;
}

} // namespace se::graph
