// The value scale of a knob: the one place that decides which value of a setting sits at which point
// of a knob's travel (0…1), where a turn snaps, how the value reads as text and how typed text reads
// back. Every knob goes through it: rack cards, faces of modules of your own, macros, plug-in knobs
// and the visuals' knobs. A plain value with pure operations; any thread.
//
// Values are the setting's own 32-bit numbers (hertz, seconds, milliseconds, ratios, fractions);
// positions are 64-bit, 0 at the knob's left end and 1 at its right. A value or position that is not
// finite reads as the minimum or as position 0.
#pragma once

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/ShortText.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

struct KnobScale {
    // The part of the 0…1 position range that a knob's full turn covers (faces of modules of your
    // own); positions, from may exceed to.
    struct Span {
        double from = 0;
        double to = 1;
        bool operator==(const Span&) const = default;
    };

    // What a hosted plug-in says of its parameter's unit.
    struct PluginUnit {
        std::uint32_t unit = 0;          // the plug-in parameter unit code: 2 boolean, 8 hertz, 26 custom…
        std::optional<std::string> name; // the plug-in's own unit name, shown with the custom unit (26)
        bool logarithmic = false;        // shown on a logarithmic curve
        bool operator==(const PluginUnit&) const = default;
    };

    ModuleCatalog::Param param;        // the setting: name, default, range, step (0: continuous), options
    std::optional<ShortText> module;   // the owning module's type ("fm.op@1"); none for a plug-in knob
    std::optional<Span> span;          // none for ordinary knobs
    std::optional<PluginUnit> plugin;  // only for a hosted plug-in parameter
    bool operator==(const KnobScale&) const = default;

    // Settings whose values are milliseconds, and settings whose values are seconds.
    static constexpr std::array<std::string_view, 3> msSettingNames = {"time", "predelay", "grain"};
    static constexpr std::array<std::string_view, 4> timeSettingNames = {"attack", "decay", "release", "length"};
    // Settings of the piano and its soundboard shown as ratios.
    static constexpr std::array<std::string_view, 4> pianoRatioNames = {"ring", "stiffness", "brightness", "size"};
    // The ratios the FM operator's ratio knob snaps onto, in rising order.
    static constexpr std::array<float, 21> fmRatios = {0.5f, 1,  1.41f, 1.5f, 2,  2.5f, 3,  3.5f, 4,  5, 6,
                                                       7,    8,  9,     10,   11, 12,   13, 14,   15, 16};

    // The scale of a setting of a module (a catalogue setting and the node's type).
    static KnobScale forSetting(ModuleCatalog::Param param, std::optional<ShortText> module,
                                std::optional<Span> span = std::nullopt);
    // The scale of a hosted plug-in's knob: its range and options, its current value as the
    // default, stepped by 1 for a knob of choices or the indexed (1) and boolean (2) units, and
    // logarithmic when the plug-in says so or for hertz (8) over a ratio of 10 or more above 0.
    static KnobScale forPluginKnob(const Patch::Plugin::Knob& knob);

    // The value's position: 0…1 along the setting's curve; values outside the range sit at an end,
    // and every value sits at 0 when the range is empty (min ≥ max).
    double positionOf(float value) const;
    // The value at a position (not clamped first: callers clamp to 0…1), snapped to the step grid
    // or, on the FM ratio knob, onto the listed ratios near them, and kept within the range.
    float valueAt(double position) const;

    // The position a view shows for a value: its position, mapped through the span when there is
    // one (clamped to 0…1).
    double shownPosition(float value) const;
    // The value for a position a view shows: back through the span, then valueAt.
    float valueAtShown(double shown) const;

    // Continuous, above 0 and spread over a wide range (max/min ≥ 100), the FM ratio, or a low cut;
    // for a plug-in knob, when the plug-in says so.
    bool isLogarithmic() const;
    // The cube taper: continuous from 0 or above over a range of 5 or more, or the steps' attack
    // and release; never for plug-in knobs.
    bool isTapered() const;
    // Values in seconds: attacks, decays, releases and lengths (not the steps' length), and the
    // variance's time.
    bool isTime() const;

    // The value as people read it under the knob: "440 Hz", "1.20 s", "50%", "×1.41", an option's
    // name. The same under every locale; never fails.
    std::string textFor(float value) const;
    // A typed text as a value: a number, with or without a unit ("1.5k", "350 ms", "70%", "2,5"),
    // an option's name in any case, or the text the knob itself shows. A bare number is taken in
    // the unit the knob shows for `current`. Clamped to the range and put on the step grid; none
    // when the text can't be read (no number, an unknown unit, over 64 characters).
    std::optional<float> parse(std::string_view typed, float current) const;
    // The unit word of the value's text in lower case ("khz", "ms", "%", "st"); empty for stepped
    // settings and texts without a unit or without a number.
    std::string shownUnitFor(float value) const;
    // The text of the module-specific ratios and times of the cello, bow and vibrato; none for
    // other settings.
    std::optional<std::string> moduleTextFor(float value) const;
    // The text by the plug-in's unit code.
    std::string pluginUnitTextFor(float value) const;

    // The longest text typed that is read.
    static constexpr std::size_t maximumTypedLength = 64;
};

// A number with two decimals below 10, one below 100, none from there on (by magnitude).
std::string plainNumberText(float value);

} // namespace vl
