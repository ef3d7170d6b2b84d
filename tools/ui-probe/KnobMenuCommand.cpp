// ui-probe knob-menu FILE NODE SETTING [--flat] [--choose ITEM]
// The macro items of the knob of SETTING of the module at the path NODE in the sound FILE, one a
// line, the items of a submenu indented by two blanks; --flat lists them as assistive technology
// does. --choose runs the item with that label (a submenu's items are found too), then prints
// "undo: " and the undo step it made ("undo: none" without one) and the items again.
#include "Commands.h"
#include "ProbeSupport.h"
#include "app/model/SynthModel.h"
#include "app/ownmodules/MacrosModel.h"
#include "platform/foundation/UndoManager.h"

#include <cstdio>
#include <string>

namespace uiprobe {
namespace {

void printItems(const std::vector<vl::MacroMenuItem>& items, const std::string& indent = {}) {
    for (const vl::MacroMenuItem& item : items) {
        std::printf("%s%s\n", indent.c_str(), item.label.c_str());
        printItems(item.items, indent + "  ");
    }
}

const vl::MacroMenuItem* findItem(const std::vector<vl::MacroMenuItem>& items, std::string_view label) {
    for (const vl::MacroMenuItem& item : items) {
        if (item.label == label && item.kind != vl::MacroMenuItem::Kind::submenu) return &item;
        if (const vl::MacroMenuItem* inner = findItem(item.items, label)) return inner;
    }
    return nullptr;
}

} // namespace

int knobMenuCommand(Args args) {
    if (args.size() < 3) return 2;
    const std::string file(args[0]), node(args[1]), setting(args[2]);
    bool flat = false;
    std::optional<std::string> choose;
    for (std::size_t i = 3; i < args.size(); ++i) {
        if (args[i] == "--flat") flat = true;
        else if (args[i] == "--choose" && i + 1 < args.size()) choose = std::string(args[++i]);
        else return 2;
    }
    std::optional<vl::Patch> sound = readSound(file);
    if (!sound) return 1;
    std::unique_ptr<ProbeModel> opened = ProbeModel::open(std::move(*sound), file);
    if (!opened) return 1;
    vl::SynthModel& model = *opened->model;
    const std::vector<vl::MacroMenuItem> items = vl::macroMenuItems(model, node, setting, flat);
    printItems(items);
    if (!choose) return 0;
    const vl::MacroMenuItem* item = findItem(items, *choose);
    if (item == nullptr) {
        std::fprintf(stderr, "ui-probe: no item \"%s\"\n", choose->c_str());
        return 1;
    }
    const int version = model.undoVersion();
    vl::chooseMacroMenuItem(model, *item, node, setting);
    const std::string step = model.undoVersion() == version ? "none" : model.undoManager().undoActionName().toStdString();
    std::printf("undo: %s\n", step.c_str());
    printItems(vl::macroMenuItems(model, node, setting, flat));
    return 0;
}

} // namespace uiprobe
