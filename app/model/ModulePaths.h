// Module paths and the plan of a module of your own: the free functions that the model's operations
// on modules of your own share (splitting and moving paths, ordering by rack place, ids from names,
// link-end labels, the view nodes of a face), and the plan that makeModuleGroup works out. Free
// functions without state; any thread.
#pragma once

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/Patch.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vl {

// A path as its level path (the pieces but the last joined by "/"; empty at the top) and its own id
// (the last piece). Empty pieces are dropped: "g//osc/" gives ("g", "osc"), "" gives ("", "").
std::pair<std::string, std::string> splitModulePath(std::string_view path);

// Where a path goes when the picked paths move into the new module newID at the level whose prefix
// is given (empty at the top, else the level path and "/"): a picked path, or one below a picked
// path, becomes prefix + newID + "/" + the path after the prefix; any other path gives none.
std::optional<std::string> movedModulePath(std::string_view path, const std::set<std::string, std::less<>>& picked,
                                           std::string_view prefix, std::string_view newID);

// Sorts by rack order, ascending; equal orders keep their order.
void sortByRackOrder(std::vector<Patch::Node>& nodes);

// The id part of a new module's name: normalised (NFC), lower-cased, only the characters that are
// letters or numbers, the first 16 of them. May be empty (uniqueID makes it "module").
std::string moduleIDBase(std::string_view name);

// What a module of your own would be, worked out without changing anything.
struct ModuleGroupPlan {
    // One input port: its name and the outside output that feeds it.
    struct Input {
        std::string port;
        Patch::Link::Endpoint source;
        bool operator==(const Input&) const = default;
    };
    // One output port: its name and every outside input it feeds, in the order of the links.
    struct Output {
        std::string port;
        std::vector<Patch::Link::Endpoint> destinations;
        bool operator==(const Output&) const = default;
    };
    std::string id;                // the new module's id at its level
    std::vector<Patch::Node> nodes; // the level's new nodes: the unpicked ones, then the new module
    std::vector<Patch::Link> links; // the level's new links
    std::vector<Input> inputs;      // in the order the ports were made
    std::vector<Output> outputs;    // in the order the ports were made
};

// The modules a request to make a module of your own takes: the selection (or the path alone, when
// one is given that is not selected), keeping in their order those at the level of the last of them
// that exist and may go inside a module (neither a module a sound holds once nor a port module).
// So the selection "a", "g/b", "g/c" gives "g/b", "g/c".
std::vector<std::string> modulesToPutInside(const Patch& patch, const std::vector<std::string>& selection,
                                            const std::optional<std::string>& path = std::nullopt);

// A link end as the views name it: the catalogue title of the first node of the level with its id
// (the id when there is none, or the catalogue has no entry), a blank and the port.
std::string endpointLabel(const Patch::Link::Endpoint& end, const std::vector<Patch::Node>& nodes);

// Appends the view nodes and face links of a face view and its subtree, depth first, to a level
// patch: the view's node "prefix + view." + id (rack order counter, then counter + 1), the link from
// its container (none for the outer view), a link from its "value" to every target, then its
// children, the first hung at the view's "content" and each later one at the previous one's "next".
struct FaceContainer {
    std::string node;
    std::string port;
};
void appendFaceNodes(const PanelView& view, const std::optional<FaceContainer>& container, std::string_view prefix,
                     std::int64_t& counter, const Patch::Group& group, std::vector<Patch::Node>& nodes,
                     std::vector<Patch::Link>& links);

} // namespace vl
