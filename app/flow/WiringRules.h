// How an output of one port kind joins an input of another (directly, through a converter that the
// engine puts in, or not at all), the whole check of a proposed wire with the one sentence that
// refuses it, and the texts that explain a port: its title, what it is wired to, its kind line and
// its live value. Pure functions of their inputs.
//
// Threads: any thread; the canvas calls them on the main thread.
#pragma once

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/Patch.h"
#include "app/flow/FlowLayout.h"
#include "app/flow/PortKind.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vl {

// The outcome of joining an output to an input.
struct WireVerdict {
    enum class Kind { fine, converter, refused };
    Kind kind = Kind::fine;
    // The converter's explanation, or the refusal's message; empty for fine.
    std::string text;
    bool operator==(const WireVerdict&) const = default;

    static WireVerdict fine() { return {}; }
    static WireVerdict converter(std::string_view explanation) { return {Kind::converter, std::string(explanation)}; }
    static WireVerdict refused(std::string_view message) { return {Kind::refused, std::string(message)}; }
    bool isRefused() const { return kind == Kind::refused; }
};

// The sentences of the wiring rules, as the user reads them.
namespace WiringText {
inline constexpr std::string_view audioToControl = "The setting follows the wave, at audio rate.";
inline constexpr std::string_view audioToGate = "A gate from the wave: on while it's above half.";
inline constexpr std::string_view controlToAudio = "The level is heard as sound; a VCA's gain is usually what you want.";
inline constexpr std::string_view controlToGate = "A gate from a level: on while it's above half.";
inline constexpr std::string_view gateToAudio = "The gate is heard as sound: a click on and off.";
inline constexpr std::string_view gateToControl = "The gate as a number: 1 while on, 0 while off.";
inline constexpr std::string_view dontJoin = "These two don't join.";
inline constexpr std::string_view onlyNotes = "Only notes go in here.";
inline constexpr std::string_view viewsJoinViews = "Views join views, on a module's front panel.";
inline constexpr std::string_view notesIntoNotes = "Notes go into a notes input, such as the voice's.";
inline constexpr std::string_view itself = "A module can't be wired to itself.";
inline constexpr std::string_view already = "They're wired already.";
inline constexpr std::string_view globalLFO = "A Global LFO turns this setting: an LFO in the voice runs once per note.";
inline constexpr std::string_view effectsTakeTheSum = "Effects take the voices' sum, from Voices, and feed Master.";
inline constexpr std::string_view noteNumbers =
    "A note module's number changes once a step; it only goes into other note modules.";
} // namespace WiringText

// An output of one kind into an input of another.
WireVerdict wireVerdict(PortKind output, PortKind input);

// The whole check of a wire from `source` (an output) to `target` (an input) of the patch shown, laid
// out as `layout`: itself, already wired, voice and effect sections, the editing model's port rules,
// then the kinds of the two anchors. `host` is the module catalogue of sections and port rules.
WireVerdict wireVerdict(const Patch::Link::Endpoint& source, const Patch::Link::Endpoint& target, const Patch& patch,
                        const FlowLayout& layout, const ModuleCatalog& host = ModuleCatalog::shared());

// The whole check of wires from one output to many inputs of the patch shown (every input's role
// while an output is armed): wireVerdict's answers, with the patch's nodes and links gone through
// once when it is made, not once per input. It points into the patch, layout and catalogue, which
// must outlive it unchanged.
class WireChecker {
public:
    WireChecker(Patch::Link::Endpoint source, const Patch& patch, const FlowLayout& layout,
                const ModuleCatalog& host = ModuleCatalog::shared());
    // wireVerdict(source, target, patch, layout, host).
    WireVerdict verdict(const Patch::Link::Endpoint& target) const;

private:
    Patch::Link::Endpoint source_;
    const Patch& patch_;
    const FlowLayout& layout_;
    const ModuleCatalog& host_;
    std::unordered_map<std::string_view, const Patch::Node*> nodes_; // the first top-level node of an id
    std::unordered_set<Patch::Link::Endpoint> taken_;                // every link's target
    std::unordered_set<Patch::Link::Endpoint> linked_;               // the targets of the source's links
};

// How many of the patch's nodes and links the whole checks of wires have gone through on the calling
// thread since it started: a test counts them around the roles of every input to see that each
// input is not checked by going through the whole patch.
std::uint64_t wireCheckSteps();

// A port's title: "Sound out (left)", "Level in", "Notes out", "Pitch" for "freq", "Cutoff".
std::string portTitle(const FlowLayout::PortAnchor& anchor);
// Names without repeats (the first of each kept), joined as "Osc, Noise and LFO"; none gives "".
std::string readableList(const std::vector<std::string>& names);
// "Sound in, wired from Oscillator and Noise", "Level in, not wired": the port's title and the
// modules at the other ends of its drawn links, in the layout's link order. One pass over the links;
// for many ports, the overload with the layout's links sorted by port made once.
std::string portExplanation(const FlowLayout::PortAnchor& anchor, std::string_view nodeID, const FlowLayout& layout);
std::string portExplanation(const FlowLayout::PortAnchor& anchor, std::string_view nodeID, const FlowLayout& layout,
                            const FlowLayout::LinksByPort& links);
// "Gate input, fires as it opens", "Audio output": the port's kind and side.
std::string kindLine(const FlowLayout::PortAnchor& anchor);
// A number in a few characters: "12k", "1.5k", "440", "12.5", "−0.25" (a minus sign, not a hyphen).
std::string defaultValueText(double value);
// A live reading as the user reads it: audio as decibels of the peak ("−6 dB", "silent" at 0.001 or
// less), control as the last value, gate as "on" or "off"; none for notes, visual and list ports.
std::optional<std::string> readingText(PortKind kind, float peak, float last);

} // namespace vl
