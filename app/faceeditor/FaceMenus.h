// The menus of the face editor without widgets: the row menu of an outline row, the menu that adds a
// view, and the menu that picks the setting a Knob or Switch turns. A menu is a list of items kept in
// the order given (actions, submenus, titled sections and dividers); the view makes QMenus of them
// and a probe or a test walks them by title. Also the kind symbols, the accent colour's components
// and the titles of a control's target.
//
// Threads: main thread (the items run operations of the editing model).
#pragma once

#include "SynthEngine/faces/PanelView.h"
#include "SynthEngine/patch/Patch.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class SynthModel;

struct FaceMenuItem {
    enum class Role { action, submenu, section, divider };
    Role role = Role::action;
    std::string title;
    std::string symbol;        // the symbol's name; empty for none
    bool destructive = false;  // drawn as a destructive action
    std::vector<FaceMenuItem> items; // of a submenu or section, in order
    std::function<void()> run; // of an action

    static FaceMenuItem action(std::string title, std::string symbol, std::function<void()> run,
                               bool destructive = false);
    static FaceMenuItem submenu(std::string title, std::vector<FaceMenuItem> items, std::string symbol = {});
    static FaceMenuItem section(std::string title, std::vector<FaceMenuItem> items);
    static FaceMenuItem divider();
};

// The action or submenu reached by the titles in turn (a section's items count as its menu's own);
// null when a title is missing on the way.
const FaceMenuItem* findMenuItem(const std::vector<FaceMenuItem>& menu, const std::vector<std::string>& titles);
// The titles of a menu's items in order, a section's items indented under its title, submenus'
// items indented under theirs, a divider as "—".
std::vector<std::string> menuLines(const std::vector<FaceMenuItem>& menu, int indent = 0);

// The symbol of a kind ("rectangle.split.1x2" for a VStack …).
std::string_view faceKindSymbol(PanelView::Kind kind);
// The face editor's accent colour, sRGB: 0.98, 0.8, 0.25.
inline constexpr double faceAccentRed = 0.98, faceAccentGreen = 0.8, faceAccentBlue = 0.25;

// One submenu of the setting menu: the node's path inside the module, its title, its settings.
struct KnobTargetGroup {
    std::string path;
    std::string title;
    std::vector<std::string> params; // in catalogue order
    bool operator==(const KnobTargetGroup&) const = default;
};
// The setting groups of these nodes, by rack order (equal orders keep their stored order): a module
// of your own gives the groups inside it, titled after it with " › " and pathed with "/"; another
// node its catalogue entry's settings (none without an entry or settings).
std::vector<KnobTargetGroup> knobTargetGroups(const std::vector<Patch::Node>& nodes, std::string_view pathPrefix,
                                              std::string_view titlePrefix);
// The setting menu of the module of your own at the path: a submenu per group, an item per setting
// titled readableName of it; choosing one picks "<node path>.<setting>". Empty without the module.
std::vector<FaceMenuItem> knobTargetMenu(const SynthModel& model, std::string_view module,
                                         const std::function<void(const std::string&)>& pick);
// The add menu: sections "Layout" (VStack, HStack, ZStack), "Content" (Text, Spacer, Divider, Image)
// and "Control" (the setting menus "Knob" and "Switch").
std::vector<FaceMenuItem> addViewMenu(const SynthModel& model, std::string_view module,
                                      const std::function<void(PanelView::Kind, std::optional<std::string>)>& add);

// The title of the module a control's target sets: the catalogue title of the node at
// "<module>/<target node>", else the target's node text.
std::string targetModuleTitle(const Patch& patch, std::string_view module, const MacroTarget& target);

} // namespace vl
