#include "core/MemoryBudget.h"

#include <algorithm>
#include <bit>
#include <set>

#include "core/NoteRecords.h"

namespace se::graph {
namespace {

// A figure far above any budget, small enough that sums of a few of them do not wrap.
constexpr uint64_t ceiling = uint64_t(1) << 56;

constexpr uint64_t lanesPerKernel = 8;

// A record's entry for a node it holds, and the rest a compiled graph keeps of a node: its copy in
// the topology, its lists of sources, its readings and its lane plan entry.
constexpr uint64_t perRecordEntry = 64;
constexpr uint64_t perNode = 1024;
// A voice node's entry in the lane plan: its lists of ports and pointers, and its share of the layout
// of the plan's buffers.
constexpr uint64_t perLaneEntry = 1024;
// The graph's own object and tables.
constexpr uint64_t graphTables = 16 << 10;

} // namespace

uint64_t nodeMemory(const ModuleInfo& info, Section section, bool lanes, int32_t blockSize, double sampleRate,
                    LinkedInputs inputs, int64_t laneBuffers, int64_t recordBuffers) {
    const uint64_t instances = section == Section::Voice ? uint64_t(voiceCount) : 1;
    const uint64_t each = info.bytesFor ? std::min(info.bytesFor(sampleRate), ceiling) : 0;
    // A section record holds a buffer for every output of a node it runs, and for each of its inputs
    // that sums several sources (or, in the lane runtime, is linked and copied in): in each of the 16
    // voice records for a voice node (in the lane runtime only for a kind without a lane kernel), in
    // the global record for a global one, in none for a note module; where the record's layout shares
    // them, those it adds to the shared ones (`recordBuffers`). The lane runtime adds buffers of
    // eight voices for the voice section's outputs and summing inputs (those it adds to the
    // shared ones), and the note section a note buffer a port for its own. (An unlinked input reads the
    // graph's buffer of its default.)
    const uint64_t outputs = info.outputs.size(), ports = info.inputs.size() + outputs;
    const uint64_t linked = std::min<uint64_t>(inputs.linked, info.inputs.size());
    const uint64_t summed = std::min<uint64_t>(inputs.summed, linked);
    const bool copiedIn = lanes && section == Section::Voice;
    uint64_t records = 0;
    if (section == Section::Voice) records = lanes && info.laneKernelMaker ? 0 : uint64_t(voiceCount);
    if (section == Section::Global) records = 1;
    uint64_t stretches = records * (recordBuffers < 0 ? outputs + (copiedIn ? linked : summed) : uint64_t(recordBuffers));
    if (copiedIn) stretches += lanesPerKernel * (laneBuffers < 0 ? outputs + linked : uint64_t(laneBuffers));
    const uint64_t stretch = uint64_t(std::max(blockSize, 0)) * sizeof(float);
    const uint64_t notes = section == Section::Notes ? ports * sizeof(NoteBuffer) : 0;
    // The pointers to every port in each record, what the graph keeps of any node and the lane plan of
    // a voice node.
    const uint64_t bookkeeping =
        (records + 1) * (ports * sizeof(void*) + perRecordEntry) + perNode + (copiedIn ? perLaneEntry : 0);
    return instances * each + stretches * stretch + notes + bookkeeping;
}

uint64_t graphMemory(bool lanes, int32_t blockSize) {
    static const uint64_t defaults = [] {
        std::set<uint32_t> values{0}; // by their bits, as the graph keeps them
        for (const ModuleInfo& kind : moduleInfos())
            for (const PortInfo& port : kind.inputs) values.insert(std::bit_cast<uint32_t>(port.defaultValue));
        return uint64_t(values.size());
    }();
    const uint64_t stretch = uint64_t(std::max(blockSize, 0)) * sizeof(float);
    // The tables, the records' silent stretches and a stretch of every default an input may have;
    // the lane runtime keeps its defaults again, eight voices wide.
    uint64_t bytes = graphTables + uint64_t(voiceCount + 1) * stretch + defaults * stretch;
    if (lanes) bytes += defaults * lanesPerKernel * stretch;
    return bytes;
}

} // namespace se::graph
