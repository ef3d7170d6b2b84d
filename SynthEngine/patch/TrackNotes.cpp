// Wiring a sound for a song track: a track-notes node that feeds every voice and hosted instrument,
// along with the note sources that already feed one of them.
#include "SynthEngine/patch/Patch.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <set>
#include <string>

namespace vl {
namespace {

constexpr std::string_view notesPort = "notes";

bool isNoteTarget(const Patch::Node& node) {
    return node.type == "voice@1" || node.type == "au.instrument@1";
}

} // namespace

bool Patch::hasTrackNotes() const {
    const auto isTrackNotes = [](const Node& node) { return node.type == trackNotesType; };
    if (std::any_of(nodes.begin(), nodes.end(), isTrackNotes)) return true;
    if (!usesGroups()) return false;
    const Patch flat = flattened();
    return std::any_of(flat.nodes.begin(), flat.nodes.end(), isTrackNotes);
}

Patch Patch::withTrackNotes() const& {
    return Patch(*this).withTrackNotes();
}

Patch Patch::withTrackNotes() && {
    if (hasTrackNotes()) return std::move(*this);

    std::vector<std::string> targets;
    for (const Node& node : nodes)
        if (isNoteTarget(node)) targets.push_back(node.id.str());
    if (targets.empty()) return std::move(*this);
    // A voice or instrument inside a module of your own is out of reach of the top-level wiring.
    if (usesGroups()) {
        const std::vector<Node> flat = flattenedNodes();
        if (std::size_t(std::count_if(flat.begin(), flat.end(), isNoteTarget)) != targets.size())
            return std::move(*this);
    }

    const auto idTaken = [&](const std::string& id) {
        return std::any_of(nodes.begin(), nodes.end(), [&](const Node& node) { return node.id == id; });
    };
    std::string trackId = "track";
    for (int number = 2; idTaken(trackId); ++number) trackId = "track" + std::to_string(number);

    std::int64_t order = std::numeric_limits<std::int64_t>::max();
    for (const Node& node : nodes) order = std::min(order, node.rack.order);
    Node track;
    track.id = trackId;
    track.type = std::string(trackNotesType);
    track.rack.order = order == std::numeric_limits<std::int64_t>::min() ? order : order - 1;

    const auto isTarget = [&](std::string_view id) {
        return std::find(targets.begin(), targets.end(), id) != targets.end();
    };
    std::vector<Link::Endpoint> sources{{trackId, std::string(notesPort)}};
    for (const Link& link : links)
        if (isTarget(link.to.node) && link.to.port == notesPort &&
            std::find(sources.begin(), sources.end(), link.from) == sources.end())
            sources.push_back(link.from);

    // The new links' ids are the track's id, a dash and a number: only ids of that form can be taken.
    const std::string prefix = trackId + "-";
    std::set<std::string, std::less<>> takenIds;
    for (const Link& link : links)
        if (link.id.starts_with(prefix)) takenIds.insert(link.id.str());
    std::vector<Link> added;
    const auto wiredAlready = [&](const Link::Endpoint& from, const Link::Endpoint& to) {
        const auto joins = [&](const Link& link) { return link.from == from && link.to == to; };
        return std::any_of(links.begin(), links.end(), joins) || std::any_of(added.begin(), added.end(), joins);
    };
    int counter = 0;
    for (const std::string& target : targets) {
        const Link::Endpoint input{target, std::string(notesPort)};
        for (const Link::Endpoint& source : sources) {
            if (wiredAlready(source, input)) continue;
            std::string id;
            do {
                id = prefix + std::to_string(++counter);
            } while (takenIds.contains(id));
            takenIds.insert(id);
            added.push_back({std::move(id), source, input});
        }
    }

    // The track first, then the nodes moved over; the lists grown once to their new sizes.
    std::vector<Node> wiredNodes;
    wiredNodes.reserve(nodes.size() + 1);
    wiredNodes.push_back(std::move(track));
    std::move(nodes.begin(), nodes.end(), std::back_inserter(wiredNodes));
    nodes = std::move(wiredNodes);
    links.reserve(links.size() + added.size());
    std::move(added.begin(), added.end(), std::back_inserter(links));
    return std::move(*this);
}

} // namespace vl
