// The operations on a face's tree of views that the face editor, its outline and the bookkeeping of
// a module's pictures build on.
#include "SynthEngine/faces/PanelView.h"

#include <algorithm>

namespace vl {

namespace {

// Pre-order. Each push_back copies a view with its whole subtree, so a deep view is copied once as
// itself and again inside each of its ancestors.
void collect(const PanelView& view, std::vector<PanelView>& out) {
    out.push_back(view);
    for (const PanelView& child : view.children) collect(child, out);
}

// Each child gets one more level of depth and its parent's id. The root gets 0 and none.
void collectRows(const PanelView& view, int depth, const std::optional<std::string>& parent,
                 std::vector<PanelView::OutlineRow>& out) {
    out.push_back({view, depth, parent});
    for (const PanelView& child : view.children) collectRows(child, depth + 1, view.id, out);
}

} // namespace

std::vector<PanelView> PanelView::allViews() const {
    std::vector<PanelView> out;
    collect(*this, out);
    return out;
}

const PanelView* PanelView::view(std::string_view id) const {
    // The view is checked before its children, so the first match in pre-order wins and any later
    // view with the same id is never reached.
    if (this->id == id) return this;
    for (const PanelView& child : children)
        if (const PanelView* found = child.view(id)) return found;
    return nullptr;
}

const PanelView* PanelView::parent(std::string_view id) const {
    // There are two passes: direct children first, then the subtrees. If the root's children are a
    // (holding x) and x, parent("x") returns the root, not a.
    for (const PanelView& child : children)
        if (child.id == id) return this;
    for (const PanelView& child : children)
        if (const PanelView* found = child.parent(id)) return found;
    return nullptr;
}

bool PanelView::modifyView(std::string_view id, const std::function<void(PanelView&)>& change) {
    // change runs at most once, on the first match in pre-order.
    if (this->id == id) {
        change(*this);
        return true;
    }
    for (PanelView& child : children)
        if (child.modifyView(id, change)) return true;
    return false;
}

bool PanelView::insertView(PanelView view, std::string_view container, std::optional<std::int64_t> index) {
    bool inserted = false;
    // The first view with the container's id decides, whatever its kind: a later stack that shares
    // the id is not tried.
    modifyView(container, [&](PanelView& target) {
        if (!isContainer(target.kind)) return;
        const auto count = std::int64_t(target.children.size());
        // With three children, an index of -5 becomes 0, 99 becomes 3, and none appends at 3.
        const std::int64_t at = index ? std::clamp<std::int64_t>(*index, 0, count) : count;
        // view is moved in only here. When nothing is inserted, the by-value parameter is simply
        // dropped.
        target.children.insert(target.children.begin() + at, std::move(view));
        inserted = true;
    });
    return inserted;
}

std::optional<PanelView> PanelView::removeView(std::string_view id) {
    // Only children are compared, never this view, so the root can't be removed. Direct children
    // are searched before subtrees, as in parent.
    const auto direct =
        std::find_if(children.begin(), children.end(), [&](const PanelView& child) { return child.id == id; });
    if (direct != children.end()) {
        // The view is moved out before erase, which then shifts the later siblings down by one.
        PanelView removed = std::move(*direct);
        children.erase(direct);
        return removed;
    }
    for (PanelView& child : children)
        if (auto removed = child.removeView(id)) return removed;
    return std::nullopt;
}

std::vector<PanelView::OutlineRow> PanelView::outlineRows() const {
    std::vector<OutlineRow> out;
    collectRows(*this, 0, std::nullopt, out);
    return out;
}

PanelView PanelView::mapped(const std::function<std::string(const std::string&)>& newId) const {
    PanelView copy;
    // The fields one by one, so that the children are not copied only to be replaced.
    copy.id = newId(id);
    copy.kind = kind;
    copy.unknownKind = unknownKind;
    copy.text = text;
    copy.alignment = alignment;
    copy.spacing = spacing;
    copy.value = value;
    copy.targets = targets;
    copy.image = image;
    copy.states = states;
    copy.size = size;
    copy.modifiers = modifiers;
    copy.children.reserve(children.size());
    for (const PanelView& child : children) copy.children.push_back(child.mapped(newId));
    return copy;
}

std::vector<std::string> PanelView::pictureIDs() const {
    std::vector<std::string> ids;
    if (image) ids.push_back(*image);
    for (const PanelModifier& modifier : modifiers)
        if (modifier.kind() == PanelModifier::Kind::backgroundImage) ids.push_back(modifier.text());
    return ids;
}

std::vector<std::string> PanelView::facePictureIDs() const {
    // This view's own ids come first, then each child's, each child recursively, which gives the
    // pre-order visiting order.
    std::vector<std::string> ids = pictureIDs();
    for (const PanelView& child : children) {
        std::vector<std::string> inner = child.facePictureIDs();
        ids.insert(ids.end(), std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
    }
    return ids;
}

} // namespace vl
