// The reference modules: the text's bytes and layout, the seven modules it parses into, the map from
// engine types, and the check entry over the text and patches of its modules.
#include "vlpl/ReferenceModules.h"

#include "VlplTestSupport.h"
#include "synthengine.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using namespace se::dsp_level;

// Asks the entry for the result's length first, with a null buffer of size 0, and then calls it
// again with room for that length plus a terminator. The second call must report the same length
// and write a zero byte last. The returned string has that terminator removed.
std::string checkEntry(const char* moduleText, const char* patchText) {
    const size_t length = se_module_check(moduleText, patchText, nullptr, 0);
    // The '#' filler is not zero, so the back check only passes if the entry itself wrote the
    // terminator into the final byte.
    std::string result(length + 1, '#');
    EXPECT_EQ(se_module_check(moduleText, patchText, result.data(), result.size()), length);
    EXPECT_EQ(result.back(), '\0');
    result.pop_back();
    return result;
}

// The text is one shared string: every call returns the same address. It matches the constant, is
// 6759 bytes long (the size se_reference_modules reports when given no buffer), opens with a line
// feed and closes with "\nend\n".
TEST(VlplReferenceModules, TextHasItsLayout) {
    const std::string& text = referenceModulesText();
    EXPECT_EQ(&text, &referenceModulesText());
    EXPECT_EQ(text, referenceModulesConstant());
    EXPECT_EQ(text.size(), 6759u);
    EXPECT_EQ(se_reference_modules(nullptr, 0), 6759u);
    ASSERT_EQ(text.front(), '\n');
    EXPECT_EQ(text.substr(text.size() - 5), "\nend\n");

    const std::vector<SourceLine> lines = splitLines(text);
    ASSERT_EQ(lines.size(), 190u); // 189 lines and the empty piece after the last line feed
    std::vector<int32_t> empty, modules;
    // Each line is empty, a module header, "end", or a "# " comment. Anything else must be
    // indented by exactly two spaces; a third space fails the t[2] check.
    for (const SourceLine& line : lines) {
        const std::string& t = line.text;
        if (t.empty())
            empty.push_back(line.number);
        else if (t.rfind("module ", 0) == 0)
            modules.push_back(line.number);
        else if (t != "end" && t.rfind("# ", 0) != 0) {
            EXPECT_TRUE(t.rfind("  ", 0) == 0 && t[2] != ' ') << line.number << ": " << t;
        }
        // Carriage returns and tabs are refused on every line, whatever its kind.
        EXPECT_EQ(t.find('\r'), std::string::npos);
        EXPECT_EQ(t.find('\t'), std::string::npos);
    }
    // These empty lines separate the modules. Between Delay and Filter there is none, which the
    // next two checks pin down.
    EXPECT_EQ(empty, (std::vector<int32_t>{1, 40, 49, 56, 71, 101, 190}));
    EXPECT_EQ(modules, (std::vector<int32_t>{5, 42, 51, 58, 74, 105, 130}));
    EXPECT_EQ(lines[123].text, "end"); // Delay's end, followed directly by Filter's comment
    EXPECT_EQ(lines[124].text.substr(0, 16), "# filter.svf@1 (");
    EXPECT_EQ(
        lines[16].text,
        "  octT = log2(max(single(1), freq))   # log2 of a 32-bit value: log2f, as VoiceLanes calls it");
    EXPECT_EQ(lines[1].text.substr(0, 11), "# voice@1 (");
    EXPECT_NE(lines[2].text.find("\xCF\x84 a third of the glide time"), std::string::npos);
}

// Parses the whole text and compares each module, in text order, against a table of counts. Its
// header line comes from the modules list checked above.
TEST(VlplReferenceModules, TextParsesIntoSevenResolvedModules) {
    const auto c = vlpl_test::check(referenceModulesText());
    ASSERT_TRUE(c.ok) << c.outcome();
    struct Shape {
        std::string_view name;
        int32_t line;
        size_t inputs, outputs, settings, statements, histories, actions, busy;
        // Only symbols of kind voice are collected, in symbol-table order. That gives Voice six
        // such signals and Filter only freq.
        std::vector<std::string> voiceSignals; // in the order they are first read
    };
    const Shape shapes[] = {
        {"Voice", 5, 0, 5, 2, 23, 0, 1, 0, {"bend", "freq", "mod", "velocity", "gate", "note"}},
        {"Phasor", 42, 1, 1, 0, 2, 0, 1, 0, {}},
        {"Sine", 51, 1, 1, 0, 1, 0, 0, 0, {}},
        {"VCA", 58, 3, 1, 1, 6, 0, 0, 0, {}},
        {"Envelope", 74, 1, 1, 6, 15, 0, 1, 1, {}},
        {"Delay", 105, 3, 1, 2, 7, 1, 2, 1, {}},
        {"Filter", 130, 3, 1, 5, 45, 0, 3, 0, {"freq"}},
    };
    // Shapes are matched by position, so a reordering of modules in the text fails here, before
    // any per-field check.
    ASSERT_EQ(c.modules.size(), std::size(shapes));
    for (size_t i = 0; i < c.modules.size(); ++i) {
        const Module& m = c.modules[i];
        const Shape& s = shapes[i];
        EXPECT_EQ(m.name, s.name);
        EXPECT_EQ(m.line, s.line) << s.name;
        EXPECT_EQ(m.inputs.size(), s.inputs) << s.name;
        EXPECT_EQ(m.outputs.size(), s.outputs) << s.name;
        EXPECT_EQ(m.settings.size(), s.settings) << s.name;
        EXPECT_EQ(m.statements.size(), s.statements) << s.name;
        EXPECT_EQ(m.histories.size(), s.histories) << s.name;
        EXPECT_EQ(m.actions.size(), s.actions) << s.name;
        EXPECT_EQ(m.busy.size(), s.busy) << s.name;
        std::vector<std::string> voiceSignals;
        // Rebuilds the voice-signal list from the module's symbol table to compare against the
        // table's expected order.
        for (const Symbol& symbol : m.symbols)
            if (symbol.kind == Symbol::Kind::voice) voiceSignals.push_back(symbol.name);
        EXPECT_EQ(voiceSignals, s.voiceSignals) << s.name;
    }
}

// Module indices follow the text order: 0 Voice, 1 Phasor, 3 VCA, 4 Envelope, 5 Delay, 6 Filter.
TEST(VlplReferenceModules, ModulesHoldTheirDeclarationsAndPrecisions) {
    const auto c = vlpl_test::check(referenceModulesText());
    ASSERT_TRUE(c.ok) << c.outcome();
    // at() on both the module list and the symbol list makes an out-of-range index throw instead
    // of reading past the vector.
    const auto symbol = [&](size_t module, std::string_view name) -> const Symbol& {
        const Module& m = c.modules.at(module);
        return m.symbols.at(size_t(m.findSymbol(name)));
    };
    EXPECT_EQ(symbol(0, "snap").start, 1);
    EXPECT_EQ(symbol(0, "ratio").start, 1);
    EXPECT_EQ(symbol(0, "rate").kind, Symbol::Kind::rate);
    // Phasor's single input defaults to 440; VCA's three inputs default to 0, 1 and 1.
    EXPECT_EQ(c.modules[1].inputDefaults, (std::vector<double>{440}));
    EXPECT_EQ(symbol(1, "freq").kind, Symbol::Kind::input);
    EXPECT_EQ(c.modules[3].inputDefaults, (std::vector<double>{0, 1, 1}));
    const std::vector<Setting>& envelope = c.modules[4].settings;
    EXPECT_EQ(envelope[0].name, "attack");
    EXPECT_EQ(envelope[0].defaultValue, 0.005);
    EXPECT_EQ(envelope[0].high, 10);
    EXPECT_EQ(envelope[0].unit, "s");
    EXPECT_EQ(envelope[3].defaultValue, 0.2);
    EXPECT_EQ(envelope[3].high, 20);
    // A history depth of 1 for stage, a history length in seconds for Delay's w.
    EXPECT_EQ(symbol(4, "stage").historyDepth, 1);
    EXPECT_EQ(symbol(5, "w").historySeconds, 1);
    // Delay's quiet starts at the same value its second action sets, and its first action is a
    // clear.
    EXPECT_EQ(symbol(5, "quiet").start, 1099511627776.0);
    EXPECT_EQ(c.modules[5].actions[1].value, 1099511627776.0);
    EXPECT_TRUE(c.modules[5].actions[0].clear);
    EXPECT_EQ(c.modules[5].settings[0].low, 0.03);
    const Setting& cutoff = c.modules[6].settings[0];
    EXPECT_EQ(cutoff.defaultValue, 2000);
    EXPECT_EQ(cutoff.low, 20);
    EXPECT_EQ(cutoff.high, 20000);
    EXPECT_EQ(cutoff.unit, "Hz");
    // Values the text keeps in 32 bits, and values it computes in full.
    EXPECT_EQ(symbol(0, "octT").precision, Precision::single);
    // k is computed in full precision, while octT, kt, m and y are kept in 32 bits.
    EXPECT_EQ(symbol(0, "k").precision, Precision::full);
    EXPECT_EQ(symbol(6, "kt").precision, Precision::single);
    EXPECT_EQ(symbol(6, "m").precision, Precision::single);
    EXPECT_EQ(symbol(6, "gE").precision, Precision::full);
    EXPECT_EQ(symbol(5, "y").precision, Precision::single);
}

// Maps engine type strings to module names. An unknown type, the empty string, another version, or
// a module's own name gives null. filter.svf@1 maps only while the reference-filter switch is on.
TEST(VlplReferenceModules, EngineTypesMapToTheirModules) {
    struct Case {
        std::string_view type;
        const char* module;
    };
    const Case cases[] = {
        {"voice@1", "Voice"},      {"osc.phasor@1", "Phasor"}, {"osc.sine@1", "Sine"},
        {"vca@1", "VCA"},          {"env.adsr@1", "Envelope"}, {"delay@1", "Delay"},
        {"filter.svf@1", nullptr}, {"osc.basic@1", nullptr},   {"", nullptr},
        {"voice@2", nullptr},      {"VCA", nullptr},
    };
    // The switch is process-wide state; the table below assumes it starts off.
    ASSERT_FALSE(se::graph::useReferenceFilter());
    for (const Case& c : cases) {
        const char* module = se::graph::referenceModuleName(c.type);
        if (c.module == nullptr)
            EXPECT_EQ(module, nullptr) << c.type;
        else
            EXPECT_STREQ(module, c.module) << c.type;
    }
    // Turning the switch on adds Filter without changing the other mappings. It is turned off
    // again afterwards so later tests see the default.
    se::graph::setUseReferenceFilter(true);
    EXPECT_STREQ(se::graph::referenceModuleName("filter.svf@1"), "Filter");
    EXPECT_STREQ(se::graph::referenceModuleName("vca@1"), "VCA");
    se::graph::setUseReferenceFilter(false);
    EXPECT_EQ(se::graph::referenceModuleName("filter.svf@1"), nullptr);
}

// After loading, the engine hands back one vector, at the same address on every call, holding the
// seven modules in text order.
TEST(VlplReferenceModules, EngineKeepsTheParsedModules) {
    se::graph::loadReferenceModules();
    const std::vector<Module>& modules = se::graph::referenceModules();
    EXPECT_EQ(&modules, &se::graph::referenceModules());
    std::vector<std::string> names;
    for (const Module& module : modules) names.push_back(module.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"Voice", "Phasor", "Sine", "VCA", "Envelope", "Delay", "Filter"}));
    // Every engine type with a reference module finds it among them.
    se::graph::setUseReferenceFilter(true);
    // With the switch on, each of the seven mapped types must name a module that is actually
    // loaded.
    for (const char* type :
         {"voice@1", "osc.phasor@1", "osc.sine@1", "vca@1", "env.adsr@1", "delay@1", "filter.svf@1"}) {
        const std::string_view name = se::graph::referenceModuleName(type);
        EXPECT_TRUE(std::any_of(modules.begin(), modules.end(), [&](const Module& m) {
            return m.name == name;
        })) << type;
    }
    // Restores the process-wide switch to off.
    se::graph::setUseReferenceFilter(false);
}

TEST(VlplReferenceModules, CheckEntryReadsTheTextAndPatchesOfItsModules) {
    const std::string reference = referenceModulesText();
    // With no patch the result is "OK", two bytes; the count excludes the terminator.
    EXPECT_EQ(se_module_check(reference.c_str(), nullptr, nullptr, 0), 2u);
    const std::string &lq = vlpl_test::lq, &rq = vlpl_test::rq;
    struct Case {
        const char* patch;
        std::string result;
    };
    // Patch errors read "P E <line> <message>", counting lines of the patch. A null or empty patch
    // is accepted. Ranges print with six decimals.
    const Case cases[] = {
        {nullptr, "OK"},
        {"", "OK"},
        {"# a plucked sine\n"
         "v = Voice(glide: 20 ms)\nph = Phasor()\nsn = Sine()\nenv = Envelope(attack: 5 ms, release: 300 "
         "ms)\n"
         "amp = VCA(level: 0.8)\nd = Delay(time: 250, trim: -8)\nf = Filter(cutoff: 2 kHz)\n"
         "v.hz -> ph -> sn -> f -> amp -> out\nvoice.gate -> env -> amp.gain\namp -> d\nd' -> f.mod",
         "OK"},
        {"a = VCA(level: 0.5)\na = VCA()", "P E 2 a is used twice"},
        {"out = VCA()", "P E 1 out is used twice"},
        {"a = VCA", "P E 1 a module reads Name(setting: value, \xE2\x80\xA6)"},
        {"a = VCA(gain: 1)", "P E 1 VCA has no setting called gain (it has level)"},
        {"s = Sine(x: 1)", "P E 1 Sine has no setting called x"},
        {"a = VCA(level: 2)", "P E 1 level goes from 0.000000 to 1.000000"},
        {"f = Filter(cutoff: 2 s)", "P E 1 cutoff is in Hz"},
        {"a = VCA(level: 1 Hz)", "P E 1 level is in plain numbers"},
        {"e = Envelope(attack: -1)", "P E 1 attack goes from 0.000000 to 10.000000"},
        {"a = VCA(level 1)", "P E 1 a setting reads name: value"},
        {"a = VCA(level: x)", "P E 1 level needs a number"},
        {"a = VCA(level: 0.5 0.2)", "P E 1 settings are separated by commas"},
        {"x = VCA()\nvoice.pitch -> x", "P E 2 the voice has freq, gate, velocity, note and mod"},
        {"x = VCA()\nx -> voice", "P E 2 the voice's signals can't be set"},
        {"x = VCA()\nout -> x", "P E 2 out is where a voice's sound goes, not a source"},
        {"osc = Phasor()\nosc -> amp\namp = VCA()", "P E 2 there's no amp in this patch yet"},
        {"a = VCA()\nb = VCA()\na -> b -> a",
         "P E 3 a feedback loop (a, b) needs a ' on one of its wires: a' -> b reads a one sample ago"},
        {"a = VCA()\na. -> a", "P E 2 a port's name goes after the dot"},
        {"a = VCA()\na -> 5", "P E 2 a wire reads a -> b"},
        {"a = VCA()\na", "P E 2 a line in a patch is a module (name = Module()) or a wire (a -> b)"},
        {"a = VCA(level: !)", "P E 1 " + lq + "!" + rq + " isn't part of VLPL"},
    };
    // Each patch is checked against a fresh copy of the reference text through checkEntry's
    // two-call pattern.
    for (const Case& c : cases) EXPECT_EQ(checkEntry(reference.c_str(), c.patch), c.result) << c.patch;

    // An error in the module text is reported without the "P" prefix and with the text's line
    // number. With a patch given, the text's error still comes back unchanged.
    EXPECT_EQ(checkEntry("module M\n  in x\n  out y\n\n  y = x * gian\nend\n", nullptr),
              "E 5 I don't know " + lq + "gian" + rq + " here (this module has x, y)");
    EXPECT_EQ(checkEntry("module M\n  in x\n  out y\n\n  y = x * gian\nend\n", "m = M()"),
              "E 5 I don't know " + lq + "gian" + rq + " here (this module has x, y)");
    // With no module text there are no modules: no patch is OK, while a patch naming VCA finds
    // nothing to use.
    EXPECT_EQ(checkEntry(nullptr, nullptr), "OK");
    EXPECT_EQ(checkEntry(nullptr, "a = VCA()"), "P E 1 there's no module called VCA");
    EXPECT_EQ(checkEntry("module", nullptr), "E 1 a module starts with: module Name");
}

} // namespace
