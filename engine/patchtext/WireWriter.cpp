#include "patchtext/WireWriter.h"

#include "modules/TypeNames.h"
#include "patchtext/PatchTextFormat.h"
#include "patchtext/PatchTextReader.h"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <utility>

namespace se::patchtext {
namespace {

using se::graph::PortInfo;

// The note input that the writer leaves out when it only feeds voices.
constexpr std::string_view noteInputType = se::graph::typeNames::trackNotes;

bool isFirstPort(const std::vector<PortInfo>& ports, std::string_view port) {
    return !ports.empty() && ports.front().name == port;
}

bool bareSource(const ParsedNode* from, const ParsedLink& link) {
    return from != nullptr && from->info != nullptr && isFirstPort(from->info->outputs, link.fromPort);
}

bool bareTarget(const ParsedNode* to, const ParsedLink& link) {
    return to != nullptr && to->info != nullptr && isFirstPort(to->info->inputs, link.toPort);
}

std::string endpointText(std::string_view module, std::string_view port, bool bare) {
    std::string text(module);
    if (!bare) {
        text += '.';
        text += port;
    }
    return text;
}

const ParsedNode* firstNode(const ParsedPatch& patch, std::string_view name) {
    for (const ParsedNode& node : patch.nodes)
        if (node.name == name) return &node;
    return nullptr;
}

// A left -> left link written with both ports left out, between kinds that also have the right ports:
// the reader makes it back into the left link and its right -> right twin.
bool readsBackAsPair(const ParsedLink& link, const ParsedNode* from, const ParsedNode* to) {
    return link.fromPort == "left" && link.toPort == "left" && bareSource(from, link) &&
           bareTarget(to, link) && from->info->findOutput("right") >= 0 && to->info->findInput("right") >= 0;
}

// One distinct link of the part, how often it occurs, and its two ends as written.
struct Wire {
    const ParsedLink* link = nullptr;
    int32_t count = 1;
    std::string source;
    std::string target;
    bool sourceBare = false;
    bool targetBare = false;
    bool used = false;
};

// Steps 1 to 3: the part's links, stereo pairs folded, equal links counted, in order of first occurrence.
std::vector<Wire> distinctWires(const ParsedPatch& patch, const NodeIndex& nodes, const NameSet& written,
                                const NameSet& sources) {
    std::vector<const ParsedLink*> selected;
    for (const ParsedLink& link : patch.links) {
        if (!sources.contains(link.fromNode)) continue;
        const ParsedNode* from = nodes.find(link.fromNode);
        // The links of a note input without a module line would name a module the reader doesn't know.
        if (from != nullptr && from->type == noteInputType && !written.contains(link.fromNode)) continue;
        selected.push_back(&link);
    }

    // Each left link that reads back as a pair stands for one right link between the same modules. A
    // right link without such a partner is written on its own (a.right -> b.right), so none is lost.
    using Modules = std::pair<std::string_view, std::string_view>;
    const auto hashModules = [](const Modules& modules) {
        const std::hash<std::string_view> hash;
        return hash(modules.first) * 1099511628211u ^ hash(modules.second);
    };
    std::unordered_map<Modules, size_t, decltype(hashModules)> pairedLefts(0, hashModules);
    for (const ParsedLink* link : selected)
        if (readsBackAsPair(*link, nodes.find(link->fromNode), nodes.find(link->toNode)))
            ++pairedLefts[{link->fromNode, link->toNode}];

    std::vector<Wire> wires;
    // Links by their four ends, hashed: a part may hold a hundred thousand.
    using Ends = std::tuple<std::string_view, std::string_view, std::string_view, std::string_view>;
    const auto hashEnds = [](const Ends& ends) {
        const std::hash<std::string_view> hash;
        size_t h = hash(std::get<0>(ends));
        for (size_t part : {hash(std::get<1>(ends)), hash(std::get<2>(ends)), hash(std::get<3>(ends))})
            h = h * 1099511628211u ^ part;
        return h;
    };
    std::unordered_map<Ends, size_t, decltype(hashEnds)> seen(selected.size(), hashEnds);
    for (const ParsedLink* link : selected) {
        if (link->fromPort == "right" && link->toPort == "right") {
            const auto partner = pairedLefts.find({link->fromNode, link->toNode});
            if (partner != pairedLefts.end() && partner->second > 0) {
                --partner->second;
                continue;
            }
        }
        const auto [at, added] =
            seen.try_emplace({link->fromNode, link->fromPort, link->toNode, link->toPort}, wires.size());
        if (!added) {
            ++wires[at->second].count;
            continue;
        }
        Wire& wire = wires.emplace_back();
        wire.link = link;
        wire.sourceBare = bareSource(nodes.find(link->fromNode), *link);
        wire.targetBare = bareTarget(nodes.find(link->toNode), *link);
        wire.source = endpointText(link->fromNode, link->fromPort, wire.sourceBare);
        wire.target = endpointText(link->toNode, link->toPort, wire.targetBare);
    }
    return wires;
}

using Chain = std::vector<std::string>;

// Step 4: chains of single links through modules that each have one way on, then every other link as
// a chain of its two ends, with its count.
std::vector<Chain> buildChains(std::vector<Wire>& wires) {
    // Single links that end bare at a module, by that module: the predecessors of the links leaving it.
    std::unordered_map<std::string_view, size_t> arrivals;
    // Single links that leave a module bare, by that module, and how many of them are not used yet.
    std::unordered_map<std::string_view, std::vector<size_t>> departures;
    std::unordered_map<std::string_view, size_t> unusedDepartures;
    for (size_t i = 0; i < wires.size(); ++i) {
        const Wire& wire = wires[i];
        if (wire.count != 1) continue;
        if (wire.targetBare) ++arrivals[wire.link->toNode];
        if (wire.sourceBare) {
            departures[wire.link->fromNode].push_back(i);
            ++unusedDepartures[wire.link->fromNode];
        }
    }
    const auto take = [&](size_t i) {
        Wire& wire = wires[i];
        wire.used = true;
        if (wire.count == 1 && wire.sourceBare) --unusedDepartures[wire.link->fromNode];
    };

    std::vector<Chain> chains;
    for (size_t i = 0; i < wires.size(); ++i) {
        const Wire& wire = wires[i];
        if (wire.used || wire.count != 1) continue;
        if (wire.sourceBare) {
            const auto found = arrivals.find(wire.link->fromNode);
            size_t predecessors = found == arrivals.end() ? 0 : found->second;
            if (wire.targetBare && wire.link->toNode == wire.link->fromNode) --predecessors; // not its own
            if (predecessors > 0) continue;
        }
        take(i);
        Chain chain{wire.source, wire.target};
        for (size_t last = i; wires[last].targetBare;) {
            const std::string_view module = wires[last].link->toNode;
            const auto unused = unusedDepartures.find(module);
            if (unused == unusedDepartures.end() || unused->second != 1) break;
            const std::vector<size_t>& ways = departures.at(module);
            const auto next =
                std::find_if(ways.begin(), ways.end(), [&](size_t k) { return !wires[k].used; });
            take(*next);
            chain.push_back(wires[*next].target);
            last = *next;
        }
        chains.push_back(std::move(chain));
    }

    // A repeat count beyond what the reader accepts on one endpoint is spread over several endpoints.
    for (const Wire& wire : wires) {
        if (wire.used) continue;
        for (int32_t left = wire.count; left > 0;) {
            const int32_t count = std::min(left, maxWireCount);
            std::string target = wire.target;
            if (count >= 2) {
                target += ' ';
                target += timesSign;
                target += std::to_string(count);
            }
            chains.push_back(Chain{wire.source, std::move(target)});
            left -= count;
        }
    }
    return chains;
}

std::string joined(const Chain& texts, std::string_view separator) {
    std::string line;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) line += separator;
        line += texts[i];
    }
    return line;
}

// Step 5.3: the two-ended chains grouped into fan-in and fan-out lines.
void writeGroups(const std::vector<const Chain*>& pairs, std::vector<std::string>& lines) {
    std::unordered_map<std::string_view, std::vector<size_t>> bySource;
    std::unordered_map<std::string_view, std::vector<size_t>> byTarget;
    std::unordered_map<std::string_view, size_t> unmarkedBySource;
    std::unordered_map<std::string_view, size_t> unmarkedByTarget;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const Chain& pair = *pairs[i];
        bySource[pair[0]].push_back(i);
        byTarget[pair[1]].push_back(i);
        ++unmarkedBySource[pair[0]];
        ++unmarkedByTarget[pair[1]];
    }
    std::vector<bool> marked(pairs.size(), false);
    const auto mark = [&](size_t i) {
        marked[i] = true;
        --unmarkedBySource[(*pairs[i])[0]];
        --unmarkedByTarget[(*pairs[i])[1]];
    };

    // Every chain before the current one is marked, so the unmarked chains sharing an end are exactly
    // the current one and those after it.
    for (size_t c = 0; c < pairs.size(); ++c) {
        if (marked[c]) continue;
        const std::string_view source = (*pairs[c])[0];
        const std::string_view target = (*pairs[c])[1];
        Chain ends;
        if (unmarkedBySource[source] < unmarkedByTarget[target]) {
            for (size_t i : byTarget[target]) {
                if (marked[i]) continue;
                ends.push_back((*pairs[i])[0]);
                mark(i);
            }
            lines.push_back(joined(ends, ", ") + " -> " + std::string(target));
        } else {
            for (size_t i : bySource[source]) {
                if (marked[i]) continue;
                ends.push_back((*pairs[i])[1]);
                mark(i);
            }
            lines.push_back(std::string(source) + " -> " + joined(ends, ", "));
        }
    }
}

} // namespace

NodeIndex::NodeIndex(const ParsedPatch& patch) {
    first_.reserve(patch.nodes.size());
    for (const ParsedNode& node : patch.nodes) first_.try_emplace(node.name, &node);
}

const ParsedNode* NodeIndex::find(std::string_view name) const {
    const auto found = first_.find(name);
    return found == first_.end() ? nullptr : found->second;
}

std::vector<std::string> writeWires(const ParsedPatch& patch, const NameSet& written,
                                    const NameSet& sources) {
    return writeWires(patch, NodeIndex(patch), written, sources);
}

std::vector<std::string> writeWires(const ParsedPatch& patch, const NodeIndex& nodes, const NameSet& written,
                                    const NameSet& sources) {
    std::vector<Wire> wires = distinctWires(patch, nodes, written, sources);
    if (wires.empty()) return {};
    const std::vector<Chain> chains = buildChains(wires);

    std::vector<std::string> lines;
    const auto endsAtOutput = [](const Chain& chain) {
        return chain.back() == "out" || chain.back() == "master";
    };
    for (const Chain& chain : chains)
        if (chain.size() >= 3 && endsAtOutput(chain)) lines.push_back(joined(chain, " -> "));
    for (const Chain& chain : chains)
        if (chain.size() >= 3 && !endsAtOutput(chain)) lines.push_back(joined(chain, " -> "));
    std::vector<const Chain*> pairs;
    for (const Chain& chain : chains)
        if (chain.size() == 2) pairs.push_back(&chain);
    writeGroups(pairs, lines);
    return lines;
}

std::string sourceText(const ParsedPatch& patch, const ParsedLink& link) {
    return endpointText(link.fromNode, link.fromPort, sourceIsBare(patch, link));
}

std::string targetText(const ParsedPatch& patch, const ParsedLink& link) {
    return endpointText(link.toNode, link.toPort, targetIsBare(patch, link));
}

bool sourceIsBare(const ParsedPatch& patch, const ParsedLink& link) {
    return bareSource(firstNode(patch, link.fromNode), link);
}

bool targetIsBare(const ParsedPatch& patch, const ParsedLink& link) {
    return bareTarget(firstNode(patch, link.toNode), link);
}

} // namespace se::patchtext
