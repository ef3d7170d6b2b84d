// Sound kinds: the kind a tag names, else the guess from the amp envelope and frequency modulation;
// the walk past pass-through stages; raw values and colours.
#include "app/values/PatchKind.h"

#include "SynthEngine/tests/PatchFixtures.h"
#include "app/library/FactoryPatches.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

using vl::Patch;
using vl::PatchKind;
using vl::fixtures::link;
using vl::fixtures::node;

// Replaces the node's settings wholesale rather than merging them.
Patch::Node with(Patch::Node made, std::map<std::string, vl::FiniteFloat> params) {
    made.params = std::move(params);
    return made;
}

// A voice: phasor and sine into an amplifier into the output, the envelope (when given) into the
// amplifier's gain; extra nodes and links are added.
Patch voice(std::optional<Patch::Node> envelope, std::vector<Patch::Node> extraNodes = {},
            std::vector<Patch::Link> extraLinks = {}) {
    std::vector<Patch::Node> nodes = {node("voice", "voice@1"), node("phasor", "osc.phasor@1"),
                                      node("sine", "osc.sine@1"), node("vca", "vca@1"), node("out", "out@1")};
    // Links name their ends as "node.port".
    std::vector<Patch::Link> links = {link("l1", "voice.freq", "phasor.freq"),
                                      link("l2", "phasor.out", "sine.phase"),
                                      link("l3", "sine.out", "vca.in"), link("l4", "vca.out", "out.in")};
    // The envelope's id goes into link l5, into the amplifier's gain, before the node is moved
    // into the list.
    if (envelope) {
        links.push_back(link("l5", envelope->id + ".out", "vca.gain"));
        nodes.push_back(std::move(*envelope));
    }
    nodes.insert(nodes.end(), extraNodes.begin(), extraNodes.end());
    links.insert(links.end(), extraLinks.begin(), extraLinks.end());
    return vl::fixtures::patch(std::move(nodes), std::move(links));
}

// Every envelope made here has the id "env", which link l5 depends on.
Patch::Node adsr(std::map<std::string, vl::FiniteFloat> params) {
    return with(node("env", "env.adsr@1"), std::move(params));
}

Patch tagged(Patch patch, std::vector<std::string> tags) {
    patch.meta.tags = std::move(tags);
    return patch;
}

// A second modulator into the sine's phase: the patch uses FM.
const std::vector<Patch::Node> modulator = {node("mod", "osc.sine@1")};
// Added to the phasor's link l2, this makes two links into the sine's phase, which counts as FM.
const std::vector<Patch::Link> intoPhase = {link("m1", "mod.out", "sine.phase")};
// An FM operator receiving a link on its "pm" input.
const std::vector<Patch::Node> operators = {node("op", "fm.op@1"), node("op2", "fm.op@1")};
// op2 feeding op's "pm" input is enough for FM.
const std::vector<Patch::Link> intoPM = {link("p1", "op2.out", "op.pm")};

// The default patch with its own id, name, author and tags. Neither tag names a kind,
// "synth:analog" included, so it still guesses basic.
Patch defaultUnderOwnIdentity() {
    Patch patch = Patch::defaultPatch();
    patch.id = "mine";
    patch.name = "Mine";
    patch.meta.author = "Me";
    patch.meta.tags = {"synth:analog", "favourite"};
    return patch;
}

struct KindCase {
    const char* name;
    Patch patch;
    PatchKind expected;
};

// Cases print as their names.
void PrintTo(const KindCase& c, std::ostream* out) {
    *out << c.name;
}

class KindGuess : public ::testing::TestWithParam<KindCase> {};

TEST_P(KindGuess, TheFirstRuleThatHoldsDecides) {
    EXPECT_EQ(PatchKind::guess(GetParam().patch), GetParam().expected);
}

// The lambda at the end turns each case's name into its test name, so names must stay valid gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Library, KindGuess,
    ::testing::Values(
        // Tags decide by the order of the kinds, not of the tags, lower-cased.
        KindCase{"TagsDrumsAndBassGiveBass", tagged(voice(std::nullopt), {"Drums", "bass"}), PatchKind::bass},
        KindCase{"TagsLeadAndPadGiveLead", tagged(voice(std::nullopt), {"pad", "Lead"}), PatchKind::lead},
        KindCase{"TagBasicOverAPadEnvelope", tagged(voice(adsr({{"attack", 1}})), {"basic"}),
                 PatchKind::basic},
        KindCase{"FxOnlyFromATag", tagged(voice(std::nullopt), {"FX"}), PatchKind::fx},
        KindCase{"ASynthTagIsNoKind", tagged(voice(adsr({{"attack", 0.5f}})), {"synth:drum"}),
                 PatchKind::pad},
        KindCase{"NoOutputAndNoEnvelope", vl::fixtures::patch({node("osc", "osc.sine@1")}), PatchKind::basic},
        KindCase{"HitEnvelopeWhateverItsSettings",
                 voice(with(node("hit", "env.hit@1"), {{"attack", 1}, {"sustain", 0}})), PatchKind::drums},
        KindCase{"AttackOfAQuarterSecond", voice(adsr({{"attack", 0.25f}})), PatchKind::pad},
        KindCase{"ShortSustainWithoutDecay", voice(adsr({{"attack", 0.2f}, {"sustain", 0.05f}})),
                 PatchKind::pluck},
        KindCase{"ShortSustainAndDecayOfOne", voice(adsr({{"sustain", 0}, {"decay", 1}})), PatchKind::pluck},
        KindCase{"ShortSustainLongDecay", voice(adsr({{"sustain", 0.05f}, {"decay", 1.5f}})),
                 PatchKind::keys},
        KindCase{"ShortSustainLongDecayWithAnOperator",
                 voice(adsr({{"sustain", 0.05f}, {"decay", 1.5f}}), operators, intoPM), PatchKind::bell},
        KindCase{"ShortSustainLongDecayWithPhaseModulation",
                 voice(adsr({{"sustain", 0}, {"decay", 2}}), modulator, intoPhase), PatchKind::bell},
        KindCase{"NothingStoredWithFM", voice(adsr({{"decay", 3}}), modulator, intoPhase), PatchKind::brass},
        KindCase{"ASustainAboveTheLineWithFM", voice(adsr({{"sustain", 0.06f}}), operators, intoPM),
                 PatchKind::brass},
        KindCase{"TheDefaultUnderItsOwnIdentity", defaultUnderOwnIdentity(), PatchKind::basic},
        KindCase{"TheDefaultWithOneSettingChanged",
                 [] {
                     // Indexes the default patch's fifth node by position. Changing any one
                     // setting is enough to stop it counting as the default, so it guesses lead.
                     Patch patch = defaultUnderOwnIdentity();
                     patch.nodes[4].params["level"] = 0.3f;
                     return patch;
                 }(),
                 PatchKind::lead},
        KindCase{"TheDefaultWithAMacro",
                 [] {
                     Patch patch = defaultUnderOwnIdentity();
                     // Even a macro with no moves makes it differ from the default.
                     patch.macros.push_back({"m1", "Tone", 0.5f, {}});
                     return patch;
                 }(),
                 PatchKind::lead},
        KindCase{"PlainEnvelopeWithoutFM", voice(adsr({{"attack", 0.01f}, {"sustain", 0.7f}})),
                 PatchKind::lead},
        // Without an amp envelope the first "env.adsr@1" of the patch is read.
        KindCase{"FirstEnvelopeWhenNoneShapesTheLoudness",
                 voice(std::nullopt, {with(node("filterEnv", "env.adsr@1"), {{"attack", 2}})}),
                 PatchKind::pad},
        // A granular and an analyzer stage between the amplifier and the output hide nothing.
        KindCase{"EnvelopeSeenPastPassThroughStages",
                 [] {
                     Patch patch = voice(adsr({{"attack", 0.5f}}),
                                         {node("grains", "granular@1"), node("scope", "analyzer@1")});
                     // Removes the amplifier's direct link to the output and routes it through the
                     // analyzer, then the granular stage, then the output.
                     std::erase_if(patch.links, [](const Patch::Link& l) { return l.id == "l4"; });
                     patch.links.push_back(link("g1", "vca.out", "scope.in"));
                     patch.links.push_back(link("g2", "scope.out", "grains.in"));
                     patch.links.push_back(link("g3", "grains.out", "out.in"));
                     patch.nodes.push_back(with(node("decoy", "env.adsr@1"), {{"sustain", 0}}));
                     // Moves the decoy, with sustain 0, to the front so it is the patch's first
                     // "env.adsr@1". The guess must still reach the real amplifier envelope, whose
                     // attack of 0.5 gives pad.
                     std::rotate(patch.nodes.begin(), patch.nodes.end() - 1, patch.nodes.end());
                     return patch;
                 }(),
                 PatchKind::pad}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PatchKinds, TwoStagesFeedingEachOtherEndTheWalkWhereItStarted) {
    Patch patch = vl::fixtures::patch(
        {node("a", "granular@1"), node("b", "analyzer@1"), node("out", "out@1")},
        {link("l1", "a.out", "b.in"), link("l2", "b.out", "a.in"), link("l3", "a.out", "out.in")});
    // When the walk back through pass-through stages would loop, it ends at the node it started
    // from. A node that is not such a stage, or an id that does not exist, also comes back
    // unchanged.
    EXPECT_EQ(vl::upstreamSource(patch, "a"), "a");
    EXPECT_EQ(vl::upstreamSource(patch, "b"), "b");
    EXPECT_EQ(vl::upstreamSource(patch, "out"), "out");
    EXPECT_EQ(vl::upstreamSource(patch, "missing"), "missing");
    EXPECT_EQ(vl::ampEnvelope(patch), nullptr);
    EXPECT_EQ(PatchKind::guess(patch), PatchKind::basic);
}

TEST(PatchKinds, TheAmpEnvelopeDrivesAGainInputOfWhatFeedsTheFirstOutput) {
    Patch patch =
        voice(adsr({}), {with(node("env2", "env.hit@1"), {}), node("vca2", "vca@1"), node("out2", "out@1")},
              {link("x1", "env2.out", "vca2.gain2"), link("x2", "vca2.out", "out2.in")});
    ASSERT_NE(vl::ampEnvelope(patch), nullptr);
    // Only the first output counts. env2 drives a gain input of what feeds out2, so it is ignored.
    EXPECT_EQ(vl::ampEnvelope(patch)->id, "env");
    // Into "gain2" counts as well; into "level" does not.
    std::erase_if(patch.links, [](const Patch::Link& l) { return l.id == "l5"; });
    patch.links.push_back(link("l6", "env.out", "vca.level"));
    EXPECT_EQ(vl::ampEnvelope(patch), nullptr);
    patch.links.push_back(link("l7", "env.out", "vca.gain2"));
    EXPECT_EQ(vl::ampEnvelope(patch)->id, "env");
}

TEST(PatchKinds, OnePhaseLinkIsNoModulationTwoAre) {
    Patch patch = voice(std::nullopt);
    EXPECT_FALSE(vl::usesFM(patch));
    patch.nodes.push_back(node("mod", "osc.sine@1"));
    // A link into the sine's frequency is not phase modulation.
    patch.links.push_back(link("m1", "mod.out", "sine.freq"));
    EXPECT_FALSE(vl::usesFM(patch));
    // Together with the phasor's l2, this is the second link into the sine's phase, which makes it
    // FM.
    patch.links.push_back(link("m2", "mod.out", "sine.phase"));
    EXPECT_TRUE(vl::usesFM(patch));
    // Any source into an operator's "pm".
    Patch operatorPatch = voice(std::nullopt, {node("op", "fm.op@1")}, {link("p1", "voice.freq", "op.pm")});
    EXPECT_TRUE(vl::usesFM(operatorPatch));
}

TEST(PatchKinds, RawValuesAreExactAndColoursOpaque) {
    const std::vector<std::string_view> expected = {"basic", "lead", "pad",   "keys",  "bass",
                                                    "pluck", "bell", "brass", "drums", "fx"};
    // Raw values follow the order of allCases. fromRawValue matches case-sensitively, so "Drums"
    // gives nothing.
    ASSERT_EQ(PatchKind::allCases().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const PatchKind kind = PatchKind::allCases()[i];
        EXPECT_EQ(kind.rawValue(), expected[i]);
        EXPECT_EQ(PatchKind::fromRawValue(expected[i]), kind);
        EXPECT_EQ(kind.color().opacity, 1.0f);
    }
    EXPECT_EQ(PatchKind::fromRawValue("drums"), PatchKind::drums);
    EXPECT_EQ(PatchKind::fromRawValue("Drums"), std::nullopt);
    EXPECT_EQ(PatchKind(PatchKind::keys).color(), (PatchKind::Color{0.22f, 0.62f, 1.00f, 1}));
    EXPECT_EQ(PatchKind(PatchKind::fx).color(), (PatchKind::Color{0.60f, 0.90f, 0.30f, 1}));
}

TEST(PatchKinds, StartersTakeTheKindOfTheirTagsAndUntaggedTheirEnvelopesAndWiringPlaceThem) {
    const std::map<std::string, PatchKind> untaggedGuess = {
        {"factory.acid-starter", PatchKind::lead},    {"factory.pure-sine", PatchKind::lead},
        {"factory.warm-pad", PatchKind::pad},         {"factory.glass-bell", PatchKind::bell},
        {"factory.electric-piano", PatchKind::brass}, {"factory.sub-bass", PatchKind::lead},
        {"factory.drawbar-organ", PatchKind::lead},   {"factory.pluck", PatchKind::pluck},
        {"factory.hollow-lead", PatchKind::lead},     {"factory.shimmer-pad", PatchKind::pad},
        {"factory.soft-brass", PatchKind::brass},
    };
    for (const Patch& starter : vl::starterPatches()) {
        SCOPED_TRACE(starter.id);
        // Each starter's first tag is the raw value of its kind.
        EXPECT_EQ(PatchKind::guess(starter), PatchKind::fromRawValue(starter.meta.tags.front()));
        Patch untagged = starter;
        untagged.meta.tags.clear();
        // at throws for a starter missing from the table, which fails the test. So every starter
        // needs an entry. Untagged, the electric piano guesses brass, for example.
        EXPECT_EQ(PatchKind::guess(untagged), untaggedGuess.at(starter.id));
    }
}

} // namespace
