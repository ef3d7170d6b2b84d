// Fixed synths: the model a tag names, the panels of the nine models, the binding of every control to
// a module setting found by type in the flattened patch, and the model of a sound design.
#include "app/designs/Synth.h"

#include "SynthEngine/tests/PatchFixtures.h"
#include "app/library/FactoryPatches.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

using vl::Patch;
using vl::Synth;
using Control = Synth::Control;
using Target = Synth::Target;
using vl::fixtures::group;
using vl::fixtures::input;
using vl::fixtures::link;
using vl::fixtures::node;
using vl::fixtures::output;

// Starts from the default patch and replaces its tags, so only the tags differ between cases.
Patch tagged(std::vector<std::string> tags) {
    Patch patch = Patch::defaultPatch();
    patch.meta.tags = std::move(tags);
    return patch;
}

// Thin wrappers: target asks a control for its binding in a patch, and at builds the expected
// binding from a node path and a setting name.
std::optional<Target> target(const Patch& patch, Control control) {
    return control.target(patch);
}

Target at(std::string path, std::string setting) {
    return {std::move(path), std::move(setting)};
}

// ---- The model of a patch -----------------------------------------------------------------

struct TagCase {
    // The name is what PrintTo writes and what the suite uses as the test name, so each must be
    // unique and contain only letters, digits or underscores.
    const char* name;
    std::vector<std::string> tags;
    std::optional<Synth> expected;
};

// Cases print as their names.
void PrintTo(const TagCase& c, std::ostream* out) {
    *out << c.name;
}

class SynthTags : public ::testing::TestWithParam<TagCase> {};

// Only the first tag starting with the lowercase prefix synth: is read; if what follows is not an
// exact model raw value the result is empty, even when a later tag would name a valid model.
TEST_P(SynthTags, TheFirstTagBeginningWithSynthDecides) {
    EXPECT_EQ(Synth::fromPatch(tagged(GetParam().tags)), GetParam().expected);
}

// FirstNamesNoModel and CapitalModel show that a later valid tag does not rescue an unknown first
// one; CapitalPrefix shows the prefix is case-sensitive, so a tag beginning Synth: names no model.
INSTANTIATE_TEST_SUITE_P(
    Library, SynthTags,
    ::testing::Values(TagCase{"KindAndModel", {"pad", "synth:granular"}, Synth::granular},
                      TagCase{"FirstNamesNoModel", {"synth:theremin", "synth:analog"}, std::nullopt},
                      TagCase{"CapitalPrefix", {"Synth:analog"}, std::nullopt},
                      TagCase{"CapitalModel", {"synth:Analog", "synth:fm"}, std::nullopt},
                      TagCase{"EmptyModel", {"synth:"}, std::nullopt},
                      TagCase{"NoTag", {"lead"}, std::nullopt},
                      TagCase{"AfterOtherTags", {"bass", "acid", "synth:ladder"}, Synth::ladder}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Synths, EveryModelReadsBackFromItsTagWithItsTitleAndPanel) {
    // The rows follow the order of Synth::allCases, giving each model's raw value, title and the
    // number of controls on its panel; drum is the one with seven.
    const std::vector<std::tuple<std::string_view, std::string_view, std::size_t>> models = {
        {"analog", "Analog", 8},
        {"supersaw", "Supersaw", 8},
        {"ladder", "Ladder", 8},
        {"string", "String", 8},
        {"fm", "FM", 8},
        {"drum", "Drum", 7},
        {"granular", "Granular", 8},
        {"piano", "Piano", 8},
        {"cello", "Cello", 8}};
    // The counts must match before indexing, or a missing or extra model would misalign the table
    // against allCases.
    ASSERT_EQ(Synth::allCases().size(), models.size());
    for (std::size_t i = 0; i < models.size(); ++i) {
        const Synth synth = Synth::allCases()[i];
        const auto& [raw, title, controls] = models[i];
        EXPECT_EQ(synth.rawValue(), raw);
        EXPECT_EQ(synth.title(), title);
        // The tag is synth: followed by the raw value, and reading it back through fromPatch must
        // give the same model.
        EXPECT_EQ(synth.tag(), "synth:" + std::string(raw));
        EXPECT_EQ(Synth::fromPatch(tagged({synth.tag()})), synth);
        EXPECT_EQ(synth.controls().size(), controls);
    }
}

// Order matters: the panel lays its cells out in the order controls returns them, and each panel
// listed here ends with space.
TEST(Synths, PanelsListTheirControlsInOrder) {
    const auto rawValues = [](Synth synth) {
        std::vector<std::string_view> out;
        for (const Control control : synth.controls()) out.push_back(control.rawValue());
        return out;
    };
    using Names = std::vector<std::string_view>;
    EXPECT_EQ(rawValues(Synth::drum),
              (Names{"cutoff", "resonance", "decay", "release", "crunch", "echo", "space"}));
    EXPECT_EQ(rawValues(Synth::cello),
              (Names{"pressure", "bowSpeed", "position", "swell", "vibrato", "brightness", "body", "space"}));
    EXPECT_EQ(rawValues(Synth::piano),
              (Names{"hardness", "unison", "ring", "brightness", "letGo", "pedal", "board", "space"}));
    EXPECT_EQ(rawValues(Synth::supersaw),
              (Names{"detune", "superMix", "cutoff", "resonance", "attack", "release", "chorus", "space"}));
}

TEST(Synths, ControlsHaveExactRawValuesAndTitles) {
    // There are 34 controls, cutoff first and body last; every raw value parses back to its
    // control, and parsing is case-sensitive, as envamount shows.
    ASSERT_EQ(Control::allCases().size(), 34u);
    EXPECT_EQ(Control::allCases().front().rawValue(), "cutoff");
    EXPECT_EQ(Control::allCases().back().rawValue(), "body");
    for (const Control control : Control::allCases())
        EXPECT_EQ(Control::fromRawValue(control.rawValue()), control);
    EXPECT_EQ(Control::fromRawValue("envAmount"), Control::envAmount);
    EXPECT_EQ(Control::fromRawValue("envamount"), std::nullopt);
    // Titles need not match raw values: envAmount shows as Sweep, superMix as Width, hardness as
    // Hammer and board as Wood.
    const std::vector<std::pair<Control, std::string_view>> titles = {
        {Control::envAmount, "Sweep"},    {Control::superMix, "Width"}, {Control::letGo, "Let go"},
        {Control::hardness, "Hammer"},    {Control::board, "Wood"},     {Control::pressure, "Bow pressure"},
        {Control::bowSpeed, "Bow speed"}, {Control::tone, "Tone"},      {Control::crunch, "Crunch"}};
    for (const auto& [control, title] : titles) EXPECT_EQ(control.title(), title) << control.rawValue();
}

// ---- Binding controls ---------------------------------------------------------------------

struct BindingCase {
    const char* name;
    Patch patch;
    // Each pair is a control and its expected binding, where an empty optional means the control
    // has no module to drive in this patch.
    std::vector<std::pair<Control, std::optional<Target>>> expected;
};

// Cases print as their names.
void PrintTo(const BindingCase& c, std::ostream* out) {
    *out << c.name;
}

class ControlTargets : public ::testing::TestWithParam<BindingCase> {};

TEST_P(ControlTargets, EachControlFindsTheFirstNodeOfItsTypesInTheFlattenedPatch) {
    // The control's raw value is streamed with each failure so the failing pair can be found in
    // the list.
    for (const auto& [control, expected] : GetParam().expected)
        EXPECT_EQ(target(GetParam().patch, control), expected) << control.rawValue();
}

// The default voice with extra nodes (nothing linked to them).
Patch voiceWith(std::vector<Patch::Node> extra) {
    Patch patch = Patch::defaultPatch();
    // Extra nodes go after the default ones, so a node of the same type already in the default
    // voice is found first.
    patch.nodes.insert(patch.nodes.end(), extra.begin(), extra.end());
    return patch;
}

// The default voice with its envelope replaced by a hit envelope.
Patch hitVoice() {
    Patch patch = Patch::defaultPatch();
    // Index 3 of the default patch is the envelope with id env, as the expected decay binding
    // below relies on; the spare ADSR added after it is linked to nothing.
    patch.nodes[3].type = "env.hit@1";
    patch.nodes.push_back(node("spare", "env.adsr@1"));
    return patch;
}

// Each control tries its module types in a fixed preference, then takes the first node of that
// type: in PianoBeforeString the piano wins brightness, ring, letGo and unison although the string
// node comes first, and in StringWithoutPiano the string and resonator split them while unison has
// nothing. Settings are renamed per module, as letGo reads release and unison reads detune. In
// HitEnvelopeGivesOnlyDecay the unlinked spare ADSR does not supply attack, sustain or release.
INSTANTIATE_TEST_SUITE_P(
    Library, ControlTargets,
    ::testing::Values(
        BindingCase{"SvfBeforeLadderTakesTheFilterControls",
                    voiceWith({node("svf", "filter.svf@1"), node("ladder", "filter.ladder@1")}),
                    {{Control::cutoff, at("svf", "cutoff")},
                     {Control::resonance, at("svf", "resonance")},
                     {Control::envAmount, at("svf", "envAmount")},
                     {Control::drive, at("ladder", "drive")}}},
        BindingCase{"PianoBeforeString",
                    voiceWith({node("str", "string@1"), node("piano", "strings.piano@1")}),
                    {{Control::brightness, at("piano", "brightness")},
                     {Control::ring, at("piano", "ring")},
                     {Control::letGo, at("piano", "release")},
                     {Control::unison, at("piano", "detune")},
                     {Control::damping, at("str", "damping")}}},
        BindingCase{"StringWithoutPiano",
                    voiceWith({node("res", "resonator.string@1"), node("str", "string@1"),
                               node("cello", "string.cello@1")}),
                    {{Control::brightness, at("str", "brightness")},
                     {Control::ring, at("res", "decay")},
                     {Control::letGo, at("res", "release")},
                     {Control::pick, at("res", "pick")},
                     {Control::unison, std::nullopt}}},
        BindingCase{"HitEnvelopeGivesOnlyDecay",
                    hitVoice(),
                    {{Control::decay, at("env", "decay")},
                     {Control::attack, std::nullopt},
                     {Control::sustain, std::nullopt},
                     {Control::release, std::nullopt}}},
        BindingCase{"NoOutputNoEnvelopeControls",
                    [] {
                        Patch patch = Patch::defaultPatch();
                        // Every node of the output type is erased, and with it the envelope
                        // controls lose their binding, though the envelope node stays.
                        std::erase_if(patch.nodes, [](const Patch::Node& n) { return n.type == "out@1"; });
                        return patch;
                    }(),
                    {{Control::attack, std::nullopt},
                     {Control::decay, std::nullopt},
                     {Control::release, std::nullopt}}},
        BindingCase{"AdsrAmpEnvelope",
                    Patch::defaultPatch(),
                    {{Control::attack, at("env", "attack")},
                     {Control::sustain, at("env", "sustain")},
                     {Control::release, at("env", "release")},
                     {Control::tone, std::nullopt},
                     {Control::cutoff, std::nullopt}}},
        BindingCase{"EffectsAndCelloModules",
                    voiceWith({node("rev", "fx.reverb@2"), node("rev1", "fx.reverb@1"),
                               node("echo", "fx.delay@1"), node("bow", "bow@1"), node("vib", "vibrato@1"),
                               node("body", "body.cello@1"), node("grains", "fx.granular@1"),
                               node("shaper", "shaper@1"), node("wood", "soundboard@1")}),
                    {{Control::space, at("rev", "mix")},
                     {Control::echo, at("echo", "mix")},
                     {Control::chorus, std::nullopt},
                     {Control::pressure, at("bow", "pressure")},
                     {Control::bowSpeed, at("bow", "speed")},
                     {Control::position, at("bow", "contact")},
                     {Control::swell, at("bow", "swell")},
                     {Control::vibrato, at("vib", "depth")},
                     {Control::body, at("body", "mix")},
                     {Control::grain, at("grains", "grain")},
                     {Control::shimmer, at("grains", "shimmer")},
                     {Control::crunch, at("shaper", "drive")},
                     {Control::pedal, at("wood", "resonance")},
                     {Control::board, at("wood", "mix")}}},
        BindingCase{"LadderInsideAModuleOfYourOwnByItsPath",
                    voiceWith({group("tone", {input("in"), node("lp", "filter.ladder@2"), output("o")},
                                     {link("a", "in.out", "lp.in"), link("b", "lp.out", "o.in")}),
                               node("svf", "filter.svf@1")}),
                    {{Control::cutoff, at("tone/lp", "cutoff")}, {Control::drive, at("tone/lp", "drive")}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Synths, ATargetInsideAModuleOfYourOwnLeadsBackToItsNode) {
    Patch patch = Patch::defaultPatch();
    patch.nodes.push_back(group("tone", {input("in"), node("lp", "filter.ladder@2"), output("o")},
                                {link("a", "in.out", "lp.in"), link("b", "lp.out", "o.in")}));
    // The path of a node inside a group is the group id and the inner id joined by a slash, and
    // patch.node resolves that path back to the inner ladder.
    const std::optional<Target> cutoff = Control(Control::cutoff).target(patch);
    ASSERT_TRUE(cutoff);
    ASSERT_NE(patch.node(cutoff->path), nullptr);
    EXPECT_EQ(patch.node(cutoff->path)->type, "filter.ladder@2");
}

TEST(Synths, ToneMovesTheAmplifierOrOperatorThatModulatesACarrier) {
    // The electric piano's modulator amplifier feeds its carrier's phase.
    const Patch& piano = vl::starterPatches()[4];
    // Guards the index: the fifth starter patch must be the electric piano, or the expected vca1
    // binding would be checked against the wrong sound.
    ASSERT_EQ(piano.id, "factory.electric-piano");
    EXPECT_EQ(Control(Control::tone).target(piano), at("vca1", "level"));

    Patch patch = Patch::defaultPatch();
    patch.nodes.push_back(node("mod", "osc.sine@1"));
    patch.nodes.push_back(node("amp", "vca@1"));
    patch.links.push_back(link("m1", "mod.out", "sine.phase")); // not through an amplifier
    patch.links.push_back(link("m2", "amp.out", "sine.freq"));  // an amplifier, but not into the phase
    // Neither link alone qualifies: the modulator must be an amplifier and it must feed the
    // carrier's phase input, so tone stays unbound until both hold.
    EXPECT_EQ(Control(Control::tone).target(patch), std::nullopt);
    patch.links.push_back(link("m3", "amp.out", "sine.phase"));
    // With an amplifier into the sine's phase, tone binds to that amplifier's level setting.
    EXPECT_EQ(Control(Control::tone).target(patch), at("amp", "level"));

    Patch operators = Patch::defaultPatch();
    operators.nodes.push_back(node("op", "fm.op@1"));
    operators.links.push_back(link("f1", "voice.freq", "op.pm"));
    // The voice frequency into the operator's phase input is not modulation by an operator, so
    // tone stays unbound.
    EXPECT_EQ(Control(Control::tone).target(operators), std::nullopt);
    operators.links.push_back(link("f2", "op.out", "op.pm")); // an operator into its own input counts
    EXPECT_EQ(Control(Control::tone).target(operators), at("op", "level"));
}

// ---- The model of a sound design ----------------------------------------------------------

struct DesignCase {
    const char* name;
    Synth::Design design;
    Synth expected;
};

// Cases print as their names.
void PrintTo(const DesignCase& c, std::ostream* out) {
    *out << c.name;
}

class DesignModels : public ::testing::TestWithParam<DesignCase> {};

// Rules are tried in a fixed order and the first that holds decides; the cases below set
// conflicting features to pin that order.
TEST_P(DesignModels, TheFirstRuleThatHoldsDecides) {
    EXPECT_EQ(Synth::forDesign(GetParam().design), GetParam().expected);
}

using Osc = Synth::Design::Oscillator;

// Sets only the oscillators and the ladder flag; an empty flag, like false, leaves a basic design
// analog.
Synth::Design design(std::vector<Osc> oscillators, std::optional<bool> ladder = std::nullopt) {
    Synth::Design made;
    made.oscillators = std::move(oscillators);
    made.filterLadder = ladder;
    return made;
}

// The later one-line cases rank oscillators: a string or physical oscillator gives string wherever
// it sits, a supersaw beats operators whatever their order, operators beat a ladder filter, and
// basic oscillators give ladder with a ladder filter and analog otherwise.
INSTANTIATE_TEST_SUITE_P(
    Library, DesignModels,
    ::testing::Values(DesignCase{"PianoAndCelloWired",
                                 [] {
                                     Synth::Design d = design({Osc::supersaw});
                                     // Piano wiring outranks cello wiring and a supersaw
                                     // oscillator.
                                     d.wiredTypes = {"string.cello@1", "strings.piano@1"};
                                     return d;
                                 }(),
                                 Synth::piano},
                      DesignCase{"CelloWired",
                                 [] {
                                     Synth::Design d = design({});
                                     // Cello wiring outranks the drums kind, and the other wired
                                     // type does not interfere.
                                     d.kind = vl::PatchKind::drums;
                                     d.wiredTypes = {"lfo@1", "string.cello@1"};
                                     return d;
                                 }(),
                                 Synth::cello},
                      DesignCase{"DrumsWithGrains",
                                 [] {
                                     Synth::Design d = design({Osc::string});
                                     // The drums kind outranks grains and a string oscillator.
                                     d.kind = vl::PatchKind::drums;
                                     d.hasGrains = true;
                                     return d;
                                 }(),
                                 Synth::drum},
                      DesignCase{"GranularEffect",
                                 [] {
                                     Synth::Design d = design({Osc::fm}, true);
                                     // A granular effect outranks operators and a ladder filter.
                                     d.hasGranularEffect = true;
                                     return d;
                                 }(),
                                 Synth::granular},
                      DesignCase{"StringAfterSupersaw", design({Osc::supersaw, Osc::string}), Synth::string},
                      DesignCase{"Physical", design({Osc::basic, Osc::physical}), Synth::string},
                      DesignCase{"SupersawBeforeOperators", design({Osc::operators, Osc::supersaw}),
                                 Synth::supersaw},
                      DesignCase{"Operators", design({Osc::basic, Osc::operators}, true), Synth::fm},
                      DesignCase{"BasicWithLadder", design({Osc::basic, Osc::basic}, true), Synth::ladder},
                      DesignCase{"BasicWithPlainFilter", design({Osc::basic}, false), Synth::analog},
                      DesignCase{"BasicWithoutFilter", design({Osc::basic}), Synth::analog}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
