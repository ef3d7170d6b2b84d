// Module texts: what each line form fills in, line numbers across a text of several modules, and every
// message of a line that does not read, with its line.
#include "vlpl/ModuleParser.h"

#include "VlplTestSupport.h"
#include "testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

namespace {

using namespace se::dsp_level;
using vlpl_test::check;
using vlpl_test::moduleOf;

using vlpl_test::lq;
using vlpl_test::rq;

TEST(VlplModuleParser, ReadsEveryLineFormIntoTheModule) {
    // Units scale as they read: "1 kHz" gives 1000, "20 kHz" gives 20000 and "50 ms" gives 0.05
    // seconds. A trailing "# both inputs" is dropped like a whole-line comment.
    const auto c = check("# a module of every kind of line\n"
                         "module Every\n"
                         "  in x: 1 kHz\n"
                         "  in y\n"
                         "  out z\n"
                         "  setting cutoff: 2000 Hz, from 20 Hz to 20 kHz\n"
                         "  setting level: 1, from 0 to 1\n"
                         "  setting plain: -3\n"
                         "  history w: 50 ms\n"
                         "  on start: clear w\n"
                         "  on note: stage = 1\n"
                         "  busy: stage' != 0\n"
                         "  busy: w' > 0\n"
                         "\n"
                         "  w = x + y   # both inputs\n"
                         "  stage = if stage' > 0 then stage' else 0\n"
                         "  z = w@1\n"
                         "  start stage = -2 s\n"
                         "end\n");
    // outcome() is streamed so that a failed parse shows the parser's own message, and the asserts
    // stop before module() is used.
    ASSERT_TRUE(c.ok) << c.outcome();
    const Module& m = c.module();
    EXPECT_EQ(m.name, "Every");
    EXPECT_EQ(m.line, 2);
    // inputs and outputs hold indices into symbols, hence the size_t casts when reading names and
    // kinds.
    ASSERT_EQ(m.inputs.size(), 2u);
    EXPECT_EQ(m.symbols[size_t(m.inputs[0])].name, "x");
    EXPECT_EQ(m.symbols[size_t(m.inputs[1])].name, "y");
    // Defaults follow input order: x's "1 kHz" becomes 1000, and y, declared without a default,
    // gets 0.
    EXPECT_EQ(m.inputDefaults, (std::vector<double>{1000, 0}));
    ASSERT_EQ(m.outputs.size(), 1u);
    EXPECT_EQ(m.symbols[size_t(m.outputs[0])].kind, Symbol::Kind::output);

    // Settings are kept in declaration order, so index 0 is cutoff and index 2 is plain.
    ASSERT_EQ(m.settings.size(), 3u);
    const Setting& cutoff = m.settings[0];
    EXPECT_EQ(cutoff.defaultValue, 2000);
    EXPECT_EQ(cutoff.low, 20);
    EXPECT_EQ(cutoff.high, 20000);
    EXPECT_EQ(cutoff.unit, "Hz");
    EXPECT_EQ(m.symbols[size_t(cutoff.symbol)].name, "cutoff");
    EXPECT_EQ(m.symbols[size_t(cutoff.symbol)].kind, Symbol::Kind::setting);
    EXPECT_EQ(m.settings[1].unit, "");
    // A setting with no "from ... to ..." has a range of its single default: -3 gives low and high
    // of -3.
    const Setting& plain = m.settings[2];
    EXPECT_EQ(plain.defaultValue, -3);
    EXPECT_EQ(plain.low, -3);
    EXPECT_EQ(plain.high, -3);

    ASSERT_EQ(m.histories.size(), 1u);
    EXPECT_EQ(m.histories[0].name, "w");
    EXPECT_EQ(m.histories[0].seconds, 0.05);
    // The history keeps its own line, 9, counted from the start of the text rather than from the
    // module.
    EXPECT_EQ(m.histories[0].line, 9);

    // Each on line becomes one action in order. "clear w" sets clear and keeps the name, and
    // "stage = 1" keeps its value instead.
    ASSERT_EQ(m.actions.size(), 2u);
    EXPECT_EQ(m.actions[0].when, OnAction::When::start);
    EXPECT_TRUE(m.actions[0].clear);
    EXPECT_EQ(m.actions[0].name, "w");
    EXPECT_EQ(m.actions[0].line, 10);
    EXPECT_EQ(m.actions[1].when, OnAction::When::note);
    EXPECT_FALSE(m.actions[1].clear);
    EXPECT_EQ(m.actions[1].value, 1);

    // Both busy lines are kept, one entry each.
    EXPECT_EQ(m.busy.size(), 2u);
    // Only the three "name = value" lines are statements. The start line adds none, and instead
    // sets the symbol's start value checked below.
    ASSERT_EQ(m.statements.size(), 3u);
    EXPECT_EQ(m.statements[0].line, 15);
    EXPECT_EQ(m.statements[2].line, 17);
    // toSExpression prints the parsed value in prefix form, so the comparison becomes the first
    // element of the if.
    EXPECT_EQ(toSExpression(*m.statements[1].expr), "(if (> stage' 0) stage' 0)");
    // stage is never declared with in, out or setting, so being set makes it a local. "start stage
    // = -2 s" stores -2.
    const Symbol& stage = m.symbols[size_t(m.findSymbol("stage"))];
    EXPECT_EQ(stage.kind, Symbol::Kind::local);
    EXPECT_EQ(stage.start, -2);
    // findSymbol answers -1 for a name the module does not hold.
    EXPECT_EQ(m.findSymbol("nothing"), -1);
}

TEST(VlplModuleParser, NumbersLinesOverTheWholeTextOfSeveralModules) {
    const auto c = check("\n"
                         "module A   # first\n"
                         "\n"
                         "  out y\n"
                         "  # inside\n"
                         "  y = 1\n"
                         "end\n"
                         "# between\n"
                         "\n"
                         "module B\n"
                         "  in x\n"
                         "  out y\n"
                         "  y = x + oops\n"
                         "end\n");
    // The message lists the names module B knows, x and y, not those of module A.
    EXPECT_EQ(c.outcome(), "13: I don't know " + lq + "oops" + rq + " here (this module has x, y)");
    ASSERT_EQ(c.modules.size(), 1u); // A was read before B failed

    const auto two = check("module A\n  out y\n  y = 1\nend\n\n\nmodule B\n  out y\n  y = 2\nend");
    ASSERT_TRUE(two.ok) << two.outcome();
    ASSERT_EQ(two.modules.size(), 2u);
    EXPECT_EQ(two.module(1).name, "B");
    EXPECT_EQ(two.module(1).line, 7);
    EXPECT_EQ(two.module(1).statements[0].line, 9);
}

// Empty, blank and comment-only texts read as ok with no modules, including one that ends in a
// tab-indented comment with no newline.
TEST(VlplModuleParser, BlankTextsHoldNoModule) {
    for (std::string_view text : {"", "\n\n", "# nothing\n   \n\t# at all"}) {
        const auto c = check(text);
        EXPECT_TRUE(c.ok) << text;
        EXPECT_TRUE(c.modules.empty());
    }
}

TEST(VlplModuleParser, ModulesFromEarlierTextsKeepTheirNames) {
    std::vector<Module> modules;
    Problem problem;
    ASSERT_TRUE(parseModules("module A\nend\n", modules, problem));
    EXPECT_FALSE(parseModules("\nmodule A\nend\n", modules, problem));
    EXPECT_EQ(problem.line, 2);
    EXPECT_EQ(problem.message, "module A is defined twice");
}

// lines is zero-based: index 1 is "  out y", and the caller fills in name and line first. Reading
// stops after "end", leaving index at 4, the "module B" line.
TEST(VlplModuleParser, ReadsTheBodyFromTheLineAfterItsName) {
    const std::vector<SourceLine> lines = splitLines("module A\n  out y\n  y = 1\nend\nmodule B\n");
    Module module;
    module.name = "A";
    module.line = 1;
    size_t index = 1;
    Problem problem;
    ASSERT_TRUE(parseModuleBody(lines, index, module, problem)) << problem.message;
    EXPECT_EQ(index, 4u);
    EXPECT_EQ(module.statements.size(), 1u);
}

// Whole texts and the first problem each gives.
TEST(VlplModuleParser, RefusesTextsOutsideModulesWithTheirLine) {
    struct Case {
        std::string_view text;
        std::string problem;
    };
    // A stray "end", a body-only line at the top level, "module" with no name or a number as its
    // name all give the same message. A missing end is reported at the module's own line, not at
    // the end of the text.
    const Case cases[] = {
        {"x = 1", "1: a module starts with: module Name"},
        {"\n# c\nmodule", "3: a module starts with: module Name"},
        {"module 5", "1: a module starts with: module Name"},
        {"module A\nend\nend", "3: a module starts with: module Name"},
        {"module A\n  out y\n  y = 1\nend\n\nmodule A\nend", "6: module A is defined twice"},
        {"module A\n  module B\nend",
         "2: a line in a module reads name = value (or in, out, setting, start, end)"},
        {"\nmodule A\n  out y\n  y = 1\n", "2: module A needs an end"},
        {"module A", "1: module A needs an end"},
        {"module A\nend\nmodule B\n# no end", "3: module B needs an end"},
        {"module A B", "1: " + lq + "B" + rq + " is left over at the end of the line"},
        {"module A\nend now", "2: " + lq + "now" + rq + " is left over at the end of the line"},
        {"module A\nend\n$", "3: " + lq + "$" + rq + " isn't part of VLPL"},
        {"module A\n  x = 1..2\nend", "2: " + lq + "1..2" + rq + " isn't a number"},
    };
    // outcome() joins the line and the message as "line: message".
    for (const Case& c : cases) EXPECT_EQ(check(c.text).outcome(), c.problem) << c.text;
}

// Body lines inside "module M" ... "end": body line k is line k + 1.
TEST(VlplModuleParser, RefusesBodyLinesWithTheirLine) {
    struct Case {
        std::string_view body;
        std::string problem;
    };
    // form is the message for any body line that matches none of the known shapes.
    const std::string form = "a line in a module reads name = value (or in, out, setting, start, end)";
    const std::string onForm =
        "on note: \xE2\x80\xA6 (every note) or on start: \xE2\x80\xA6 (a note from silence)";
    // rate and pi are given names. Inputs, settings, freq and touch can be read but not set. in,
    // setting and out names share one namespace. A history must carry s or ms and be above 0 and
    // at most 10 s, so 10001 ms fails. A start value must be a number, and its name must already
    // be declared or set.
    const Case cases[] = {
        {"x 1", "2: " + form},
        {"5 = x", "2: " + form},
        {"= 1", "2: " + form},
        {"x == 1", "2: " + form},
        {"rate = 1", "2: rate can't be set: it's given"},
        {"pi = 1", "2: pi can't be set: it's given"},
        {"in gain: 1\ngain = 2", "3: gain is an input: it can be read, not set"},
        {"setting level: 1\nlevel = 2", "3: level is a setting: it can be read, not set"},
        {"out y\ny = 1\ny = 2", "4: y is set twice: each name is set once per sample"},
        {"x = 1\nx = 2", "3: x is set twice: each name is set once per sample"},
        {"freq = 1", "2: freq is the voice's: it can be read, not set"},
        {"touch = 1", "2: touch is the voice's: it can be read, not set"},
        {"x = 1 2", "2: " + lq + "2" + rq + " is left over at the end of the line"},
        {"x = (1) (2)", "2: " + lq + "(" + rq + " is left over at the end of the line"},
        {"x =", "2: the line ends where a value should be"},
        {"x = + 1", "2: " + lq + "+" + rq + " can't start a value"},
        {"in", "2: in needs a name after it"},
        {"out 5", "2: out needs a name after it"},
        {"setting", "2: setting needs a name after it"},
        {"history: 1 s", "2: history needs a name after it"},
        {"start = 1", "2: start needs a name after it"},
        {"in = 1", "2: in needs a name after it"},
        {"in x\nin x", "3: x is declared twice"},
        {"in x\nsetting x: 1", "3: x is declared twice"},
        {"x = 1\nout x", "3: x is declared twice"},
        {"in x: 1 foo", "2: " + lq + "foo" + rq + " is left over at the end of the line"},
        {"in x: kHz", "2: a value goes here, such as 1 kHz or 0.5"},
        {"in x 1", "2: " + lq + "1" + rq + " is left over at the end of the line"},
        {"out y z", "2: " + lq + "z" + rq + " is left over at the end of the line"},
        {"setting cutoff", "2: setting cutoff needs its default: setting cutoff: 1 kHz"},
        {"setting cutoff 1", "2: setting cutoff needs its default: setting cutoff: 1 kHz"},
        {"setting q: 1, to 2", "2: a setting's range reads: from 20 Hz to 20 kHz"},
        {"setting q: 1, from 0 2", "2: a setting's range reads: from 20 Hz to 20 kHz"},
        {"setting q: 1, from 0 to", "2: a value goes here, such as 1 kHz or 0.5"},
        {"setting q: 1, from 2 to 1", "2: q's range goes from low to high"},
        {"setting q: 5, from 1 to 2", "2: q's default is outside its range"},
        {"setting q: 0.5, from 1 to 2", "2: q's default is outside its range"},
        {"setting q: 1 from 0 to 2", "2: " + lq + "from" + rq + " is left over at the end of the line"},
        {"setting q: 1, from 0 to 2 Hz x", "2: " + lq + "x" + rq + " is left over at the end of the line"},
        {"history w", "2: history w needs how long: history w: 1 s"},
        {"history w 1 s", "2: history w needs how long: history w: 1 s"},
        {"history w: 0 s", "2: a history is a time, up to 10 s"},
        {"history w: 20 s", "2: a history is a time, up to 10 s"},
        {"history w: 10001 ms", "2: a history is a time, up to 10 s"},
        {"history w: -1 s", "2: a history is a time, up to 10 s"},
        {"history w: 1", "2: a history is a time, up to 10 s"},
        {"history w: 1 Hz", "2: a history is a time, up to 10 s"},
        {"history w: 1 sec", "2: a history is a time, up to 10 s"},
        {"history w: 1 s extra", "2: " + lq + "extra" + rq + " is left over at the end of the line"},
        {"start snap = 1\nsnap = 0", "2: start snap: declare or set snap first"},
        {"out x\nstart x 1", "3: start needs a value: start x = 0.25"},
        {"out x\nstart x = y", "3: a value goes here, such as 1 kHz or 0.5"},
        {"out x\nstart x = 1 y", "3: " + lq + "y" + rq + " is left over at the end of the line"},
        {"on release: x = 1", "2: " + onForm},
        {"on: x = 1", "2: " + onForm},
        {"on note stage = 1", "2: on note needs a colon: on note: stage = 1"},
        {"on start x = 1", "2: on note needs a colon: on note: stage = 1"},
        {"on note: stage 1", "2: on note sets a name: on note: stage = 1"},
        {"on note: 5", "2: on note sets a name: on note: stage = 1"},
        {"on note:", "2: on note sets a name: on note: stage = 1"},
        {"on start: clear", "2: clear needs a name: clear w"},
        {"on start: clear 5", "2: clear needs a name: clear w"},
        {"on note: stage = x", "2: a value goes here, such as 1 kHz or 0.5"},
        {"on note: stage = 1 2", "2: " + lq + "2" + rq + " is left over at the end of the line"},
        {"on start: clear w w", "2: " + lq + "w" + rq + " is left over at the end of the line"},
        {"busy stage' != 0", "2: busy needs a colon: busy: stage' != 0"},
        {"busy:", "2: the line ends where a value should be"},
        {"busy: x' x'", "2: " + lq + "x" + rq + " is left over at the end of the line"},
        {"x = 1\n\n# quiet\ny = $", "5: " + lq + "$" + rq + " isn't part of VLPL"},
    };
    for (const Case& c : cases) EXPECT_EQ(check(moduleOf(c.body)).outcome(), c.problem) << c.body;
}

TEST(VlplModuleParser, ValuesTooDeepFailOnTheirLine) {
    std::string deep = "x = ";
    for (int i = 0; i < 300; ++i) deep += "(";
    EXPECT_EQ(check(moduleOf("out x\n" + deep)).outcome(),
              "3: this value is nested too deeply: split it over several lines");
}

// Hostile texts: a line of two megabytes that nests from its first value on is refused at the nesting
// limit having scanned no further than the limit, so that the refusal holds little beyond the text's own
// lines; and a scan fault left of the limit is still the line's problem.
TEST(VlplModuleParser, AHugeNestedLineIsRefusedHavingReadOnlyToTheLimit) {
    // Each line is about two million bytes, so reading all of it before refusing would show in the
    // peak below.
    constexpr size_t lineBytes = 2'000'000;
    // Pieces are added whole until the size reaches lineBytes, so a line may run past it by up to
    // one piece, less one byte.
    const auto repeated = [](std::string_view piece) {
        std::string line = "  x = ";
        while (line.size() < lineBytes) line += piece;
        return line;
    };
    struct Shape {
        const char* name;
        std::string line;
        std::string problem;
    };
    const std::string tooDeep = "3: this value is nested too deeply: split it over several lines";
    // Every shape nests from its first value, through parentheses, signs, calls or if-else chains.
    // The last one puts "$" after eight parentheses, and the scan fault there must win over the
    // nesting that follows.
    const Shape shapes[] = {
        {"parentheses", repeated("("), tooDeep},
        {"signs", repeated("- "), tooDeep},
        {"calls", repeated("sin("), tooDeep},
        {"ifs", repeated("if c then 1 else "), tooDeep},
        {"a fault before the limit", "  x = (((((((($" + repeated("("), "3: " + lq + "$" + rq + " isn't part of VLPL"},
    };
    for (const Shape& shape : shapes) {
        const std::string text = "module Deep\n  out x\n" + shape.line + "\nend\n";
        // The text is built before the trap, so the peak covers only what check does, and it must
        // stay under one and a half times the text's size. For a line of about 2,000,000 bytes
        // that is roughly 3,000,000.
        vltest::AllocationTrap trap;
        EXPECT_EQ(check(text).outcome(), shape.problem) << shape.name;
        EXPECT_LT(trap.peakBytes(), text.size() + (text.size() >> 1)) << shape.name;
    }
}

} // namespace
