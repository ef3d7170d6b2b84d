// Writing patch text: the header, which modules get a line, the three parts and their layout, the
// Module words, the changed settings and the aligned equals signs.
#include "patchtext/PatchTextWriter.h"

#include "PatchFixtures.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace patchtext_test;

// Seeds the string with leftover text, so the exact comparisons below fail unless write replaces
// what the string held; every expected text begins with the header.
std::string written(const ParsedPatch& patch) {
    std::string text = "left over from an earlier call";
    se::patchtext::write(text, patch);
    return text;
}

// Builds five modules and no links. The module "out" of type out@1 never gets a line. None of the
// settings given here shows up in the expected text, so none of them differs from its default.
ParsedPatch softPluck() {
    ParsedPatch patch;
    patch.title = "Soft pluck";
    patch.nodes = {node("voice", "voice@1", {{"mode", 0}, {"glide", 0}}),
                   node("osc", "osc.basic@1", {{"wave", 1}}), node("env", "env.adsr@1"), node("amp", "vca@1"),
                   node("out", "out@1")};
    return patch;
}

TEST(PatchTextWriter, WritesTheSoftPluck) {
    ParsedPatch patch = softPluck();
    // Without links only module lines follow the header. Names are padded to the longest written
    // name, "voice" (5 characters), so "osc" gets three spaces before its equals sign.
    EXPECT_EQ(written(patch), header("Soft pluck") + "voice = Voice()\n"
                                                     "osc   = Oscillator()\n"
                                                     "env   = Envelope()\n"
                                                     "amp   = VCA()\n");

    // The link order here is not the order of the written lines. The three links from voice.freq
    // to out.in become one chain, "voice -> osc -> amp -> out". The gate path, through env,
    // becomes the second line. An empty line separates wire lines from module lines.
    patch.links = {wire("voice.freq", "osc.freq"), wire("osc.out", "amp.in"), wire("amp.out", "out.in"),
                   wire("env.out", "amp.gain"), wire("voice.gate", "env.gate")};
    EXPECT_EQ(written(patch), header("Soft pluck") + "voice = Voice()\n"
                                                     "osc   = Oscillator()\n"
                                                     "env   = Envelope()\n"
                                                     "amp   = VCA()\n"
                                                     "\n"
                                                     "voice -> osc -> amp -> out\n"
                                                     "voice.gate -> env -> amp.gain\n");
}

TEST(PatchTextWriter, ModulesTheReaderMakesUpGetNoLine) {
    struct Case {
        const char* what;
        ParsedPatch patch;
        std::string text;
    };
    // out, voices and master get no line only when name and type both match. Master must also not
    // differ from its default, volume 0.8. A distance of 9e-7 counts as equal, 2e-6 (0.800002)
    // does not, and a setting master@1 doesn't list is ignored.
    const Case cases[] = {
        {"nothing", {}, header("Untitled")},
        {"implicit modules at their defaults",
         {"Bare",
          {node("out", "out@1"), node("voices", "voices@1"), node("master", "master@1", {{"volume", 0.8f}})},
          {}},
         header("Bare")},
        {"master within 1e-6 of its default",
         {"", {node("master", "master@1", {{"volume", 0.8f + 9e-7f}})}, {}},
         header("Untitled")},
        {"master with a setting its kind doesn't list",
         {"", {node("master", "master@1", {{"gain", 3}})}, {}},
         header("Untitled")},
        {"master 0.5 from its default",
         {"", {node("master", "master@1", {{"volume", 0.3f}})}, {}},
         header("Untitled") + "effects\nmaster = Master(volume: 0.3)\n"},
        {"master just beyond 1e-6 from its default",
         {"", {node("master", "master@1", {{"volume", 0.800002f}})}, {}},
         header("Untitled") + "effects\nmaster = Master(volume: 0.800002)\n"},
        {"implicit types under other names",
         {"", {node("main", "out@1"), node("all", "voices@1"), node("end", "master@1")}, {}},
         header("Untitled") + "main = Output()\n\neffects\nall  = Voices()\nend  = Master()\n"},
        {"implicit names of other types",
         {"", {node("out", "vca@1"), node("master", "fx.delay@1")}, {}},
         header("Untitled") + "out    = VCA()\n\neffects\nmaster = Delay()\n"},
    };
    // Each case is compared as a whole text, and `what` names the failing case.
    for (const Case& c : cases) EXPECT_EQ(written(c.patch), c.text) << c.what;
}

TEST(PatchTextWriter, ANoteInputThatOnlyFeedsVoicesIsLeftOut) {
    const ParsedPatch alone{"", {node("track", "notes.in@1")}, {}};
    EXPECT_EQ(written(alone), header("Untitled"));

    ParsedPatch feeding{
        "", {node("track", "notes.in@1"), node("voice", "voice@1"), node("v2", "voice@1")}, {}};
    feeding.links = {wire("track.notes", "voice.notes"), wire("track.notes", "v2.notes")};
    // Both links end at the notes input of a voice@1, so track goes unwritten with both of its
    // links, and only the voice lines remain.
    EXPECT_EQ(written(feeding), header("Untitled") + "voice = Voice()\nv2    = Voice()\n");

    // One link elsewhere keeps it, with all its links, in the notes part.
    feeding.nodes.push_back(node("odds", "chance@1"));
    // One link to chance@1's input is enough to keep track. It moves into the notes part, and all
    // three of its links fan out on one line, "track -> voice, v2, odds".
    feeding.links.push_back(wire("track.notes", "odds.in"));
    EXPECT_EQ(written(feeding), header("Untitled") + "notes\n"
                                                     "track = TrackNotes()\n"
                                                     "odds  = Chance()\n"
                                                     "\n"
                                                     "track -> voice, v2, odds\n"
                                                     "\n"
                                                     "voice = Voice()\n"
                                                     "v2    = Voice()\n");

    // A link to a module of another type, to another input, or to no module at all keeps it too.
    for (const ParsedLink& other : {wire("track.notes", "odds.amount"), wire("track.notes", "gone.notes")}) {
        // odds.amount is another input, and gone.notes names no module. Either link keeps the note
        // input, so its module line must appear.
        ParsedPatch patch{"", {node("track", "notes.in@1"), node("odds", "chance@1")}, {other}};
        EXPECT_NE(written(patch).find("track = TrackNotes()"), std::string::npos) << other.toNode;
    }
}

TEST(PatchTextWriter, PartsFollowTheirLayout) {
    struct Case {
        const char* what;
        ParsedPatch patch;
        std::string text;
    };
    // Parts always come in the order notes, voice part (with no heading), effects, whatever the
    // patch order. With no module lines a part's wire lines follow its heading. In the voice part
    // they follow the header or the empty line after the notes part.
    const Case cases[] = {
        {"effects alone follow the header",
         {"", {node("fx", "fx.delay@1")}, {}},
         header("Untitled") + "effects\nfx = Delay()\n"},
        {"voice part first, without heading, then effects",
         {"", {node("fx", "fx.delay@1"), node("osc", "osc.basic@1")}, {}},
         header("Untitled") + "osc = Oscillator()\n\neffects\nfx  = Delay()\n"},
        {"notes, voice, effects in that order, whatever the patch order",
         {"", {node("fx", "fx.chorus@1"), node("amp", "vca@1"), node("steps", "euclid@1")}, {}},
         header("Untitled") + "notes\nsteps = Euclid()\n\namp   = VCA()\n\neffects\nfx    = Chorus()\n"},
        {"unknown kinds and modules of your own sit in the voice part",
         {"", {node("g", "group@1"), node("a", "x.kind@1"), node("lfo", "lfo.global@1")}, {}},
         header("Untitled") +
             "g   = ModuleOfYourOwn()\na   = Unknown(\"x.kind@1\")\n\neffects\nlfo = GlobalLFO()\n"},
        {"wire lines of a part without module lines follow its heading",
         {"",
          {node("voices", "voices@1"), node("master", "master@1")},
          {wire("voices.left", "master.left"), wire("voices.right", "master.right")}},
         header("Untitled") + "effects\nvoices -> master\n"},
        {"wire lines of a voice part without module lines follow the header",
         {"", {node("out", "out@1")}, {wire("out.pan", "out.in")}},
         header("Untitled") + "out.pan -> out\n"},
        {"... or the empty line after the notes part",
         {"", {node("seq", "euclid@1"), node("out", "out@1")}, {wire("out.pan", "out.in")}},
         header("Untitled") + "notes\nseq = Euclid()\n\nout.pan -> out\n"},
    };
    // Each layout case must match the expected text exactly; `what` labels a failure.
    for (const Case& c : cases) EXPECT_EQ(written(c.patch), c.text) << c.what;
}

TEST(PatchTextWriter, NamesAlignAcrossParts) {
    const ParsedPatch patch{"", {node("osc", "osc.basic@1"), node("delay", "fx.delay@1")}, {}};
    // "delay" in the effects part sets the width to 5 for the voice part too, so "osc" is padded
    // to "osc   ".
    EXPECT_EQ(written(patch), header("Untitled") + "osc   = Oscillator()\n\neffects\ndelay = Delay()\n");

    // Modules without a line don't count: only the written names set the width.
    const ParsedPatch hidden{"", {node("osc", "osc.basic@1"), node("voices", "voices@1")}, {}};
    // voices at its defaults gets no line, so "osc" alone sets the width to 3.
    EXPECT_EQ(written(hidden), header("Untitled") + "osc = Oscillator()\n");
}

TEST(PatchTextWriter, WritesChangedSettingsInRegistryOrder) {
    struct Case {
        ParsedNode node;
        const char* line;
    };
    // Settings come out in the kind's registry order, not the map's alphabetical order, so wave
    // comes before fine and attack before decaySync. Values carry units and scaling: 0.5 for
    // attack is written 500 ms, fine gets an explicit sign, and an option is shown as its quoted
    // text. Unlisted settings and those within 1e-6 of their default (level 0.9999991) are
    // dropped. Unregistered kinds and group@1 drop all settings.
    const Case cases[] = {
        {node("a", "osc.basic@1", {{"wave", 1}}), "a = Oscillator()"},
        {node("a", "osc.basic@1", {{"fine", 7}, {"wave", 0}}), "a = Oscillator(wave: Sine, fine: +7 ct)"},
        {node("a", "osc.basic@1", {{"fine", -3}, {"unlisted", 5}}), "a = Oscillator(fine: -3 ct)"},
        {node("a", "env.adsr@1", {{"decaySync", 14}, {"attack", 0.5f}}),
         "a = Envelope(attack: 500 ms, decaySync: \"1 bar\")"},
        {node("a", "filter.svf@1", {{"cutoff", 440}, {"resonance", 0.15f}}), "a = Filter(cutoff: 440 Hz)"},
        {node("a", "vca@1", {{"level", 0.9999991f}}), "a = VCA()"},
        {node("a", "vca@1", {{"level", 0.25f}}), "a = VCA(level: 0.25)"},
        {node("a", "delay@1", {{"time", 1e-5f}}), "a = DelayLine(time: 0.00001 ms)"},
        {node("a", "x.kind@1", {{"level", 2}}), "a = Unknown(\"x.kind@1\")"},
        {node("a", "group@1", {{"level", 2}}), "a = ModuleOfYourOwn()"},
    };
    for (const Case& c : cases) {
        // Wraps each node in a one-module patch titled T, so the expected text is the header plus
        // that single line.
        const ParsedPatch patch{"T", {c.node}, {}};
        EXPECT_EQ(written(patch), header("T") + c.line + "\n") << c.line;
    }
}

TEST(PatchTextWriter, SettingsDifferOnlyBeyondOneMillionth) {
    // Only defaultValue is set; the comparison uses a fixed distance of one millionth. 9e-7 either
    // side counts as equal, while 2e-6 either side, 0 and 1e9 all differ.
    se::graph::ParamInfo setting;
    setting.defaultValue = 0.5f;
    for (float same : {0.5f, 0.5f + 9e-7f, 0.5f - 9e-7f})
        EXPECT_FALSE(se::patchtext::differsFromDefault(setting, same));
    for (float other : {0.5f + 2e-6f, 0.5f - 2e-6f, 0.0f, 1e9f})
        EXPECT_TRUE(se::patchtext::differsFromDefault(setting, other));
}

} // namespace
