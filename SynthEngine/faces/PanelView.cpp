/*
 * Turns view kinds into their raw-value names and back, and reads and writes one view as a JSON
 * object. Reading takes each field in turn and reads the children through this same function, so
 * any fault in a subtree fails the whole view. Modifiers go through Lenient, which turns an
 * element that fails to read into none, so the rest of the list is kept. Writing mirrors reading
 * and writes back a kind text this code did not know, so such a view is written out as it was
 * read.
 */
#include "SynthEngine/faces/PanelView.h"

#include "SynthEngine/json/JsonDocument.h"

namespace vl {

namespace {

// Indexed by the numeric value of Kind, so the order here must follow the declaration order of the
// enum.
constexpr std::string_view rawValues[] = {"VStack",  "HStack", "ZStack", "Text",  "Spacer",
                                          "Divider", "Knob",   "Image",  "Switch"};
// This checks only the count. A table with two names swapped would still compile.
static_assert(std::size(rawValues) == PanelView::allKinds.size());

} // namespace

std::string_view PanelView::rawValue(Kind kind) {
    // There is no bounds check, so kind must be one of the declared enumerators.
    return rawValues[std::size_t(kind)];
}

std::optional<PanelView::Kind> PanelView::kindFromRawValue(std::string_view text) {
    // A linear scan over the nine kinds with exact comparison, so "vstack" or " VStack" gives
    // none.
    for (const Kind kind : allKinds)
        if (rawValue(kind) == text) return kind;
    return std::nullopt;
}

PanelView::Lenient PanelView::Lenient::fromJson(const JsonField& field) {
    try {
        // Only JsonReadError is turned into none. Any other exception still goes up to the caller.
        return {PanelModifier::fromJson(field)};
    } catch (const JsonReadError&) {
        return {std::nullopt};
    }
}

PanelView PanelView::fromJson(const JsonField& field) {
    PanelView view;
    view.id = field.required("id").string();
    const std::string kindText = field.required("view").string();
    // An unknown name leaves kind at its default, text, and keeps the name in unknownKind, so
    // toJson writes the same name back.
    if (const auto kind = kindFromRawValue(kindText))
        view.kind = *kind;
    else
        view.unknownKind = kindText;
    if (const auto value = field.optional("text")) view.text = value->string();
    if (const auto value = field.optional("alignment")) view.alignment = value->string();
    if (const auto value = field.optional("spacing")) view.spacing = value->float32();
    if (const auto value = field.optional("value")) view.value = value->float32();
    if (const auto value = field.optional("targets")) view.targets = value->list(MacroTarget::fromJson);
    if (const auto value = field.optional("image")) view.image = value->string();
    if (const auto value = field.optional("states")) view.states = value->int64();
    if (const auto value = field.optional("size")) view.size = value->float32();
    // Recursive. A child that fails to read throws through this view as well.
    if (const auto value = field.optional("children")) view.children = value->list(PanelView::fromJson);
    if (const auto value = field.optional("modifiers")) {
        // Unreadable elements are dropped one by one: a list of padding, an unknown modifier and
        // opacity gives two modifiers, in that order.
        for (auto& element : value->list(Lenient::fromJson))
            if (element.modifier) view.modifiers.push_back(std::move(*element.modifier));
    }
    return view;
}

Json PanelView::toJson() const {
    // When unknownKind is set, it is written in place of kind.
    Json out = Json::object({{"id", id}, {"view", unknownKind ? *unknownKind : std::string(rawValue(kind))}});
    if (text) out["text"] = *text;
    if (alignment) out["alignment"] = *alignment;
    if (spacing) out["spacing"] = float(*spacing);
    if (value) out["value"] = float(*value);
    // Targets are written whenever they are present, even as an empty array, so an empty list and
    // no list stay apart.
    if (targets) {
        Json list = Json::array();
        for (const MacroTarget& target : *targets) list.push_back(target.toJson());
        out["targets"] = std::move(list);
    }
    if (image) out["image"] = *image;
    if (states) out["states"] = *states;
    if (size) out["size"] = float(*size);
    // No children and no modifiers are left out. Reading gives empty vectors when they are absent,
    // so the view reads back equal.
    if (!children.empty()) {
        Json list = Json::array();
        for (const PanelView& child : children) list.push_back(child.toJson());
        out["children"] = std::move(list);
    }
    if (!modifiers.empty()) {
        Json list = Json::array();
        for (const PanelModifier& modifier : modifiers) list.push_back(modifier.toJson());
        out["modifiers"] = std::move(list);
    }
    return out;
}

} // namespace vl
