// The flow canvas's only way to change the sound: one closure per editing gesture over the sound
// editing model, each handing back the line the canvas shows when the model refused (none when the
// edit was made), and the three requests that open something of the model's (Make Module, the plug-in
// picker, a plug-in's window). Also the sections of the "Add a module" menu, the types "Replace with"
// offers, and the entries of a module's context menu.
//
// Threads: main thread, like the model it edits.
#pragma once

#include "SynthEngine/patch/Patch.h"
#include "app/flow/FlowLayout.h"
#include "app/model/PluginPickerRequest.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class SynthModel;

struct FlowEditor {
    using Endpoint = Patch::Link::Endpoint;
    using Refusal = std::optional<std::string>;

    std::function<Refusal(const Endpoint& source, const Endpoint& target)> connect;
    std::function<Refusal(const std::string& linkID)> disconnect;
    std::function<Refusal(const std::string& type)> add;
    std::function<Refusal(const std::string& type, const std::string& linkID)> insert;
    std::function<Refusal(const std::string& id)> remove;
    std::function<Refusal(const std::string& id)> duplicate;
    std::function<Refusal(const std::string& id, const std::string& type)> replace;
    // The requests: each may be empty, which takes away the entries that need it.
    std::function<void(const std::string& id)> makeModule;
    std::function<void(PluginKind kind, const std::optional<std::string>& linkID)> addPlugin;
    std::function<void(const std::string& id)> showPlugin;

    // The closures over a model, which must outlive them. The model has no plug-in picker of its own:
    // `addPlugin` is left for the host to set.
    static FlowEditor forModel(SynthModel& model);

    // A section of the "Add a module" menu.
    struct Section {
        std::string title;
        std::vector<std::string> types;
    };
    // The thirteen sections, in menu order.
    static const std::vector<Section>& sections();
    // The types "Replace with" offers for a type: the others of its section (found by the type, else
    // by its family, the text before "@"); none for plug-ins and types in no section.
    static std::vector<std::string> replacements(std::string_view type);
};

// One entry of a module's context menu.
struct FlowMenuEntry {
    enum class Action { open, showPlugin, duplicate, replace, remove, makeModule };
    Action action = Action::open;
    std::string text;               // "Duplicate Filter f1"; a candidate's title inside "Replace with"
    std::string symbol;             // the icon's name: "trash", "plus.square.on.square"
    std::string type;               // the candidate type of a replacement
    std::vector<FlowMenuEntry> submenu; // "Replace with": its candidates
    bool destructive = false;
    bool operator==(const FlowMenuEntry&) const = default;
};

// What a module's menu depends on besides its box.
struct FlowMenuContext {
    const FlowEditor* editor = nullptr; // none: a read-only canvas
    bool isEditing = false;
    bool isOpen = false; // the module of your own is open
};

// The module's name in its menu entries: its title, then a blank and its caption when it has one.
std::string menuModuleName(const FlowLayout::NodeBox& box);
// The entries of a module's context menu, in order; empty when there is nothing to offer.
std::vector<FlowMenuEntry> moduleMenu(const FlowLayout::NodeBox& box, const FlowMenuContext& context);
// A menu as text, one entry a line, a submenu's entries indented by two blanks: "Duplicate Filter f1",
// "Replace with", "  Envelope".
std::vector<std::string> menuLines(const std::vector<FlowMenuEntry>& entries);

} // namespace vl
