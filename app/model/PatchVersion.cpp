// Versions of a sound in shared pieces: made by walking the sound beside the base version, taking
// the base's piece wherever the value is equal, and rebuilt into a Patch by copying the pieces out.
#include "app/model/PatchVersion.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace vl {

// A member added to one of these types needs its place in the pieces below, in what makes them and
// in what rebuilds the sound from them: otherwise a version would lose it, or share a piece that
// differs in it.
static_assert(sizeof(Patch) == sizeof(std::int64_t) + 2 * sizeof(std::string) +
                                   sizeof(std::vector<Patch::Node>) + sizeof(std::vector<Patch::Link>) +
                                   sizeof(Patch::Meta) + sizeof(std::vector<Patch::Macro>),
              "the undo history's pieces of a sound follow the members of Patch");
static_assert(sizeof(Patch::Node) ==
                  2 * sizeof(ShortText) + sizeof(ParamMap) + sizeof(Patch::Node::Rack) + sizeof(void*),
              "the undo history's pieces of a module follow the members of Node");
static_assert(sizeof(Patch::Group) == sizeof(std::vector<Patch::Node>) + sizeof(std::vector<Patch::Link>) +
                                          sizeof(std::optional<PanelView>) +
                                          sizeof(std::optional<std::vector<PanelImage>>),
              "the undo history's pieces of a module of your own follow the members of Group");
static_assert(sizeof(Patch::Plugin) == 5 * sizeof(std::string) + sizeof(std::optional<Bytes>) +
                                           sizeof(std::optional<std::vector<Patch::Plugin::Knob>>),
              "the undo history's pieces of a plug-in record follow the members of Plugin");

struct PatchVersion::PluginPiece {
    Patch::Plugin record;               // the plug-in record without its state
    std::shared_ptr<const Bytes> state; // the saved state; none when the record has none
};

struct PatchVersion::GroupPiece {
    NodeRuns nodes;
    LinkRuns links;
    std::shared_ptr<const PanelView> panel; // none without a face
    std::optional<std::vector<std::shared_ptr<const PanelImage>>> images;
};

struct PatchVersion::NodePiece {
    Patch::Node plain; // the id, type, settings and rack place, without any rare part
    std::shared_ptr<const std::string> name;
    std::shared_ptr<const GroupPiece> group;
    std::shared_ptr<const PluginPiece> plugin;
    std::shared_ptr<const std::string> code;
};

namespace {

using VersionNodeRef = std::shared_ptr<const PatchVersion::NodePiece>;
using VersionNodeRun = std::vector<VersionNodeRef>;

// The base's piece when it holds an equal value, else a new piece holding the value.
template <class T>
std::shared_ptr<const T> versionPiece(const T& value, const std::shared_ptr<const T>& base) {
    if (base && *base == value) return base;
    return std::make_shared<const T>(value);
}

// The same for a part that may be absent (a Boxed or a std::optional): none for none.
template <class T, class Optional>
std::shared_ptr<const T> versionPart(const Optional& value, const std::shared_ptr<const T>& base) {
    if (!value) return nullptr;
    return versionPiece<T>(*value, base);
}

std::shared_ptr<const PatchVersion::GroupPiece>
versionGroup(const Patch::Group& group, const std::shared_ptr<const PatchVersion::GroupPiece>& base);

// The modules of one version, found by place and, failing that, by id (the first with it wins).
class VersionBaseNodes {
public:
    explicit VersionBaseNodes(const PatchVersion::NodeRuns* runs) : runs_(runs) {}

    // The base's module for the node at this place: the one at the same place when its id is the
    // node's, else the first with the node's id; none without one.
    const VersionNodeRef* match(std::size_t place, std::string_view id) {
        if (runs_ == nullptr) return nullptr;
        const std::size_t run = place / PatchVersion::runLength;
        if (run < runs_->size()) {
            const VersionNodeRun& pieces = *(*runs_)[run];
            const std::size_t at = place % PatchVersion::runLength;
            if (at < pieces.size() && pieces[at]->plain.id == id) return &pieces[at];
        }
        if (!byID_) {
            byID_.emplace();
            for (const auto& pieces : *runs_)
                for (const VersionNodeRef& piece : *pieces)
                    byID_->try_emplace(piece->plain.id.view(), &piece);
        }
        const auto found = byID_->find(id);
        return found != byID_->end() ? found->second : nullptr;
    }

private:
    const PatchVersion::NodeRuns* runs_;
    std::optional<std::unordered_map<std::string_view, const VersionNodeRef*>> byID_;
};

// Whether the id, type, settings and rack place agree.
bool samePlainNode(const Patch::Node& node, const Patch::Node& plain) {
    return node.id == plain.id && node.type == plain.type && node.rack == plain.rack &&
           node.params == plain.params;
}

// Whether the records agree in everything but the state.
bool samePluginRecord(const Patch::Plugin& plugin, const Patch::Plugin& record) {
    return plugin.type == record.type && plugin.subtype == record.subtype &&
           plugin.manufacturer == record.manufacturer && plugin.name == record.name &&
           plugin.maker == record.maker && plugin.knobs == record.knobs;
}

std::shared_ptr<const PatchVersion::PluginPiece>
versionPlugin(const Patch::Plugin& plugin, const std::shared_ptr<const PatchVersion::PluginPiece>& base) {
    std::shared_ptr<const Bytes> state = versionPart<Bytes>(plugin.state, base ? base->state : nullptr);
    if (base && state == base->state && samePluginRecord(plugin, base->record)) return base;
    auto piece = std::make_shared<PatchVersion::PluginPiece>();
    piece->record.type = plugin.type;
    piece->record.subtype = plugin.subtype;
    piece->record.manufacturer = plugin.manufacturer;
    piece->record.name = plugin.name;
    piece->record.maker = plugin.maker;
    piece->record.knobs = plugin.knobs;
    piece->state = std::move(state);
    return piece;
}

VersionNodeRef versionNode(const Patch::Node& node, const VersionNodeRef* base) {
    const PatchVersion::NodePiece* was = base != nullptr ? base->get() : nullptr;
    std::shared_ptr<const std::string> name =
        versionPart<std::string>(node.name(), was ? was->name : nullptr);
    std::shared_ptr<const std::string> code =
        versionPart<std::string>(node.code(), was ? was->code : nullptr);
    std::shared_ptr<const PatchVersion::PluginPiece> plugin;
    if (node.plugin()) plugin = versionPlugin(*node.plugin(), was ? was->plugin : nullptr);
    std::shared_ptr<const PatchVersion::GroupPiece> group;
    if (node.group()) group = versionGroup(*node.group(), was ? was->group : nullptr);
    if (was != nullptr && name == was->name && code == was->code && plugin == was->plugin &&
        group == was->group && samePlainNode(node, was->plain))
        return *base;
    auto piece = std::make_shared<PatchVersion::NodePiece>();
    piece->plain.id = node.id;
    piece->plain.type = node.type;
    piece->plain.params = node.params;
    piece->plain.rack = node.rack;
    piece->name = std::move(name);
    piece->group = std::move(group);
    piece->plugin = std::move(plugin);
    piece->code = std::move(code);
    return piece;
}

// The nodes in runs of runLength; a run whose modules are all the base's in the same places is the
// base's run.
PatchVersion::NodeRuns versionNodes(const std::vector<Patch::Node>& nodes,
                                    const PatchVersion::NodeRuns* base) {
    constexpr std::size_t length = PatchVersion::runLength;
    PatchVersion::NodeRuns runs;
    runs.reserve((nodes.size() + length - 1) / length);
    VersionBaseNodes baseNodes(base);
    VersionNodeRun pending;
    for (std::size_t start = 0; start < nodes.size(); start += length) {
        const std::size_t count = std::min(length, nodes.size() - start);
        pending.clear();
        pending.reserve(count);
        for (std::size_t place = start; place < start + count; ++place)
            pending.push_back(versionNode(nodes[place], baseNodes.match(place, nodes[place].id)));
        const std::size_t run = start / length;
        if (base != nullptr && run < base->size() && *(*base)[run] == pending)
            runs.push_back((*base)[run]);
        else
            runs.push_back(std::make_shared<const VersionNodeRun>(std::move(pending)));
    }
    return runs;
}

// The links in runs of runLength; a run equal to the base's run in the same place is the base's.
PatchVersion::LinkRuns versionLinks(const std::vector<Patch::Link>& links,
                                    const PatchVersion::LinkRuns* base) {
    constexpr std::size_t length = PatchVersion::runLength;
    PatchVersion::LinkRuns runs;
    runs.reserve((links.size() + length - 1) / length);
    for (std::size_t start = 0; start < links.size(); start += length) {
        const auto first = links.begin() + std::ptrdiff_t(start);
        const auto last = first + std::ptrdiff_t(std::min(length, links.size() - start));
        const std::size_t run = start / length;
        if (base != nullptr && run < base->size() &&
            std::equal(first, last, (*base)[run]->begin(), (*base)[run]->end()))
            runs.push_back((*base)[run]);
        else
            runs.push_back(std::make_shared<const std::vector<Patch::Link>>(first, last));
    }
    return runs;
}

// Each picture shared with the base's picture of the same id when equal.
std::optional<std::vector<std::shared_ptr<const PanelImage>>>
versionPictures(const std::optional<std::vector<PanelImage>>& images, const PatchVersion::GroupPiece* base) {
    if (!images) return std::nullopt;
    static const std::vector<std::shared_ptr<const PanelImage>> none;
    const auto& before = base != nullptr && base->images ? *base->images : none;
    std::vector<std::shared_ptr<const PanelImage>> pictures;
    pictures.reserve(images->size());
    for (std::size_t place = 0; place < images->size(); ++place) {
        const PanelImage& picture = (*images)[place];
        std::shared_ptr<const PanelImage> match;
        if (place < before.size() && before[place]->id == picture.id) {
            match = before[place];
        } else {
            const auto found =
                std::ranges::find_if(before, [&](const auto& held) { return held->id == picture.id; });
            if (found != before.end()) match = *found;
        }
        pictures.push_back(versionPiece(picture, match));
    }
    return pictures;
}

std::shared_ptr<const PatchVersion::GroupPiece>
versionGroup(const Patch::Group& group, const std::shared_ptr<const PatchVersion::GroupPiece>& base) {
    PatchVersion::NodeRuns nodes = versionNodes(group.nodes, base ? &base->nodes : nullptr);
    PatchVersion::LinkRuns links = versionLinks(group.links, base ? &base->links : nullptr);
    std::shared_ptr<const PanelView> panel =
        versionPart<PanelView>(group.panel, base ? base->panel : nullptr);
    auto images = versionPictures(group.images, base.get());
    if (base && nodes == base->nodes && links == base->links && panel == base->panel &&
        images == base->images)
        return base;
    auto piece = std::make_shared<PatchVersion::GroupPiece>();
    piece->nodes = std::move(nodes);
    piece->links = std::move(links);
    piece->panel = std::move(panel);
    piece->images = std::move(images);
    return piece;
}

// ---- Back to a Patch ------------------------------------------------------------------------------

Patch::Group groupOfVersion(const PatchVersion::GroupPiece& piece);

Patch::Node nodeOfVersion(const PatchVersion::NodePiece& piece) {
    Patch::Node node = piece.plain;
    if (piece.name) node.setName(*piece.name);
    if (piece.group) node.setGroup(groupOfVersion(*piece.group));
    if (piece.plugin) {
        Patch::Plugin plugin = piece.plugin->record;
        if (piece.plugin->state) plugin.state = *piece.plugin->state;
        node.setPlugin(std::move(plugin));
    }
    if (piece.code) node.setCode(*piece.code);
    return node;
}

std::vector<Patch::Node> nodesOfVersion(const PatchVersion::NodeRuns& runs) {
    std::size_t count = 0;
    for (const auto& run : runs) count += run->size();
    std::vector<Patch::Node> nodes;
    nodes.reserve(count);
    for (const auto& run : runs)
        for (const VersionNodeRef& piece : *run) nodes.push_back(nodeOfVersion(*piece));
    return nodes;
}

std::vector<Patch::Link> linksOfVersion(const PatchVersion::LinkRuns& runs) {
    std::size_t count = 0;
    for (const auto& run : runs) count += run->size();
    std::vector<Patch::Link> links;
    links.reserve(count);
    for (const auto& run : runs) links.insert(links.end(), run->begin(), run->end());
    return links;
}

Patch::Group groupOfVersion(const PatchVersion::GroupPiece& piece) {
    Patch::Group group;
    group.nodes = nodesOfVersion(piece.nodes);
    group.links = linksOfVersion(piece.links);
    if (piece.panel) group.panel = *piece.panel;
    if (piece.images) {
        group.images.emplace();
        group.images->reserve(piece.images->size());
        for (const auto& picture : *piece.images) group.images->push_back(*picture);
    }
    return group;
}

} // namespace

std::shared_ptr<const PatchVersion> PatchVersion::make(const Patch& patch,
                                                       const std::shared_ptr<const PatchVersion>& base) {
    auto version = std::make_shared<PatchVersion>();
    version->schemaVersion_ = patch.schemaVersion;
    version->id_ = patch.id;
    version->name_ = patch.name;
    version->nodes_ = versionNodes(patch.nodes, base ? &base->nodes_ : nullptr);
    version->links_ = versionLinks(patch.links, base ? &base->links_ : nullptr);
    version->meta_ = versionPiece(patch.meta, base ? base->meta_ : nullptr);
    version->macros_ = versionPiece(patch.macros, base ? base->macros_ : nullptr);
    if (base && version->schemaVersion_ == base->schemaVersion_ && version->id_ == base->id_ &&
        version->name_ == base->name_ && version->nodes_ == base->nodes_ && version->links_ == base->links_ &&
        version->meta_ == base->meta_ && version->macros_ == base->macros_)
        return base;
    return version;
}

Patch PatchVersion::patch() const {
    Patch patch;
    patch.schemaVersion = schemaVersion_;
    patch.id = id_;
    patch.name = name_;
    patch.nodes = nodesOfVersion(nodes_);
    patch.links = linksOfVersion(links_);
    patch.meta = *meta_;
    patch.macros = *macros_;
    return patch;
}

std::shared_ptr<const PatchVersion> PatchVersion::renamed(std::string name) const {
    auto version = std::make_shared<PatchVersion>(*this);
    version->name_ = std::move(name);
    return version;
}

} // namespace vl
