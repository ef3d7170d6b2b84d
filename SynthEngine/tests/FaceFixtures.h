// Small builders for faces in tests, and a one-line picture of a face's tree.
#pragma once

#include "SynthEngine/faces/PanelView.h"

#include <string>
#include <vector>

namespace vl::fixtures {

inline PanelView view(std::string id, PanelView::Kind kind, std::vector<PanelView> children = {}) {
    PanelView made;
    made.id = std::move(id);
    made.kind = kind;
    made.children = std::move(children);
    return made;
}

inline PanelView vStack(std::string id, std::vector<PanelView> children = {}) {
    return view(std::move(id), PanelView::Kind::vStack, std::move(children));
}

inline PanelView hStack(std::string id, std::vector<PanelView> children = {}) {
    return view(std::move(id), PanelView::Kind::hStack, std::move(children));
}

inline PanelView text(std::string id, std::optional<std::string> label = std::nullopt) {
    PanelView made = view(std::move(id), PanelView::Kind::text);
    made.text = std::move(label);
    return made;
}

inline PanelView knob(std::string id, std::optional<std::string> picture = std::nullopt) {
    PanelView made = view(std::move(id), PanelView::Kind::knob);
    made.image = std::move(picture);
    return made;
}

// The tree on one line: each view's id, ":" and its text when it has one, and a stack's children
// in brackets, as in "root[t inner[k:Cut]]".
inline std::string shape(const PanelView& view) {
    std::string out = view.id;
    if (view.text) out += ":" + *view.text;
    if (PanelView::isContainer(view.kind)) {
        out += "[";
        for (std::size_t i = 0; i < view.children.size(); ++i) out += (i ? " " : "") + shape(view.children[i]);
        out += "]";
    }
    return out;
}

} // namespace vl::fixtures
