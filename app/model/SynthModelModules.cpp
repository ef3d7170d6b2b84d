// The state of modules of your own kept on the model (open levels, face editing, selections, the
// pending module), brought in line with the sound after every change of it.
#include "app/model/SynthModel.h"

#include <algorithm>

namespace vl {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace

bool SynthModel::isModuleOfYourOwn(std::string_view path) const {
    const Patch::Node* node = patch_->node(path);
    return node != nullptr && node->type == Patch::groupType;
}

bool SynthModel::isOpenablePath(std::string_view path) const {
    std::string prefix;
    for (const std::string_view piece : Patch::splitPath(path)) {
        if (!prefix.empty()) prefix += Patch::pathSeparator;
        prefix += piece;
        if (!isModuleOfYourOwn(prefix)) return false;
    }
    return true;
}

void SynthModel::reconcileModuleState(bool reset) {
    if (reset) {
        setOpenModules({});
        setFaceEditing(std::nullopt);
        setFaceSelection(std::nullopt);
        setFlowSelection({});
        setIsSelectingModules(false);
        setPendingModule(std::nullopt);
        return;
    }

    std::vector<std::string> open;
    for (const std::string& path : openModules_)
        if (isOpenablePath(path)) open.push_back(path);
    setOpenModules(std::move(open));

    if (faceEditing_ && !(isModuleOfYourOwn(*faceEditing_) && contains(openModules_, *faceEditing_)))
        setFaceEditing(std::nullopt);

    // Without a face being edited the selection waits: the next face edited starts without one.
    if (faceSelection_ && faceEditing_) {
        const Patch::Node* module = patch_->node(*faceEditing_);
        const bool found = module != nullptr && module->group() && module->group()->panel &&
                           module->group()->panel->view(*faceSelection_) != nullptr;
        if (!found) setFaceSelection(std::nullopt);
    }

    std::vector<std::string> selection;
    for (const std::string& path : flowSelection_)
        if (patch_->node(path) != nullptr) selection.push_back(path);
    setFlowSelection(std::move(selection));

    if (pendingModule_ &&
        std::any_of(pendingModule_->begin(), pendingModule_->end(),
                    [this](const std::string& path) { return patch_->node(path) == nullptr; }))
        setPendingModule(std::nullopt);
}

} // namespace vl
