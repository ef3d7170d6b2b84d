#include "core/LaneBuffers.h"

#include <algorithm>

#include "core/Readings.h"
#include "modules/TypeNames.h"

namespace se::graph {

LaneBufferLayout layLaneBuffers(const PatchBuilder& builder, const std::vector<int32_t>& order,
                                const std::vector<Section>& sections, const std::vector<int32_t>& loopGroup,
                                bool share) {
    const size_t count = builder.nodes.size();
    LaneBufferLayout layout;
    layout.firstOutput.assign(count, -1);
    layout.made.assign(count, 0);
    layout.sums.assign(count, 0);
    const auto infoOf = [&](size_t builderIndex) -> const ModuleInfo& { return *builder.nodes[builderIndex].info; };

    // The voice nodes in render order are the plan's entries.
    std::vector<int32_t> entryOf(count, -1); // per builder index
    std::vector<int32_t> nodeOf;             // per entry: builder index
    std::vector<int32_t> renderOf;           // per entry: render index
    std::vector<int32_t> firstSlot;          // per entry: its first output slot
    int32_t slots = 0;
    for (size_t r = 0; r < count; ++r) {
        const auto b = size_t(order[r]);
        if (sections[b] != Section::Voice) continue;
        entryOf[b] = int32_t(nodeOf.size());
        nodeOf.push_back(int32_t(b));
        renderOf.push_back(int32_t(r));
        firstSlot.push_back(slots);
        layout.firstOutput[r] = slots;
        slots += int32_t(infoOf(b).outputs.size());
    }
    const auto entries = int32_t(nodeOf.size());
    const auto slotCount = size_t(slots), entryCount = size_t(entries);
    const int32_t end = entries; // read after every entry has rendered
    std::vector<int32_t> ownerOf(slotCount); // per slot: its entry
    for (int32_t e = 0; e < entries; ++e)
        std::fill_n(ownerOf.begin() + firstSlot[size_t(e)], infoOf(size_t(nodeOf[size_t(e)])).outputs.size(), e);

    // The last entry of each loop group.
    std::vector<int32_t> loopEnd;
    for (int32_t e = 0; e < entries; ++e) {
        const int32_t group = loopGroup[size_t(nodeOf[size_t(e)])];
        if (group < 0) continue;
        if (size_t(group) >= loopEnd.size()) loopEnd.resize(size_t(group) + 1, -1);
        loopEnd[size_t(group)] = std::max(loopEnd[size_t(group)], e);
    }
    const auto inLoop = [&](int32_t e) { return loopGroup[size_t(nodeOf[size_t(e)])] >= 0; };

    // Every slot's first and last place, and whether it keeps a buffer of its own.
    std::vector<int32_t> first(slotCount), last(slotCount);
    std::vector<uint8_t> own(slotCount);
    for (int32_t s = 0; s < slots; ++s) {
        const int32_t e = ownerOf[size_t(s)];
        const ModuleInfo& info = infoOf(size_t(nodeOf[size_t(e)]));
        first[size_t(s)] = last[size_t(s)] = e;
        // Kinds without a kernel run lane by lane and write every lane too.
        own[size_t(s)] = !share || (info.laneKernelMaker && !info.laneWritesEveryLane) || inLoop(e);
    }
    const auto readAt = [&](int32_t slot, int32_t at) { last[size_t(slot)] = std::max(last[size_t(slot)], at); };

    // The inputs the plan reads: port links between voice nodes (a note route is no input).
    std::vector<int32_t> firstInputSource(entryCount, -1); // a source of input 0: its slot, or -1 from outside
    std::vector<uint8_t> readAtEnd(entryCount, 0);         // its inputs are read after every entry
    int32_t scopes = 0, plots = 0, published = 0;
    for (size_t b = 0; b < count; ++b) {
        const ModuleInfo& info = infoOf(b);
        const int32_t e = entryOf[b];
        // The port levels of the first outputs of the patch (in builder order), the first analyzers'
        // output, the first XY plots' inputs.
        for (size_t o = 0; o < info.outputs.size(); ++o, ++published)
            if (e >= 0 && published < publishedSlots) readAt(firstSlot[size_t(e)] + int32_t(o), end);
        if (info.type == typeNames::analyzer && scopes++ < scopeCount && e >= 0 && !info.outputs.empty())
            readAt(firstSlot[size_t(e)], end);
        if (info.type == typeNames::xyPlot && plots++ < xyCount && e >= 0) readAtEnd[size_t(e)] = 1;
        if (info.type == typeNames::output && e >= 0) readAtEnd[size_t(e)] = 1;
    }
    // Per input of every entry: its sources, and whether one of them is read a sample late.
    std::vector<uint32_t> firstInput(entryCount + 1, 0);
    for (int32_t e = 0; e < entries; ++e)
        firstInput[size_t(e) + 1] = firstInput[size_t(e)] + uint32_t(infoOf(size_t(nodeOf[size_t(e)])).inputs.size());
    std::vector<uint32_t> sourcesOf(firstInput[entryCount], 0);
    std::vector<uint8_t> lateIn(firstInput[entryCount], 0);
    for (const auto& link : builder.links) {
        if (link.toInput < 0) continue;
        const auto from = size_t(link.fromNode), to = size_t(link.toNode);
        if (sections[from] == Section::Notes && sections[to] != Section::Notes) continue;
        const int32_t reader = entryOf[to];
        if (reader < 0) continue;
        const int32_t source = entryOf[from];
        const size_t input = firstInput[size_t(reader)] + size_t(link.toInput);
        ++sourcesOf[input];
        if (source >= 0 && inLoop(reader) && loopGroup[from] == loopGroup[to] &&
            renderOf[size_t(source)] >= renderOf[size_t(reader)])
            lateIn[input] = 1;
        const int32_t slot = source >= 0 ? firstSlot[size_t(source)] + link.fromPort : -1;
        if (link.toInput == 0) firstInputSource[size_t(reader)] = slot;
        if (slot < 0) continue;
        const int32_t group = loopGroup[to];
        readAt(slot, readAtEnd[size_t(reader)] ? end : group >= 0 ? loopEnd[size_t(group)] : reader);
    }

    // A kernel whose only input reads the output 0 of a kernel before it alone may be rendered by that
    // kernel, in its pass: its outputs are written from there on.
    for (int32_t e = 0; e < entries; ++e) {
        const ModuleInfo& info = infoOf(size_t(nodeOf[size_t(e)]));
        const int32_t source = firstInputSource[size_t(e)];
        if (!info.laneKernelMaker || inLoop(e) || info.inputs.size() != 1 || sourcesOf[firstInput[size_t(e)]] != 1 ||
            source < 0)
            continue;
        const int32_t leader = ownerOf[size_t(source)];
        const ModuleInfo& leaderInfo = infoOf(size_t(nodeOf[size_t(leader)]));
        if (source != firstSlot[size_t(leader)] || !leaderInfo.laneKernelMaker || inLoop(leader)) continue;
        for (size_t o = 0; o < info.outputs.size(); ++o) first[size_t(firstSlot[size_t(e)]) + o] = leader;
    }

    // Buffers handed out in render order: an entry's outputs take free buffers (or new ones) before the
    // buffers of the outputs last read there are freed, so no output shares a buffer with an input of
    // its own entry.
    // The slots starting and ending at each entry lie entry after entry (in slot order) in one array
    // each, so that a large patch costs no allocation per entry.
    const auto freedAtEnd = [&](int32_t s) { return !own[size_t(s)] && last[size_t(s)] < end; };
    std::vector<uint32_t> startingFrom(entryCount + 1, 0), endingFrom(entryCount + 1, 0);
    for (int32_t s = 0; s < slots; ++s) {
        ++startingFrom[size_t(first[size_t(s)]) + 1];
        if (freedAtEnd(s)) ++endingFrom[size_t(last[size_t(s)]) + 1];
    }
    for (size_t e = 0; e < entryCount; ++e) {
        startingFrom[e + 1] += startingFrom[e];
        endingFrom[e + 1] += endingFrom[e];
    }
    std::vector<int32_t> starting(startingFrom[entryCount]), ending(endingFrom[entryCount]);
    {
        std::vector<uint32_t> nextStarting(startingFrom.begin(), startingFrom.end() - 1);
        std::vector<uint32_t> nextEnding(endingFrom.begin(), endingFrom.end() - 1);
        for (int32_t s = 0; s < slots; ++s) {
            starting[nextStarting[size_t(first[size_t(s)])]++] = s;
            if (freedAtEnd(s)) ending[nextEnding[size_t(last[size_t(s)])]++] = s;
        }
    }
    layout.bufferOf.assign(slotCount, -1);
    std::vector<int32_t> free;
    for (int32_t e = 0; e < entries; ++e) {
        for (uint32_t i = startingFrom[size_t(e)]; i < startingFrom[size_t(e) + 1]; ++i) {
            const int32_t s = starting[i];
            if (!own[size_t(s)] && !free.empty()) {
                layout.bufferOf[size_t(s)] = free.back();
                free.pop_back();
                continue;
            }
            layout.bufferOf[size_t(s)] = int32_t(layout.buffers++);
            ++layout.made[size_t(renderOf[size_t(ownerOf[size_t(s)])])];
        }
        for (uint32_t i = endingFrom[size_t(e)]; i < endingFrom[size_t(e) + 1]; ++i)
            free.push_back(layout.bufferOf[size_t(ending[i])]);
    }
    // An input summing several sources, or reading one a sample late, has a buffer of its own.
    for (int32_t e = 0; e < entries; ++e)
        for (uint32_t k = firstInput[size_t(e)]; k < firstInput[size_t(e) + 1]; ++k)
            layout.sums[size_t(renderOf[size_t(e)])] += sourcesOf[k] >= 2 || (sourcesOf[k] == 1 && lateIn[k]);
    return layout;
}

} // namespace se::graph
