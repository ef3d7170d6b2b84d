/*
 * Small pure helpers for face controls: cutting a setting path at its last dot, placing a control
 * between two values in knob-position space, and counting and snapping switch states.
 */
#include "app/model/FaceEditing.h"

#include "app/values/KnobScale.h"

#include <algorithm>
#include <cmath>

namespace vl {

std::optional<std::pair<std::string, std::string>> splitSettingPath(std::string_view text) {
    // The last dot, so "osc.1.level" gives "osc.1" and "level".
    const std::size_t dot = text.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size()) return std::nullopt;
    return std::pair<std::string, std::string>(text.substr(0, dot), text.substr(dot + 1));
}

double faceControlPosition(const KnobScale& scale, float from, float to, float value) {
    const auto measured = [&](float setting) {
        double position = scale.positionOf(setting);
        if (scale.span && scale.span->from != scale.span->to)
            position =
                std::clamp((position - scale.span->from) / (scale.span->to - scale.span->from), 0.0, 1.0);
        return position;
    };
    const double start = measured(from), end = measured(to), now = measured(value);
    // Avoids dividing by zero when both ends sit at one position.
    if (start == end) return 0;
    return std::clamp((now - start) / (end - start), 0.0, 1.0);
}

std::int64_t switchStateCount(const PanelView& control) {
    return control.states && *control.states >= 3 ? *control.states : 2;
}

double snapToSwitchStates(double value, std::int64_t states) {
    const double steps = double(std::max<std::int64_t>(states, 2) - 1);
    // With 3 states there are 2 steps, so 0.3 becomes round(0.6) / 2 = 0.5.
    return std::round(value * steps) / steps;
}

} // namespace vl
