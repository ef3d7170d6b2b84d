// Feeds arbitrary typed text to the knob scale of a setting of the catalogue, or of a plug-in knob,
// chosen by the first two bytes (there are more scales than one byte can pick). A value it reads lies in the setting's range and on its grid of options,
// and the text the knob then shows can be typed back.
#include "SynthEngine/catalog/ModuleCatalog.h"
#include "app/values/KnobScale.h"

#include "testsupport/FuzzTarget.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* target = "knob_parse_fuzz";

const std::vector<vl::KnobScale>& scales() {
    static const std::vector<vl::KnobScale> all = [] {
        std::vector<vl::KnobScale> list;
        for (const auto& module : vl::ModuleCatalog::shared().modules)
            for (const auto& param : module.params) list.push_back(vl::KnobScale::forSetting(param, module.type));
        for (const std::uint32_t unit : {0u, 2u, 3u, 4u, 8u, 13u, 15u, 24u, 26u}) {
            const auto knob = vl::Patch::Plugin::Knob::initFromParameter(1, "Knob", unit, "Grad", 0.5f, 2000, 1,
                                                                         std::nullopt, unit == 0);
            list.push_back(vl::KnobScale::forPluginKnob(knob));
        }
        return list;
    }();
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t pick = std::size_t(data[0]) | std::size_t(data[1]) << 8;
    const vl::KnobScale& scale = scales()[pick % scales().size()];
    const std::string_view typed = vlfuzz::textOf(data + 2, size - 2);
    const float min = scale.param.min, max = scale.param.max;
    const auto value = scale.parse(typed, scale.param.defaultValue);
    if (!value) return 0;
    const std::string where = scale.module.value_or("plug-in") + " " + scale.param.name + " “" + std::string(typed) + "”";
    if (!std::isfinite(*value) || *value < min || *value > max)
        vlfuzz::fail(target, "a value outside the range", where);
    if (scale.param.step > 0) {
        const double steps = (double(*value) - min) / scale.param.step;
        if (*value != max && std::abs(steps - std::round(steps)) > 1e-3)
            vlfuzz::fail(target, "a value off the step grid", where);
    }
    const std::string text = scale.textFor(*value);
    if (text.empty()) vlfuzz::fail(target, "an empty text", where);
    const auto again = scale.parse(text, *value);
    if (!again || *again < min || *again > max)
        vlfuzz::fail(target, "a text that does not read back", where + " → " + text);
    const double position = scale.positionOf(*value);
    if (!(position >= 0 && position <= 1)) vlfuzz::fail(target, "a position outside 0 to 1", where);
    return 0;
}
