// Reading patch text: modules, settings, wires with their stages, counts and stereo pairs, implicit
// modules, and the one line-numbered message that refuses a text.
#include "patchtext/PatchTextReader.h"

#include "patchtext/TextMessages.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using se::patchtext::ParsedPatch;
using se::patchtext::TextProblem;

struct Reading {
    bool ok = false;
    ParsedPatch patch;
    TextProblem problem;
};

Reading readText(std::string_view text) {
    Reading reading;
    // read reports success and fills the patch and the problem through its reference arguments.
    reading.ok = se::patchtext::read(text, reading.patch, reading.problem);
    return reading;
}

// Links as "from.port>to.port", in order.
std::vector<std::string> linksOf(const ParsedPatch& patch) {
    std::vector<std::string> links;
    for (const se::patchtext::ParsedLink& link : patch.links)
        links.push_back(link.fromNode + "." + link.fromPort + ">" + link.toNode + "." + link.toPort);
    return links;
}

// "name:type" strings, so that one vector comparison checks both the modules and their order.
std::vector<std::string> nodesOf(const ParsedPatch& patch) {
    std::vector<std::string> nodes;
    for (const se::patchtext::ParsedNode& node : patch.nodes) nodes.push_back(node.name + ":" + node.type);
    return nodes;
}

TEST(PatchTextReader, ReadsASoundWithItsTitleSettingsAndLinks) {
    const Reading r = readText("# Vellora \xC2\xB7 Soft pluck\n"
                               "voice = Voice()\n"
                               "osc   = Oscillator(wave: Saw, fine: +7 ct)\n"
                               "env   = Envelope(attack: 5 ms, decaySync: \"1 bar\")   # slow\n"
                               "amp   = VCA()\n"
                               "\n"
                               "voice -> osc -> amp -> out\n"
                               "env -> amp.gain\n"
                               "\n"
                               "effects\n"
                               "fx = Delay(time: 0.5 s)\n"
                               "voices -> fx -> master\n");
    ASSERT_TRUE(r.ok) << r.problem.line << ": " << r.problem.message;
    EXPECT_EQ(r.patch.title, "Soft pluck");
    // Module lines come first in the order written. The implicit out, voices and master follow in
    // the order the wires first use them.
    EXPECT_EQ(nodesOf(r.patch),
              (std::vector<std::string>{"voice:voice@1", "osc:osc.basic@1", "env:env.adsr@1", "amp:vca@1",
                                        "fx:fx.delay@1", "out:out@1", "voices:voices@1", "master:master@1"}));
    for (const se::patchtext::ParsedNode& node : r.patch.nodes)
        EXPECT_EQ(node.info, se::graph::findModuleInfo(node.type));
    // Choices are stored as their index (Sine 0, Saw 1, Pulse 2), and +7 ct is stored as 7.
    EXPECT_EQ(r.patch.nodes[1].settings,
              (std::map<std::string, float, std::less<>>{{"fine", 7}, {"wave", 1}}));
    EXPECT_EQ(r.patch.nodes[2].settings,
              (std::map<std::string, float, std::less<>>{{"attack", 0.005f}, {"decaySync", 14}}));
    EXPECT_TRUE(r.patch.nodes[3].settings.empty());
    // 0.5 s is stored as 500, so this setting is kept in milliseconds.
    EXPECT_EQ(r.patch.nodes[4].settings.at("time"), 500);
    // voices and the Delay are both stereo, so one plain wire between them becomes a left link and
    // a right link.
    EXPECT_EQ(linksOf(r.patch),
              (std::vector<std::string>{"voice.freq>osc.freq", "osc.out>amp.in", "amp.out>out.in",
                                        "env.out>amp.gain", "voices.left>fx.left", "voices.right>fx.right",
                                        "fx.left>master.left", "fx.right>master.right"}));
}

TEST(PatchTextReader, WireLinesStandForTheirLinks) {
    // Each case is added as the last line after these module lines, with no newline before it.
    const std::string modules =
        "a = VCA()\nb = VCA()\nc = VCA()\nd = VCA()\nfx = Delay()\nlfo = GlobalLFO()\n";
    struct Case {
        const char* wire;
        std::vector<std::string> links;
    };
    // A missing or empty port means out on the source side and in on the target side. Lists on
    // both sides of an arrow give every pair, source first. A count after a target repeats its
    // link, while 0 or 1 give one link. A count on a source is read but adds nothing. A named
    // stereo port takes only that side, for that hop alone.
    const Case cases[] = {
        {"a -> b", {"a.out>b.in"}},
        {"a \xE2\x86\x92 b", {"a.out>b.in"}},
        {"a. -> b", {"a.out>b.in"}},
        {"a.out -> b.gain2", {"a.out>b.gain2"}},
        {"a -> b -> c", {"a.out>b.in", "b.out>c.in"}},
        {"a -> b.gain -> c", {"a.out>b.gain", "b.out>c.in"}},
        {"a, b -> c, d", {"a.out>c.in", "a.out>d.in", "b.out>c.in", "b.out>d.in"}},
        {"  a ,b->c  ", {"a.out>c.in", "b.out>c.in"}},
        {"a -> b \xC3\x97"
         "2",
         {"a.out>b.in", "a.out>b.in"}},
        {"a -> b x 2", {"a.out>b.in", "a.out>b.in"}},
        {"a -> b x3, c", {"a.out>b.in", "a.out>b.in", "a.out>b.in", "a.out>c.in"}},
        {"a -> b \xC3\x97"
         "0",
         {"a.out>b.in"}},
        {"a -> b \xC3\x97"
         "1",
         {"a.out>b.in"}},
        {"a \xC3\x97"
         "2 -> b",
         {"a.out>b.in"}},
        {"a -> b \xC3\x97"
         "00000000000000000000002",
         {"a.out>b.in", "a.out>b.in"}},
        {"voices -> fx", {"voices.left>fx.left", "voices.right>fx.right"}},
        {"voices -> fx x 2",
         {"voices.left>fx.left", "voices.right>fx.right", "voices.left>fx.left", "voices.right>fx.right"}},
        {"voices -> fx.left", {"voices.left>fx.left"}},
        {"voices.left -> fx", {"voices.left>fx.left"}},
        {"voices.right -> fx.right", {"voices.right>fx.right"}},
        {"voices -> fx -> master",
         {"voices.left>fx.left", "voices.right>fx.right", "fx.left>master.left", "fx.right>master.right"}},
        {"voices.left -> fx -> master",
         {"voices.left>fx.left", "fx.left>master.left", "fx.right>master.right"}},
        {"lfo -> master.volume, fx.feedback", {"lfo.out>master.volume", "lfo.out>fx.feedback"}},
        {"a -> out", {"a.out>out.in"}},
        {"a -> a", {"a.out>a.in"}},
    };
    for (const Case& c : cases) {
        const Reading r = readText(modules + c.wire);
        ASSERT_TRUE(r.ok) << c.wire << " -- " << r.problem.message;
        EXPECT_EQ(linksOf(r.patch), c.links) << c.wire;
    }
}

TEST(PatchTextReader, ImplicitModulesComeAfterTheModuleLinesInOrderOfUse) {
    // Implicit modules follow every module line, even those written later, so lfo comes first. The
    // rest follow in order of first use.
    const Reading r = readText("master -> out\nvoices -> master\nlfo = GlobalLFO()\nlfo -> master.volume\n");
    ASSERT_TRUE(r.ok) << r.problem.message;
    EXPECT_EQ(nodesOf(r.patch), (std::vector<std::string>{"lfo:lfo.global@1", "master:master@1", "out:out@1",
                                                          "voices:voices@1"}));

    // A module line of an implicit name is the module the wires mean.
    const Reading own = readText("voices -> master\nmaster = Master(volume: 0.5)\n");
    ASSERT_TRUE(own.ok) << own.problem.message;
    // master is not added twice: the line's module stands in its place as a module line and keeps
    // volume 0.5.
    EXPECT_EQ(nodesOf(own.patch), (std::vector<std::string>{"master:master@1", "voices:voices@1"}));
    EXPECT_EQ(own.patch.nodes[0].settings.at("volume"), 0.5f);
}

TEST(PatchTextReader, ModuleLinesInAllTheirForms) {
    // Headings are accepted in any case, repeated and out of order. Module words and choices
    // ignore case, spaces and tabs are optional, and a repeated setting keeps its last value (wave
    // Pulse, 2). Module names keep their case and may start with _. The escaped marks around 1 bar
    // read as quotes do, giving 14.
    const Reading r = readText("notes\nNotes\nVOICE\neffects\n"
                               "a=oscillator(  wave :\tSAW ,fine:-2)\n"
                               "b = OSCILLATOR()\n"
                               "c = Oscillator(wave: Saw, wave: Pulse)\n"
                               "d = Delay(sync: \xE2\x80\x9C"
                               "1 bar\xE2\x80\x9D, mode: tape)\n"
                               "A = VCA()\n"
                               "_9 = Chorus(mode: \"BBD I+II\") # \"quoted\" comment\n");
    ASSERT_TRUE(r.ok) << r.problem.line << ": " << r.problem.message;
    EXPECT_EQ(nodesOf(r.patch), (std::vector<std::string>{"a:osc.basic@1", "b:osc.basic@1", "c:osc.basic@1",
                                                          "d:fx.delay@1", "A:vca@1", "_9:fx.chorus@1"}));
    EXPECT_EQ(r.patch.nodes[0].settings,
              (std::map<std::string, float, std::less<>>{{"fine", -2}, {"wave", 1}}));
    EXPECT_EQ(r.patch.nodes[2].settings.at("wave"), 2);
    EXPECT_EQ(r.patch.nodes[3].settings,
              (std::map<std::string, float, std::less<>>{{"mode", 1}, {"sync", 14}}));
    // "BBD I+II" is stored as its choice index, 3.
    EXPECT_EQ(r.patch.nodes[5].settings.at("mode"), 3);
    EXPECT_TRUE(r.patch.links.empty());
}

TEST(PatchTextReader, TitleComesFromTheFirstNonEmptyHeader) {
    // The title comes from the first header that carries one, so a bare header does not stop the
    // search. An empty text still reads. A header after a module counts, but one inside quotes
    // does not, because the comment then starts with x.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"\n\n# just a comment\nnotes\n", ""},
        {"# Vellora \xC2\xB7 Soft pluck", "Soft pluck"},
        {"# Vellora \xC2\xB7 First\n# Vellora \xC2\xB7 Second\n", "First"},
        {"# Vellora\n# Vellora - Late\n", "Late"},
        {"# vellora \xC2\xB7 Soft pluck\n", ""},
        {"a = VCA() # Vellora: After a module\n", "After a module"},
        {"a = VCA() # x \"# Vellora \xC2\xB7 in quotes\"", ""},
    };
    for (const auto& [text, title] : cases) {
        const Reading r = readText(text);
        EXPECT_TRUE(r.ok) << text << " -- " << r.problem.message;
        EXPECT_EQ(r.patch.title, title) << text;
    }
}

// Every message, on the line that causes it.
TEST(PatchTextReader, RefusesWithOneLineNumberedMessage) {
    struct Case {
        std::string text;
        int32_t line;
        std::string message;
    };
    const std::string ab = "a = VCA()\nb = VCA()\n";
    const std::string expected = "Expected a module (name = Module(\xE2\x80\xA6)) or a wire (a -> b)";
    const Case cases[] = {
        {"x", 1, expected},
        {"voices", 1, expected},
        {"notes:", 1, expected},
        {"\n\na = VCA", 3, expected},
        {"a ( = VCA)", 1, expected},
        {"a = VCA)(", 1, expected},
        {"1a = VCA()", 1, "\"1a\" can't be a module's name: letters, digits and _ only"},
        {" = VCA()", 1, "\"\" can't be a module's name: letters, digits and _ only"},
        {"a b = VCA()", 1, "\"a b\" can't be a module's name: letters, digits and _ only"},
        {"a = VCA()\n# note\na = Filter()", 3, "There's already a module called a"},
        {"a = Osc()", 1, "There's no module called Osc"},
        {"a = Unknown(\"x.kind@1\")", 1, "There's no module called Unknown"},
        {"g = ModuleOfYourOwn()", 1, "There's no module called ModuleOfYourOwn"},
        {"a = VCA() x", 1, "Nothing goes after the )"},
        {"a = VCA(level)", 1, "Each setting is name: value, as in level: \xE2\x80\xA6"},
        {"a = VCA(level: 1,)", 1, "Each setting is name: value, as in : \xE2\x80\xA6"},
        {"a = oscillator(foo: 1)", 1,
         "oscillator has no setting called foo (it has wave, octave, fine, width, beat, phase, lock)"},
        {"a = VCA(Level: 1)", 1, "VCA has no setting called Level (it has level)"},
        {"a = Phasor(x: 1)", 1, "Phasor has no setting called x"},
        {"a = VCA(level: 2)", 1, "level goes from 0 to 1"},
        {"a = Filter(cutoff: 3 ft)", 1, "cutoff is in kHz, not ft"},
        {"a = Filter(cutoff: loud)", 1, "cutoff needs a number, such as 2 kHz"},
        {"a = Envelope(decaySync: 5)", 1,
         "decaySync is one of Off, 1/32, 1/16T, 1/16, 1/16., 1/8T, 1/8, 1/8., 1/4T, 1/4, 1/4., 1/2T, 1/2, "
         "1/2., "
         "\"1 bar\", \"2 bars\""},
        {"a = Oscillator(wave: \"Saw#\")", 1, "wave is one of Sine, Saw, Pulse, Triangle, Noise"},
        {ab + "a ->", 3, "Something is missing around an arrow or a comma"},
        {ab + "-> b", 3, "Something is missing around an arrow or a comma"},
        {ab + "a -> -> b", 3, "Something is missing around an arrow or a comma"},
        {ab + "a, -> b", 3, "Something is missing around an arrow or a comma"},
        {ab + "a -> b,", 3, "Something is missing around an arrow or a comma"},
        {ab + "a.b.c -> b", 3, "\"a.b.c\" isn't a module (or module.port)"},
        {ab + "1a -> b", 3, "\"1a\" isn't a module (or module.port)"},
        {ab + "a c -> b", 3, "\"a c\" isn't a module (or module.port)"},
        {ab + ".out -> b", 3, "\".out\" isn't a module (or module.port)"},
        {ab + "a -> bx 2", 3, "\"bx 2\" isn't a module (or module.port)"},
        {ab + "a -> b \xC3\x97", 3, "\"b \xC3\x97\" isn't a module (or module.port)"},
        // Endpoints are all read before any module is looked up.
        {ab + "nope -> a.", 3, "There's no module called nope"},
        {ab + "nope -> 2", 3, "\"2\" isn't a module (or module.port)"},
        {ab + "a -> nope", 3, "There's no module called nope"},
        {ab + "a -> Out", 3, "There's no module called Out"},
        {ab + "a.in -> b", 3, "a has no output called in"},
        {ab + "out -> b", 3, "out has no output called out"},
        {ab + "a -> b.nope", 3, "b has no input called nope"},
        {ab + "a -> voices", 3, "voices has no input called in"},
        {ab + "a -> b -> c.x", 3, "There's no module called c"},
        // Wires drive settings only on effects, and only continuous ones.
        {ab + "a -> b.level", 3, "b has no input called level"},
        {"p = XYPlot()\na = VCA()\na -> p.focus", 3, "p has no input called focus"},
        {"fx = Delay()\nl = GlobalLFO()\nl -> fx.mode", 3, "fx has no input called mode"},
        {"fx = GranularFX()\nl = GlobalLFO()\nl -> fx.pitch", 3, "fx has no input called pitch"},
        // Unbounded counts are refused before they cost memory.
        {ab + "a -> b \xC3\x97"
              "101",
         3, "A wire count goes up to 100, not 101"},
        {ab + "a -> b x 2000000000", 3, "A wire count goes up to 100, not 2000000000"},
        {ab + "a -> b \xC3\x97"
              "99999999999",
         3, "A wire count goes up to 100, not 99999999999"},
        {ab + "a -> b x " + std::string(300, '9'), 3,
         "A wire count goes up to 100, not " + std::string(300, '9')},
        {ab + "a \xC3\x97"
              "1000 -> b",
         3, "A wire count goes up to 100, not 1000"},
    };
    // Each case must be refused, with exactly this line and message.
    for (const Case& c : cases) {
        const Reading r = readText(c.text);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.problem.line, c.line) << c.text;
        EXPECT_EQ(r.problem.message, c.message) << c.text;
    }
}

TEST(PatchTextReader, ModuleLinesAreCheckedBeforeWireLines) {
    const Reading r = readText("a = VCA()\nnope -> a\n\n\nb = Wobble()\nc -> a\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.problem.line, 5);
    EXPECT_EQ(r.problem.message, "There's no module called Wobble");

    // A wire may name a module whose line comes later; the first faulty wire counts.
    const Reading wires = readText("a -> b\nb -> nope\nb = VCA()\na = VCA()\nnada -> a\n");
    EXPECT_FALSE(wires.ok);
    EXPECT_EQ(wires.problem.line, 2);
    EXPECT_EQ(wires.problem.message, "There's no module called nope");
}

TEST(PatchTextReader, CarriageReturnsNeverShiftLineNumbers) {
    const std::string lf = "# Vellora \xC2\xB7 Pad\na = VCA()\n\nb = VCA(level: 0.5)\na -> b\nb -> c\n";
    std::string crlf;
    for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    for (const std::string& text : {lf, crlf}) {
        const Reading r = readText(text);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.problem.line, 6);
        EXPECT_EQ(r.problem.message, "There's no module called c");
        EXPECT_EQ(r.patch.title, "Pad");
    }
    // A lone carriage return joins two lines into one.
    const Reading joined = readText("a = VCA()\rb = VCA()");
    // A lone carriage return is not a line break. The two lines merge, and the text between the
    // first ( and the last ), ")b = VCA(", is taken as one malformed setting.
    EXPECT_EQ(joined.problem.line, 1);
    EXPECT_EQ(joined.problem.message, "Each setting is name: value, as in )b = VCA(: \xE2\x80\xA6");
}

TEST(PatchTextReader, LinksAreBoundedPerText) {
    const std::string ab = "a = VCA()\nb = VCA()\n";
    std::string wire = "a -> b x 100";
    // 1000 targets, each linked 100 times, give 100000 links, which must equal maxLinks exactly,
    // so the text is just within the bound.
    for (int i = 1; i < 1000; ++i) wire += ", b x 100";
    const Reading full = readText(ab + wire);
    ASSERT_TRUE(full.ok) << full.problem.message;
    EXPECT_EQ(full.patch.links.size(), se::patchtext::maxLinks);

    const Reading over = readText(ab + wire + "\nb -> a\n");
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.problem.line, 4);
    EXPECT_EQ(over.problem.message, se::patchtext::messages::tooManyLinks);

    // Long names repeated through counts and fan-out are bounded by the bytes they hold.
    const std::string a(1000, 'a');
    const std::string b(1000, 'b');
    std::string longWire = a + " -> " + b + " x 100";
    for (int i = 0; i < 100; ++i) longWire += ", " + b + " x 100";
    const Reading heavy = readText(a + " = VCA()\n" + b + " = VCA()\n" + longWire);
    EXPECT_FALSE(heavy.ok);
    EXPECT_EQ(heavy.problem.line, 3);
    EXPECT_EQ(heavy.problem.message, se::patchtext::messages::linksTooLong);
}

} // namespace
