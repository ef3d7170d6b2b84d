// Edits of the face of a module of your own: the one road every face change takes (find the module,
// edit a copy of its face, keep only the pictures the face uses, check, commit one undo step named
// after the module), and the face editor's tree operations built on it.
#include "app/model/PatchEditing.h"
#include "app/model/SynthModel.h"
#include "platform/foundation/TextUtilities.h"

#include <algorithm>
#include <set>

namespace vl {

namespace {

// The outer stack a module without a face is given at its first face change.
PanelView defaultFaceOfModule() {
    // Has id "face" and is a VStack. This is the id that the tree operations below refuse to move,
    // delete or duplicate.
    PanelView face;
    face.id = "face";
    face.kind = PanelView::Kind::vStack;
    return face;
}

// The position of the child with the id among the view's children; none when it is not one.
std::optional<std::int64_t> faceChildIndex(const PanelView& parent, std::string_view id) {
    // Looks only at direct children, not deeper descendants.
    const auto found = std::find_if(parent.children.begin(), parent.children.end(),
                                    [id](const PanelView& child) { return child.id == id; });
    if (found == parent.children.end()) return std::nullopt;
    return std::int64_t(found - parent.children.begin());
}

// Whether a view with the id is the view or lies inside it.
bool faceSubtreeHolds(const PanelView& view, std::string_view id) {
    // Checks whether moving a view into the target would put the view inside itself or its own
    // subtree.
    return view.view(id) != nullptr;
}

// Collects every id in the tree, the root included, so that uniqueID can avoid all of them.
void collectFaceIDs(const PanelView& view, std::set<std::string, std::less<>>& ids) {
    ids.insert(view.id);
    for (const PanelView& child : view.children) collectFaceIDs(child, ids);
}

// Takes the view out and hands it to place; when place finds no stack to put it in (it returns
// false), the face is put back as it was, so no view is ever lost.
void relocateFaceView(PanelView& face, std::string_view id,
                      const std::function<bool(PanelView& face, PanelView& taken)>& place) {
    // Copies the whole face before removing the view. If the id is missing or place returns false,
    // the copy is restored as a whole, including any partial change place made.
    PanelView before = face;
    std::optional<PanelView> taken = face.removeView(id);
    if (!taken || !place(face, *taken)) face = std::move(before);
}

} // namespace

// Pictures are added before the change runs, and pruneUnusedPictures runs after it. A picture the
// edited face does not use is dropped again, and so is any picture the change stopped using. When
// the group ends up equal to before, nothing is committed and no undo step is made, but the
// change's result is still returned. A change that throws leaves the patch untouched, because it
// only ever edits copies.
std::optional<std::string> SynthModel::changeFace(std::string_view path, std::string_view actionName,
                                                  const std::vector<PanelImage>& pictures,
                                                  const FaceChange& change) {
    const Patch::Node* node = patch_->node(path);
    if (node == nullptr || node->type != Patch::groupType || !node->group())
        throw PatchOperationError("\u201c" + std::string(path) + "\u201d isn't a module of your own.");
    const Patch::Group before = *node->group();
    Patch::Group group = before;
    for (const PanelImage& picture : pictures) group = group.addPicture(picture);
    PanelView face = group.panel ? *group.panel : defaultFaceOfModule();
    std::optional<std::string> result = change(face);
    group.panel = std::move(face);
    group = group.pruneUnusedPictures();
    if (group == before) return result;

    const std::string moduleName = node->name() ? *node->name() : std::string(path);
    Patch edited = *patch_;
    edited.updateNode(path, [&](Patch::Node& edit) { edit.setGroup(std::move(group)); });
    commitChecked(std::move(edited), std::string(actionName) + " in " + moduleName + "'s face");
    return result;
}

// modifyView applies change to the view with the id. This road always returns no result.
void SynthModel::changeFaceView(std::string_view viewID, std::string_view path, std::string_view actionName,
                                const std::vector<PanelImage>& pictures,
                                const std::function<void(PanelView&)>& change) {
    changeFace(path, actionName, pictures, [&](PanelView& face) -> std::optional<std::string> {
        face.modifyView(viewID, change);
        return std::nullopt;
    });
}

// Moves a view among its siblings. An unknown view, or an offset that leaves the range, changes
// nothing, so no step is committed. For example, [a,b,c] with b moved by +1 gives to = 2; after b
// is taken out, [a,c] gets b at 2, giving [a,c,b].
void SynthModel::moveFaceView(std::string_view path, std::string_view view, std::int64_t offset,
                              std::string_view actionName) {
    changeFace(path, actionName, {}, [&](PanelView& face) -> std::optional<std::string> {
        const PanelView* parent = face.parent(view);
        if (parent == nullptr) return std::nullopt;
        const std::int64_t count = std::int64_t(parent->children.size());
        // The view was just found under this parent, so the index is present.
        const std::int64_t to = *faceChildIndex(*parent, view) + offset;
        if (to < 0 || to >= count) return std::nullopt;
        // The id is copied before relocating because removeView edits the face that the parent
        // pointer points into.
        const std::string parentID = parent->id;
        relocateFaceView(face, view, [&](PanelView& rest, PanelView& taken) {
            return rest.insertView(std::move(taken), parentID, to);
        });
        return std::nullopt;
    });
}

// Lifts a view out to its grandparent, just after its old parent: face>[row>[knob]] becomes
// face>[row, knob]. A view that is a direct child of the face has no grandparent and is refused.
void SynthModel::moveFaceViewOut(std::string_view path, std::string_view view, std::string_view actionName) {
    changeFace(path, actionName, {}, [&](PanelView& face) -> std::optional<std::string> {
        const PatchOperationError refusal("It's already in the face's outer stack.");
        const PanelView* parent = face.parent(view);
        if (parent == nullptr) throw refusal;
        const PanelView* grandparent = face.parent(parent->id);
        if (grandparent == nullptr) throw refusal;
        // Taking the view out of the parent does not shift the grandparent's children, so this
        // index computed beforehand still holds.
        const std::int64_t after = *faceChildIndex(*grandparent, parent->id) + 1;
        const std::string grandparentID = grandparent->id;
        relocateFaceView(face, view, [&](PanelView& rest, PanelView& taken) {
            return rest.insertView(std::move(taken), grandparentID, after);
        });
        return std::nullopt;
    });
}

// Dropping a view on itself or dropping the face root is silently ignored. A target inside the
// moved view is refused.
void SynthModel::placeFaceView(std::string_view path, std::string_view view, std::string_view target,
                               std::string_view actionName) {
    changeFace(path, actionName, {}, [&](PanelView& face) -> std::optional<std::string> {
        if (view == face.id || view == target) return std::nullopt;
        const PatchOperationError refusal("A view can't go inside itself.");
        const PanelView* moved = face.view(view);
        if (moved == nullptr || faceSubtreeHolds(*moved, target)) throw refusal;
        relocateFaceView(face, view, [&](PanelView& rest, PanelView& taken) {
            // Looks up the target in the face with the view already taken out, so the indices
            // below reflect that removal. A stack receives the view as its first child; any other
            // target gets it right after itself in its parent.
            const PanelView* onto = rest.view(target);
            if (onto == nullptr) return false;
            if (PanelView::isContainer(onto->kind)) return rest.insertView(std::move(taken), target, 0);
            const PanelView* parent = rest.parent(target);
            if (parent == nullptr) return false;
            const std::int64_t after = *faceChildIndex(*parent, target) + 1;
            const std::string parentID = parent->id;
            return rest.insertView(std::move(taken), parentID, after);
        });
        return std::nullopt;
    });
}

// Both a missing stack and a target that is not a container get the same refusal. So does a stack
// inside the moved view.
void SynthModel::moveFaceViewInto(std::string_view path, std::string_view view, std::string_view stack,
                                  std::string_view actionName) {
    changeFace(path, actionName, {}, [&](PanelView& face) -> std::optional<std::string> {
        const PatchOperationError refusal("That isn't a stack it can go into.");
        const PanelView* moved = face.view(view);
        if (moved == nullptr || faceSubtreeHolds(*moved, stack)) throw refusal;
        const PanelView* into = face.view(stack);
        if (into == nullptr || !PanelView::isContainer(into->kind)) throw refusal;
        relocateFaceView(face, view, [&](PanelView& rest, PanelView& taken) {
            return rest.insertView(std::move(taken), stack);
        });
        return std::nullopt;
    });
}

void SynthModel::deleteFaceView(std::string_view path, std::string_view view, std::string_view actionName) {
    changeFace(path, actionName, {}, [&](PanelView& face) -> std::optional<std::string> {
        const PatchOperationError refusal("The face keeps its outer stack.");
        // Removing the root and removing an id that is not on the face give the same refusal.
        if (view == face.id || !face.removeView(view)) throw refusal;
        return std::nullopt;
    });
}

// Wraps a view in a new stack at the view's old place, so [a,b,c] with b embedded becomes [a,
// hstack[b], c]. The stack's id comes from the lower-cased kind name, made unique against every id
// on the face. The new stack's id is returned, or none when it couldn't be inserted and the face
// was restored.
std::optional<std::string> SynthModel::embedFaceView(std::string_view path, std::string_view view,
                                                     PanelView::Kind kind) {
    const std::string actionName = "Embed in " + std::string(PanelView::rawValue(kind));
    return changeFace(path, actionName, {}, [&](PanelView& face) -> std::optional<std::string> {
        const PatchOperationError refusal("Only a view inside the face can be embedded.");
        if (!PanelView::isContainer(kind) || view == face.id) throw refusal;
        const PanelView* parent = face.parent(view);
        if (parent == nullptr) throw refusal;
        const std::int64_t at = *faceChildIndex(*parent, view);
        const std::string parentID = parent->id;

        std::set<std::string, std::less<>> taken;
        collectFaceIDs(face, taken);
        const std::string base = toLowerAscii(PanelView::rawValue(kind));
        PanelView stack;
        stack.id = uniqueID(base, taken);
        stack.kind = kind;
        // Only a ZStack is left without spacing; the other stacks get 12.
        if (kind != PanelView::Kind::zStack) stack.spacing = FiniteFloat(12);
        const std::string stackID = stack.id;
        bool placed = false;
        relocateFaceView(face, view, [&](PanelView& rest, PanelView& moved) {
            stack.children.push_back(std::move(moved));
            placed = rest.insertView(std::move(stack), parentID, at);
            return placed;
        });
        if (!placed) return std::nullopt;
        return stackID;
    });
}

// Inserts the copy right after the source in the same parent. The root has no parent and is
// refused.
std::optional<std::string> SynthModel::duplicateFaceView(std::string_view path, std::string_view view,
                                                         std::string_view actionName) {
    return changeFace(path, actionName, {}, [&](PanelView& face) -> std::optional<std::string> {
        const PatchOperationError refusal("The face's outer stack can't be duplicated.");
        const PanelView* source = face.view(view);
        const PanelView* parent = face.parent(view);
        if (source == nullptr || parent == nullptr) throw refusal;
        const std::int64_t after = *faceChildIndex(*parent, view) + 1;
        const std::string parentID = parent->id;

        std::set<std::string, std::less<>> taken;
        collectFaceIDs(face, taken);
        // Each fresh id is added to taken as soon as it is made. This keeps the copy's ids from
        // clashing with the face and with each other.
        PanelView copy = source->mapped([&](const std::string& id) {
            std::string fresh = uniqueID(id, taken);
            taken.insert(fresh);
            return fresh;
        });
        const std::string copyID = copy.id;
        // A copy that can't be inserted leaves the face unchanged. Then changeFace commits nothing
        // and no id is returned.
        if (!face.insertView(std::move(copy), parentID, after)) return std::nullopt;
        return copyID;
    });
}

} // namespace vl
