// Wiring a sound for a song track: a track-notes node that feeds every voice and hosted instrument,
// along with the note sources that already feed one of them.
#include "SynthEngine/patch/Patch.h"

#include <algorithm>
#include <limits>
#include <set>
#include <string>

namespace vl {
namespace {

constexpr std::string_view trackNotesType = "notes.in@1"; // SynthEngine::trackNotesType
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
        const Patch flat = flattened();
        if (std::size_t(std::count_if(flat.nodes.begin(), flat.nodes.end(), isNoteTarget)) != targets.size())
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

    std::set<std::string, std::less<>> takenIds;
    for (const Link& link : links) takenIds.insert(link.id.str());
    Patch wired = std::move(*this);
    // Room for the node and the links to come, where lists full to their capacity would double.
    wired.nodes.reserve(wired.nodes.size() + 1);
    wired.nodes.insert(wired.nodes.begin(), std::move(track));
    wired.links.reserve(wired.links.size() + targets.size() * sources.size());
    int counter = 0;
    for (const std::string& target : targets) {
        const Link::Endpoint input{target, std::string(notesPort)};
        for (const Link::Endpoint& source : sources) {
            const bool wiredAlready =
                std::any_of(wired.links.begin(), wired.links.end(),
                            [&](const Link& link) { return link.from == source && link.to == input; });
            if (wiredAlready) continue;
            std::string id;
            do {
                id = trackId + "-" + std::to_string(++counter);
            } while (takenIds.contains(id));
            takenIds.insert(id);
            wired.links.push_back({std::move(id), source, input});
        }
    }
    return wired;
}

} // namespace vl
