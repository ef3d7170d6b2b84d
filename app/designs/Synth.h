// The nine fixed-synth models and their front-panel controls. A sound is a fixed synth when a tag
// "synth:" followed by a model's raw value marks it; each control of the model's panel stands for
// one setting of one module, found afresh by module type in the flattened patch every time it is
// asked for (no node id is stored), so the binding follows the sound through every edit and a
// control whose module is missing has no target. Pure functions of their arguments; any thread.
#pragma once

#include "SynthEngine/patch/Patch.h"
#include "app/values/PatchKind.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class Synth {
public:
    // In this order: the order of allCases.
    enum Value : std::uint8_t { analog, supersaw, ladder, string, fm, drum, granular, piano, cello };

    // The prefix of the tag that marks a fixed synth: "synth:" and the model's raw value.
    static constexpr std::string_view tagPrefix = "synth:";

    // Where a control acts: the node's path in the flattened patch (its id at the top level, the ids
    // on its way into modules of your own joined by "/") and the name of one of its settings.
    struct Target {
        std::string path;
        std::string setting;
        bool operator==(const Target&) const = default;
    };

    // One front-panel control.
    class Control {
    public:
        // In this order: the order of allCases.
        enum Value : std::uint8_t {
            cutoff,
            resonance,
            envAmount,
            drive,
            detune,
            superMix,
            brightness,
            damping,
            ring,
            pick,
            letGo,
            tone,
            attack,
            decay,
            sustain,
            release,
            crunch,
            chorus,
            echo,
            space,
            grain,
            density,
            spray,
            shimmer,
            hardness,
            unison,
            pedal,
            board,
            pressure,
            bowSpeed,
            position,
            swell,
            vibrato,
            body
        };
        static constexpr std::size_t count = 34;

        constexpr Control(Value value) : value_(value) {}
        constexpr operator Value() const { return value_; }

        static const std::array<Control, count>& allCases();
        // The control whose raw value is exactly the text (case-sensitive: "envAmount"); none else.
        static std::optional<Control> fromRawValue(std::string_view rawValue);
        // The case name, mixed case as spelt above.
        std::string_view rawValue() const;
        // What the panel shows: "Cutoff", "Sweep", "Let go", "Bow pressure" …
        std::string_view title() const;

        // The module setting this control moves in the patch, found by module type in the flattened
        // patch (the first node in node order of any of the types searched); none when the patch
        // lacks such a module. Whether the node stores the setting is not looked at.
        std::optional<Target> target(const Patch& patch) const;
        // The same in a patch that is flattened already.
        std::optional<Target> targetInFlattened(const Patch& flattened) const;

    private:
        Value value_;
    };

    // What a sound design says that decides its model. The sound designs fill it from their own
    // record.
    struct Design {
        // The kinds of oscillator a design is made of.
        enum class Oscillator { supersaw, string, fm, physical, operators, basic };

        PatchKind kind = PatchKind::basic;
        std::vector<Oscillator> oscillators; // the models of its oscillators, in order
        std::optional<bool> filterLadder;    // none without a filter, else whether it is a ladder
        bool hasGrains = false;              // it has a grain source
        bool hasGranularEffect = false;      // its effects have a granular stage
        std::vector<std::string> wiredTypes; // the module types of its extra wired nodes
    };

    constexpr Synth(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static constexpr std::array<Synth, 9> allCases() {
        return {analog, supersaw, ladder, string, fm, drum, granular, piano, cello};
    }
    // The model whose raw value is exactly the text (case-sensitive); none for any other text.
    static std::optional<Synth> fromRawValue(std::string_view rawValue);
    // The model a patch is tagged with: at the first tag that begins with "synth:" (case-sensitive),
    // the model named by the rest, or none when it names none (later tags are not looked at); none
    // when no tag begins so.
    static std::optional<Synth> fromPatch(const Patch& patch);
    // The model that fits a sound design; the first rule that holds decides: a wired piano string
    // module, a wired cello string, a drums design, grains or a granular effect, a string or physical
    // oscillator, a supersaw, an FM or operator oscillator, a ladder filter, else analog.
    static Synth forDesign(const Design& design);

    // The case name: "analog" … "cello".
    std::string_view rawValue() const;
    // What the interface shows: "Analog", "Supersaw", "FM" …
    std::string_view title() const;
    // "synth:" and the raw value.
    std::string tag() const;
    // The controls the model's front panel shows, in panel order: eight, seven for drum.
    std::span<const Control> controls() const;

private:
    Value value_;
};

} // namespace vl

template <>
struct std::hash<vl::Synth> {
    std::size_t operator()(vl::Synth synth) const noexcept { return std::hash<int>()(int(synth)); }
};
template <>
struct std::hash<vl::Synth::Control> {
    std::size_t operator()(vl::Synth::Control control) const noexcept {
        return std::hash<int>()(int(control));
    }
};
