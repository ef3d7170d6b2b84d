// The plug-in knob's conventions: its parameter key, its range, whether a link may drive it and a
// knob made from a parameter.
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/UnsignedText.h"

#include <algorithm>

namespace vl {

std::string Patch::Plugin::Knob::paramKey(std::uint64_t address) {
    return "p" + std::to_string(address);
}

std::optional<std::uint64_t> Patch::Plugin::Knob::address() const {
    const std::string_view text = param;
    if (!text.starts_with('p')) return std::nullopt;
    return unsignedFromText<std::uint64_t>(text.substr(1), 10);
}

std::pair<float, float> Patch::Plugin::Knob::range() const {
    // The values are finite by construction; the order of the two ends is not.
    const float low = min, high = max;
    return {std::min(low, high), std::max(low, high)};
}

bool Patch::Plugin::Knob::isWireable() const {
    // A knob of choices is not driven by a signal, nor is one without a range (a NaN bound fails).
    return !options && float(max) > float(min) && address().has_value();
}

Patch::Plugin::Knob Patch::Plugin::Knob::initFromParameter(std::uint64_t address, std::string name,
                                                           std::uint32_t unit,
                                                           std::optional<std::string> unitName, float minimum,
                                                           float maximum, float value,
                                                           std::optional<std::vector<std::string>> valueNames,
                                                           bool logarithmic) {
    Knob knob;
    knob.param = paramKey(address);
    knob.name = std::move(name);
    knob.min = minimum;
    knob.max = maximum;
    knob.unit = unit;
    knob.unitName = std::move(unitName);
    knob.options = std::move(valueNames);
    knob.logarithmic = logarithmic;
    knob.value = value;
    return knob;
}

} // namespace vl
