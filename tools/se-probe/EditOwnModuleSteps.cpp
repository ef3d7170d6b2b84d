// The steps of se-probe edit that make modules of your own, open and close their levels, edit a
// face, select modules and ask for the Make Module sheet, and print the module state.
#include "EditSteps.h"

#include <string>
#include <vector>

namespace probe {
namespace {

// Joins the items with the separator placed before every item after the first, so {"a", "b"} gives
// "a, b"; an empty list gives "-" so that a state field is never blank.
std::string ownModuleJoinedOrNone(const std::vector<std::string>& items, std::string_view between = ", ") {
    if (items.empty()) return "-";
    std::string joined;
    for (const std::string& item : items) joined += (joined.empty() ? "" : std::string(between)) + item;
    return joined;
}

// make NAME PATH[,PATH…]
std::optional<std::string> ownModuleMakeStep(vl::SynthModel& model, Args args) {
    std::vector<std::string> paths;
    const std::string_view list = args[1];
    // Splits the comma list and drops empty pieces. For "a,,b": "a" is kept, the piece between the
    // commas is empty and skipped, then "b" is kept. The search is clamped to the list's size so
    // the last piece is read, and "" gives no paths.
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        if (comma > start) paths.emplace_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    model.makeModule(args[0], paths);
    return std::nullopt;
}

// open PATH|-
std::optional<std::string> ownModuleOpenStep(vl::SynthModel& model, Args args) {
    // A lone "-" passes no path to openModule; any other word is passed as the path.
    model.openModule(args[0] == "-" ? std::nullopt : std::optional<std::string>(args[0]));
    return std::nullopt;
}

std::optional<std::string> ownModuleCloseStep(vl::SynthModel& model, Args args) {
    model.closeModule(std::string(args[0]));
    return std::nullopt;
}

std::optional<std::string> ownModuleEditFaceStep(vl::SynthModel& model, Args args) {
    model.startEditingFace(std::string(args[0]));
    return std::nullopt;
}

// select PATH [extend]
std::optional<std::string> ownModuleSelectStep(vl::SynthModel& model, Args args) {
    // The selection is extended only when the optional second word is exactly "extend". Any other
    // word is never taken, because ownModuleIsExtend refuses it.
    model.toggleFlowSelection(std::string(args[0]), args.size() > 1 && args[1] == "extend");
    return std::nullopt;
}

std::optional<std::string> ownModuleSelectingStep(vl::SynthModel& model, Args args) {
    model.startSelectingModules(std::string(args[0]));
    return std::nullopt;
}

// request [PATH]
std::optional<std::string> ownModuleRequestStep(vl::SynthModel& model, Args args) {
    // The path is optional: with no word after request, no path is passed.
    model.requestMakeModule(args.empty() ? std::nullopt : std::optional<std::string>(args[0]));
    return std::nullopt;
}

// open: …; level: NAME (PATH) › …; face: …; selection: …; pending: …; selecting: yes|no
std::optional<std::string> ownModuleStateStep(vl::SynthModel& model, Args) {
    std::vector<std::string> levels;
    // Each open level reads "NAME (PATH)", and the levels are joined by " › ".
    for (const vl::SynthModel::OpenLevel& level : model.currentLevel())
        levels.push_back(level.name + " (" + level.path + ")");
    // A pending module with an empty list prints "-", just as no pending module does.
    return "open: " + ownModuleJoinedOrNone(model.openModules()) + "; level: " + ownModuleJoinedOrNone(levels, " \u203A ") +
           "; face: " + model.faceEditing().value_or("-") + "; selection: " + ownModuleJoinedOrNone(model.flowSelection()) +
           "; pending: " + (model.pendingModule() ? ownModuleJoinedOrNone(*model.pendingModule()) : std::string("-")) +
           "; selecting: " + (model.isSelectingModules() ? "yes" : "no");
}

bool ownModuleIsExtend(std::string_view word) { return word == "extend"; }

// A path after request: any word that is not the name of a step.
bool ownModuleIsRequestPath(std::string_view word) {
    // A word that names any step, including this file's own, ends request's optional path. So
    // "request undo" runs undo as the next step.
    for (const EditStep& step : editSteps())
        if (step.name == word) return false;
    return true;
}

// The argument counts are the required words. Only select and request take an optional word after
// them.
const EditStep ownModuleSteps[] = {
    {"make", 2, "make NAME PATH[,PATH…]", ownModuleMakeStep},
    {"open", 1, "open PATH|-", ownModuleOpenStep},
    {"close", 1, "close PATH", ownModuleCloseStep},
    {"edit-face", 1, "edit-face PATH", ownModuleEditFaceStep},
    {"select", 1, "select PATH [extend]", ownModuleSelectStep, ownModuleIsExtend},
    {"selecting", 1, "selecting PATH", ownModuleSelectingStep},
    {"request", 0, "request [PATH]", ownModuleRequestStep, ownModuleIsRequestPath},
    {"state", 0, "state", ownModuleStateStep},
};

} // namespace

// editSteps() appends this table after the plug-in steps and before the face steps.
std::span<const EditStep> ownModuleEditSteps() { return ownModuleSteps; }

} // namespace probe
