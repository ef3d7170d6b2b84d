// Making a module of your own: the picked modules of one level go inside a new "group@1" node whose
// input and output port modules stand where links crossed the edge of the pick, so that every signal
// still runs as before. The plan is worked out first without changing anything (the Make Module
// sheet previews it); making it commits the plan as one undo step.
#include "app/model/PatchEditing.h"
#include "app/model/RefusalMessages.h"
#include "app/model/SynthModel.h"

#include <algorithm>
#include <map>

namespace vl {

namespace {

// Refusal texts of makeModuleGroup; the last one is appended after a module's title, hence its
// leading space.
constexpr std::string_view makeModuleNoPaths = "Pick the modules to put inside.";
constexpr std::string_view makeModuleTwoLevels = "Pick modules from one level: they go inside one module there.";
constexpr std::string_view makeModulePortPicked = "Inputs and Outputs stay where they are: they're this module's ports.";
constexpr std::string_view makeModuleSingleInstance = " stays outside: a patch has only one.";

// The face a module of your own is made with: its name as a headline in a leading stack.
PanelView madeModuleFace(std::string_view name) {
    // A text view with the headline font, as the only child of the vertical stack.
    PanelView title;
    title.id = "title";
    title.kind = PanelView::Kind::text;
    title.text = std::string(name);
    title.modifiers.push_back(PanelModifier::font("headline"));
    PanelView face;
    face.id = "face";
    face.kind = PanelView::Kind::vStack;
    face.alignment = "leading";
    face.spacing = 10.0f;
    face.children.push_back(std::move(title));
    return face;
}

Patch::Node madePortModule(const std::string& name, std::string_view type, std::int64_t order) {
    // The port's name doubles as its node id, which is what links inside the group refer to.
    Patch::Node port;
    port.id = name;
    port.type = std::string(type);
    port.rack.order = order;
    return port;
}

// Moves the targets of every knob and switch of the face that point below a picked path; targets are
// relative to the module at modulePath, which holds the face.
void moveFaceTargets(PanelView& view, const std::string& modulePath, const std::set<std::string, std::less<>>& picked,
                     std::string_view prefix, std::string_view newID) {
    // Each target is made absolute under the module, moved, and kept only when the moved path
    // still lies inside the module; it is then made relative again. With the separator shown as
    // "/", "osc" on the face of "g", where "g/osc" went into "m", would become "m/osc".
    if (PanelView::isControl(view.kind) && view.targets) {
        const std::string base = modulePath + std::string(Patch::pathSeparator);
        for (MacroTarget& target : *view.targets)
            if (std::optional<std::string> moved = movedModulePath(base + target.node, picked, prefix, newID);
                moved && moved->starts_with(base))
                target.node = moved->substr(base.size());
    }
    // Children are walked whether or not this view is a control.
    for (PanelView& child : view.children) moveFaceTargets(child, modulePath, picked, prefix, newID);
}

// The same for the face of every module of your own at a level and, depth first, inside it, in one
// walk (no look-up of each path from the top).
void moveFaceTargetsAtLevel(std::vector<Patch::Node>& nodes, const std::string& levelPath,
                            const std::set<std::string, std::less<>>& picked, std::string_view prefix,
                            std::string_view newID) {
    for (Patch::Node& node : nodes) {
        // Only modules of your own hold faces and inner levels.
        if (!node.group()) continue;
        const std::string path =
            levelPath.empty() ? node.id.str() : levelPath + std::string(Patch::pathSeparator) + node.id.str();
        // The group is edited in place, which lets the recursion below rewrite deeper faces as
        // well.
        Patch::Group& group = *node.editGroup();
        if (group.panel) moveFaceTargets(*group.panel, path, picked, prefix, newID);
        moveFaceTargetsAtLevel(group.nodes, path, picked, prefix, newID);
    }
}

} // namespace

std::optional<SynthModel::LevelContents> SynthModel::levelContents(std::string_view levelPath) const {
    // A path that splits into nothing is the top level of the sound.
    if (Patch::splitPath(levelPath).empty()) return LevelContents{&patch().nodes, &patch().links};
    const Patch::Node* module = node(levelPath);
    // A missing module, or one that is not a group, has no level.
    if (module == nullptr || !module->group()) return std::nullopt;
    return LevelContents{&module->group()->nodes, &module->group()->links};
}

// Const and side-effect free: it only works out the plan, so a preview changes nothing. Every
// refusal is thrown as a PatchOperationError.
ModuleGroupPlan SynthModel::makeModuleGroup(std::string_view name, const std::vector<std::string>& paths) const {
    if (paths.empty()) throw PatchOperationError(std::string(makeModuleNoPaths));
    // Paths split into their level and their id; every path must share the first path's level.
    const std::string level = splitModulePath(paths.front()).first;
    for (const std::string& path : paths)
        if (splitModulePath(path).first != level) throw PatchOperationError(std::string(makeModuleTwoLevels));
    const std::optional<LevelContents> contents = levelContents(level);
    if (!contents) throw missingModuleError(level, patch());
    const std::vector<Patch::Node>& levelNodes = *contents->nodes;
    const std::vector<Patch::Link>& levelLinks = *contents->links;

    std::set<std::string, std::less<>> picked;
    // Holds bare ids at that level, unlike the full paths makeModule uses.
    for (const std::string& path : paths) picked.insert(splitModulePath(path).second);
    for (const std::string& path : paths) {
        const std::string id = splitModulePath(path).second;
        const auto found = std::find_if(levelNodes.begin(), levelNodes.end(),
                                        [&id](const Patch::Node& candidate) { return candidate.id == id; });
        if (found == levelNodes.end()) throw missingModuleError(id, patch());
        // Single-instance modules and port modules are refused before anything else is planned.
        if (isSingleInstanceType(found->type)) {
            const std::optional<ModuleCatalog::Module> entry = ModuleCatalog::shared().moduleForNode(*found);
            throw PatchOperationError((entry ? entry->title : id) + std::string(makeModuleSingleInstance));
        }
        if (found->type == Patch::groupInputType || found->type == Patch::groupOutputType)
            throw PatchOperationError(std::string(makeModulePortPicked));
    }
    const auto isPicked = [&picked](const ShortText& id) { return picked.contains(id.str()); };

    ModuleGroupPlan plan;
    std::set<std::string, std::less<>> levelIDs;
    for (const Patch::Node& node : levelNodes) levelIDs.insert(node.id.str());
    // The new module's id is unique among the ids at its level.
    plan.id = uniqueID(moduleIDBase(name), levelIDs);

    std::vector<Patch::Node> inner;
    std::int64_t order = 0;
    bool anyOrder = false;
    // The group takes the lowest rack order of the picked modules, and the modules inside are
    // renumbered 1…n by their former order. Picked orders 7, 3 and 5 give the group 3 and the
    // modules inside 1, 2 and 3.
    for (const Patch::Node& node : levelNodes) {
        if (!isPicked(node.id)) continue;
        order = anyOrder ? std::min(order, node.rack.order) : node.rack.order;
        anyOrder = true;
        inner.push_back(node);
    }
    sortByRackOrder(inner);
    for (std::size_t i = 0; i < inner.size(); ++i) inner[i].rack.order = std::int64_t(i + 1);

    std::vector<Patch::Link> innerLinks, outerLinks;
    // Links with both ends inside or both ends outside stay as they are; links that cross the edge
    // are rebuilt below.
    for (const Patch::Link& link : levelLinks) {
        const bool from = isPicked(link.from.node), to = isPicked(link.to.node);
        if (from && to) innerLinks.push_back(link);
        else if (!from && !to) outerLinks.push_back(link);
    }
    // Generated link ids are made unique among the ids at their level, so that a make never
    // collides with a link the level holds already. A link keeps its id on the side of its input.
    std::set<std::string, std::less<>> outerLinkIDs, innerLinkIDs;
    // The existing ids are split by where each link's input lies, so each side's new ids avoid the
    // ids kept on that side.
    for (const Patch::Link& link : levelLinks)
        (isPicked(link.to.node) ? innerLinkIDs : outerLinkIDs).insert(link.id.str());

    std::set<std::string, std::less<>> portNames;
    // Seeded with the ids of the modules inside, so that a port module never takes the id of a
    // module beside it.
    for (const Patch::Node& node : inner) portNames.insert(node.id.str());
    const std::size_t n = inner.size();
    std::vector<Patch::Node> inputPorts, outputPorts;
    std::vector<Patch::Link> enteringLinks, newOuterLinks, leavingLinks, newInnerLinks;

    std::map<std::pair<std::string, std::string>, std::string> inputFor;
    // One input port per outside source: two picked modules fed from the same outside output share
    // a port, named after the first destination's port.
    for (const Patch::Link& link : levelLinks) {
        if (isPicked(link.from.node) || !isPicked(link.to.node)) continue;
        const std::pair<std::string, std::string> outside{link.from.node.str(), link.from.port.str()};
        auto port = inputFor.find(outside);
        if (port == inputFor.end()) {
            std::string portName = uniqueID(link.to.port.str(), portNames);
            portNames.insert(portName);
            // Input ports all take rack order 0, ahead of the modules inside.
            inputPorts.push_back(madePortModule(portName, Patch::groupInputType, 0));
            plan.inputs.push_back({portName, link.from});
            std::string linkID = uniqueID(plan.id + "-" + portName, outerLinkIDs);
            outerLinkIDs.insert(linkID);
            // The outside source now feeds the new module at that port.
            newOuterLinks.push_back({linkID, link.from, {plan.id, portName}});
            port = inputFor.emplace(outside, std::move(portName)).first;
        }
        // The entering link keeps its id and is fed from the port module's "out".
        enteringLinks.push_back({link.id, {port->second, "out"}, link.to});
    }

    std::map<std::pair<std::string, std::string>, std::size_t> outputFor;
    // One output port per inside source, however many outside inputs it feeds.
    for (const Patch::Link& link : levelLinks) {
        if (!isPicked(link.from.node) || isPicked(link.to.node)) continue;
        const std::pair<std::string, std::string> inside{link.from.node.str(), link.from.port.str()};
        auto port = outputFor.find(inside);
        if (port == outputFor.end()) {
            std::string portName = uniqueID(link.from.port.str(), portNames);
            portNames.insert(portName);
            // Output ports come after the n modules and after every port made so far: with n 3 and
            // 2 input ports, the first output port gets order 6.
            const std::int64_t portOrder = std::int64_t(n + 1 + inputPorts.size() + outputPorts.size());
            outputPorts.push_back(madePortModule(portName, Patch::groupOutputType, portOrder));
            plan.outputs.push_back({portName, {}});
            std::string linkID = uniqueID(portName + "-" + link.from.node.str(), innerLinkIDs);
            innerLinkIDs.insert(linkID);
            // Inside, the source feeds the port module's "in"; the new link's id is unique among
            // the inside ids.
            newInnerLinks.push_back({linkID, link.from, {portName, "in"}});
            port = outputFor.emplace(inside, plan.outputs.size() - 1).first;
        }
        ModuleGroupPlan::Output& output = plan.outputs[port->second];
        output.destinations.push_back(link.to);
        // The leaving link keeps its id and is now fed from the new module's port.
        leavingLinks.push_back({link.id, {plan.id, output.port}, link.to});
    }

    Patch::Group group;
    // The nodes inside run input ports, then the picked modules, then output ports.
    group.nodes = std::move(inputPorts);
    group.nodes.insert(group.nodes.end(), std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
    group.nodes.insert(group.nodes.end(), std::make_move_iterator(outputPorts.begin()),
                       std::make_move_iterator(outputPorts.end()));
    group.links = std::move(innerLinks);
    group.links.insert(group.links.end(), enteringLinks.begin(), enteringLinks.end());
    group.links.insert(group.links.end(), newInnerLinks.begin(), newInnerLinks.end());
    group.panel = madeModuleFace(name);

    Patch::Node module;
    module.id = plan.id;
    module.type = std::string(Patch::groupType);
    module.rack.order = order;
    module.setName(std::string(name));
    module.setGroup(std::move(group));

    // The unpicked modules keep their order, and the new module comes last.
    for (const Patch::Node& node : levelNodes)
        if (!isPicked(node.id)) plan.nodes.push_back(node);
    plan.nodes.push_back(std::move(module));
    plan.links = std::move(outerLinks);
    plan.links.insert(plan.links.end(), newOuterLinks.begin(), newOuterLinks.end());
    plan.links.insert(plan.links.end(), leavingLinks.begin(), leavingLinks.end());
    return plan;
}

std::string SynthModel::makeModule(std::string_view name, const std::vector<std::string>& paths) {
    // Any refusal throws here, before anything is changed.
    ModuleGroupPlan plan = makeModuleGroup(name, paths);
    const std::string level = splitModulePath(paths.front()).first;
    const std::string prefix = level.empty() ? std::string() : level + std::string(Patch::pathSeparator);
    // Full paths, as the macro, face and binding targets name modules.
    const std::set<std::string, std::less<>> picked(paths.begin(), paths.end());

    Patch made = patch();
    // At the top level the sound's own nodes and links are replaced; otherwise those of the module
    // that holds the level are.
    if (level.empty()) {
        made.nodes = std::move(plan.nodes);
        made.links = std::move(plan.links);
    } else {
        made.updateNode(level, [&plan](Patch::Node& holder) {
            holder.editGroup()->nodes = std::move(plan.nodes);
            holder.editGroup()->links = std::move(plan.links);
        });
    }

    // Macro targets below a picked module are moved under the new module.
    for (Patch::Macro& macro : made.macros)
        for (MacroTarget& target : macro.targets)
            if (std::optional<std::string> moved = movedModulePath(target.node, picked, prefix, plan.id))
                target.node = std::move(*moved);

    // The walk starts at the top, so the faces of modules of your own at every level are updated.
    moveFaceTargetsAtLevel(made.nodes, "", picked, prefix, plan.id);

    // Only the bindings of the present song's track name modules of this sound; with no song
    // given, the track is 0.
    const std::int64_t track = currentSong ? std::int64_t(currentSong().second) : 0;
    std::vector<VisualBinding> bindings = visual_.bindings();
    for (VisualBinding& binding : bindings) {
        std::visit(
            [&](auto& source) {
                using Source = std::decay_t<decltype(source)>;
                if constexpr (std::is_same_v<Source, VisualBinding::Knob> || std::is_same_v<Source, VisualBinding::Signal>) {
                    if (source.track != track) return;
                    if (std::optional<std::string> moved = movedModulePath(source.node, picked, prefix, plan.id))
                        source.node = std::move(*moved);
                }
            },
            binding.source);
    }
    const std::string actionName = "Make Module " + std::string(name);
    // When no binding moved, the make is a single checked commit.
    if (bindings == visual_.bindings()) {
        commitChecked(std::move(made), actionName);
    } else {
        Visual moved(visual_.shader(), visual_.values(), visual_.builtIn(), std::move(bindings));
        const bool ownRequest = !requestStart_;
        // Otherwise the patch change and the visual change run inside one request of their own,
        // unless one is already open, and the request is ended on success or on a throw before the
        // error is passed on.
        if (ownRequest) beginRequest(actionName);
        try {
            commitChecked(std::move(made), actionName);
            setVisual(std::move(moved), actionName);
        } catch (...) {
            if (ownRequest) endRequest();
            throw;
        }
        if (ownRequest) endRequest();
    }
    // The new module is selected, and its full path is returned.
    std::string path = prefix + plan.id;
    setFlowSelection({path});
    return path;
}

} // namespace vl
