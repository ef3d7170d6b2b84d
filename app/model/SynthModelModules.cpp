// The state of modules of your own kept on the model (open levels, face editing, selections, the
// pending module): the operations that open and close levels, select modules and ask for the Make
// Module sheet, and the reconciliation that brings the state in line with the sound after every
// change of it.
#include "app/model/SynthModel.h"

#include <algorithm>

namespace vl {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Whether the text starts with the path followed by "/": a plain text test.
bool isBelowModulePath(std::string_view text, std::string_view path) {
    // A plain text test: for the path "a", "a/b" is below it, while "ab" and "a" are not.
    return text.size() > path.size() && text.starts_with(path) && text[path.size()] == '/';
}

// The paths formed by the first piece, the first two, and so on, outermost first.
std::vector<std::string> modulePathPrefixes(std::string_view path) {
    // Example: "a/b/c" gives "a", then "a/b", then "a/b/c".
    std::vector<std::string> prefixes;
    std::string prefix;
    for (const std::string_view piece : Patch::splitPath(path)) {
        if (!prefix.empty()) prefix += Patch::pathSeparator;
        prefix += piece;
        prefixes.push_back(prefix);
    }
    return prefixes;
}

} // namespace

bool SynthModel::isModuleOfYourOwn(std::string_view path) const {
    const Patch::Node* node = this->node(path);
    return node != nullptr && node->type == Patch::groupType;
}

// The path is openable only if every prefix of it is a module of your own. The first prefix that
// is not ends the check with false.
bool SynthModel::isOpenablePath(std::string_view path) const {
    std::string prefix;
    for (const std::string_view piece : Patch::splitPath(path)) {
        if (!prefix.empty()) prefix += Patch::pathSeparator;
        prefix += piece;
        if (!isModuleOfYourOwn(prefix)) return false;
    }
    return true;
}

void SynthModel::toggleFlowSelection(const std::string& path, bool extending) {
    // Without extending, the selection becomes just this path. With extending, the path is removed
    // if present or appended if not, and the others keep their order.
    if (!extending) return setFlowSelection({path});
    std::vector<std::string> selection = flowSelection_;
    const auto found = std::find(selection.begin(), selection.end(), path);
    if (found != selection.end()) selection.erase(found);
    else selection.push_back(path);
    setFlowSelection(std::move(selection));
}

void SynthModel::startSelectingModules(const std::string& path) {
    setIsSelectingModules(true);
    setFlowSelection({path});
}

std::vector<std::string> SynthModel::modulesToPutInside(const std::optional<std::string>& path) const {
    return vl::modulesToPutInside(patch(), flowSelection_, path);
}

void SynthModel::requestMakeModule(const std::optional<std::string>& path) {
    std::vector<std::string> inside = modulesToPutInside(path);
    // An empty result leaves any earlier pending module in place.
    if (!inside.empty()) setPendingModule(std::move(inside));
}

// No path closes every level and ends face editing. Otherwise it first closes the levels below the
// path, then opens each prefix, outermost first, so every ancestor is open.
void SynthModel::openModule(const std::optional<std::string>& path) {
    if (!path) {
        setFaceEditing(std::nullopt);
        setOpenModules({});
        return;
    }
    if (faceEditing_ && isBelowModulePath(*faceEditing_, *path)) setFaceEditing(std::nullopt);
    std::vector<std::string> open = openModules_;
    std::erase_if(open, [&path](const std::string& entry) { return isBelowModulePath(entry, *path); });
    setOpenModules(std::move(open));
    for (const std::string& prefix : modulePathPrefixes(*path))
        if (!contains(openModules_, prefix)) openLevel(prefix);
}

// Closes the other open levels at this depth under the same parent, together with everything below
// them, then adds this one. Example: with "a", "a/b" and "a/b/c" open, opening "a/d" leaves "a"
// and "a/d". At the top level the prefix is empty, so every open entry is closed.
void SynthModel::openLevel(const std::string& path) {
    if (!isModuleOfYourOwn(path) || contains(openModules_, path)) return;
    const std::string parent = splitModulePath(path).first;
    const std::string prefix = parent.empty() ? std::string() : parent + std::string(Patch::pathSeparator);
    const std::size_t depth = Patch::splitPath(path).size();
    std::vector<std::string> open = openModules_;
    std::erase_if(open, [&](const std::string& entry) {
        return entry.starts_with(prefix) && Patch::splitPath(entry).size() >= depth;
    });
    open.push_back(path);
    setOpenModules(std::move(open));
    // Face editing ends if its level was just closed.
    if (faceEditing_ && !contains(openModules_, *faceEditing_)) setFaceEditing(std::nullopt);
}

void SynthModel::closeModule(const std::string& path) {
    std::vector<std::string> open = openModules_;
    std::erase_if(open, [&path](const std::string& entry) { return entry == path || isBelowModulePath(entry, path); });
    setOpenModules(std::move(open));
    if (faceEditing_ && (*faceEditing_ == path || isBelowModulePath(*faceEditing_, path))) setFaceEditing(std::nullopt);
}

// The deepest open entry decides the breadcrumb, and the earliest entry wins a tie. The trail
// stops at the first prefix that is not a module of your own.
std::vector<SynthModel::OpenLevel> SynthModel::currentLevel() const {
    if (openModules_.empty()) return {};
    const std::string* deepest = &openModules_.front();
    std::size_t depth = Patch::splitPath(*deepest).size();
    for (const std::string& entry : openModules_) {
        const std::size_t entryDepth = Patch::splitPath(entry).size();
        if (entryDepth > depth) {
            deepest = &entry;
            depth = entryDepth;
        }
    }
    std::vector<OpenLevel> levels;
    for (std::string& prefix : modulePathPrefixes(*deepest)) {
        const Patch::Node* module = node(prefix);
        if (module == nullptr || module->type != Patch::groupType) break;
        std::string name = module->name() ? *module->name() : splitModulePath(prefix).second;
        levels.push_back({std::move(name), std::move(prefix)});
    }
    return levels;
}

// The module's levels are opened if needed. Editing then starts with no selection and with the
// code view off.
void SynthModel::startEditingFace(const std::string& path) {
    if (!isModuleOfYourOwn(path)) return;
    if (!contains(openModules_, path)) openModule(path);
    setFaceSelection(std::nullopt);
    setFaceShowsCode(false);
    setFaceEditing(path);
}

// reset clears all of this state. Otherwise it drops only what the sound no longer has. The order
// matters: open levels are filtered before face editing is checked against them, and face editing
// is settled before the face selection.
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
        const Patch::Node* module = node(*faceEditing_);
        const bool found = module != nullptr && module->group() && module->group()->panel &&
                           module->group()->panel->view(*faceSelection_) != nullptr;
        if (!found) setFaceSelection(std::nullopt);
    }

    std::vector<std::string> selection;
    for (const std::string& path : flowSelection_)
        if (node(path) != nullptr) selection.push_back(path);
    setFlowSelection(std::move(selection));

    // One member that no longer exists cancels the whole pending module.
    if (pendingModule_ &&
        std::any_of(pendingModule_->begin(), pendingModule_->end(),
                    [this](const std::string& path) { return node(path) == nullptr; }))
        setPendingModule(std::nullopt);
}

} // namespace vl
