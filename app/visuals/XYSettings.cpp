/*
 * Turns the engine's flat list of plot settings into the typed record and derives the tint, name
 * and shader colour mode from it. fromValues works by position. The two whole-number fields pass
 * through roundedWhole and are then bounded, while the rest are taken as they come.
 */
#include "app/visuals/XYSettings.h"

#include <cmath>

namespace vl {

namespace {

// Rounds halves away from zero; none for a value that is not finite or lies past what a 64-bit
// integer holds.
std::optional<long long> roundedWhole(float value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double rounded = std::round(double(value));
    // Bounds sit just inside the long long range of about 9.22e18, so the cast below is always
    // defined.
    if (rounded < -9.2e18 || rounded > 9.2e18) return std::nullopt;
    return static_cast<long long>(rounded);
}

} // namespace

const XYSettings& XYSettings::defaults() {
    static const XYSettings record;
    return record;
}

std::optional<XYSettings::Colour> XYSettings::colourFromRaw(long long raw) {
    // Example: 6 gives speed, while 7 and -1 give none.
    if (raw < 0 || raw > 6) return std::nullopt;
    return Colour(int(raw));
}

std::array<float, 3> XYSettings::rgb(Colour colour) {
    switch (colour) {
    case Colour::green:
        return {0.35f, 1.0f, 0.45f};
    case Colour::ice:
        return {0.22f, 0.62f, 1.0f};
    case Colour::ember:
        return {1.0f, 0.42f, 0.1f};
    case Colour::violet:
        return {0.62f, 0.32f, 1.0f};
    case Colour::white:
    case Colour::depth:
    case Colour::speed:
        break;
    }
    // White, depth and speed share this near-white tint; depth and speed get their colour in the
    // shader instead.
    return {0.95f, 0.95f, 1.0f};
}

std::string_view XYSettings::colourName(Colour colour) {
    switch (colour) {
    case Colour::green:
        return "Green";
    case Colour::ice:
        return "Ice";
    case Colour::ember:
        return "Ember";
    case Colour::violet:
        return "Violet";
    case Colour::white:
        return "White";
    case Colour::depth:
        return "Depth";
    case Colour::speed:
        return "Speed";
    }
    // Reached only for a value outside the seven enumerators.
    return "Green";
}

XYSettings XYSettings::fromValues(std::span<const float> v) {
    XYSettings s;
    if (v.size() < count) return s;
    s.persistence = v[0];
    s.focus = v[1];
    s.glow = v[2];
    // Example: 2.5 rounds to 3, violet; 9 is out of range and gives green; NaN skips the
    // assignment and keeps the default green.
    if (const std::optional<long long> raw = roundedWhole(v[3]))
        s.colour = colourFromRaw(*raw).value_or(Colour::green);
    s.spin = v[4];
    s.tilt = v[5];
    s.depth = v[6];
    s.size = v[7];
    s.width = v[8];
    s.opacity = v[9];
    s.blend = v[10] > 0.5f ? Blend::paint : Blend::glow;
    // Example: 0.4 rounds to 0 and clamps to 1, and 13.7 rounds to 14 and clamps to 12.
    if (const std::optional<long long> raw = roundedWhole(v[11]))
        s.symmetry = int(*raw < 1 ? 1 : (*raw > 12 ? 12 : *raw));
    s.mirror = v[12] > 0.5f;
    s.hue = v[13];
    s.feedback = v[14];
    s.zoom = v[15];
    s.rotate = v[16];
    s.shift = v[17];
    s.echoHue = v[18];
    return s;
}

bool XYSettings::needsColour() const {
    return colour == Colour::depth || colour == Colour::speed || hue > 0;
}

unsigned XYSettings::colourMode() const {
    // A hue cycle wins over depth or speed colouring, so hue 0.2 with colour depth gives 3.
    if (hue > 0) return 3;
    if (colour == Colour::depth) return 1;
    if (colour == Colour::speed) return 2;
    return 0;
}

} // namespace vl
