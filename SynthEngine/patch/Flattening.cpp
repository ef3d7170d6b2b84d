// Flattening modules of your own into the one flat graph that the engine plays, the engine's names
// for the flat nodes, and the source of a signal seen through modules and their port members.
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/TextNumbers.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>

namespace vl {

namespace {

const std::string separator(Patch::pathSeparator);

struct FlatGraph {
    std::vector<Patch::Node> nodes;
    std::vector<Patch::Link> links;
};

bool isPortMember(const Patch::Node& node) {
    return node.type == Patch::groupInputType || node.type == Patch::groupOutputType;
}

// A text made of pieces, allocated once at its exact length: flat ids are made by the ten thousand
// and live as long as the flat patch, so none carries the spare room that growing by appends leaves.
std::string concat(std::initializer_list<std::string_view> pieces) {
    std::size_t length = 0;
    for (const std::string_view piece : pieces) length += piece.size();
    std::string out;
    out.reserve(length);
    for (const std::string_view piece : pieces) out.append(piece);
    return out;
}

// A member as the flat graph holds it: everything but its display name and an inside, under its path.
Patch::Node flatMember(const Patch::Node& node, std::string_view prefix) {
    Patch::Node copy;
    copy.id = concat({prefix, node.id});
    copy.type = node.type;
    copy.params = node.params;
    copy.rack = node.rack;
    copy.setPlugin(node.plugin());
    copy.setCode(node.code());
    return copy;
}

// Modules replaced by their members in one pass over the tree, each member and link copied once
// and each flat id made once: the path of the level being walked is kept in one buffer, grown by a
// module's id on the way in and cut back on the way out, so no level's prefix is built again for the
// levels below it.
//
// One level gives its nodes in order, every module replaced in place by its members (named by their
// paths), then the links the modules gave, module by module, then the level's own links. A link end
// at a module becomes the port member that carries it: its "out" for a signal leaving the module,
// its "in" for one entering.
class LevelFlattener {
public:
    LevelFlattener(FlatGraph& out, bool withLinks) : out_(out), withLinks_(withLinks) {}

    void flatten(const std::vector<Patch::Node>& nodes, const std::vector<Patch::Link>& links) {
        std::size_t nodeCount = 0, linkCount = 0;
        count(nodes, links, nodeCount, linkCount);
        out_.nodes.reserve(out_.nodes.size() + nodeCount);
        if (withLinks_) out_.links.reserve(out_.links.size() + linkCount);
        level(nodes, links);
    }

private:
    void count(const std::vector<Patch::Node>& nodes, const std::vector<Patch::Link>& links, std::size_t& nodeCount,
               std::size_t& linkCount) {
        for (const Patch::Node& node : nodes) {
            if (node.type != Patch::groupType)
                ++nodeCount;
            else if (node.group())
                count(node.group()->nodes, node.group()->links, nodeCount, linkCount);
        }
        linkCount += links.size();
    }

    void level(const std::vector<Patch::Node>& nodes, const std::vector<Patch::Link>& links) {
        for (const Patch::Node& node : nodes) {
            if (node.type == Patch::groupType) {
                // A module without an inside contributes nothing; links to it keep pointing at its
                // missing port members, and the engine load names them.
                if (node.group()) {
                    const std::size_t outer = prefix_.size();
                    prefix_.append(node.id).append(separator);
                    level(node.group()->nodes, node.group()->links);
                    prefix_.resize(outer);
                }
                continue;
            }
            out_.nodes.push_back(flatMember(node, prefix_));
        }
        if (!withLinks_ || links.empty()) return;

        modules_.clear();
        for (const Patch::Node& node : nodes)
            if (node.type == Patch::groupType) modules_.insert(node.id);
        const auto end = [&](const Patch::Link::Endpoint& endpoint, std::string_view memberPort) {
            if (modules_.contains(endpoint.node))
                return Patch::Link::Endpoint{concat({prefix_, endpoint.node, separator, endpoint.port}),
                                             std::string(memberPort)};
            return Patch::Link::Endpoint{concat({prefix_, endpoint.node}), endpoint.port};
        };
        for (const Patch::Link& link : links)
            out_.links.push_back({concat({prefix_, link.id}), end(link.from, "out"), end(link.to, "in")});
    }

    FlatGraph& out_;
    const bool withLinks_;
    std::string prefix_;                                // the path of the level being walked, "/" after each module
    std::unordered_set<std::string_view> modules_;      // the module ids of that level, for its links
};

void flattenLevels(const std::vector<Patch::Node>& nodes, const std::vector<Patch::Link>& links, FlatGraph& out,
                   bool withLinks = true) {
    LevelFlattener(out, withLinks).flatten(nodes, links);
}

// The links of the port step, in list order, as a list that takes joined links in the place of the
// first link a port member touched without moving the others. Every entry carries a position key
// that grows along the list, so that the links touching one member can be put in list order. The
// links themselves stay where they were given or made, in one vector, and each is moved once more,
// when the list is taken; the entries that order them are a few words each.
class LinkChain {
public:
    // The first and last bytes of the id the joins would have made, when the id was shortened:
    // kept aside, as few ids are.
    struct Ends {
        std::string head, tail;
    };
    // A link made by joining, before it takes its place.
    struct Made {
        Patch::Link link;
        std::unique_ptr<Ends> ends;
    };

    explicit LinkChain(std::vector<Patch::Link>&& links) : links_(std::move(links)) {
        entries_.resize(links_.size());
        ends_.resize(links_.size());
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            entries_[i].previous = std::int64_t(i) - 1;
            entries_[i].next = i + 1 < entries_.size() ? std::int64_t(i) + 1 : -1;
        }
        head_ = entries_.empty() ? -1 : 0;
        live_ = entries_.size();
        relabel();
    }

    std::size_t size() const { return live_; }
    std::size_t entries() const { return entries_.size(); }
    const Patch::Link& link(std::size_t index) const { return links_[index]; }
    const Ends* ends(std::size_t index) const { return ends_[index].get(); }
    std::uint64_t key(std::size_t index) const { return entries_[index].key; }
    bool live(std::size_t index) const { return entries_[index].live; }

    // Puts the links, in order, where `before` stands (before it).
    void insertBefore(std::size_t before, std::vector<Made>&& made) {
        if (made.empty()) return;
        const std::int64_t previous = entries_[before].previous;
        std::uint64_t low = previous < 0 ? 0 : entries_[std::size_t(previous)].key;
        std::uint64_t high = entries_[before].key;
        if (high - low <= made.size()) {
            relabel();
            low = previous < 0 ? 0 : entries_[std::size_t(previous)].key;
            high = entries_[before].key;
        }
        const std::uint64_t step = (high - low) / (made.size() + 1);
        std::int64_t at = previous;
        for (std::size_t i = 0; i < made.size(); ++i) {
            links_.push_back(std::move(made[i].link));
            ends_.push_back(std::move(made[i].ends));
            entries_.push_back({low + step * (i + 1), at, std::int64_t(before), true});
            const std::int64_t index = std::int64_t(entries_.size()) - 1;
            if (at < 0)
                head_ = index;
            else
                entries_[std::size_t(at)].next = index;
            at = index;
            ++live_;
        }
        entries_[before].previous = at;
    }

    void remove(std::size_t index) {
        Entry& entry = entries_[index];
        if (!entry.live) return;
        entry.live = false;
        --live_;
        if (entry.previous < 0)
            head_ = entry.next;
        else
            entries_[std::size_t(entry.previous)].next = entry.next;
        if (entry.next >= 0) entries_[std::size_t(entry.next)].previous = entry.previous;
    }

    // Drops the entries of removed links; answers the new index of every old one (npos for those dropped).
    std::vector<std::size_t> compact() {
        std::vector<std::size_t> moved(entries_.size(), npos);
        std::vector<Patch::Link> links;
        std::vector<std::unique_ptr<Ends>> ends;
        std::vector<Entry> entries;
        links.reserve(live_);
        ends.reserve(live_);
        entries.reserve(live_);
        for (std::int64_t at = head_; at >= 0; at = entries_[std::size_t(at)].next) {
            moved[std::size_t(at)] = entries.size();
            links.push_back(std::move(links_[std::size_t(at)]));
            ends.push_back(std::move(ends_[std::size_t(at)]));
            entries.push_back(entries_[std::size_t(at)]);
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            entries[i].previous = std::int64_t(i) - 1;
            entries[i].next = i + 1 < entries.size() ? std::int64_t(i) + 1 : -1;
        }
        links_ = std::move(links);
        ends_ = std::move(ends);
        entries_ = std::move(entries);
        head_ = entries_.empty() ? -1 : 0;
        return moved;
    }
    static constexpr std::size_t npos = std::size_t(-1);

    std::vector<Patch::Link> take() {
        std::vector<Patch::Link> out;
        out.reserve(live_);
        for (std::int64_t at = head_; at >= 0; at = entries_[std::size_t(at)].next)
            out.push_back(std::move(links_[std::size_t(at)]));
        return out;
    }

private:
    struct Entry {
        std::uint64_t key = 0;
        std::int64_t previous = -1, next = -1;
        bool live = true;
    };

    // Spreads the keys of the live links evenly over the whole range, leaving room on both sides.
    void relabel() {
        const std::uint64_t spacing = ~std::uint64_t(0) / (std::uint64_t(live_) + 2);
        std::uint64_t key = spacing;
        for (std::int64_t at = head_; at >= 0; at = entries_[std::size_t(at)].next, key += spacing)
            entries_[std::size_t(at)].key = key;
    }

    std::vector<Patch::Link> links_; // by entry: the links given, then those made
    std::vector<std::unique_ptr<Ends>> ends_;
    std::vector<Entry> entries_;
    std::int64_t head_ = -1;
    std::size_t live_ = 0;
};

// The bytes a shortened joined id keeps of each end.
constexpr std::size_t joinedIdEnd = 40;

// The first bytes of a text, not cutting a UTF-8 sequence.
std::string_view headOf(std::string_view text) {
    if (text.size() <= joinedIdEnd) return text;
    std::size_t n = joinedIdEnd;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

// The last bytes of a text, not cutting a UTF-8 sequence.
std::string_view tailOf(std::string_view text) {
    if (text.size() <= joinedIdEnd) return text;
    std::size_t start = text.size() - joinedIdEnd;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
    return text.substr(start);
}

// Takes the port members out: every path through one becomes a joined link per pair of a link in
// and a link out, placed where the first link that touched the member stood. Members are taken in
// node order, each on the links the earlier ones left, so a path through several members ends up
// as one link whose id chains them all. At the first member whose pairs do not all fit under
// maxFlatLinks, the pairs are joined up to that count and the step stops: the patch then holds
// exactly maxFlatLinks links (the load refuses it), and the links of later members stay as they are.
//
// The work is in proportion to the links made: the links that touch each member are kept by
// member, and a joined id stays short however deep the modules nest (see Patch::maxJoinedIdBytes).
void removePortMembers(FlatGraph& graph) {
    // Port member to the links that touch it (some removed since), keyed by the ids of the flat
    // nodes, which stay put until the members are taken out at the end.
    std::unordered_map<std::string_view, std::vector<std::size_t>> touching;
    for (const Patch::Node& node : graph.nodes)
        if (isPortMember(node)) touching.try_emplace(node.id);
    if (touching.empty()) return;

    LinkChain chain(std::move(graph.links));
    const auto note = [&](std::size_t index) {
        const Patch::Link& link = chain.link(index);
        if (const auto found = touching.find(link.to.node); found != touching.end()) found->second.push_back(index);
        if (link.from.node != link.to.node)
            if (const auto found = touching.find(link.from.node); found != touching.end())
                found->second.push_back(index);
    };
    for (std::size_t i = 0; i < chain.entries(); ++i) note(i);

    std::size_t shortened = 0;
    const auto head = [&](std::size_t index) -> std::string_view {
        const LinkChain::Ends* ends = chain.ends(index);
        return ends != nullptr ? std::string_view(ends->head) : std::string_view();
    };
    const auto tail = [&](std::size_t index) -> std::string_view {
        const LinkChain::Ends* ends = chain.ends(index);
        return ends != nullptr ? std::string_view(ends->tail) : std::string_view();
    };
    const auto joinedEntry = [&](std::size_t in, std::size_t out) {
        const Patch::Link& inLink = chain.link(in);
        const Patch::Link& outLink = chain.link(out);
        LinkChain::Made joined;
        joined.link.from = inLink.from;
        joined.link.to = outLink.to;
        const std::size_t length = inLink.id.size() + 1 + outLink.id.size();
        if (length <= Patch::maxJoinedIdBytes && head(in).empty() && head(out).empty()) {
            joined.link.id = concat({inLink.id, "+", outLink.id});
            return joined;
        }
        // Too long to spell out: its first and last bytes, and a number that keeps it apart from
        // every other shortened id.
        joined.ends = std::make_unique<LinkChain::Ends>(
            LinkChain::Ends{std::string(head(in).empty() ? headOf(inLink.id) : head(in)),
                            std::string(tail(out).empty() ? tailOf(outLink.id) : tail(out))});
        joined.link.id = concat({joined.ends->head, "+…+", joined.ends->tail, "#", std::to_string(++shortened)});
        return joined;
    };

    std::vector<std::size_t> incoming, outgoing;
    for (const Patch::Node& node : graph.nodes) {
        const auto member = touching.find(node.id);
        if (member == touching.end()) continue;
        const std::string_view port = member->first;
        std::vector<std::size_t> links = std::move(member->second);
        member->second = {};
        std::erase_if(links, [&](std::size_t index) { return !chain.live(index); });
        if (links.empty()) continue;
        std::sort(links.begin(), links.end(), [&](std::size_t a, std::size_t b) { return chain.key(a) < chain.key(b); });
        links.erase(std::unique(links.begin(), links.end()), links.end());

        incoming.clear();
        outgoing.clear();
        for (const std::size_t index : links) {
            if (chain.link(index).to.node == port) incoming.push_back(index);
            if (chain.link(index).from.node == port) outgoing.push_back(index);
        }
        // Every pair is joined until the patch holds maxFlatLinks links.
        const std::size_t kept = chain.size() - links.size();
        const std::size_t room = kept < Patch::maxFlatLinks ? Patch::maxFlatLinks - kept : 0;
        std::vector<LinkChain::Made> joined;
        joined.reserve(std::min(room, incoming.size() * outgoing.size()));
        for (const std::size_t in : incoming)
            for (const std::size_t out : outgoing)
                if (joined.size() < room) joined.push_back(joinedEntry(in, out));

        const bool cut = joined.size() < incoming.size() * outgoing.size();
        const std::size_t first = links.front();
        const std::size_t madeFrom = chain.entries();
        chain.insertBefore(first, std::move(joined));
        for (const std::size_t index : links) chain.remove(index);
        if (cut) break; // the sound is refused: joining on would only cost time
        for (std::size_t i = madeFrom; i < chain.entries(); ++i) note(i);

        // Removed links are let go once they outnumber the live ones.
        if (chain.entries() > 2 * chain.size() + 1024) {
            const std::vector<std::size_t> moved = chain.compact();
            for (auto& [id, list] : touching) {
                std::erase_if(list, [&](std::size_t index) { return moved[index] == LinkChain::npos; });
                for (std::size_t& index : list) index = moved[index];
            }
        }
    }
    graph.links = chain.take();
    // Every node that carries the id of a port member goes, marked before any moves.
    std::vector<char> gone(graph.nodes.size());
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) gone[i] = touching.contains(graph.nodes[i].id);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < graph.nodes.size(); ++i)
        if (!gone[i]) {
            if (kept != i) graph.nodes[kept] = std::move(graph.nodes[i]);
            ++kept;
        }
    graph.nodes.erase(graph.nodes.begin() + std::ptrdiff_t(kept), graph.nodes.end());
}

// Pairs of flat nodes (from << 32 | to) to a count, open-addressed in one array: a large patch costs
// no allocation per pair. A pair taken out leaves no trace, so pairs made and taken again and again
// never fill the table.
class PairCounts {
public:
    explicit PairCounts(std::size_t count) { slots_.resize(slotsFor(count)); }

    // The count of `pair`, 0 for a new one.
    std::uint64_t& at(std::uint64_t pair) {
        if (2 * (used_ + 1) > slots_.size()) grow();
        std::size_t i = indexOf(pair);
        for (; slots_[i].pair != empty; i = (i + 1) & mask())
            if (slots_[i].pair == pair) return slots_[i].count;
        slots_[i] = {pair, 0};
        ++used_;
        return slots_[i].count;
    }

    // The count of `pair` (0 without one), the pair taken out.
    std::uint64_t take(std::uint64_t pair) {
        std::size_t i = indexOf(pair);
        for (; slots_[i].pair != pair; i = (i + 1) & mask())
            if (slots_[i].pair == empty) return 0;
        const std::uint64_t count = slots_[i].count;
        // Backward shift: every entry after the gap whose home lies at or before the gap moves into it.
        std::size_t gap = i;
        for (std::size_t j = (i + 1) & mask(); slots_[j].pair != empty; j = (j + 1) & mask()) {
            const std::size_t home = indexOf(slots_[j].pair);
            if (((j - home) & mask()) >= ((j - gap) & mask())) {
                slots_[gap] = slots_[j];
                gap = j;
            }
        }
        slots_[gap] = Slot{};
        --used_;
        return count;
    }

private:
    static constexpr std::uint64_t empty = ~std::uint64_t(0); // no pair: node numbers stay under 2^32 - 1
    struct Slot {
        std::uint64_t pair = empty;
        std::uint64_t count = 0;
    };
    static std::size_t slotsFor(std::size_t count) { return std::bit_ceil(std::max<std::size_t>(16, 2 * count)); }
    std::size_t mask() const { return slots_.size() - 1; }
    std::size_t indexOf(std::uint64_t pair) const {
        // SplitMix64's output function: both ends of the pair reach every bit of the index.
        pair ^= pair >> 30;
        pair *= 0xbf58476d1ce4e5b9ull;
        pair ^= pair >> 27;
        pair *= 0x94d049bb133111ebull;
        pair ^= pair >> 31;
        return std::size_t(pair) & mask();
    }
    void grow() {
        std::vector<Slot> old(slotsFor(used_ + 1));
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.pair == empty) continue;
            std::size_t i = indexOf(slot.pair);
            while (slots_[i].pair != empty) i = (i + 1) & mask();
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

// The number of links removePortMembers leaves, or maxFlatLinks when that would be as many or more.
// Joining follows the same steps on counts: a joined link runs from its in-link's source to its
// out-link's target, so links are kept as counts per pair of ends (nodes numbered), and the pairs
// made never outnumber the links they count, which stay under maxFlatLinks.
std::size_t flatLinkCount(const FlatGraph& graph) {
    TextNumbers numberOf(graph.nodes.size());
    std::vector<std::uint8_t> member;
    const auto number = [&](std::string_view id) {
        const auto [at, made] = numberOf.number(id);
        if (made) member.push_back(0);
        return at;
    };
    for (const Patch::Node& node : graph.nodes) member[number(node.id)] |= isPortMember(node) ? 1 : 0;

    // Pairs of ends (from << 32 | to) to their count of live links, and the pairs touching each member
    // (by its number).
    PairCounts count(graph.links.size());
    std::vector<std::vector<std::uint64_t>> touching;
    std::uint64_t total = 0;
    const auto add = [&](std::uint32_t from, std::uint32_t to, std::uint64_t links) {
        const std::uint64_t pair = std::uint64_t(from) << 32 | to;
        std::uint64_t& n = count.at(pair);
        if (n == 0) {
            if (touching.size() < member.size()) touching.resize(member.size());
            if (member[from]) touching[from].push_back(pair);
            if (member[to] && to != from) touching[to].push_back(pair);
        }
        n += links;
        total += links;
    };
    for (const Patch::Link& link : graph.links) add(number(link.from.node), number(link.to.node), 1);

    for (const Patch::Node& node : graph.nodes) {
        const std::uint32_t port = numberOf.find(node.id);
        if (port >= touching.size() || touching[port].empty()) continue;
        std::vector<std::uint64_t> pairs = std::move(touching[port]);
        touching[port] = {};
        std::sort(pairs.begin(), pairs.end());
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());

        // The live pairs at this member, taken out; in and out as (other end, links).
        std::vector<std::pair<std::uint32_t, std::uint64_t>> in, out;
        std::uint64_t links = 0, inLinks = 0, outLinks = 0;
        for (const std::uint64_t pair : pairs) {
            const std::uint64_t live = count.take(pair);
            if (live == 0) continue;
            const std::uint32_t from = std::uint32_t(pair >> 32), to = std::uint32_t(pair);
            if (to == port) {
                in.emplace_back(from, live);
                inLinks += live;
            }
            if (from == port) {
                out.emplace_back(to, live);
                outLinks += live;
            }
            links += live;
        }
        if (links == 0) continue;
        const std::uint64_t kept = total - links;
        const std::uint64_t room = kept < Patch::maxFlatLinks ? Patch::maxFlatLinks - kept : 0;
        if (inLinks != 0 && outLinks > room / inLinks) return Patch::maxFlatLinks; // the step stops here
        if (inLinks * outLinks > room) return Patch::maxFlatLinks;
        total = kept;
        for (const auto& [from, a] : in)
            for (const auto& [to, b] : out) add(from, to, a * b);
    }
    return std::size_t(std::min<std::uint64_t>(total, Patch::maxFlatLinks));
}

// The last piece of a flat id (as Patch::splitPath cuts it), or the whole id when it has no pieces.
std::string_view lastPiece(std::string_view id) {
    std::string_view rest = id;
    while (rest.ends_with(Patch::pathSeparator)) rest.remove_suffix(Patch::pathSeparator.size());
    if (rest.empty()) return id;
    const std::size_t at = rest.rfind(Patch::pathSeparator);
    return at == std::string_view::npos ? rest : rest.substr(at + Patch::pathSeparator.size());
}

std::string joinPieces(std::span<const std::string_view> pieces) {
    std::string out;
    for (const std::string_view piece : pieces) {
        if (!out.empty()) out += separator;
        out += piece;
    }
    return out;
}

// The patch with the flat graph in the place of its nodes and links.
Patch withFlatGraph(const Patch& patch, FlatGraph&& graph) {
    Patch flat;
    flat.schemaVersion = patch.schemaVersion;
    flat.id = patch.id;
    flat.name = patch.name;
    flat.nodes = std::move(graph.nodes);
    flat.links = std::move(graph.links);
    flat.meta = patch.meta;
    flat.macros = patch.macros;
    return flat;
}

// One flattening of a patch that uses groups, its links counted before any is joined: none when
// they would reach maxFlatLinks.
std::optional<Patch> flattenedUnderLimit(const Patch& patch) {
    FlatGraph graph;
    flattenLevels(patch.nodes, patch.links, graph);
    if (flatLinkCount(graph) >= Patch::maxFlatLinks) return std::nullopt;
    removePortMembers(graph);
    return withFlatGraph(patch, std::move(graph));
}

// Renames the flat nodes of a patch that uses groups for the engine (see flattenedForEngine).
Patch::EngineNames nameForEngine(Patch& flat) {
    // Last pieces numbered, and the number of flat nodes ending in each.
    TextNumbers lastPieces(flat.nodes.size());
    std::vector<int> sharing;
    for (const Patch::Node& node : flat.nodes) {
        const auto [number, made] = lastPieces.number(lastPiece(node.id));
        if (made) sharing.push_back(0);
        ++sharing[number];
    }
    Patch::EngineNames names;
    // The same names hashed, for the renaming: flat ids deep in modules share long beginnings, which
    // an ordered lookup would compare again at every step. The first node of an id names it.
    TextNumbers ids(flat.nodes.size());
    std::vector<const std::string*> nameOf;
    nameOf.reserve(flat.nodes.size());
    for (const Patch::Node& node : flat.nodes) {
        const std::string_view last = lastPiece(node.id);
        const auto at = names.try_emplace(node.id.str(), sharing[lastPieces.find(last)] == 1 ? std::string(last) : node.id.str()).first;
        if (ids.number(at->first).made) nameOf.push_back(&at->second);
    }

    const auto rename = [&](auto& id) {
        if (const std::uint32_t found = ids.find(id); found != TextNumbers::none && id != *nameOf[found])
            id = *nameOf[found];
    };
    for (Patch::Node& node : flat.nodes) rename(node.id);
    for (Patch::Link& link : flat.links) {
        rename(link.from.node);
        rename(link.to.node);
    }
    return names;
}

} // namespace

Patch Patch::flattened() const {
    if (!usesGroups()) return *this;
    FlatGraph graph;
    flattenLevels(nodes, links, graph);
    removePortMembers(graph);
    return withFlatGraph(*this, std::move(graph));
}

std::vector<Patch::Node> Patch::flattenedNodes() const {
    if (!usesGroups()) return nodes;
    FlatGraph graph;
    flattenLevels(nodes, {}, graph, false);
    // As the port step does: every node that carries the id of a port member goes.
    std::unordered_set<std::string_view> members;
    for (const Patch::Node& node : graph.nodes)
        if (isPortMember(node)) members.insert(node.id);
    std::vector<Node> kept;
    for (Node& node : graph.nodes)
        if (!members.contains(node.id)) kept.push_back(std::move(node));
    return kept;
}

bool Patch::flattensPastLinkLimit() const {
    if (!usesGroups()) return links.size() >= maxFlatLinks;
    FlatGraph graph;
    flattenLevels(nodes, links, graph);
    return flatLinkCount(graph) >= maxFlatLinks;
}

std::optional<Patch> Patch::flattenedUnderLinkLimit() const {
    if (!usesGroups()) return links.size() >= maxFlatLinks ? std::nullopt : std::optional<Patch>(*this);
    return flattenedUnderLimit(*this);
}

std::pair<Patch, Patch::EngineNames> Patch::flattenedForEngine() const {
    Patch flat = flattened();
    if (!usesGroups()) return {std::move(flat), {}};
    EngineNames names = nameForEngine(flat);
    return {std::move(flat), std::move(names)};
}

std::optional<std::pair<Patch, Patch::EngineNames>> Patch::flattenedForEngineUnderLinkLimit() const {
    std::optional<Patch> flat = flattenedUnderLinkLimit();
    if (!flat) return std::nullopt;
    EngineNames names = usesGroups() ? nameForEngine(*flat) : EngineNames{};
    return std::pair{std::move(*flat), std::move(names)};
}

std::pair<std::string, std::string> Patch::resolvePort(std::string_view startPath,
                                                       std::string_view startPort) const {
    std::string path(startPath), port(startPort);
    for (int step = 0; step < 64; ++step) {
        const Node* at = node(path);
        if (at == nullptr) break;

        if (at->type == groupType && at->group()) {
            // Into the module: the member that feeds the output member of this name.
            const auto& inside = at->group()->links;
            const auto feeding = std::find_if(inside.begin(), inside.end(),
                                              [&](const Link& link) { return link.to.node == port; });
            if (feeding == inside.end()) break;
            (path += separator) += feeding->from.node;
            port = feeding->from.port;
            continue;
        }

        if (at->type == groupInputType) {
            // Out of the module: what feeds the module's input of this member's name, one level up.
            const std::vector<std::string_view> pieces = splitPath(path);
            if (pieces.size() < 2) break; // an input member at the top level has nothing outside
            const std::string_view module = pieces[pieces.size() - 2], member = pieces.back();
            const std::string levelPath = joinPieces(std::span(pieces).first(pieces.size() - 2));
            const std::vector<Link>* levelLinks = &links;
            if (!levelPath.empty()) {
                const Node* holder = node(levelPath);
                levelLinks = holder != nullptr && holder->group() ? &holder->group()->links : nullptr;
            }
            if (levelLinks == nullptr) break;
            const auto feeding = std::find_if(levelLinks->begin(), levelLinks->end(), [&](const Link& link) {
                return link.to.node == module && link.to.port == member;
            });
            if (feeding == levelLinks->end()) break;
            path = levelPath.empty() ? feeding->from.node.str() : (levelPath + separator) += feeding->from.node;
            port = feeding->from.port;
            continue;
        }

        break; // any other node produces the signal itself
    }
    return {path, port};
}

} // namespace vl
