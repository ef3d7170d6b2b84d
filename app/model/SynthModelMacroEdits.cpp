// Making, editing, setting and deleting the macros of the open sound. Each change is one undo step
// through commit; these edits check nothing of the rest of the sound.
#include "app/model/MacroEditing.h"
#include "app/model/PatchValidation.h"
#include "app/model/SynthModel.h"
#include "app/values/ReadableName.h"
#include "platform/foundation/TextUtilities.h"

#include <QString>
#include <algorithm>
#include <cmath>

namespace vl {
namespace {

std::string trimmedText(std::string_view text) {
    // Trimming goes through QString, so the whitespace removed at both ends is whatever Qt counts
    // as whitespace.
    return QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed().toStdString();
}

std::string lowerReadableName(std::string_view param) {
    // Used only to word undo action names.
    return toLowerUnicode(readableName(param));
}

bool moves(const Patch::Macro::Target& target, std::string_view node, std::string_view param) {
    // A target is the same one when both its node and its setting match.
    return target.node == node && target.param == param;
}

} // namespace

std::string SynthModel::newMacroName(std::string_view setting) const {
    return vl::newMacroName(*patch_, setting);
}

std::optional<std::string> SynthModel::addToMacro(std::optional<std::string_view> macroID, std::string_view node,
                                                  std::string_view param) {
    // Works on a copy of the macros: when anything below refuses, nothing is committed, including
    // a macro made new here.
    std::vector<Patch::Macro> macros = patch_->macros;
    auto macro = macroID ? std::ranges::find(macros, *macroID, &Patch::Macro::id) : macros.end();
    // No id, or an id no macro has, starts a new macro at value 0, unless the sound already has
    // PatchRules::maxMacros of them.
    if (macro == macros.end()) {
        if (macros.size() >= PatchRules::maxMacros) return std::nullopt;
        macros.push_back({newMacroID(), newMacroName(param), 0.0f, {}});
        macro = macros.end() - 1;
    }
    // A setting the macro already moves is refused rather than added twice.
    if (std::ranges::any_of(macro->targets, [&](const auto& target) { return moves(target, node, param); }))
        return std::nullopt;
    std::optional<Patch::Macro::Target> target = macroTargetRange(*patch_, node, param, macro->value);
    // A setting that cannot take a range yields nothing, and the whole add is dropped.
    if (!target) return std::nullopt;
    macro->targets.push_back(std::move(*target));
    // The id and the action name are read before the macros are moved out of the copy below, which
    // leaves the iterator unusable.
    const std::string id = macro->id;
    const std::string action = "Add " + moduleTitle(node) + " " + lowerReadableName(param) + " to macro " + macro->name;
    Patch edited = *patch_;
    edited.macros = std::move(macros);
    commit(std::move(edited), action);
    return id;
}

void SynthModel::removeFromMacro(std::string_view macroID, std::string_view node, std::string_view param) {
    Patch edited = *patch_;
    const auto macro = std::ranges::find(edited.macros, macroID, &Patch::Macro::id);
    if (macro == edited.macros.end()) return;
    // The name is read before any target is erased.
    const std::string action =
        "Remove " + moduleTitle(node) + " " + lowerReadableName(param) + " from macro " + macro->name;
    std::erase_if(macro->targets, [&](const auto& target) { return moves(target, node, param); });
    commit(std::move(edited), action);
}

void SynthModel::deleteMacro(std::string_view macroID) {
    const auto macro = std::ranges::find(patch_->macros, macroID, &Patch::Macro::id);
    if (macro == patch_->macros.end()) return;
    // The action is worded from the present macro before the copy is edited.
    const std::string action = "Delete macro " + macro->name;
    Patch edited = *patch_;
    std::erase_if(edited.macros, [&](const Patch::Macro& each) { return each.id == macroID; });
    commit(std::move(edited), action);
}

void SynthModel::updateMacro(const Patch::Macro& edited, std::string_view actionName) {
    std::vector<Patch::Macro> macros = patch_->macros;
    const auto stored = std::ranges::find(macros, edited.id, &Patch::Macro::id);
    // No step is made for an unknown id or for an unchanged macro.
    if (stored == macros.end() || *stored == edited) return;
    Patch::Macro made = edited;
    made.name = trimmedText(edited.name);
    // A name that is blank after trimming keeps the stored name.
    if (made.name.empty()) made.name = stored->name;
    // A macro stands between 0 and 1: a value outside would make every later check of the sound fail.
    made.value = std::isnan(float(edited.value)) ? 0.0f : std::clamp(float(edited.value), 0.0f, 1.0f);
    // Each target's two ends are clamped to its knob's travel through the knob's position: a
    // position of 1.3 becomes 1, the value at the knob's top. A target whose knob scale is unknown
    // keeps its ends as given.
    for (Patch::Macro::Target& target : made.targets) {
        const std::optional<KnobScale> scale = knobScaleOf(*patch_, target.node, target.param);
        if (!scale) continue;
        target.from = scale->valueAt(std::clamp(scale->positionOf(target.from), 0.0, 1.0));
        target.to = scale->valueAt(std::clamp(scale->positionOf(target.to), 0.0, 1.0));
    }
    *stored = std::move(made);
    // Also moves every target of the macro to its present value, in the same commit.
    applyMacroValue(std::move(macros), edited.id, actionName);
}

void SynthModel::setMacro(std::string_view name, std::optional<float> value,
                          std::vector<Patch::Macro::Target> targets) {
    const std::string wanted = trimmedText(name);
    if (wanted.empty()) throw PatchOperationError("A macro needs a name, e.g. Brightness.");
    const QString folded = QString::fromStdString(wanted);
    std::vector<Patch::Macro> macros = patch_->macros;
    // Macros are matched by name without regard to case, so "brightness" finds "Brightness".
    auto macro = std::ranges::find_if(macros, [&](const Patch::Macro& each) {
        return QString::fromStdString(each.name).compare(folded, Qt::CaseInsensitive) == 0;
    });
    // Empty targets mean a delete by name, which needs a macro to exist.
    if (targets.empty()) {
        if (macro == macros.end())
            throw PatchOperationError("There is no macro “" + wanted + "” to delete, and a new one needs targets.");
        const std::string id = macro->id;
        std::erase_if(macros, [&](const Patch::Macro& each) { return each.id == id; });
        Patch edited = *patch_;
        edited.macros = std::move(macros);
        commit(std::move(edited), "Delete macro " + wanted);
        return;
    }
    // NaN fails both comparisons, so it is refused as out of range too.
    if (value && !(*value >= 0.0f && *value <= 1.0f)) throw PatchOperationError("A macro's value is 0…1.");
    if (macro == macros.end()) {
        if (macros.size() >= PatchRules::maxMacros) {
            std::string names;
            for (const Patch::Macro& each : macros) names += (names.empty() ? "" : ", ") + each.name;
            throw PatchOperationError("A patch has at most 8 macros: " + names + ". Replace one by its name.");
        }
        // A new macro starts at 0 unless a value is given.
        macros.push_back({newMacroID(), wanted, 0.0f, {}});
        macro = macros.end() - 1;
    }
    macro->targets = std::move(targets);
    if (value) macro->value = *value;
    // Targets come from outside the sound (the assistant): a target on a missing module or out of its
    // setting's range would make every later check of the sound fail, so it is refused here.
    Patch checked = *patch_;
    // The check runs on a copy carrying the new macros; the live patch is changed only through
    // applyMacroValue.
    checked.macros = macros;
    if (std::optional<PatchOperationError> refusal = checkMacros(checked, ModuleCatalog::shared())) throw *refusal;
    const std::string id = macro->id;
    applyMacroValue(std::move(macros), id, "Macro " + wanted);
}

void SynthModel::applyMacroValue(std::vector<Patch::Macro> macros, std::optional<std::string_view> macroID,
                                 std::string_view actionName) {
    // With no id, or an id no macro has, the given macros are committed without moving any
    // setting.
    Patch edited = *patch_;
    edited.macros = std::move(macros);
    const auto macro =
        macroID ? std::ranges::find(edited.macros, *macroID, &Patch::Macro::id) : edited.macros.end();
    if (macro != edited.macros.end()) {
        // Found once for every target; the nodes change in place, so the index stays valid.
        const NodePathIndex nodes(edited);
        for (const Patch::Macro::Target& target : macro->targets) {
            Patch::Node* found = nodes.node(target.node, edited);
            // Targets whose node is missing, or whose setting has no knob scale, are skipped and
            // keep their present values.
            if (found == nullptr) continue;
            const std::optional<KnobScale> scale = knobScaleOf(*found, target.param);
            if (!scale) continue;
            // Each setting goes to the point between its two ends that the macro's value picks,
            // measured along its knob's scale.
            found->setParam(target.param, placeTarget(*scale, target.from, target.to, macro->value));
        }
    }
    commit(std::move(edited), actionName);
}

} // namespace vl
