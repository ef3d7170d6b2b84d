/*
 * Turns the nine fixed-synth models and their 34 panel controls into text and into the patch
 * setting each control moves. A spec table with one row per control gives the control's raw value
 * and title, and says how to find its node: by module type with an optional fallback search,
 * through the amp envelope, or through the link that carries FM modulation. targetInFlattened
 * reads that row and searches the flattened patch afresh on every call; target flattens the patch
 * first. A model's raw value, title, tag and panel come from parallel arrays indexed by
 * Synth::Value, so those arrays must follow the enum's order. forDesign picks a model by applying
 * a fixed sequence of rules to a Design summary.
 */
#include "app/designs/Synth.h"

#include <algorithm>
#include <set>
#include <utility>

namespace vl {

namespace {

using Control = Synth::Control;

// How a control finds its node.
enum class Finder {
    byType,       // the first node of one of the types (a second search when the first finds none)
    ampEnvelope,  // the amp envelope, whatever its type
    adsrEnvelope, // the amp envelope, only when it is an "env.adsr@1"
    fmModulator,  // the amplifier or operator that modulates a carrier's phase
};

// One search: the first node of any of the types (unused entries empty), and the setting.
struct Search {
    // Up to three types; empty entries are skipped, so a default-constructed Search, such as an
    // empty second, never matches a node.
    std::array<std::string_view, 3> types;
    std::string_view setting;
};

// One row per control: rawValue is the text that fromRawValue matches and rawValue() returns, and
// title is the text the panel shows.
struct ControlSpec {
    std::string_view rawValue;
    std::string_view title;
    Finder finder;
    Search first;
    Search second; // runs only when the first finds no node; no types: none
};

constexpr std::string_view ladder2Type = "filter.ladder@2", ladder1Type = "filter.ladder@1",
                           svfType = "filter.svf@1";
constexpr std::string_view pianoType = "strings.piano@1", stringType = "string@1",
                           resonatorType = "resonator.string@1";
constexpr std::string_view granularType = "granular@1", granularFxType = "fx.granular@1";

// In the order of Synth::Control::Value.
constexpr ControlSpec controlSpecs[Control::count] = {
    {"cutoff", "Cutoff", Finder::byType, {{ladder2Type, ladder1Type, svfType}, "cutoff"}, {}},
    {"resonance", "Resonance", Finder::byType, {{ladder2Type, ladder1Type, svfType}, "resonance"}, {}},
    {"envAmount", "Sweep", Finder::byType, {{ladder2Type, ladder1Type, svfType}, "envAmount"}, {}},
    {"drive", "Drive", Finder::byType, {{ladder2Type, ladder1Type}, "drive"}, {}},
    {"detune", "Detune", Finder::byType, {{"osc.super@1"}, "detune"}, {}},
    {"superMix", "Width", Finder::byType, {{"osc.super@1"}, "mix"}, {}},
    {"brightness",
     "Brightness",
     Finder::byType,
     {{pianoType}, "brightness"},
     {{stringType, "exciter@1", "string.cello@1"}, "brightness"}},
    {"damping", "Damping", Finder::byType, {{stringType, resonatorType}, "damping"}, {}},
    {"ring", "Ring", Finder::byType, {{pianoType}, "ring"}, {{stringType, resonatorType}, "decay"}},
    {"pick", "Pick", Finder::byType, {{stringType, resonatorType}, "pick"}, {}},
    {"letGo", "Let go", Finder::byType, {{pianoType}, "release"}, {{stringType, resonatorType}, "release"}},
    {"tone", "Tone", Finder::fmModulator, {{}, "level"}, {}},
    {"attack", "Attack", Finder::adsrEnvelope, {{}, "attack"}, {}},
    {"decay", "Decay", Finder::ampEnvelope, {{}, "decay"}, {}},
    {"sustain", "Sustain", Finder::adsrEnvelope, {{}, "sustain"}, {}},
    {"release", "Release", Finder::adsrEnvelope, {{}, "release"}, {}},
    {"crunch", "Crunch", Finder::byType, {{"shaper@1"}, "drive"}, {}},
    {"chorus", "Chorus", Finder::byType, {{"fx.chorus@1"}, "mix"}, {}},
    {"echo", "Echo", Finder::byType, {{"fx.delay@1"}, "mix"}, {}},
    {"space", "Space", Finder::byType, {{"fx.reverb@1", "fx.reverb@2"}, "mix"}, {}},
    {"grain", "Grain", Finder::byType, {{granularType, granularFxType}, "grain"}, {}},
    {"density", "Density", Finder::byType, {{granularType, granularFxType}, "density"}, {}},
    {"spray", "Spray", Finder::byType, {{granularType, granularFxType}, "spray"}, {}},
    {"shimmer", "Shimmer", Finder::byType, {{granularType, granularFxType}, "shimmer"}, {}},
    {"hardness", "Hammer", Finder::byType, {{"hammer@1"}, "hardness"}, {}},
    {"unison", "Unison", Finder::byType, {{pianoType}, "detune"}, {}},
    {"pedal", "Pedal", Finder::byType, {{"soundboard@1"}, "resonance"}, {}},
    {"board", "Wood", Finder::byType, {{"soundboard@1"}, "mix"}, {}},
    {"pressure", "Bow pressure", Finder::byType, {{"bow@1"}, "pressure"}, {}},
    {"bowSpeed", "Bow speed", Finder::byType, {{"bow@1"}, "speed"}, {}},
    {"position", "Position", Finder::byType, {{"bow@1"}, "contact"}, {}},
    {"swell", "Swell", Finder::byType, {{"bow@1"}, "swell"}, {}},
    {"vibrato", "Vibrato", Finder::byType, {{"vibrato@1"}, "depth"}, {}},
    {"body", "Body", Finder::byType, {{"body.cello@1"}, "mix"}, {}},
};

// Indexed by Synth::Value, so the order must match the enum. A model's tag is "synth:" followed by
// its entry here.
constexpr std::string_view synthRawValues[] = {"analog", "supersaw", "ladder", "string", "fm",
                                               "drum",   "granular", "piano",  "cello"};
// Indexed by Synth::Value, in the same order as the raw values.
constexpr std::string_view synthTitles[] = {"Analog", "Supersaw", "Ladder", "String", "FM",
                                            "Drum",   "Granular", "Piano",  "Cello"};

using C = Control;
constexpr Control analogControls[] = {C::cutoff, C::resonance, C::envAmount, C::attack,
                                      C::decay,  C::sustain,   C::release,   C::space};
constexpr Control supersawControls[] = {C::detune, C::superMix, C::cutoff, C::resonance,
                                        C::attack, C::release,  C::chorus, C::space};
constexpr Control ladderControls[] = {C::cutoff, C::resonance, C::drive,   C::envAmount,
                                      C::attack, C::decay,     C::release, C::echo};
constexpr Control stringControls[] = {C::brightness, C::damping, C::ring, C::pick,
                                      C::letGo,      C::chorus,  C::echo, C::space};
constexpr Control fmControls[] = {C::tone,    C::attack, C::decay, C::sustain,
                                  C::release, C::chorus, C::echo,  C::space};
constexpr Control drumControls[] = {C::cutoff, C::resonance, C::decay, C::release,
                                    C::crunch, C::echo,      C::space};
constexpr Control granularControls[] = {C::grain,  C::density, C::spray,  C::shimmer,
                                        C::attack, C::release, C::chorus, C::space};
constexpr Control pianoControls[] = {C::hardness, C::unison, C::ring,  C::brightness,
                                     C::letGo,    C::pedal,  C::board, C::space};
constexpr Control celloControls[] = {C::pressure, C::bowSpeed,   C::position, C::swell,
                                     C::vibrato,  C::brightness, C::body,     C::space};

// Indexed by Synth::Value; controls() returns these spans directly, so each array's order is the
// panel order. Drum has seven controls and every other model has eight.
constexpr std::span<const Control> panels[] = {analogControls,   supersawControls, ladderControls,
                                               stringControls,   fmControls,       drumControls,
                                               granularControls, pianoControls,    celloControls};

// The first node, in node order, whose type is one of the search's; none when there is none.
const Patch::Node* firstOfTypes(const Patch& patch, const Search& search) {
    // The loop over nodes is the outer one, so the earliest node matching any listed type wins,
    // whatever its place in the type list. If an svf is node 2 and a "filter.ladder@2" is node 5,
    // cutoff binds to the svf.
    for (const Patch::Node& node : patch.nodes)
        for (const std::string_view type : search.types)
            if (!type.empty() && node.type == type) return &node;
    return nullptr;
}

// The source of the first link that scales a modulator into a carrier: a "vca@1" into the "phase" of
// an "osc.sine@1", or an "fm.op@1" into the "pm" of an "fm.op@1" (itself included).
std::optional<std::string> fmModulator(const Patch& patch) {
    // The ids are collected first so that each link can be classified in a single pass. The views
    // point into the patch's own strings, which stay alive for the whole call.
    std::set<std::string_view> sines, amplifiers, operators;
    for (const Patch::Node& node : patch.nodes) {
        if (node.type == "osc.sine@1") sines.insert(node.id);
        if (node.type == "vca@1") amplifiers.insert(node.id);
        if (node.type == "fm.op@1") operators.insert(node.id);
    }
    for (const Patch::Link& link : patch.links) {
        // A "vca@1" feeding an "osc.sine@1"'s "phase" port. The source port is not checked.
        const bool intoPhase =
            sines.contains(link.to.node) && link.to.port == "phase" && amplifiers.contains(link.from.node);
        const bool intoOperator =
            operators.contains(link.to.node) && link.to.port == "pm" && operators.contains(link.from.node);
        // The first qualifying link in link order decides. An "fm.op@1" feeding its own "pm" port
        // also qualifies. The id is copied into an owned string before it is returned.
        if (intoPhase || intoOperator) return link.from.node.str();
    }
    return std::nullopt;
}

} // namespace

// ---- Controls ---------------------------------------------------------------------------------

const std::array<Control, Control::count>& Control::allCases() {
    // Expands the indices 0 to count-1 into Control(Value(i)) at compile time, so the array lists
    // every case in enum order. This depends on the enum values running without gaps from 0.
    static constexpr std::array<Control, count> all =
        []<std::size_t... index>(std::index_sequence<index...>) {
        return std::array<Control, count>{Control(Value(index))...};
    }
    (std::make_index_sequence<count>());
    return all;
}

std::optional<Control> Control::fromRawValue(std::string_view rawValue) {
    // A linear scan over the 34 rows with an exact, case-sensitive comparison.
    for (std::size_t i = 0; i < count; ++i)
        if (controlSpecs[i].rawValue == rawValue) return Control(Value(i));
    return std::nullopt;
}

std::string_view Control::rawValue() const {
    return controlSpecs[value_].rawValue;
}

std::string_view Control::title() const {
    return controlSpecs[value_].title;
}

std::optional<Synth::Target> Control::target(const Patch& patch) const {
    // Flattens the patch on every call. When many controls are resolved against one patch, flatten
    // it once and call targetInFlattened.
    return targetInFlattened(patch.flattened());
}

std::optional<Synth::Target> Control::targetInFlattened(const Patch& flattened) const {
    const ControlSpec& spec = controlSpecs[value_];
    // Copies the views into the owned strings that Target holds.
    const auto at = [&](std::string_view path, std::string_view setting) {
        return Target{std::string(path), std::string(setting)};
    };
    switch (spec.finder) {
    case Finder::byType:
        if (const Patch::Node* node = firstOfTypes(flattened, spec.first))
            return at(node->id, spec.first.setting);
        // Runs only when the first search finds no node. On a piano, "ring" binds to
        // "strings.piano@1"'s "ring". On a "string@1" patch the first search finds nothing, so it
        // binds to "decay" instead.
        if (const Patch::Node* node = firstOfTypes(flattened, spec.second))
            return at(node->id, spec.second.setting);
        return std::nullopt;
    case Finder::ampEnvelope:
    case Finder::adsrEnvelope: {
        const Patch::Node* envelope = ampEnvelope(flattened);
        if (envelope == nullptr) return std::nullopt;
        // Decay accepts any type of amp envelope. Attack, sustain and release require
        // "env.adsr@1", so an amp envelope of another type leaves those three controls with no
        // target.
        if (spec.finder == Finder::adsrEnvelope && envelope->type != "env.adsr@1") return std::nullopt;
        return at(envelope->id, spec.first.setting);
    }
    case Finder::fmModulator:
        // The tone control moves the "level" setting of the modulator's node.
        if (const auto modulator = fmModulator(flattened)) return at(*modulator, spec.first.setting);
        return std::nullopt;
    }
    // Reached only when the finder holds a value outside the four cases.
    return std::nullopt;
}

// ---- Models -----------------------------------------------------------------------------------

std::optional<Synth> Synth::fromRawValue(std::string_view rawValue) {
    for (const Synth synth : allCases())
        if (synth.rawValue() == rawValue) return synth;
    return std::nullopt;
}

std::optional<Synth> Synth::fromPatch(const Patch& patch) {
    // Returns at the first tag with the prefix. With tags {"synth:bass", "synth:fm"} the result is
    // none, because the second tag is never read.
    for (const std::string& tag : patch.meta.tags)
        if (tag.starts_with(tagPrefix)) return fromRawValue(std::string_view(tag).substr(tagPrefix.size()));
    return std::nullopt;
}

Synth Synth::forDesign(const Design& design) {
    const auto wired = [&](std::string_view type) {
        // An exact comparison of the type text against the design's wired module types.
        return std::find(design.wiredTypes.begin(), design.wiredTypes.end(), type) != design.wiredTypes.end();
    };
    const auto anyOscillator = [&](std::initializer_list<Design::Oscillator> models) {
        return std::any_of(design.oscillators.begin(), design.oscillators.end(),
                           [&](Design::Oscillator model) {
                               return std::find(models.begin(), models.end(), model) != models.end();
                           });
    };
    using Osc = Design::Oscillator;
    // The order of these rules decides the model. A drums design with a supersaw oscillator is
    // drum, because kind is checked before the oscillators. A design with grains and a ladder
    // filter is granular.
    if (wired(pianoType)) return piano;
    if (wired("string.cello@1")) return cello;
    if (design.kind == PatchKind::drums) return drum;
    if (design.hasGrains || design.hasGranularEffect) return granular;
    if (anyOscillator({Osc::string, Osc::physical})) return string;
    if (anyOscillator({Osc::supersaw})) return supersaw;
    if (anyOscillator({Osc::fm, Osc::operators})) return fm;
    // A design without a filter has no value here, and value_or(false) treats that as not a
    // ladder.
    if (design.filterLadder.value_or(false)) return ladder;
    return analog;
}

std::string_view Synth::rawValue() const {
    return synthRawValues[value_];
}

std::string_view Synth::title() const {
    return synthTitles[value_];
}

std::string Synth::tag() const {
    // For fm this gives "synth:fm", which fromPatch reads back as fm.
    return std::string(tagPrefix) + std::string(rawValue());
}

std::span<const Control> Synth::controls() const {
    return panels[value_];
}

} // namespace vl
