// Knob scales for the tests: a setting made up on the spot, or the real one from the catalogue.
#pragma once

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "app/values/KnobScale.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vltest {

// A setting with the name, range and step given, its default at min.
inline vl::KnobScale knob(std::string name, float min, float max, float step = 0,
                          std::optional<std::string> module = std::nullopt, std::vector<std::string> options = {}) {
    vl::ModuleCatalog::Param param;
    param.name = std::move(name);
    param.min = min;
    param.max = max;
    param.step = step;
    param.defaultValue = min;
    param.options = std::move(options);
    return vl::KnobScale::forSetting(param, std::move(module));
}

// The scale of a setting of the engine's catalogue, as the rack builds it.
inline vl::KnobScale catalogKnob(std::string_view type, std::string_view name) {
    const auto* module = vl::ModuleCatalog::shared().module(type);
    const auto* param = module ? module->param(name) : nullptr;
    EXPECT_NE(param, nullptr) << type << " " << name << " is not in the catalogue";
    if (param == nullptr) return knob(std::string(name), 0, 1);
    return vl::KnobScale::forSetting(*param, std::string(type));
}

// A hosted plug-in's knob with the unit code and range given.
inline vl::KnobScale pluginKnob(std::uint32_t unit, float min, float max,
                                std::optional<std::vector<std::string>> options = std::nullopt,
                                std::optional<bool> logarithmic = std::nullopt,
                                std::optional<std::string> unitName = std::nullopt) {
    const vl::Patch::Plugin::Knob knob = vl::Patch::Plugin::Knob::initFromParameter(
        7, "Knob", unit, std::move(unitName), min, max, min, std::move(options), logarithmic.value_or(false));
    return vl::KnobScale::forPluginKnob(knob);
}

} // namespace vltest
