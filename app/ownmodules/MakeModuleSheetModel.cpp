/*
 * Works out the sheet's rows from SynthModel afresh on every call and carries out the making; only
 * the typed name and the last refusal are stored. rows asks makeModuleGroup for a plan to preview
 * the ports, and make calls makeModule. Both report a refusal as PatchOperationError, and its
 * message becomes a row.
 */
#include "app/ownmodules/MakeModuleSheetModel.h"

#include "app/model/SynthModel.h"
#include "platform/foundation/TextUtilities.h"

namespace vl {

MakeModuleSheetModel::MakeModuleSheetModel(SynthModel& model, std::vector<std::string> paths)
    : model_(model), paths_(std::move(paths)) {}

std::string MakeModuleSheetModel::shownName() const {
    // Example: "  Bass\t" shows as "Bass", while "  " or "" shows as "Module".
    const std::string_view trimmed = trimSpacesAndTabs(name_);
    return std::string(trimmed.empty() ? defaultName : trimmed);
}

MakeModuleSheetModel::Rows MakeModuleSheetModel::rows() const {
    Rows rows;
    for (const std::string& path : paths_) {
        const Patch::Node* node = model_.node(path);
        // A path with no node or no catalogue entry is skipped, so inside can stay empty.
        if (node == nullptr) continue;
        const std::optional<ModuleCatalog::Module> entry = ModuleCatalog::shared().moduleForNode(*node);
        if (!entry) continue;
        rows.inside += (rows.inside.empty() ? "" : ", ") + entry->title;
    }
    // Endpoint labels use the nodes of the level that holds the first path. With no paths the
    // empty level is asked; a missing level gives an empty node list.
    const std::string level = paths_.empty() ? std::string() : splitModulePath(paths_.front()).first;
    const std::optional<SynthModel::LevelContents> contents = model_.levelContents(level);
    static const std::vector<Patch::Node> noNodes;
    const std::vector<Patch::Node>& levelNodes = contents ? *contents->nodes : noNodes;
    try {
        // A refusal here leaves inputs and outputs empty and canMake false, and fills
        // previewRefusal instead.
        const ModuleGroupPlan plan = model_.makeModuleGroup(shownName(), paths_);
        for (const ModuleGroupPlan::Input& input : plan.inputs)
            rows.inputs += (rows.inputs.empty() ? "" : "\n") + input.port + " \u2190 " + endpointLabel(input.source, levelNodes);
        for (const ModuleGroupPlan::Output& output : plan.outputs) {
            std::string line = output.port + " \u2192 ";
            // Each output lists all its destinations on one line, separated by ", "; ports are
            // separated by newlines.
            for (std::size_t i = 0; i < output.destinations.size(); ++i)
                line += (i == 0 ? "" : ", ") + endpointLabel(output.destinations[i], levelNodes);
            rows.outputs += (rows.outputs.empty() ? "" : "\n") + line;
        }
        if (rows.inputs.empty()) rows.inputs = none;
        if (rows.outputs.empty()) rows.outputs = none;
        rows.canMake = true;
    } catch (const PatchOperationError& refusal) {
        rows.previewRefusal = refusal.message;
    }
    // The last make's refusal is reported whatever the preview gave.
    rows.refusal = refusal_;
    return rows;
}

bool MakeModuleSheetModel::make() {
    try {
        model_.makeModule(shownName(), paths_);
    } catch (const PatchOperationError& refusal) {
        refusal_ = refusal.message;
        return false;
    }
    // A successful make ends module selection mode if it was on.
    if (model_.isSelectingModules()) model_.setIsSelectingModules(false);
    return true;
}

} // namespace vl
