/*
 * Path and layout helpers for grouping modules and for showing a face as a graph of modules. They
 * split and rebase node paths, order nodes by rack order, derive an id base from a name, pick
 * which modules can go into a group, and label link endpoints. `appendFaceNodes` recurses through
 * a view tree, sharing one counter for rack order and appending to the caller's node and link
 * vectors.
 */
#include "app/model/ModulePaths.h"

#include "SynthEngine/patch/NodePathIndex.h"
#include "app/model/PatchEditing.h"

#include <QList>
#include <QString>
#include <algorithm>

namespace vl {

std::pair<std::string, std::string> splitModulePath(std::string_view path) {
    const std::vector<std::string_view> pieces = Patch::splitPath(path);
    // An empty path gives two empty strings; a path with a single piece gives an empty level.
    if (pieces.empty()) return {};
    std::string level;
    // Joins every piece but the last with the separator: pieces a, b, c give the level "a",
    // separator, "b" and the id "c".
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        if (!level.empty()) level += Patch::pathSeparator;
        level += pieces[i];
    }
    return {std::move(level), std::string(pieces.back())};
}

std::optional<std::string> movedModulePath(std::string_view path, const std::set<std::string, std::less<>>& picked,
                                           std::string_view prefix, std::string_view newID) {
    const bool moves = std::any_of(picked.begin(), picked.end(), [path](const std::string& pick) {
        // A path moves when it is a picked module or lies beneath one; the '/' check keeps "osc10"
        // from matching the pick "osc1".
        return path == pick || (path.size() > pick.size() && path.starts_with(pick) && path[pick.size()] == '/');
    });
    if (!moves || path.size() < prefix.size()) return std::nullopt;
    std::string moved(prefix);
    moved += newID;
    moved += Patch::pathSeparator;
    // Puts newID and a separator right after the prefix, so the rest of the path now sits inside
    // the new group.
    moved += path.substr(prefix.size());
    return moved;
}

void sortByRackOrder(std::vector<Patch::Node>& nodes) {
    // A stable sort, so nodes with equal rack order keep their incoming order.
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const Patch::Node& a, const Patch::Node& b) { return a.rack.order < b.rack.order; });
}

std::string moduleIDBase(std::string_view name) {
    const QString normal =
        QString::fromUtf8(name.data(), qsizetype(name.size())).normalized(QString::NormalizationForm_C).toLower();
    QString kept;
    int count = 0;
    for (const char32_t code : normal.toUcs4()) {
        // At most 16 letters or digits are kept and everything else is dropped; a name made only
        // of symbols gives an empty base.
        if (count == 16) break;
        if (!QChar::isLetterOrNumber(code)) continue;
        kept += QString::fromUcs4(&code, 1);
        ++count;
    }
    return kept.toStdString();
}

std::vector<std::string> modulesToPutInside(const Patch& patch, const std::vector<std::string>& selection,
                                            const std::optional<std::string>& path) {
    std::vector<std::string> list = selection;
    // A path outside the selection replaces the whole selection, so acting on an unselected module
    // moves only that module.
    if (path && std::find(selection.begin(), selection.end(), *path) == selection.end()) list = {*path};
    if (list.empty()) return {};
    // The level comes from the last entry; entries at any other level are skipped.
    const std::string level = splitModulePath(list.back()).first;
    std::vector<std::string> inside;
    const NodePathIndex nodes(patch);
    for (const std::string& module : list) {
        if (splitModulePath(module).first != level) continue;
        const Patch::Node* node = nodes.node(module);
        // Skips paths that name no node, single-instance types, and group input and output nodes.
        if (node == nullptr || isSingleInstanceType(node->type) || node->type == Patch::groupInputType ||
            node->type == Patch::groupOutputType)
            continue;
        inside.push_back(module);
    }
    return inside;
}

std::string endpointLabel(const Patch::Link::Endpoint& end, const std::vector<Patch::Node>& nodes) {
    // Falls back to the raw node id when the node is not in the list or the catalogue has no
    // module for it.
    std::string label = end.node.str();
    const auto found =
        std::find_if(nodes.begin(), nodes.end(), [&end](const Patch::Node& node) { return node.id == end.node; });
    if (found != nodes.end())
        if (std::optional<ModuleCatalog::Module> entry = ModuleCatalog::shared().moduleForNode(*found))
            label = entry->title;
    return label + " " + end.port.str();
}

void appendFaceNodes(const PanelView& view, const std::optional<FaceContainer>& container, std::string_view prefix,
                     std::int64_t& counter, const Patch::Group& group, std::vector<Patch::Node>& nodes,
                     std::vector<Patch::Link>& links) {
    // View node ids take the form prefix + "view." + view id; the "next" links to siblings below
    // rebuild the same form.
    const std::string id = std::string(prefix) + "view." + view.id;
    const std::string kind(PanelView::rawValue(view.kind));
    Patch::Node node;
    node.id = id;
    node.type = "view." + kind;
    // The shared counter gives the nodes pre-order rack positions across the whole recursion.
    node.rack.order = counter++;
    switch (view.kind) {
    case PanelView::Kind::text:
    case PanelView::Kind::knob:
    case PanelView::Kind::switch_: node.setName(kind + " \u201C" + view.text.value_or("") + "\u201D"); break;
    case PanelView::Kind::image: {
        const PanelImage* picture = group.image(view.image);
        // An image whose picture is not found gets empty quotes.
        node.setName(kind + " \u201C" + (picture != nullptr ? picture->name : std::string()) + "\u201D");
        break;
    }
    default: node.setName(kind);
    }
    nodes.push_back(std::move(node));
    if (container)
        links.push_back({id + ".view", {container->node, container->port}, {id, "view"}});
    if (view.targets)
        for (const MacroTarget& target : *view.targets)
            links.push_back({id + "." + target.node + "." + target.param,
                             {id, "value"},
                             {std::string(prefix) + target.node, target.param}});
    for (std::size_t i = 0; i < view.children.size(); ++i) {
        // The first child hangs on the parent's "content" port and each later child on the
        // previous sibling's "next" port, forming a chain.
        const FaceContainer holder = i == 0 ? FaceContainer{id, "content"}
                                            : FaceContainer{std::string(prefix) + "view." + view.children[i - 1].id, "next"};
        appendFaceNodes(view.children[i], holder, prefix, counter, group, nodes, links);
    }
}

} // namespace vl
