// Sound designs compiled into patches: the worked lead and the FM voice module by module and link by
// link, the scaling and ratio tricks, generators, players, wired voices, the effect chain, raw
// values, loudness targets and the designs the compiler refuses.
#include "app/designs/SoundDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using vl::Patch;
using vl::PatchKind;
using vl::SoundDesign;
using Osc = SoundDesign::Osc;
using Wave = SoundDesign::Osc::Wave;

// "from.port>to.port" for every link, in order.
std::vector<std::string> linkTexts(const Patch& patch) {
    // Link order is kept, and a link made twice appears twice, which the tests rely on when a
    // factor is built from repeated links.
    std::vector<std::string> texts;
    for (const Patch::Link& link : patch.links)
        texts.push_back(link.from.node.str() + "." + link.from.port.str() + ">" + link.to.node.str() + "." +
                        link.to.port.str());
    return texts;
}

// Node ids in the patch's own order, which expectNodes also checks against each node's rack order.
std::vector<std::string> nodeIds(const Patch& patch) {
    std::vector<std::string> ids;
    for (const Patch::Node& node : patch.nodes) ids.push_back(node.id.str());
    return ids;
}

// Throws rather than returning end(), so a missing module fails the test with its id instead of
// dereferencing past the end.
const Patch::Node& nodeOf(const Patch& patch, std::string_view id) {
    const auto found =
        std::find_if(patch.nodes.begin(), patch.nodes.end(), [&](const Patch::Node& node) { return node.id == id; });
    if (found == patch.nodes.end()) throw std::runtime_error("no node " + std::string(id));
    return *found;
}

// A sorted map makes comparisons ignore the order in which the compiler wrote a node's parameters.
std::map<std::string, float> settingsOf(const Patch::Node& node) {
    std::map<std::string, float> settings;
    for (const auto& [name, value] : node.params) settings[name.str()] = float(value);
    return settings;
}

// Counts exact matches only, so "vca1.out>osc1.pitch" does not match a link into another port or
// module.
std::size_t countLinks(const Patch& patch, const std::string& text) {
    const std::vector<std::string> texts = linkTexts(patch);
    return std::size_t(std::count(texts.begin(), texts.end(), text));
}

// A one-saw lead, the plainest design there is.
SoundDesign sawDesign() {
    // Tests start from this design and change only what they examine, so everything else in their
    // patches follows from these values.
    SoundDesign design;
    design.slug = "saw";
    design.name = "Saw";
    design.kind = PatchKind::lead;
    design.oscillators = {{.wave = Wave::saw}};
    design.amp = {0.01f, 0.2f, 0.8f, 0.2f};
    design.level = 0.5f;
    return design;
}

// Exercises legato with glide, a detuned second saw below full level, a ladder filter with its own
// envelope, vibrato, and a delay and reverb; the next test compiles it module by module.
SoundDesign glideLead() {
    SoundDesign design;
    design.slug = "glide-lead";
    design.name = "Glide Lead";
    design.kind = PatchKind::lead;
    design.play = SoundDesign::Play::legato;
    design.glide = 0.12f;
    design.oscillators = {{.wave = Wave::saw}, {.wave = Wave::saw, .fine = 7, .level = 0.8f}};
    design.filter = SoundDesign::Filter{.cutoff = 1800,
                                        .resonance = 0.3f,
                                        .envAmount = 1.5f,
                                        .envelope = SoundDesign::Envelope{0.01f, 0.4f, 0.4f, 0.3f},
                                        .ladder = true};
    design.amp = {0.01f, 0.2f, 0.85f, 0.2f};
    design.level = 0.4f;
    design.vibrato = SoundDesign::Wobble{0, 5.5f, 0.012f};
    design.effects.delay = SoundDesign::Effects::Delay{375, 0.35f, 0.2f};
    design.effects.reverb = SoundDesign::Effects::Reverb{0.5f, 0.5f, 0.18f};
    return design;
}

// One node as expectNodes compares it: id, type string and every parameter, with none left over.
struct ExpectedNode {
    std::string id;
    std::string type;
    std::map<std::string, float> settings;
};

// The count is asserted first, so the indexed loop never reads past patch.nodes. Each node must
// also sit at a rack order equal to its position.
void expectNodes(const Patch& patch, const std::vector<ExpectedNode>& expected) {
    ASSERT_EQ(nodeIds(patch).size(), expected.size()) << testing::PrintToString(nodeIds(patch));
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const Patch::Node& node = patch.nodes[index];
        SCOPED_TRACE(expected[index].id);
        EXPECT_EQ(node.id, expected[index].id);
        EXPECT_EQ(node.type, expected[index].type);
        EXPECT_EQ(settingsOf(node), expected[index].settings);
        EXPECT_EQ(node.rack.order, std::int64_t(index));
    }
}

// The patch id is the slug after "factory.", and the tags are the kind followed by the synth type,
// ladder here.
TEST(SoundDesignCompile, TheGlideLeadCompilesToItsFourteenModulesAndTwentyLinks) {
    const Patch patch = glideLead().makePatch();
    EXPECT_EQ(patch.id, "factory.glide-lead");
    EXPECT_EQ(patch.name, "Glide Lead");
    EXPECT_EQ(patch.meta.tags, (std::vector<std::string>{"lead", "synth:ladder"}));
    EXPECT_EQ(patch.meta.author, "Vellora");
    EXPECT_EQ(patch.meta.created, std::nullopt);
    EXPECT_TRUE(patch.macros.empty());
    // Legato writes mode 2 with the glide, and the vibrato is lfo1. osc1 at full level goes
    // straight into the ladder filter, while osc2 at 0.8 passes through vca1. env1 drives the
    // filter, and env2 with velocity drives vca2 at the design's 0.4. The delay and reverb sit
    // after out, and voices and master close the list.
    expectNodes(patch, {{"voice", "voice@1", {{"mode", 2}, {"glide", 0.12f}}},
                        {"lfo1", "lfo@1", {{"shape", 0}, {"rate", 5.5f}, {"depth", 0.012f}}},
                        {"osc1", "osc.basic@1", {{"wave", 1}, {"octave", 0}, {"fine", 0}, {"width", 0.5f}}},
                        {"osc2", "osc.basic@1", {{"wave", 1}, {"octave", 0}, {"fine", 7}, {"width", 0.5f}}},
                        {"vca1", "vca@1", {{"level", 0.8f}}},
                        {"filter1",
                         "filter.ladder@1",
                         {{"cutoff", 1800}, {"resonance", 0.3f}, {"envAmount", 1.5f}, {"drive", 1}}},
                        {"env1", "env.adsr@1", {{"attack", 0.01f}, {"decay", 0.4f}, {"sustain", 0.4f}, {"release", 0.3f}}},
                        {"env2", "env.adsr@1", {{"attack", 0.01f}, {"decay", 0.2f}, {"sustain", 0.85f}, {"release", 0.2f}}},
                        {"vca2", "vca@1", {{"level", 0.4f}}},
                        {"out", "out@1", {}},
                        {"delay1", "fx.delay@1", {{"time", 375}, {"feedback", 0.35f}, {"mix", 0.2f}, {"pingPong", 1}}},
                        {"reverb1", "fx.reverb@1", {{"size", 0.5f}, {"damping", 0.5f}, {"mix", 0.18f}}},
                        {"voices", "voices@1", {}},
                        {"master", "master@1", {{"volume", 1}}}});
    // After every link inside the voice, the stereo effect chain runs voices, delay1, reverb1,
    // master, with a left and a right link at each hop.
    EXPECT_EQ(linkTexts(patch),
              (std::vector<std::string>{
                  "voice.freq>osc1.freq",      "lfo1.out>osc1.pitch",      "voice.freq>osc2.freq",
                  "lfo1.out>osc2.pitch",       "osc2.out>vca1.in",         "osc1.out>filter1.in",
                  "vca1.out>filter1.in",       "voice.gate>env1.gate",     "env1.out>filter1.env",
                  "voice.gate>env2.gate",      "filter1.out>vca2.in",      "env2.out>vca2.gain",
                  "voice.velocity>vca2.gain2", "vca2.out>out.in",          "voices.left>delay1.left",
                  "voices.right>delay1.right", "delay1.left>reverb1.left", "delay1.right>reverb1.right",
                  "reverb1.left>master.left",  "reverb1.right>master.right"}));
    // Link ids are l1, l2 and so on in link order, with no gaps.
    for (std::size_t index = 0; index < patch.links.size(); ++index)
        EXPECT_EQ(patch.links[index].id, "l" + std::to_string(index + 1));
    EXPECT_EQ(glideLead().makePatch(), patch) << "compiling twice gives the same patch";
}

TEST(SoundDesignCompile, AnFMOscillatorBuildsItsModulatorBeforeTheCarrier) {
    SoundDesign design = sawDesign();
    design.oscillators = {{.model = Osc::FM{.ratio = 1,
                                            .modulators = {{.ratio = 2,
                                                            .index = 0.8f,
                                                            .envelope = {0.001f, 0.6f, 0.3f, 0.2f},
                                                            .velocity = true}}}}};
    const Patch patch = design.makePatch();
    EXPECT_EQ(patch.meta.tags[1], "synth:fm");
    // The modulator's modules come first (phasor1, sine1, env1 and its depth VCA vca1), then the
    // carrier's, numbered on from them.
    EXPECT_EQ(nodeIds(patch), (std::vector<std::string>{"voice", "phasor1", "sine1", "env1", "vca1",
                                                        "phasor2", "sine2", "env2", "vca2", "out"}));
    // The depth VCA's level is the 0.8 index itself; an index of 1 or less needs a single link.
    EXPECT_EQ(settingsOf(nodeOf(patch, "vca1")), (std::map<std::string, float>{{"level", 0.8f}}));
    // Ratio 2 is two identical note links into phasor1. vca1 takes env1 and, since velocity is on,
    // the velocity in gain2, and it drives sine2's phase.
    const std::vector<std::string> first{"voice.freq>phasor1.freq", "voice.freq>phasor1.freq",
                                         "phasor1.out>sine1.phase", "voice.gate>env1.gate",
                                         "sine1.out>vca1.in",       "env1.out>vca1.gain",
                                         "voice.velocity>vca1.gain2", "voice.freq>phasor2.freq",
                                         "phasor2.out>sine2.phase", "vca1.out>sine2.phase",
                                         "voice.gate>env2.gate",    "sine2.out>vca2.in"};
    const std::vector<std::string> links = linkTexts(patch);
    // Asserted first so the slice of links stays in range.
    ASSERT_GE(links.size(), first.size());
    EXPECT_EQ(std::vector<std::string>(links.begin(), links.begin() + std::ptrdiff_t(first.size())), first);
    // The FM voice takes no pitch modulation: a vibrato and a pitch drop make their modules and no more.
    design.vibrato = SoundDesign::Wobble{0, 5, 0.02f};
    design.pitchDrop = SoundDesign::PitchDrop{1, 0.1f};
    const Patch wobbled = design.makePatch();
    for (const std::string& text : linkTexts(wobbled)) {
        EXPECT_FALSE(text.starts_with("lfo1.")) << text;
        EXPECT_FALSE(text.starts_with("vca1.out>")) << text; // the pitch drop's VCA
    }
}

// Scaling an output by a factor: a VCA at factor / n linked n times.
struct ScaleCase {
    const char* name;
    float octaves;
    float level;
    std::size_t times;
};

class PitchDropScale : public testing::TestWithParam<ScaleCase> {};

// In these cases n is the factor rounded up: 1.5 octaves gives two links at 0.75, four gives four
// at 1, and 0.3 or 0.5 gives one link at the factor itself. The drop's envelope has no attack and
// no sustain, and its release equals its decay.
TEST_P(PitchDropScale, IsOneVCALinkedIntoThePitchAsOftenAsTheFactorNeeds) {
    const ScaleCase& c = GetParam();
    SoundDesign design = sawDesign();
    design.pitchDrop = SoundDesign::PitchDrop{c.octaves, 0.15f};
    const Patch patch = design.makePatch();
    // env1 is the drop's envelope, numbered before the amp envelope.
    EXPECT_EQ(nodeOf(patch, "env1").type, "env.adsr@1");
    EXPECT_EQ(settingsOf(nodeOf(patch, "env1")),
              (std::map<std::string, float>{{"attack", 0}, {"decay", 0.15f}, {"sustain", 0}, {"release", 0.15f}}));
    EXPECT_EQ(countLinks(patch, "env1.out>vca1.in"), 1u);
    EXPECT_FLOAT_EQ(settingsOf(nodeOf(patch, "vca1"))["level"], c.level);
    EXPECT_EQ(countLinks(patch, "vca1.out>osc1.pitch"), c.times);
}

INSTANTIATE_TEST_SUITE_P(SoundDesignCompile, PitchDropScale,
                         testing::Values(ScaleCase{"FourOctaves", 4, 1, 4}, ScaleCase{"OneAndAHalf", 1.5f, 0.75f, 2},
                                         ScaleCase{"ATenth", 0.3f, 0.3f, 1}, ScaleCase{"Half", 0.5f, 0.5f, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SoundDesignCompile, WobblesDeeperThanAnOctaveGoThroughAVCA) {
    SoundDesign design = sawDesign();
    design.vibrato = SoundDesign::Wobble{1, 6, 0.02f};
    design.filterWobble = SoundDesign::Wobble{0, 0.5f, 1.5f};
    const Patch patch = design.makePatch();
    // The lead has no filter of its own, so it gets the default one, which the wobble drives.
    EXPECT_EQ(nodeOf(patch, "filter1").type, "filter.svf@1");
    EXPECT_EQ(settingsOf(nodeOf(patch, "filter1")),
              (std::map<std::string, float>{{"cutoff", 20000}, {"resonance", 0}, {"envAmount", 0}, {"mode", 0}}));
    // The vibrato's 0.02 is within one octave and goes straight into the pitch. The filter
    // wobble's 1.5 runs lfo2 at depth 1 through vca1 at 1.5 / 2 = 0.75, linked twice into the
    // filter's mod input.
    EXPECT_FLOAT_EQ(settingsOf(nodeOf(patch, "lfo1"))["depth"], 0.02f);
    EXPECT_EQ(countLinks(patch, "lfo1.out>osc1.pitch"), 1u);
    EXPECT_FLOAT_EQ(settingsOf(nodeOf(patch, "lfo2"))["depth"], 1);
    EXPECT_FLOAT_EQ(settingsOf(nodeOf(patch, "vca1"))["level"], 0.75f);
    EXPECT_EQ(countLinks(patch, "lfo2.out>vca1.in"), 1u);
    EXPECT_EQ(countLinks(patch, "vca1.out>filter1.mod"), 2u);
}

TEST(SoundDesignCompile, ASupersawWithoutAFilterGetsNoneAndIgnoresTheFilterWobble) {
    SoundDesign design = sawDesign();
    design.oscillators = {{.octave = -1, .model = Osc::Supersaw{0.3f, 0.5f}}};
    design.filterWobble = SoundDesign::Wobble{0, 2, 0.5f};
    const Patch patch = design.makePatch();
    EXPECT_EQ(patch.meta.tags[1], "synth:supersaw");
    // No filter is added for the supersaw, and with none the filter wobble makes no LFO either.
    // The oscillator's octave of -1 is written on super1.
    EXPECT_EQ(nodeIds(patch), (std::vector<std::string>{"voice", "super1", "env1", "vca1", "out"}));
    EXPECT_EQ(settingsOf(nodeOf(patch, "super1")),
              (std::map<std::string, float>{{"detune", 0.3f}, {"mix", 0.5f}, {"octave", -1}}));
}

TEST(SoundDesignCompile, AModulatorsDepthIsOneVCALinkedIntoTheCarrierAsOftenAsItNeeds) {
    struct IndexCase {
        float index;
        float level;
        std::size_t times;
    };
    // Depth 2.5 rounds up to three links at 2.5 / 3, while 0.8 and 1 each need one link at the
    // index itself.
    for (const IndexCase c : {IndexCase{0.8f, 0.8f, 1}, IndexCase{2.5f, 2.5f / 3, 3}, IndexCase{1, 1, 1}}) {
        SoundDesign design = sawDesign();
        design.oscillators = {{.model = Osc::FM{.ratio = 1, .modulators = {{.ratio = 1, .index = c.index}}}}};
        const Patch patch = design.makePatch();
        EXPECT_FLOAT_EQ(settingsOf(nodeOf(patch, "vca1"))["level"], c.level) << c.index;
        EXPECT_EQ(countLinks(patch, "vca1.out>sine2.phase"), c.times) << c.index;
        EXPECT_EQ(countLinks(patch, "voice.velocity>vca1.gain2"), 0u) << "no velocity asked for";
    }
}

// direct is the number of note links into the modulator's phasor. fraction is the level of the VCA
// that adds the rest of the ratio, when one is made.
struct RatioCase {
    const char* name;
    float ratio;
    std::size_t direct;
    std::optional<float> fraction;
};

class FrequencyRatio : public testing::TestWithParam<RatioCase> {};

TEST_P(FrequencyRatio, IsWholeLinksFromTheNoteAndAVCAForTheFraction) {
    const RatioCase& c = GetParam();
    SoundDesign design = sawDesign();
    design.oscillators = {
        {.model = Osc::FM{.ratio = 1, .modulators = {{.ratio = c.ratio, .index = 0.5f, .envelope = {}}}}}};
    const Patch patch = design.makePatch();
    // 3.5 is three note links plus a VCA at 0.5 fed from the note, and 0.5 is that VCA alone.
    // 2.0004 makes two links and no VCA, its tiny remainder dropped, and 0 makes neither.
    EXPECT_EQ(countLinks(patch, "voice.freq>phasor1.freq"), c.direct);
    const std::vector<std::string> ids = nodeIds(patch);
    // The modulator's own VCAs come after its phasor; a ratio VCA stands between phasor1 and sine1.
    const bool ratioVCA = ids[2] == "vca1";
    EXPECT_EQ(ratioVCA, c.fraction.has_value()) << testing::PrintToString(ids);
    if (c.fraction) {
        EXPECT_NEAR(settingsOf(nodeOf(patch, "vca1"))["level"], *c.fraction, 1e-6);
        EXPECT_EQ(countLinks(patch, "voice.freq>vca1.in"), 1u);
        EXPECT_EQ(countLinks(patch, "vca1.out>phasor1.freq"), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(SoundDesignCompile, FrequencyRatio,
                         testing::Values(RatioCase{"ThreeAndAHalf", 3.5f, 3, 0.5f},
                                         RatioCase{"AlmostTwo", 2.0004f, 2, std::nullopt},
                                         RatioCase{"Half", 0.5f, 0, 0.5f}, RatioCase{"Zero", 0, 0, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

struct VoiceCase {
    const char* name;
    SoundDesign::Play play;
    float glide;
    std::map<std::string, float> settings;
};

class VoiceModule : public testing::TestWithParam<VoiceCase> {};

TEST_P(VoiceModule, WritesThePlayStyleAndGlideOnlyWhenTheyMatter) {
    SoundDesign design = sawDesign();
    design.play = GetParam().play;
    design.glide = GetParam().glide;
    // The voice module is the patch's first node here. Poly with no glide writes nothing; any
    // other play style writes its mode (mono 1, legato 2) and the glide, even 0; a poly glide
    // writes mode 0.
    EXPECT_EQ(settingsOf(design.makePatch().nodes.front()), GetParam().settings);
}

INSTANTIATE_TEST_SUITE_P(
    SoundDesignCompile, VoiceModule,
    testing::Values(VoiceCase{"Poly", SoundDesign::Play::poly, 0, {}},
                    VoiceCase{"LegatoWithoutGlide", SoundDesign::Play::legato, 0, {{"mode", 2}, {"glide", 0}}},
                    VoiceCase{"Mono", SoundDesign::Play::mono, 0.1f, {{"mode", 1}, {"glide", 0.1f}}},
                    VoiceCase{"PolyGliding", SoundDesign::Play::poly, 0.05f, {{"mode", 0}, {"glide", 0.05f}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SoundDesignCompile, OscillatorsFollowTheNoteUnlessFixedOrNoiseAndGetAVCAOnlyBelowFullLevel) {
    SoundDesign design = sawDesign();
    design.vibrato = SoundDesign::Wobble{0, 5, 0.02f};
    design.oscillators = {{.wave = Wave::noise},
                          {.wave = Wave::sine, .fixed = true},
                          {.wave = Wave::pulse, .level = 0.999f},
                          {.wave = Wave::triangle, .level = 0}};
    const Patch patch = design.makePatch();
    // Noise takes neither the note's frequency nor the vibrato. The fixed sine ignores the note
    // but still takes the vibrato.
    EXPECT_EQ(countLinks(patch, "voice.freq>osc1.freq") + countLinks(patch, "lfo1.out>osc1.pitch"), 0u);
    EXPECT_EQ(countLinks(patch, "voice.freq>osc2.freq"), 0u);
    EXPECT_EQ(countLinks(patch, "lfo1.out>osc2.pitch"), 1u);
    // Only oscillators below full level get a VCA, even at 0.999 or 0, so osc3 and osc4 are
    // followed by vca1 and vca2, and the amp VCA becomes vca3.
    EXPECT_EQ(nodeIds(patch), (std::vector<std::string>{"voice", "lfo1", "osc1", "osc2", "osc3", "vca1", "osc4",
                                                        "vca2", "filter1", "env1", "vca3", "out"}));
    EXPECT_EQ(countLinks(patch, "osc3.out>vca1.in"), 1u);
    EXPECT_EQ(countLinks(patch, "osc4.out>vca2.in"), 1u);
}

TEST(SoundDesignCompile, GeneratorStepsStandInFrontAndFeedTheVoiceWithNoteLinks) {
    SoundDesign design = sawDesign();
    design.effects.reverb = SoundDesign::Effects::Reverb{0.5f, 0.5f, 0.2f};
    design.generator = SoundDesign::Generator{
        .chain = {{"euclid", "euclid@1", {{"steps", 16}}}, {"chance", "chance@1", {}}},
        .extra = {{"arp", "arp@1", {}}},
        .links = {{"arp.out", "chance.in.ignored"}, {"broken", "voice.notes"}}};
    const Patch patch = design.makePatch();
    const std::vector<std::string> ids = nodeIds(patch);
    // Chain steps come first in order, then extra steps, then the voice, and every node's rack
    // order is renumbered to match.
    EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 4),
              (std::vector<std::string>{"euclid", "chance", "arp", "voice"}));
    for (std::size_t index = 0; index < patch.nodes.size(); ++index)
        EXPECT_EQ(patch.nodes[index].rack.order, std::int64_t(index));
    EXPECT_EQ(settingsOf(patch.nodes[0]), (std::map<std::string, float>{{"steps", 16}}));
    const std::size_t count = patch.links.size();
    ASSERT_GE(count, 3u);
    const std::vector<std::string> texts = linkTexts(patch);
    // The chain is linked in sequence, with its last step into voice.notes. The generator link
    // from arp.out keeps only node and port, dropping ".ignored", and the link without a dot is
    // skipped.
    EXPECT_EQ(std::vector<std::string>(texts.end() - 3, texts.end()),
              (std::vector<std::string>{"euclid.notes>chance.in", "chance.out>voice.notes", "arp.out>chance.in"}));
    // Note links are numbered n by their position among all links, going on from the l numbers of
    // the audio links before them, the reverb's links among those.
    EXPECT_EQ(patch.links[count - 3].id, "n" + std::to_string(count - 2));
    EXPECT_EQ(patch.links[count - 1].id, "n" + std::to_string(count));
    EXPECT_EQ(patch.links[count - 4].id, "l" + std::to_string(count - 3));
}

TEST(SoundDesignCompile, AnEmptyPlayerMapIsAPlayerWithItsDefaultsBeforeTheGenerator) {
    SoundDesign design = sawDesign();
    design.generator = SoundDesign::Generator{.extra = {{"arp", "arp@1", {}}}};
    design.player = std::map<std::string, float>{};
    const Patch patch = design.makePatch();
    ASSERT_GE(patch.nodes.size(), 3u);
    // An empty map still makes the perform@1 node named player, with no parameters, ahead of the
    // generator's steps, and its output becomes the voice's note input.
    EXPECT_EQ(patch.nodes[0].id, "player");
    EXPECT_EQ(patch.nodes[0].type, "perform@1");
    EXPECT_TRUE(patch.nodes[0].params.empty());
    EXPECT_EQ(patch.nodes[1].id, "arp");
    EXPECT_EQ(patch.nodes[2].rack.order, 2);
    EXPECT_EQ(linkTexts(patch).back(), "player.out>voice.notes");
    EXPECT_EQ(countLinks(patch, "arp.out>voice.notes"), 0u) << "an extra step is joined only by links";
}

// Builds a node for a wired voice, with a level parameter only when one is given.
Patch::Node wiredNode(std::string id, std::string type, std::optional<float> level) {
    Patch::Node node;
    node.id = std::move(id);
    node.type = std::move(type);
    if (level) node.params.insert_or_assign("level", vl::FiniteFloat(*level));
    return node;
}

TEST(SoundDesignCompile, AWiredVoiceScalesOnlyTheVCAsThatFeedTheOutput) {
    SoundDesign design = sawDesign();
    design.oscillators.clear();
    design.level = 0.3f;
    design.wired = SoundDesign::Wired{
        .nodes = {wiredNode("tone", "osc.sine@1", std::nullopt), wiredNode("amp", "vca@1", 0.5f),
                  wiredNode("side", "vca@1", 0.5f), wiredNode("bare", "vca@1", std::nullopt)},
        .links = {{"x1", {"voice", "freq"}, {"tone", "freq"}},
                  {"x2", {"tone", "out"}, {"amp", "in"}},
                  {"x3", {"tone", "out"}, {"side", "in"}},
                  {"x4", {"amp", "out"}, {"out", "in"}},
                  {"x5", {"bare", "out"}, {"out", "in"}}}};
    design.wired->nodes[1].rack.order = 7;
    const Patch patch = design.makePatch();
    // The design's 0.3 multiplies the levels of VCAs whose output goes to out: amp's 0.5 becomes
    // 0.15, and bare, without a level, gets 0.3. side feeds nothing into out and keeps 0.5.
    EXPECT_NEAR(settingsOf(nodeOf(patch, "amp"))["level"], 0.15f, 1e-6);
    EXPECT_FLOAT_EQ(settingsOf(nodeOf(patch, "side"))["level"], 0.5f);
    EXPECT_FLOAT_EQ(settingsOf(nodeOf(patch, "bare"))["level"], 0.3f);
    // A rack order set on a wired node is replaced by its position in the patch.
    EXPECT_EQ(nodeOf(patch, "amp").rack.order, 2);
    EXPECT_EQ(nodeIds(patch), (std::vector<std::string>{"voice", "tone", "amp", "side", "bare", "out", "voices",
                                                        "master"}));
    EXPECT_EQ(patch.links[0].id, "l1");
    EXPECT_EQ(linkTexts(patch).back(), "voices.right>master.right");
    // Five wired links plus a left and a right link from voices to master; the first link is
    // numbered l1.
    EXPECT_EQ(patch.links.size(), 7u);
}

struct EffectCase {
    const char* name;
    std::function<void(SoundDesign&)> set;
    std::vector<std::string> ids; // after "out"
    std::vector<std::string> chain; // the stereo chain, each pair of links as "a>b"
};

class EffectChain : public testing::TestWithParam<EffectCase> {};

// Effect modules sit between out and voices in the node list. The links run voices first, then the
// effects in a fixed order that ignores the order set() assigns them, then master.
TEST_P(EffectChain, RunsFromVoicesThroughTheEffectsInItsOwnOrderToMaster) {
    const EffectCase& c = GetParam();
    SoundDesign design = sawDesign();
    c.set(design);
    const Patch patch = design.makePatch();
    const std::vector<std::string> ids = nodeIds(patch);
    const auto out = std::find(ids.begin(), ids.end(), "out");
    ASSERT_NE(out, ids.end());
    EXPECT_EQ(std::vector<std::string>(out + 1, ids.end()), c.ids);
    std::vector<std::string> expected;
    for (std::size_t index = 0; index + 1 < c.chain.size(); ++index) {
        expected.push_back(c.chain[index] + ".left>" + c.chain[index + 1] + ".left");
        expected.push_back(c.chain[index] + ".right>" + c.chain[index + 1] + ".right");
    }
    const std::vector<std::string> texts = linkTexts(patch);
    ASSERT_GE(texts.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(texts.end() - std::ptrdiff_t(expected.size()), texts.end()), expected);
    // With no effect, the patch ends at out with no voices or master, and its last link feeds out
    // from the amp VCA.
    if (expected.empty()) {
        EXPECT_EQ(texts.back(), "vca1.out>out.in");
    }
}

// Seven distinct values, so each hall field can be traced to the reverb setting it becomes.
SoundDesign::Hall testHall() {
    return {1, 2, 3, 4, 5, 6, 7};
}

INSTANTIATE_TEST_SUITE_P(
    SoundDesignCompile, EffectChain,
    testing::Values(
        EffectCase{"None", [](SoundDesign&) {}, {}, {}},
        EffectCase{"OnlyReverb",
                   [](SoundDesign& d) { d.effects.reverb = SoundDesign::Effects::Reverb{0.5f, 0.5f, 0.2f}; },
                   {"reverb1", "voices", "master"},
                   {"voices", "reverb1", "master"}},
        EffectCase{"HallOverReverb",
                   [](SoundDesign& d) {
                       d.effects.reverb = SoundDesign::Effects::Reverb{0.5f, 0.5f, 0.2f};
                       // With a hall set, the reverb module is still the single reverb1 in the
                       // chain.
                       d.effects.hall = testHall();
                   },
                   {"reverb1", "voices", "master"},
                   {"voices", "reverb1", "master"}},
        EffectCase{"EveryEffect",
                   [](SoundDesign& d) {
                       d.effects.delay = SoundDesign::Effects::Delay{300, 0.3f, 0.2f};
                       d.effects.chorus = SoundDesign::Effects::Chorus{1, 0.5f, 0.3f};
                       d.effects.tremolo = SoundDesign::Effects::Tremolo{4, 0.5f, false};
                       d.effects.phaser = SoundDesign::Effects::Phaser{1, 0.5f, 0.2f, 0.3f};
                       d.effects.granular = SoundDesign::Grains{};
                       d.effects.board = SoundDesign::Board{};
                       d.effects.celloBody = SoundDesign::CelloBody{};
                       d.effects.hall = testHall();
                   },
                   {"body1", "soundboard1", "granular1", "phaser1", "chorus1", "tremolo1", "delay1", "reverb1",
                    "voices", "master"},
                   {"voices", "body1", "soundboard1", "granular1", "phaser1", "chorus1", "tremolo1", "delay1",
                    "reverb1", "master"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SoundDesignCompile, EffectModulesCarryTheirSettings) {
    SoundDesign design = sawDesign();
    design.effects.reverb = SoundDesign::Effects::Reverb{0.5f, 0.5f, 0.2f};
    design.effects.hall = testHall();
    design.effects.tremolo = SoundDesign::Effects::Tremolo{4, 0.5f, false};
    design.effects.granular = SoundDesign::Grains{.grain = 80, .freeze = true, .spread = 0.4f};
    const Patch patch = design.makePatch();
    // The hall turns reverb1 into fx.reverb@2 carrying the hall's seven values in field order. The
    // false tremolo flag is written as mode 0, and the granular effect writes eleven settings,
    // freeze as 1.
    EXPECT_EQ(nodeOf(patch, "reverb1").type, "fx.reverb@2");
    EXPECT_EQ(settingsOf(nodeOf(patch, "reverb1")),
              (std::map<std::string, float>{{"size", 1}, {"decay", 2}, {"predelay", 3}, {"tone", 4},
                                            {"modulation", 5}, {"lowCut", 6}, {"mix", 7}}));
    EXPECT_EQ(settingsOf(nodeOf(patch, "tremolo1"))["mode"], 0);
    const auto grains = settingsOf(nodeOf(patch, "granular1"));
    EXPECT_EQ(grains.size(), 11u);
    EXPECT_EQ(grains.at("freeze"), 1);
    EXPECT_FLOAT_EQ(grains.at("spread"), 0.4f);
}

TEST(SoundDesignCompile, APerVoiceGranularStageSitsBetweenTheAmpAndTheOutput) {
    SoundDesign design = sawDesign();
    design.grains = SoundDesign::Grains{.grain = 50, .spread = 0.2f};
    const Patch patch = design.makePatch();
    EXPECT_EQ(patch.meta.tags[1], "synth:granular");
    const std::vector<std::string> ids = nodeIds(patch);
    // grains1 is listed after out but linked between the amp VCA and out. Unlike the granular
    // effect, this per-voice stage writes no spread.
    EXPECT_EQ(std::vector<std::string>(ids.end() - 4, ids.end()),
              (std::vector<std::string>{"env1", "vca1", "out", "grains1"}));
    EXPECT_FALSE(settingsOf(nodeOf(patch, "grains1")).contains("spread"));
    const std::vector<std::string> texts = linkTexts(patch);
    EXPECT_EQ(std::vector<std::string>(texts.end() - 2, texts.end()),
              (std::vector<std::string>{"vca1.out>grains1.in", "grains1.out>out.in"}));
}

TEST(SoundDesignCompile, APhysicalStringWithABodyAndACelloBodyCountBodiesTogether) {
    SoundDesign design = sawDesign();
    design.oscillators = {{.model = SoundDesign::Physical{.thump = true, .body = 3.0f, .size = 0.5f}}};
    design.effects.celloBody = SoundDesign::CelloBody{1, 0.2f, 0.5f, 0.7f};
    const Patch patch = design.makePatch();
    // Body modules share one numbering: the string's own body is body1, fed by its resonator, and
    // the cello body effect takes body2. Thump sets the exciter's shape to 1.
    EXPECT_EQ(nodeOf(patch, "body1").type, "body@1");
    EXPECT_EQ(nodeOf(patch, "body2").type, "body.cello@1");
    EXPECT_EQ(settingsOf(nodeOf(patch, "exciter1"))["shape"], 1);
    EXPECT_EQ(countLinks(patch, "resonator1.out>body1.in"), 1u);
    EXPECT_EQ(patch.meta.tags[1], "synth:string");
}

TEST(SoundDesignCompile, OperatorsModulateTheCarrierOrTheOperatorTheyName) {
    SoundDesign design = sawDesign();
    design.oscillators = {{.model = SoundDesign::Operators{
                               .ratio = 1,
                               .envelope = SoundDesign::Envelope{0, 1, 1, 0.5f},
                               .modulators = {{.ratio = 2, .index = 1.5f, .keyScale = 0.3f},
                                              {.ratio = 3, .index = 0.5f, .into = 0}}}}};
    const Patch patch = design.makePatch();
    // The carrier op1 has its own envelope on its amp, and each modulator is one op module. The
    // amp envelope and VCA follow them.
    EXPECT_EQ(nodeIds(patch), (std::vector<std::string>{"voice", "op1", "env1", "op2", "op3", "env2", "vca1", "out"}));
    EXPECT_EQ(countLinks(patch, "env1.out>op1.amp"), 1u);
    // A modulator without into drives the carrier's pm input. into 0 names the first modulator,
    // op2, so op3 drives op2.
    EXPECT_EQ(countLinks(patch, "op2.out>op1.pm"), 1u);
    EXPECT_EQ(countLinks(patch, "op3.out>op2.pm"), 1u);
    EXPECT_FLOAT_EQ(settingsOf(nodeOf(patch, "op2"))["keyScale"], 0.3f);
    // keyScale is written only for the modulator that sets it.
    EXPECT_FALSE(settingsOf(nodeOf(patch, "op3")).contains("keyScale"));
}

TEST(SoundDesignCompile, TheToneFilterIgnoresItsEnvelopeAndTheShaperLeavesOutWhatItLacks) {
    SoundDesign design = sawDesign();
    design.filter = SoundDesign::Filter{.mode = SoundDesign::Filter::Mode::highPass, .cutoff = 200};
    design.shaper = SoundDesign::Shaper{.drive = 2, .shape = 1, .mix = 0.5f, .bias = 0.1f};
    design.tone = SoundDesign::Filter{.cutoff = 5000, .envelope = SoundDesign::Envelope{0, 1, 0, 1}};
    const Patch patch = design.makePatch();
    // The chain runs filter, shaper, tone. The tone filter's envelope makes no module, so env1 is
    // the amp envelope alone, and high pass is written as mode 2.
    EXPECT_EQ(nodeIds(patch),
              (std::vector<std::string>{"voice", "osc1", "filter1", "shaper1", "tone1", "env1", "vca1", "out"}));
    EXPECT_EQ(settingsOf(nodeOf(patch, "shaper1")),
              (std::map<std::string, float>{{"drive", 2}, {"shape", 1}, {"mix", 0.5f}, {"bias", 0.1f}}));
    EXPECT_EQ(settingsOf(nodeOf(patch, "filter1"))["mode"], 2);
    EXPECT_EQ(countLinks(patch, "shaper1.out>tone1.in"), 1u);
}

// wave and mode are what the raw number reads as, or nullopt when it reads as none. mode is
// checked for the filter mode and the play style alike.
struct RawCase {
    float raw;
    std::optional<int> wave;
    std::optional<int> mode; // also the play style
};

TEST(SoundDesignValues, RawValuesReadOnlyTheirExactNumbers) {
    const RawCase cases[] = {{0, 0, 0}, {2, 2, 2}, {3, 3, std::nullopt}, {4, 4, std::nullopt},
                             {5, std::nullopt, std::nullopt}, {0.5f, std::nullopt, std::nullopt},
                             {1.5f, std::nullopt, std::nullopt}, {-1, std::nullopt, std::nullopt}};
    // Only exact whole numbers read: 0 to 4 as waves, and 0 to 2 as filter modes and play styles.
    // 0.5, 1.5, -1 and 5 read as nothing, and each wave that reads maps back to the same raw
    // number.
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.raw);
        const auto wave = vl::waveFromRawValue(c.raw);
        EXPECT_EQ(wave ? std::optional<int>(int(*wave)) : std::nullopt, c.wave);
        const auto mode = vl::filterModeFromRawValue(c.raw);
        EXPECT_EQ(mode ? std::optional<int>(int(*mode)) : std::nullopt, c.mode);
        const auto play = vl::playFromRawValue(c.raw);
        EXPECT_EQ(play ? std::optional<int>(int(*play)) : std::nullopt, c.mode);
        if (wave) {
            EXPECT_EQ(vl::rawValue(*wave), c.raw);
        }
    }
    EXPECT_EQ(vl::waveFromRawValue(4), Wave::noise);
    // A basic oscillator's defaults when only its wave is given.
    const Osc plain{.wave = Wave::saw};
    EXPECT_EQ(plain.octave, 0);
    EXPECT_EQ(plain.level, 1);
    EXPECT_EQ(plain.width, 0.5f);
    EXPECT_FALSE(plain.fixed);
    EXPECT_TRUE(std::holds_alternative<Osc::Basic>(plain.model));
}

struct TargetCase {
    const char* name;
    PatchKind kind;
    std::string slug;
    std::optional<std::string> base;
    std::function<void(SoundDesign&)> set;
    float target;
};

class TargetLevel : public testing::TestWithParam<TargetCase> {};

TEST_P(TargetLevel, FollowsTheKindAndTheStrings) {
    const TargetCase& c = GetParam();
    SoundDesign design = sawDesign();
    design.kind = c.kind;
    design.slug = c.slug;
    design.base = c.base;
    // set is null in most cases, hence the check before calling it.
    if (c.set) c.set(design);
    EXPECT_FLOAT_EQ(design.targetLevel(), c.target);
}

// Leaves a single wired node of the given type and no oscillator, so the target can follow the
// node type.
void wireOnly(SoundDesign& design, const char* type) {
    design.oscillators.clear();
    design.wired = SoundDesign::Wired{.nodes = {wiredNode("s", type, std::nullopt)}};
}

// The slug is matched whole: rim gives 0.09 but rim-shot gives 0.20. When a base is set, it
// decides: offbeat-hat on open-hat gives 0.09, and on kick 0.20. A string model or a piano or
// cello node type overrides the plain kind, so a string bass is 0.075 where a plain bass is 0.17.
INSTANTIATE_TEST_SUITE_P(
    SoundDesignValues, TargetLevel,
    testing::Values(TargetCase{"Shaker", PatchKind::drums, "shaker", std::nullopt, nullptr, 0.09f},
                    TargetCase{"Rim", PatchKind::drums, "rim", std::nullopt, nullptr, 0.09f},
                    TargetCase{"RimShot", PatchKind::drums, "rim-shot", std::nullopt, nullptr, 0.20f},
                    TargetCase{"DerivedHat", PatchKind::drums, "offbeat-hat", "open-hat", nullptr, 0.09f},
                    TargetCase{"DerivedKick", PatchKind::drums, "offbeat-hat", "kick", nullptr, 0.20f},
                    TargetCase{"StringBass", PatchKind::bass, "b", std::nullopt,
                               [](SoundDesign& d) { d.oscillators = {{.model = Osc::String{}}}; }, 0.075f},
                    TargetCase{"WiredPiano", PatchKind::keys, "p", std::nullopt,
                               [](SoundDesign& d) { wireOnly(d, "strings.piano@1"); }, 0.075f},
                    TargetCase{"WiredCelloLead", PatchKind::lead, "c", std::nullopt,
                               [](SoundDesign& d) { wireOnly(d, "string.cello@1"); }, 0.13f},
                    TargetCase{"Pad", PatchKind::pad, "p", std::nullopt, nullptr, 0.10f},
                    TargetCase{"Bass", PatchKind::bass, "b", std::nullopt, nullptr, 0.17f},
                    TargetCase{"Bell", PatchKind::bell, "b", std::nullopt, nullptr, 0.11f}),
    [](const auto& info) { return std::string(info.param.name); });

struct ProblemCase {
    const char* name;
    std::function<void(SoundDesign&)> spoil;
    std::string field; // the start of the message
};

class DesignProblem : public testing::TestWithParam<ProblemCase> {};

TEST_P(DesignProblem, IsNamedByItsFieldAndStillCompilesWithoutCrashing) {
    SoundDesign design = sawDesign();
    GetParam().spoil(design);
    const std::optional<std::string> problem = design.problem();
    ASSERT_TRUE(problem.has_value());
    EXPECT_TRUE(problem->starts_with(GetParam().field)) << *problem;
    // A problem is only reported: makePatch still returns a patch with the usual id.
    const Patch patch = design.makePatch();
    EXPECT_EQ(patch.id, "factory.saw");
}

// A generator chain of one euclid step with the given id.
SoundDesign::Generator oneStep(std::string id) {
    return {.chain = {{std::move(id), "euclid@1", {}}}};
}

INSTANTIATE_TEST_SUITE_P(
    SoundDesignValues, DesignProblem,
    testing::Values(
        ProblemCase{"LinkWithoutDot", [](SoundDesign& d) { d.generator = SoundDesign::Generator{.links = {{"arp", "voice.notes"}}}; },
                    "generator.links"},
        ProblemCase{"LinkWithEmptyPort", [](SoundDesign& d) { d.generator = SoundDesign::Generator{.links = {{"arp.out", "voice."}}}; },
                    "generator.links"},
        ProblemCase{"IntoOutOfRange",
                    [](SoundDesign& d) {
                        // There is one modulator, so into 1 names none.
                        d.oscillators = {{.model = SoundDesign::Operators{.modulators = {{.into = 1}}}}};
                    },
                    "oscillators[0].model.operators.modulators[0].into"},
        ProblemCase{"NegativeCarrierRatio",
                    [](SoundDesign& d) { d.oscillators = {{.model = Osc::FM{.ratio = -1}}}; },
                    "oscillators[0].model.fm.ratio"},
        ProblemCase{"NegativeModulatorRatio",
                    [](SoundDesign& d) {
                        // Pushed after the saw, so the message names oscillators[1].
                        d.oscillators.push_back({.model = Osc::FM{.modulators = {{.ratio = -0.5f}}}});
                    },
                    "oscillators[1].model.fm.modulators[0].ratio"},
        ProblemCase{"DuplicateStepIds",
                    [](SoundDesign& d) {
                        // The extra step repeats the chain's id, and the message points at
                        // generator.extra.
                        d.generator = oneStep("euclid");
                        d.generator->extra = {{"euclid", "chance@1", {}}};
                    },
                    "generator.extra"},
        ProblemCase{"StepNamedLikeACompiledModule", [](SoundDesign& d) { d.generator = oneStep("osc1"); },
                    "generator.chain"},
        ProblemCase{"StepNamedVoices", [](SoundDesign& d) { d.generator = oneStep("voices"); }, "generator.chain"},
        ProblemCase{"WiredIdAlsoAStep",
                    [](SoundDesign& d) {
                        // The wired node and the step share the id amp, and the clash is reported
                        // under generator.chain.
                        d.wired = SoundDesign::Wired{.nodes = {wiredNode("amp", "vca@1", 1)}};
                        d.generator = oneStep("amp");
                    },
                    "generator.chain"},
        ProblemCase{"WiredNodeNamedLikeAnEffect",
                    [](SoundDesign& d) {
                        // The reverb compiles to reverb1, which the wired node already uses.
                        d.wired = SoundDesign::Wired{.nodes = {wiredNode("reverb1", "vca@1", 1)}};
                        d.effects.reverb = SoundDesign::Effects::Reverb{0.5f, 0.5f, 0.2f};
                    },
                    "wired.nodes"},
        ProblemCase{"NoOscillator", [](SoundDesign& d) { d.oscillators.clear(); }, "oscillators"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SoundDesignValues, SoundDesignsHaveNoProblem) {
    EXPECT_EQ(glideLead().problem(), std::nullopt);
    SoundDesign design = sawDesign();
    // A chain plus a link from its first step to the voice is accepted.
    design.generator = SoundDesign::Generator{.chain = {{"euclid", "euclid@1", {}}, {"chance", "chance@1", {}}},
                                              .links = {{"euclid.notes", "voice.notes"}}};
    // Ratios of 0 are accepted, and into may be unset, or 0 when a second modulator points at the
    // first.
    design.oscillators.push_back({.model = Osc::FM{.ratio = 0, .modulators = {{.ratio = 0}}}});
    design.oscillators.push_back(
        {.model = SoundDesign::Operators{.modulators = {{.into = std::nullopt}, {.into = 0}}}});
    EXPECT_EQ(design.problem(), std::nullopt);
}

TEST(SoundDesignValues, AWiredVoiceMayNameItsNodesLikeTheOscillatorChainThatItReplaces) {
    // Around a wired voice the compiler makes no oscillator, filter or tone module, so a drum's
    // "tone1" or "osc" cannot meet one of its own.
    SoundDesign design = sawDesign();
    design.wired = SoundDesign::Wired{.nodes = {wiredNode("tone1", "fm.op@1", 0), wiredNode("osc1", "vca@1", 1)}};
    design.effects.reverb = SoundDesign::Effects::Reverb{0.5f, 0.5f, 0.2f};
    EXPECT_EQ(design.problem(), std::nullopt);
    const Patch patch = design.makePatch();
    std::set<std::string> ids;
    // insert fails on a repeated id, so the patch must hold each id once even with the
    // oscillator-style names.
    for (const Patch::Node& node : patch.nodes) EXPECT_TRUE(ids.insert(node.id.str()).second) << node.id.str();
}

} // namespace
