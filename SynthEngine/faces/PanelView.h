// The face of a module of your own: a tree of views (stacks, text, spacers, dividers, knobs,
// switches and pictures), each with its modifiers. Value type: copying a face copies the whole
// tree. Any thread.
#pragma once

#include "SynthEngine/faces/PanelImage.h"
#include "SynthEngine/faces/PanelModifier.h"
#include "SynthEngine/json/JsonField.h"
#include "SynthEngine/patch/FiniteFloat.h"
#include "SynthEngine/patch/MacroTarget.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

struct PanelView {
    // What a view is. Its raw value (rawValue) is its title in the face editor and the face text.
    enum class Kind { vStack, hStack, zStack, text, spacer, divider, knob, image, switch_ };

    // Every kind, in declaration order.
    static constexpr std::array<Kind, 9> allKinds = {Kind::vStack, Kind::hStack, Kind::zStack,
                                                     Kind::text,   Kind::spacer, Kind::divider,
                                                     Kind::knob,   Kind::image,  Kind::switch_};
    // "VStack", "HStack", "ZStack", "Text", "Spacer", "Divider", "Knob", "Image", "Switch".
    static std::string_view rawValue(Kind kind);
    // The kind whose raw value is exactly this text (letter case counts), or none.
    static std::optional<Kind> kindFromRawValue(std::string_view text);
    // The stacks: the only kinds that hold children.
    static bool isContainer(Kind kind) {
        return kind == Kind::vStack || kind == Kind::hStack || kind == Kind::zStack;
    }
    // Knobs and switches: the kinds that turn targets.
    static bool isControl(Kind kind) { return kind == Kind::knob || kind == Kind::switch_; }

    // One modifier as a view's list reads it: none when the element cannot be read, so that a
    // modifier this version does not know is dropped and the rest of the face still reads.
    struct Lenient {
        std::optional<PanelModifier> modifier;
        static Lenient fromJson(const JsonField& field);
    };

    std::string id;         // identity within the face
    Kind kind = Kind::text; // text when the file named an unknown kind
    std::optional<std::string>
        unknownKind;                 // the kind text of a file from a newer version; set only by reading
    std::optional<std::string> text; // a text view's string; the label of a knob or switch
    std::optional<std::string>
        alignment;                      // a stack's alignment by name ("leading", "top", ...); none: centred
    std::optional<FiniteFloat> spacing; // a stack's spacing; a spacer's minimum length
    std::optional<FiniteFloat> value;   // a knob's or switch's position, 0 to 1
    std::optional<std::vector<MacroTarget>> targets; // the settings a knob or switch turns
    std::optional<std::string> image;                // the id of a picture of the same module
    std::optional<std::int64_t> states;              // a switch's positions; absent or below 3 counts as 2
    std::optional<FiniteFloat> size;                 // the drawn size of a knob or switch
    std::vector<PanelView> children;                 // a stack's children, in order
    std::vector<PanelModifier> modifiers;            // applied in order, the first innermost

    bool operator==(const PanelView&) const = default;

    // The JSON object: "id" and "view" (the kind's raw value, or unknownKind) required; the
    // optional fields when present ("targets" even when empty); "children" and "modifiers" only
    // when not empty. Reading keeps an unknown kind and drops modifiers it cannot read; any other
    // fault, in this view or a child, fails the whole view.
    static PanelView fromJson(const JsonField& field);
    Json toJson() const;

    // The tree. Views are found by id, compared as whole strings; every walk is depth first,
    // pre-order: a view, then its first child's whole subtree, then its second child's, and so on.
    // None of these fails: an id that no view has gives no view, false or an unchanged tree.

    // One row of the face editor's outline.
    struct OutlineRow;

    // Every view of the tree, the root first, each a copy with its subtree.
    std::vector<PanelView> allViews() const;
    // The first view with this id, the root included. Points into this tree.
    const PanelView* view(std::string_view id) const;
    // The view that has a direct child with this id: this view's own children are searched before
    // the children's subtrees. None for the root's id. Points into this tree.
    const PanelView* parent(std::string_view id) const;
    // Applies change to the first view with this id, in place; false when there is none.
    bool modifyView(std::string_view id, const std::function<void(PanelView&)>& change);
    // Inserts view into the children of the first view with the id container, at index (kept
    // within 0 and the number of children; none appends). False, and nothing changed, when there
    // is no such view or it is not a stack.
    bool insertView(PanelView view, std::string_view container, std::optional<std::int64_t> index = std::nullopt);
    // Removes the view with this id from its parent's children and returns it; searched as parent
    // searches. The root is never removed.
    std::optional<PanelView> removeView(std::string_view id);
    // One row per view, in visiting order.
    std::vector<OutlineRow> outlineRows() const;
    // A copy of the tree in which every view's id is newId(old id); newId is called once per view,
    // in visiting order.
    PanelView mapped(const std::function<std::string(const std::string&)>& newId) const;
    // The picture ids this one view uses (not its children): its image, then the picture of every
    // background-picture modifier in order; an id used twice is listed twice.
    std::vector<std::string> pictureIDs() const;
    // The picture ids of every view of the tree, in visiting order: those the whole face uses.
    std::vector<std::string> facePictureIDs() const;

    // The view as declarative view code, read-only, for people to read and copy: its head line at
    // indent (spaces), the children of a stack four spaces deeper and its closing brace, then its
    // modifiers. Pictures (the module's) give the names shown for picture ids. Lines are joined by a
    // line feed, with none after the last. Numbers are written the same under every locale.
    std::string codeText(std::string_view indent, const std::vector<PanelImage>& pictures) const;
};

struct PanelView::OutlineRow {
    PanelView view;                    // a copy of the view with its subtree
    int depth = 0;                     // 0 for the root, one more per level
    std::optional<std::string> parent; // the id of the view whose child it is; none for the root
};

} // namespace vl
