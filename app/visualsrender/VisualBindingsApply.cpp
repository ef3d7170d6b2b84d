/*
 * Measures each visual binding's source for a frame and eases the driver's bound signals toward
 * it. bindingSourceValue picks the variant's source: the loudness, an onset, a setting's knob
 * position or a published port level. applyBindings clamps and smooths each value, then maps it
 * into its knob. Any missing track, node, module, setting or port reads as 0, so such a binding
 * eases toward its from value instead of failing.
 */
#include "app/visualsrender/VisualBindingsApply.h"

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/Patch.h"
#include "app/shader/VisualDriver.h"
#include "app/values/KnobScale.h"

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

// Uses the value stored on the node, else the catalog default, and turns it into a position with
// KnobScale for that setting and node type. The result is a knob position, not the raw setting
// value.
float boundKnobPosition(const VisualBinding::Knob& knob, std::span<const Patch* const> patches) {
    // Negative tracks are turned away before the cast, so the unsigned comparison only ever sees
    // non-negative indices.
    if (knob.track < 0 || std::uint64_t(knob.track) >= patches.size()) return 0;
    const Patch* patch = patches[std::size_t(knob.track)];
    if (!patch) return 0;
    const Patch::Node* node = patch->node(knob.node);
    if (!node) return 0;
    const ModuleCatalog::Module* module = ModuleCatalog::shared().module(node->type);
    if (!module) return 0;
    const ModuleCatalog::Param* param = module->param(knob.param);
    if (!param) return 0;
    const auto stored = node->params.find(knob.param);
    const float value = stored != node->params.end() ? float(stored->second) : param->defaultValue;
    return float(KnobScale::forSetting(*param, node->type).positionOf(value));
}

float boundSignalLevel(const VisualBinding::Signal& signal, const PartPortReadings* readings) {
    if (!readings || signal.track < 0 || std::uint64_t(signal.track) >= readings->partCount()) return 0;
    const auto reading = readings->read(std::size_t(signal.track), signal.node, signal.port);
    if (!reading) return 0;
    // A NaN peak counts as full level, and peaks above 1 are capped. This keeps a signal source
    // within 1 before applyBindings clamps it again.
    if (std::isnan(reading->peak)) return 1;
    return std::min(reading->peak, 1.0f);
}

} // namespace

std::optional<SynthEngine::PortReading> EnginePortReadings::read(std::size_t part, std::string_view node,
                                                                 std::string_view port) const {
    if (part >= engines_.size() || !engines_[part]) return std::nullopt;
    return engines_[part]->readPort(node, port);
}

float bindingSourceValue(const VisualBinding::Source& source, const VisualBindingInputs& inputs) {
    if (std::holds_alternative<VisualBinding::Loudness>(source)) return inputs.loudness;
    if (std::holds_alternative<VisualBinding::Notes>(source)) return inputs.onset;
    if (const auto* track = std::get_if<VisualBinding::Track>(&source)) {
        if (track->index < 0 || std::uint64_t(track->index) >= inputs.trackOnsets.size()) return 0;
        return inputs.trackOnsets[std::size_t(track->index)];
    }
    if (const auto* knob = std::get_if<VisualBinding::Knob>(&source))
        return boundKnobPosition(*knob, inputs.patches);
    // Any source not matched above is read as a Signal.
    return boundSignalLevel(std::get<VisualBinding::Signal>(source), inputs.readings);
}

std::array<float, 8> applyBindings(std::span<const VisualBinding> bindings, std::array<float, 8> knobs,
                                   VisualDriver& driver, const VisualBindingInputs& inputs, float dt) {
    // A zero or negative dt becomes 0, which makes k = 1 below, so no slot moves this frame.
    const float a = dt > 0 ? dt : 0.0f;
    const std::size_t count = std::min<std::size_t>(bindings.size(), driver.boundSignals.size());
    for (std::size_t i = 0; i < count; ++i) {
        const VisualBinding& binding = bindings[i];
        const float v = bindingSourceValue(binding.source, inputs);
        // NaN and negatives target 0 and anything above 1 targets 1. The slot therefore stays
        // within 0…1, and the knob stays between from and to.
        const float target = std::isnan(v) || v < 0 ? 0.0f : std::min(v, 1.0f);
        // Smoothing is floored at 1 ms, and a NaN smoothing is treated the same way. This keeps
        // the division below finite.
        const float s =
            std::isnan(binding.smoothing) || binding.smoothing < 0.001f ? 0.001f : binding.smoothing;
        // Exponential easing that does not depend on the frame rate. For example, dt = 1/60 s and
        // s = 0.1 give k = exp(−0.167) ≈ 0.846, so the slot closes about 15 % of its gap to the
        // target.
        const float k = std::exp(-a / s);
        float& slot = driver.boundSignals[i];
        slot += (1 - k) * (target - slot);
        // Knob indices outside 0…7 are ignored. Two bindings on one knob both run in order, so the
        // later one's write is the one returned.
        if (binding.knob >= 0 && std::uint64_t(binding.knob) < knobs.size())
            knobs[std::size_t(binding.knob)] = binding.from + (binding.to - binding.from) * slot;
    }
    // Zeroes the slots past the bindings, so a shorter binding list leaves no stale signals from
    // an earlier frame.
    for (std::size_t i = count; i < driver.boundSignals.size(); ++i) driver.boundSignals[i] = 0;
    driver.uniforms.setSignals(driver.boundSignals);
    return knobs;
}

} // namespace vl
