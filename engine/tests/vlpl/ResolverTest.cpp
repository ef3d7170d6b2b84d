// Resolution at a module's end: names bound to symbols (the voice's signals and the rate added on
// their first read), the rules of order and history, the busy rule, actions, every message with its
// line, and the precision each local and node ends with.
#include "vlpl/Resolver.h"

#include "VlplTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace se::dsp_level;
using vlpl_test::check;
using vlpl_test::moduleOf;

using vlpl_test::lq;
using vlpl_test::rq;

// Returns the symbol of that name. A missing name gives -1, which EXPECT_GE records without
// stopping; size_t(-1) is then out of range, so at() throws std::out_of_range and the test fails
// there instead of reading outside the table.
const Symbol& symbolOf(const Module& m, std::string_view name) {
    const int32_t index = m.findSymbol(name);
    EXPECT_GE(index, 0) << name;
    return m.symbols.at(size_t(index));
}

// Every name, history and delayed node, and every call of longest, bound to the symbol of its name.
void expectBound(const Expr& expr, const Module& m) {
    // Only these four kinds of node must carry a symbol index, and that index must point at a
    // symbol whose name matches.
    if (expr.kind == Expr::Kind::name || expr.kind == Expr::Kind::history ||
        expr.kind == Expr::Kind::delayed || (expr.kind == Expr::Kind::call && expr.name == "longest")) {
        ASSERT_GE(expr.symbol, 0) << expr.name;
        // A longest call's own name is the word longest, so the expected name is that of its first
        // argument, as in longest(w) binding to w.
        const std::string& name = expr.kind == Expr::Kind::call ? expr.args[0]->name : expr.name;
        EXPECT_EQ(m.symbols.at(size_t(expr.symbol)).name, name);
    } else {
        // Numbers, operators and every other call must stay unbound, at -1.
        EXPECT_EQ(expr.symbol, -1);
    }
    // The walk stops at longest: its argument is covered by the call's symbol and is not checked
    // on its own.
    if (expr.kind == Expr::Kind::call && expr.name == "longest") return;
    // Recursing into every operand checks reads nested anywhere in a value, such as rate inside
    // w@(rate * 0.5).
    for (const ExprPtr& operand : expr.args) expectBound(*operand, m);
}

TEST(VlplResolver, BindsEveryReadAndAddsTheVoiceAndTheRateOnce) {
    // velocity and rate are each read several times here, yet each must appear once in the table.
    const auto c = check(moduleOf("in x\n"
                                  "out y\n"
                                  "history w: 1 s\n"
                                  "on note: v = 0\n"
                                  "a = longest(w) + velocity * rate\n"
                                  "v = velocity' + x'' + v'\n"
                                  "w = x\n"
                                  "y = w@(rate * 0.5) + a + velocity"));
    ASSERT_TRUE(c.ok) << c.outcome();
    const Module& m = c.module();
    std::vector<std::string> names;
    for (const Symbol& s : m.symbols) names.push_back(s.name);
    // Declared names come first (x, y), then names in the order their lines set them (a, v, w,
    // although history w comes earlier), then the voice's signal and the rate in the order of
    // first read: velocity is read before rate on a's line.
    EXPECT_EQ(names, (std::vector<std::string>{"x", "y", "a", "v", "w", "velocity", "rate"}));
    EXPECT_EQ(symbolOf(m, "velocity").kind, Symbol::Kind::voice);
    EXPECT_EQ(symbolOf(m, "velocity").precision, Precision::single);
    // The history depth is the most primes on any read: velocity' gives 1, x'' gives 2, v' gives
    // 1, and y, never read with a prime, keeps 0.
    EXPECT_EQ(symbolOf(m, "velocity").historyDepth, 1);
    EXPECT_EQ(symbolOf(m, "rate").kind, Symbol::Kind::rate);
    EXPECT_EQ(symbolOf(m, "rate").precision, Precision::full);
    EXPECT_EQ(symbolOf(m, "x").historyDepth, 2);
    EXPECT_EQ(symbolOf(m, "v").historyDepth, 1);
    EXPECT_EQ(symbolOf(m, "y").historyDepth, 0);
    // w's length in seconds comes from its history line, 1 s.
    EXPECT_EQ(symbolOf(m, "w").historySeconds, 1);
    // The action on note: v = 0 binds to v's symbol index.
    EXPECT_EQ(m.actions[0].symbol, m.findSymbol("v"));
    for (const Statement& statement : m.statements) expectBound(*statement.expr, m);
}

TEST(VlplResolver, ADeclaredNameWinsOverTheVoicesSignal) {
    // freq is both a declared input and a voice signal; the declaration is kept, while gate,
    // declared nowhere, becomes the voice's signal.
    const auto c = check(moduleOf("in freq: 440 Hz\nout y\ny = freq + gate"));
    ASSERT_TRUE(c.ok) << c.outcome();
    const Module& m = c.module();
    EXPECT_EQ(symbolOf(m, "freq").kind, Symbol::Kind::input);
    EXPECT_EQ(symbolOf(m, "gate").kind, Symbol::Kind::voice);
    // Three symbols: freq, y and gate; there is no rate, since nothing here reads it.
    EXPECT_EQ(m.symbols.size(), 3u);
}

TEST(VlplResolver, AcceptsReadsThatFollowTheRules) {
    // Bodies that must resolve: a prime reads the value one sample back, so x' may come before x's
    // line; busy lines read only primed names and numbers; a note action may set gate when gate'
    // is read; and then and else still work as plain names.
    const std::string_view bodies[] = {
        "out x\nx = x' + 1",
        "in x\nout y\ny = x''",
        "b = 1\na = b",
        "busy: stage' != 0\nstage = 1",
        "busy: (s' + 1) * 2 > -s'' and not s'\ns = 1",
        "busy: if s' then 1 else 0\ns = 1",
        "history w: 1 s\na = longest(w)\nw = 1",
        "history w: 1 s\non start: clear w\nw = 1",
        "in x\nhistory x: 2 s\ny = x@1",
        "on note: gate = 1\ny = gate'",
        "in x\nstart x = 3\ny = x'",
        "setting level: 1\ny = level * rate * note * bend * mod * touch * freq",
        "then = 1\nelse = then",
    };
    for (std::string_view body : bodies) EXPECT_EQ(check(moduleOf(body)).outcome(), "ok") << body;
}

TEST(VlplResolver, RefusesTheFirstFaultOnItsLine) {
    struct Case {
        std::string_view body;
        // The expected outcome as "line: message"; the unknown-name message lists only the
        // declared names, x and y, never the local k, and leaves the list out when none are
        // declared.
        std::string problem;
    };
    const Case cases[] = {
        {"x = x + 1", "2: x is set further down: write x' for its value one sample ago, or move its line up"},
        {"a = b\nb = 1",
         "2: b is set further down: write b' for its value one sample ago, or move its line up"},
        {"out y\nz = y\ny = 1",
         "3: y is set further down: write y' for its value one sample ago, or move its line up"},
        {"busy: stage != 0\nstage = 1",
         "2: busy reads what the module remembers: names with ' (stage'), and numbers"},
        {"busy: abs(stage') > 0\nstage = 1",
         "2: busy reads what the module remembers: names with ' (stage'), and numbers"},
        {"busy: stage' ^ 2 > 0\nstage = 1",
         "2: busy reads what the module remembers: names with ' (stage'), and numbers"},
        {"history w: 1 s\nbusy: w@1 > 0\nw = 1",
         "3: busy reads what the module remembers: names with ' (stage'), and numbers"},
        {"busy: gate > 0", "2: busy reads what the module remembers: names with ' (stage'), and numbers"},
        {"busy: q' > 0", "2: q' needs q to be set somewhere in the module"},
        {"x = rate'", "2: rate is the same every sample: rate' isn't needed"},
        {"setting level: 1\nx = level'", "3: level is the same every sample: level' isn't needed"},
        {"in x\nout y\nk = 1\ny = z", "5: I don't know " + lq + "z" + rq + " here (this module has x, y)"},
        {"k = 1\nj = z", "3: I don't know " + lq + "z" + rq + " here"},
        {"y = w@1", "2: I don't know " + lq + "w" + rq + " here"},
        {"x = 1\ny = x@1",
         "3: x@\xE2\x80\xA6 needs history x: how far back to keep it, such as history x: 1 s"},
        {"y = gate@1",
         "2: gate@\xE2\x80\xA6 needs history gate: how far back to keep it, such as history gate: 1 s"},
        {"history w: 1 s\nx = 1\ny = x + w@1", "2: history w: there's no w in this module"},
        {"x = 1\ny = q'", "3: q' needs q to be set somewhere in the module"},
        {"out y\nout z\ny = z'", "1: out z is never set"},
        {"out y", "1: out y is never set"},
        {"y = freq''\nhistory freq: 1 s", "3: history freq: there's no freq in this module"},
        {"setting level: 1\nhistory level: 1 s", "3: level is a setting: it has no history"},
        {"history w: 1 s\nx = longest(w')\nw = 1", "3: longest(\xE2\x80\xA6) takes a name with a history"},
        {"x = longest(2)", "2: longest(\xE2\x80\xA6) takes a name with a history"},
        {"w = 1\nx = longest(w)", "3: longest(\xE2\x80\xA6) takes a name with a history"},
        {"on note: nothing = 1", "2: there's no nothing in this module"},
        {"on start: clear w\nw = 1", "2: clear w needs history w"},
        {"on note: stage = 1\nstage = 1", "2: a note start sets stage', so stage' must be read somewhere"},
        {"x = 1\non note: rate = 1\ny = rate", "3: a note start sets rate', so rate' must be read somewhere"},
        // The steps run in order: histories, outputs, statements, busy lines, actions.
        {"out y\nhistory q: 1 s", "3: history q: there's no q in this module"},
        {"on note: q = 1\nbusy: s' > 0\nx = z", "4: I don't know " + lq + "z" + rq + " here"},
        {"on note: q = 1\nbusy: s > 0\ns = 1",
         "3: busy reads what the module remembers: names with ' (stage'), and numbers"},
    };
    // Only the first problem is compared, so a body with several faults must fail on the one the
    // step order reaches first.
    for (const Case& c : cases) EXPECT_EQ(check(moduleOf(c.body)).outcome(), c.problem) << c.body;
}

TEST(VlplResolver, GivesLocalsThePrecisionOfTheirValues) {
    struct Case {
        std::string_view body; // sets v; in x and history h are declared
        Precision v;
    };
    // Inputs and voice signals such as x and gate are single; numbers, rate, comparisons, not,
    // and, ^ are full. Arithmetic, sin, min, floor, wrap and abs are single only when every
    // operand is single, so x * 2 is full because of the 2. An if takes its precision from the two
    // branches alone: if 1 then x else x is single. single(1), noise() and synced(1, 2) are
    // single; longest, block, rest, event and glide are full.
    const Case cases[] = {
        {"v = single(x) * single(2)", Precision::single},
        {"v = x * 2", Precision::full},
        {"v = x * x - x / x + -x", Precision::single},
        {"v = if gate then x else x", Precision::single},
        {"v = if x then x else 1", Precision::full},
        {"v = if 1 then x else x", Precision::single},
        {"v = noise()", Precision::single},
        {"v = synced(1, 2)", Precision::single},
        {"v = single(1)", Precision::single},
        {"v = sin(x)", Precision::single},
        {"v = sin(1)", Precision::full},
        {"v = min(x, x)", Precision::single},
        {"v = min(x, 1)", Precision::full},
        {"v = floor(x) + wrap(x) + abs(x)", Precision::single},
        {"v = x < x", Precision::full},
        {"v = not x", Precision::full},
        {"v = x and x", Precision::full},
        {"v = x ^ x", Precision::full},
        {"v = h@x", Precision::single},
        {"v = longest(h)", Precision::full},
        {"v = block(16) + rest(16)", Precision::full},
        {"v = event()", Precision::full},
        {"v = glide(x, x, x, x)", Precision::full},
        {"v = rate", Precision::full},
        {"v = gate", Precision::single},
        {"v = x'", Precision::single},
        {"v = v' + single(1)", Precision::full},
        {"a = single(x)\nv = a * a", Precision::single},
        {"v = a' * a'\na = single(x)", Precision::single}, // needs a second pass
    };
    for (const Case& c : cases) {
        // Every body follows in x and a history h set from x, so h@x and longest(h) resolve.
        const auto r = check(moduleOf("in x\nhistory h: 1 s\nh = x\n" + std::string(c.body)));
        ASSERT_TRUE(r.ok) << c.body << ": " << r.outcome();
        // A local read through a prime before its own line gets the precision of a later pass: a'
        // * a' turns single once a = single(x) is known, while v' + single(1) reads v itself and
        // ends full.
        EXPECT_EQ(symbolOf(r.module(), "v").precision, c.v) << c.body;
    }
}

TEST(VlplResolver, GivesEveryStatementNodeAPrecisionAndLeavesBusyLinesFull) {
    const auto c = check(moduleOf("in x\nout y\nbusy: y' * y' > 0\ny = if x > 0 then single(x) * x else x"));
    ASSERT_TRUE(c.ok) << c.outcome();
    const Module& m = c.module();
    EXPECT_EQ(symbolOf(m, "y").precision, Precision::single); // outputs never change
    // statements holds only the assignment to y; the busy line is kept apart in m.busy. In an if,
    // args[0] is the condition and args[1] the then branch, so x > 0 is full while single(x) * x
    // is single.
    const Expr& value = *m.statements[0].expr;
    EXPECT_EQ(value.precision, Precision::single);
    EXPECT_EQ(value.args[0]->precision, Precision::full);          // x > 0
    EXPECT_EQ(value.args[0]->args[1]->precision, Precision::full); // 0
    EXPECT_EQ(value.args[1]->precision, Precision::single);        // single(x) * x
    EXPECT_EQ(value.args[1]->args[0]->precision, Precision::single);
    // Every node of a busy line is full, even y', whose symbol is single.
    const Expr& busy = *m.busy[0];
    EXPECT_EQ(busy.precision, Precision::full);
    EXPECT_EQ(busy.args[0]->precision, Precision::full);
    EXPECT_EQ(busy.args[0]->args[0]->precision, Precision::full);
}

TEST(VlplResolver, BusyLinesReadOnlyMemory) {
    struct Case {
        std::string_view value;
        bool onlyMemory;
    };
    // Primed names, numbers, arithmetic, comparisons, or, not and if pass; a plain name, an @
    // read, any call and ^ fail wherever they appear, including an if branch.
    const Case cases[] = {
        {"stage' != 0", true},
        {"1", true},
        {"-a' + b'' * 2 < 3 or not c'", true},
        {"if a' then 1 else b'", true},
        {"a", false},
        {"a' + b", false},
        {"w@1", false},
        {"noise()", false},
        {"a' ^ 2", false},
        {"if a' then b else 1", false},
    };
    for (const Case& c : cases) {
        // The value is parsed on a one-line cursor without a module, so readsOnlyMemory judges the
        // tree's shape alone, with no symbols bound.
        LineParser p = vlpl_test::cursorOver(c.value);
        const ExprPtr value = parseValue(p);
        ASSERT_TRUE(value) << c.value;
        EXPECT_EQ(readsOnlyMemory(*value), c.onlyMemory) << c.value;
    }
}

} // namespace
