/*
 * Builds the face editor's menus as plain trees of FaceMenuItem and reads them back. The four
 * factories each fill one item for its role. findMenuItem and menuLines walk a tree, and both
 * treat a section's items as if they sat in the enclosing menu. knobTargetGroups flattens a
 * module's nodes, recursing into modules of your own, into groups of settings. knobTargetMenu
 * turns those groups into submenus whose actions hand "<path>.<setting>" to the pick callback, and
 * addViewMenu places that menu under Knob and Switch, beside plain add actions that carry no
 * target.
 */
#include "app/faceeditor/FaceMenus.h"

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "app/model/SynthModel.h"
#include "app/values/ReadableName.h"

#include <algorithm>

namespace vl {

FaceMenuItem FaceMenuItem::action(std::string title, std::string symbol, std::function<void()> run, bool destructive) {
    FaceMenuItem item;
    item.role = Role::action;
    item.title = std::move(title);
    item.symbol = std::move(symbol);
    item.run = std::move(run);
    item.destructive = destructive;
    return item;
}

FaceMenuItem FaceMenuItem::submenu(std::string title, std::vector<FaceMenuItem> items, std::string symbol) {
    FaceMenuItem item;
    item.role = Role::submenu;
    item.title = std::move(title);
    item.items = std::move(items);
    item.symbol = std::move(symbol);
    return item;
}

FaceMenuItem FaceMenuItem::section(std::string title, std::vector<FaceMenuItem> items) {
    FaceMenuItem item;
    item.role = Role::section;
    item.title = std::move(title);
    item.items = std::move(items);
    return item;
}

FaceMenuItem FaceMenuItem::divider() {
    FaceMenuItem item;
    item.role = Role::divider;
    return item;
}

namespace {

// Searches one menu level in order and returns the first match, so a duplicate title is shadowed
// by the earlier item. A section is searched through but its own title never matches. Dividers are
// skipped, and a submenu's items are not entered here.
const FaceMenuItem* findIn(const std::vector<FaceMenuItem>& menu, const std::string& title) {
    for (const FaceMenuItem& item : menu) {
        if (item.role == FaceMenuItem::Role::section) {
            if (const FaceMenuItem* found = findIn(item.items, title)) return found;
        } else if (item.role != FaceMenuItem::Role::divider && item.title == title) {
            return &item;
        }
    }
    return nullptr;
}

} // namespace

// Each title descends one level. Once a title lands on an action, `level` becomes null, so any
// further title returns null. An empty title list returns null because `found` starts null. A
// section title such as "Control" cannot be a step, so a setting is reached as {"Knob", group
// title, setting title}.
const FaceMenuItem* findMenuItem(const std::vector<FaceMenuItem>& menu, const std::vector<std::string>& titles) {
    const std::vector<FaceMenuItem>* level = &menu;
    const FaceMenuItem* found = nullptr;
    for (const std::string& title : titles) {
        if (level == nullptr) return nullptr;
        found = findIn(*level, title);
        if (found == nullptr) return nullptr;
        level = found->role == FaceMenuItem::Role::submenu ? &found->items : nullptr;
    }
    return found;
}

// Indents two spaces per level and marks a submenu's title with " ›" and a section's with ":". The
// add menu thus prints "Control:", then "  Knob ›" at one level, then its group titles at two
// levels and their settings at three.
std::vector<std::string> menuLines(const std::vector<FaceMenuItem>& menu, int indent) {
    std::vector<std::string> lines;
    const std::string pad(std::size_t(indent) * 2, ' ');
    for (const FaceMenuItem& item : menu) {
        switch (item.role) {
        case FaceMenuItem::Role::divider: lines.push_back(pad + "\u2014"); break;
        case FaceMenuItem::Role::action: lines.push_back(pad + item.title); break;
        case FaceMenuItem::Role::section:
        case FaceMenuItem::Role::submenu: {
            lines.push_back(pad + item.title + (item.role == FaceMenuItem::Role::submenu ? " \u203A" : ":"));
            for (std::string& line : menuLines(item.items, indent + 1)) lines.push_back(std::move(line));
            break;
        }
        }
    }
    return lines;
}

// The return after the switch covers a value outside the listed enumerators and gives an empty
// name.
std::string_view faceKindSymbol(PanelView::Kind kind) {
    switch (kind) {
    case PanelView::Kind::vStack: return "rectangle.split.1x2";
    case PanelView::Kind::hStack: return "rectangle.split.2x1";
    case PanelView::Kind::zStack: return "square.stack";
    case PanelView::Kind::text: return "textformat";
    case PanelView::Kind::spacer: return "arrow.left.and.right";
    case PanelView::Kind::divider: return "minus";
    case PanelView::Kind::knob: return "dial.medium";
    case PanelView::Kind::image: return "photo";
    case PanelView::Kind::switch_: return "switch.2";
    }
    return "";
}

std::vector<KnobTargetGroup> knobTargetGroups(const std::vector<Patch::Node>& nodes, std::string_view pathPrefix,
                                              std::string_view titlePrefix) {
    // Sorts pointers so the nodes themselves are not copied. stable_sort keeps nodes with equal
    // rack order in their stored order.
    std::vector<const Patch::Node*> ordered;
    ordered.reserve(nodes.size());
    for (const Patch::Node& node : nodes) ordered.push_back(&node);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Patch::Node* a, const Patch::Node* b) { return a->rack.order < b->rack.order; });
    std::vector<KnobTargetGroup> groups;
    const ModuleCatalog& catalog = ModuleCatalog::shared();
    for (const Patch::Node* node : ordered) {
        const std::string id(node->id);
        // A module of your own yields no group of its own; its inner nodes are grouped with
        // extended prefixes. A group node "g1" named "Voice" holding "osc" gives path "g1/osc" and
        // a title starting "Voice › ".
        if (node->type == Patch::groupType) {
            static const std::vector<Patch::Node> none;
            // A group node without group data recurses over the static empty list and adds
            // nothing. The static gives the reference something that outlives this call.
            const std::vector<Patch::Node>& inner = node->group() ? node->group()->nodes : none;
            const std::string name = node->name() ? *node->name() : id;
            for (KnobTargetGroup& group : knobTargetGroups(inner, std::string(pathPrefix) + id + "/",
                                                           std::string(titlePrefix) + name + " \u203A "))
                groups.push_back(std::move(group));
            continue;
        }
        // Nodes without a catalogue entry, or whose entry has no settings, are skipped, so every
        // group returned has at least one setting.
        const std::optional<ModuleCatalog::Module> entry = catalog.moduleForNode(*node);
        if (!entry || entry->params.empty()) continue;
        KnobTargetGroup group{std::string(pathPrefix) + id, std::string(titlePrefix) + entry->title, {}};
        for (const ModuleCatalog::Param& param : entry->params) group.params.push_back(param.name);
        groups.push_back(std::move(group));
    }
    return groups;
}

std::vector<FaceMenuItem> knobTargetMenu(const SynthModel& model, std::string_view module,
                                         const std::function<void(const std::string&)>& pick) {
    std::vector<FaceMenuItem> menu;
    // Empty when the path names no node, or a node without group data.
    const Patch::Node* node = model.node(module);
    if (node == nullptr || !node->group()) return menu;
    for (const KnobTargetGroup& group : knobTargetGroups(node->group()->nodes, "", "")) {
        std::vector<FaceMenuItem> settings;
        for (const std::string& param : group.params) {
            // For example, group path "g1/osc" and setting "cutoff" give the target
            // "g1/osc.cutoff".
            const std::string target = group.path + "." + param;
            // `pick` is copied into each action, so the items still work after this call returns
            // even though it takes `pick` by reference.
            settings.push_back(FaceMenuItem::action(readableName(param), {}, [pick, target] { pick(target); }));
        }
        menu.push_back(FaceMenuItem::submenu(group.title, std::move(settings)));
    }
    return menu;
}

std::vector<FaceMenuItem> addViewMenu(const SynthModel& model, std::string_view module,
                                      const std::function<void(PanelView::Kind, std::optional<std::string>)>& add) {
    using Kind = PanelView::Kind;
    // A layout or content entry adds its kind with no target.
    auto item = [&add](Kind kind) {
        return FaceMenuItem::action(std::string(PanelView::rawValue(kind)), std::string(faceKindSymbol(kind)),
                                    [add, kind] { add(kind, std::nullopt); });
    };
    // A control entry is the setting menu for its kind. It is empty when the module has no
    // settings, and the outline view then disables it.
    auto control = [&](Kind kind) {
        return FaceMenuItem::submenu(std::string(PanelView::rawValue(kind)),
                                     knobTargetMenu(model, module, [add, kind](const std::string& target) {
                                         add(kind, target);
                                     }));
    };
    return {FaceMenuItem::section("Layout", {item(Kind::vStack), item(Kind::hStack), item(Kind::zStack)}),
            FaceMenuItem::section("Content",
                                  {item(Kind::text), item(Kind::spacer), item(Kind::divider), item(Kind::image)}),
            FaceMenuItem::section("Control", {control(Kind::knob), control(Kind::switch_)})};
}

// Looks up the node at "<module>/<target node>". When no node is there, the raw node text is the
// title.
std::string targetModuleTitle(const Patch& patch, std::string_view module, const MacroTarget& target) {
    const Patch::Node* node = patch.node(std::string(module) + "/" + target.node);
    if (node == nullptr) return target.node;
    // An ordinary module's entry is found without copying it; the catalogue's special cases (modules
    // of your own, ports) through moduleForNode.
    const ModuleCatalog& catalog = ModuleCatalog::shared();
    // For a node that is not a module of your own, the catalogue lookup by type is tried first. A
    // group, or a type it doesn't know, falls through to moduleForNode, and then to the node text.
    if (node->type != Patch::groupType)
        if (const ModuleCatalog::Module* entry = catalog.module(node->type)) return entry->title;
    if (const std::optional<ModuleCatalog::Module> entry = catalog.moduleForNode(*node)) return entry->title;
    return target.node;
}

} // namespace vl
