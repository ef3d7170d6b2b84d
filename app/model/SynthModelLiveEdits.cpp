// Settings changed live: a knob drag writes each value into the open sound and the running engine
// without a check or a reload, and undoes as one step per drag; a setting set by name is checked
// against what the module allows first.
#include "app/audio/AudioHost.h"
#include "app/library/PatchStore.h"
#include "app/model/RefusalMessages.h"
#include "app/model/SynthModel.h"

#include <algorithm>
#include <cmath>

namespace vl {
namespace {

std::string editKey(std::string_view node, std::string_view param) {
    return std::string(node) + "." + std::string(param);
}

} // namespace

float SynthModel::presentValue(std::string_view node, std::string_view param) const {
    return patch_->paramValue(node, param).value_or(0.0f);
}

void SynthModel::beginParamEdit(const std::string& node, const std::string& param) {
    if (spotlight_ && spotlight_->node == node && (!spotlight_->param || *spotlight_->param == param))
        setSpotlight(std::nullopt);
    ensureOwnPatch();
    editStart_[editKey(node, param)] = presentValue(node, param);
}

void SynthModel::setParam(const std::string& node, const std::string& param, float value) {
    // Undo steps and the library may hold the present version: the change goes into a copy.
    auto edited = std::make_shared<Patch>(*patch_);
    edited->setParam(node, param, value);
    patch_ = std::move(edited);
    Q_EMIT patchChanged();
    audio_.setParam(node, param, value);
    if (library_ != nullptr && patch_->id != startingSoundID) library_->save(patch_);
}

void SynthModel::endParamEdit(const std::string& node, const std::string& param, std::string_view actionName) {
    const auto started = editStart_.find(editKey(node, param));
    if (started == editStart_.end()) return;
    const float start = started->second;
    editStart_.erase(started);
    const float now = presentValue(node, param);
    if (now == start || requestStart_) return;
    registerStep([this, node, param, name = std::string(actionName), start, now] {
        undoParamEdit(node, param, name, start, now);
    }, actionName);
}

void SynthModel::setParamWithUndo(const std::string& node, const std::string& param, float value,
                                  std::string_view actionName) {
    ensureOwnPatch();
    const float old = presentValue(node, param);
    if (old == value) return;
    setParam(node, param, value);
    if (requestStart_) return;
    registerStep([this, node, param, name = std::string(actionName), old, value] {
        undoParamEdit(node, param, name, old, value);
    }, actionName);
}

void SynthModel::undoParamEdit(const std::string& node, const std::string& param, const std::string& actionName,
                               float restore, float replaced) {
    setParam(node, param, restore);
    if (requestStart_) return;
    registerStep([this, node, param, actionName, restore, replaced] {
        undoParamEdit(node, param, actionName, replaced, restore);
    }, actionName);
}

void SynthModel::setParamChecked(std::string_view nodeID, std::string_view param, float value) {
    const NodeAndModule found = nodeAndModule(nodeID);
    const std::string id(nodeID);
    if (found.node->plugin()) {
        if (const Patch::Plugin::Knob* knob = found.node->plugin()->knob(param)) {
            float low = std::isfinite(float(knob->min)) ? float(knob->min) : 0.0f;
            float high = std::isfinite(float(knob->max)) ? float(knob->max) : low;
            if (low > high) std::swap(low, high);
            if (!(low <= value && value <= high))
                throw PatchOperationError(id + "." + knob->name + " goes from " + formatKnobBound(knob->min) +
                                          " to " + formatKnobBound(knob->max) + ".");
            setParamWithUndo(id, std::string(param), value, moduleTitle(nodeID) + " " + knob->name);
            return;
        }
    }
    const ModuleCatalog::Param* setting = found.module.param(param);
    if (setting == nullptr) throw missingParameterError(param, nodeID, found.module);
    if (std::optional<PatchOperationError> refusal = parameterValueError(*setting, nodeID, value)) throw *refusal;
    if (setting->step > 0) {
        // Snapped to the steps from the minimum, halves away from zero, and kept within the range: a
        // step that does not divide the range would otherwise carry the top value past the maximum.
        const double steps = std::round((double(value) - setting->min) / setting->step);
        value = std::clamp(float(setting->min + steps * setting->step), setting->min, setting->max);
    }
    setParamWithUndo(id, std::string(param), value, found.module.title + " " + std::string(param));
}

} // namespace vl
