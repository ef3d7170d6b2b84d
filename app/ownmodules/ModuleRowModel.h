// The card of one module of your own on the rack, without a widget: what its header, its accessibility
// and its outline say and show for the module at a path, read from the editing model each time it is
// asked, and the operations its buttons, actions and menu call. It keeps nothing of its own.
//
// Threads: main thread.
#pragma once

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/faces/PanelView.h"
#include "SynthEngine/patch/Patch.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class SynthModel;

class ModuleRowModel {
public:
    static constexpr std::string_view badgeText = "Module";
    static constexpr std::string_view editFaceText = "Edit face";
    static constexpr std::string_view openText = "Open";
    static constexpr std::string_view closeText = "Close";
    static constexpr std::string_view selectAction = "Select for a module";
    static constexpr std::string_view selectMenuItem = "Select for a Module";
    static constexpr std::string_view makeMenuItem = "Make Module\u2026";
    static constexpr std::string_view hintText =
        "Its face shows the views inside it. Edit face to add a Knob that turns something inside.";
    // The spacing of the header's parts, in points.
    static constexpr double headerSpacing = 8;

    ModuleRowModel(SynthModel& model, std::string path);

    SynthModel& model() const { return model_; }
    const std::string& path() const { return path_; }
    // The node at the path now; null once it is gone.
    const Patch::Node* node() const;
    // Whether the path is among the open modules (exact text).
    bool isOpen() const;
    // The node's name, else "Module".
    std::string name() const;
    // The name, ", a module of your own", and ", open" while open.
    std::string accessibleLabel() const;
    // "Open" while closed, "Close" while open, and their symbols "chevron.down" and "chevron.up".
    std::string_view openTitle() const;
    std::string_view openSymbol() const;
    // "Shows what's inside " (closed) or "Goes back out of " (open), the name (else "it") and ".".
    std::string openHint() const;
    // The named accessibility actions, in order: "Open" or "Close", "Edit face", "Select for a module".
    std::vector<std::string> actionNames() const;
    // Performs an action of actionNames() or a menu item ("Select for a Module", "Make Module…");
    // false for a name it does not know.
    bool perform(std::string_view action);
    // Opens the module when closed, closes it (and everything open inside it) when open.
    void toggleOpen();

    // The module's effective catalogue entry when it has at least one input or output; none otherwise.
    std::optional<ModuleCatalog::Module> ports() const;
    // Whether the module has a port module inside (then ports() has a line), without forming its entry.
    bool hasPorts() const;
    // The names of its ports that carry audio.
    std::set<std::string> audioPorts() const;
    // The face: the group's panel; null without a group or face.
    const PanelView* face() const;
    // The hint shows unless a Knob or Switch stands anywhere in the face.
    bool showsHint() const;

    // The card's fill: the tint at 0.12 while open, 0.07 while closed.
    double backgroundOpacity() const;
    // What is drawn around the card: the open ring, else a stroke of the tint at this opacity and width.
    struct Outline {
        bool ring = false;
        double opacity = 0.45;
        double width = 1;
        bool operator==(const Outline&) const = default;
    };
    Outline outline(bool highlighted) const;

    // Whether the wide header (symbol, badge, spacer, both buttons) fits the width; else the badge
    // goes and the buttons keep their size. Widths in points; only the width decides.
    static bool headerShowsBadge(double available, double symbol, double badge, double editFace, double open);

    // Whether a Knob or Switch stands anywhere in the tree.
    static bool hasControl(const PanelView& view);

private:
    SynthModel& model_;
    std::string path_;
};

} // namespace vl
