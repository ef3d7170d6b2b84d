/*
 * Answers the selection questions for one path by reading the SynthModel on every call; it keeps
 * no state besides the path.
 */
#include "app/rack/SelectableCardModel.h"

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "app/model/SynthModel.h"

#include <algorithm>

namespace vl {

bool SelectableCardModel::isSelecting() const {
    return model_.isSelectingModules();
}

bool SelectableCardModel::isSelected() const {
    return std::ranges::find(model_.flowSelection(), path_) != model_.flowSelection().end();
}

double SelectableCardModel::opacity() const {
    return !isSelecting() || isSelected() ? 1.0 : unselectedOpacity;
}

std::string SelectableCardModel::accessibleLabel() const {
    const Patch::Node* node = model_.node(path_);
    // The path is used as the label when the model has no node at the path, or the catalogue has
    // no entry for that node.
    if (node == nullptr) return path_;
    const std::optional<ModuleCatalog::Module> module = ModuleCatalog::shared().moduleForNode(*node);
    return module ? module->title : path_;
}

void SelectableCardModel::toggle() {
    // Outside selection mode the click changes nothing.
    if (isSelecting()) model_.toggleFlowSelection(path_, true);
}

} // namespace vl
