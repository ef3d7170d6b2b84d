/*
 * Answers every question a module card asks by looking up the node and the list of open modules in
 * the SynthModel at the time of the call. Each answer therefore follows the latest patch without
 * the card being told. The open state decides the titles, symbol, hint, fill and outline. perform
 * maps the action names and menu items onto the model's operations. Port and face questions read
 * the node's group: the ports come from the catalogue entry, and the face from the group's panel.
 */
#include "app/ownmodules/ModuleRowModel.h"

#include "app/model/SynthModel.h"

#include <algorithm>

namespace vl {

ModuleRowModel::ModuleRowModel(SynthModel& model, std::string path) : model_(model), path_(std::move(path)) {}

const Patch::Node* ModuleRowModel::node() const {
    return model_.node(path_);
}

bool ModuleRowModel::isOpen() const {
    // A path counts as open only when the same text appears in the open list.
    return std::ranges::find(model_.openModules(), path_) != model_.openModules().end();
}

std::string ModuleRowModel::name() const {
    const Patch::Node* found = node();
    // A node without a name, and a path that no longer finds a node, both read as "Module".
    return found != nullptr && found->name() ? *found->name() : std::string(badgeText);
}

std::string ModuleRowModel::accessibleLabel() const {
    return name() + ", a module of your own" + (isOpen() ? ", open" : "");
}

std::string_view ModuleRowModel::openTitle() const {
    return isOpen() ? closeText : openText;
}

std::string_view ModuleRowModel::openSymbol() const {
    return isOpen() ? "chevron.up" : "chevron.down";
}

std::string ModuleRowModel::openHint() const {
    const Patch::Node* found = node();
    const std::string named = found != nullptr && found->name() ? *found->name() : "it";
    return (isOpen() ? "Goes back out of " : "Shows what's inside ") + named + ".";
}

std::vector<std::string> ModuleRowModel::actionNames() const {
    return {std::string(openTitle()), std::string(editFaceText), std::string(selectAction)};
}

bool ModuleRowModel::perform(std::string_view action) {
    if (action == openText || action == closeText) {
        // The action offered is the one the open state names; a stale name does the same.
        toggleOpen();
    } else if (action == editFaceText) {
        model_.startEditingFace(path_);
    } else if (action == selectAction || action == selectMenuItem) {
        model_.startSelectingModules(path_);
    } else if (action == makeMenuItem) {
        model_.requestMakeModule(path_);
    } else {
        return false;
    }
    return true;
}

void ModuleRowModel::toggleOpen() {
    if (isOpen()) model_.closeModule(path_);
    else model_.openModule(path_);
}

std::optional<ModuleCatalog::Module> ModuleRowModel::ports() const {
    const Patch::Node* found = node();
    if (found == nullptr) return std::nullopt;
    std::optional<ModuleCatalog::Module> module = ModuleCatalog::shared().moduleForNode(*found);
    // A missing catalogue entry, or one with no inputs and no outputs, gives no port line.
    if (!module || (module->inputs.empty() && module->outputs.empty())) return std::nullopt;
    return module;
}

bool ModuleRowModel::hasPorts() const {
    const Patch::Node* found = node();
    if (found == nullptr) return false;
    // A node without a group asks the catalogue. A group counts as having ports as soon as any
    // member is a group input or output node, so one holding only other nodes gives false.
    if (!found->group()) return ports().has_value();
    for (const Patch::Node& member : found->group()->nodes)
        if (member.type == Patch::groupInputType || member.type == Patch::groupOutputType) return true;
    return false;
}

std::set<std::string> ModuleRowModel::audioPorts() const {
    return model_.audioPorts(path_);
}

const PanelView* ModuleRowModel::face() const {
    const Patch::Node* found = node();
    if (found == nullptr || !found->group() || !found->group()->panel) return nullptr;
    return &*found->group()->panel;
}

bool ModuleRowModel::showsHint() const {
    const PanelView* shown = face();
    return shown == nullptr || !hasControl(*shown);
}

double ModuleRowModel::backgroundOpacity() const {
    return isOpen() ? 0.12 : 0.07;
}

ModuleRowModel::Outline ModuleRowModel::outline(bool highlighted) const {
    // While open, the ring is drawn whatever the highlight. When closed, the highlight gives a
    // full-opacity stroke 3 wide; otherwise the stroke is 0.45 opacity and 1 wide.
    if (isOpen()) return {true, 1.0, 3};
    return highlighted ? Outline{false, 1.0, 3} : Outline{false, 0.45, 1};
}

bool ModuleRowModel::headerShowsBadge(double available, double symbol, double badge, double editFace,
                                      double open) {
    // Symbol, badge, a spacer of no length, the two buttons: four gaps between five parts.
    const double wide = symbol + badge + editFace + open + 4 * headerSpacing;
    // Example: a symbol of 16, a badge of 60 and buttons of 80 and 60, plus 32 of gaps, need 248.
    // At an available width of 240 the badge is dropped.
    return wide <= available;
}

bool ModuleRowModel::hasControl(const PanelView& view) {
    // Iterative, so that a face of stacks nested as deep as a file allows is no risk to the stack.
    std::vector<const PanelView*> pending{&view};
    while (!pending.empty()) {
        const PanelView* next = pending.back();
        pending.pop_back();
        if (PanelView::isControl(next->kind)) return true;
        // Order does not matter, because the search stops at the first control it finds.
        for (const PanelView& child : next->children) pending.push_back(&child);
    }
    return false;
}

} // namespace vl
