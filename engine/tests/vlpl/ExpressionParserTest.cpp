// Values: precedence and associativity shown as trees, numbers with units and pi, history and delayed
// reads, calls with their argument counts and block lengths, constants of declarations, every message
// of a value that does not read, and the limit on nesting.
#include "VlplTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace se::dsp_level;
using vlpl_test::valueOf;

using vlpl_test::lq;
using vlpl_test::rq;

// A line holding only a comment scans to a single token, the end token, and next() on it keeps
// returning end without moving pos, so a reading loop that calls next() past the end cannot run
// off the token list.
TEST(VlplLineParser, StaysOnTheEndTokenAndKeepsTheFirstProblem) {
    LineParser p = vlpl_test::cursorOver("   # nothing but a comment");
    ASSERT_EQ(p.current().kind, Token::Kind::end);
    // The end token is counted, so a comment-only line still reports one scanned token.
    EXPECT_EQ(p.scannedTokens(), 1u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p.next().kind, Token::Kind::end);
        EXPECT_EQ(p.pos, 0u);
    }
    LineParser q = vlpl_test::cursorOver("a = b");
    EXPECT_EQ(q.next().text, "a");
    // Token 1 of "a = b" is the symbol "="; isWord refuses it although the text matches, so
    // symbols and words are told apart by kind, not text.
    EXPECT_TRUE(q.isSymbol(1, "="));
    EXPECT_FALSE(q.isWord(1, "="));
    EXPECT_TRUE(q.isWord(2, "b"));
    // An index past the last token answers false rather than failing.
    EXPECT_FALSE(q.isWord(9, "b"));
    // fail records only the first problem; the second call leaves message "first", so a parser
    // that keeps going after an error still reports its root cause.
    q.fail("first");
    q.fail("second");
    // The line number comes from the cursor the test helper builds, which the tests expect to be
    // 7.
    EXPECT_EQ(q.problem.line, 7);
    EXPECT_EQ(q.problem.message, "first");
}

// valueOf prints a value as a prefix tree, or the first problem message, or the tree followed by "
// | " and the token reading stopped at. The cases pin the grammar: "-", "/", "<" and "==" chain to
// the left, "^" to the right and tighter than a leading minus ("-2 ^ 2" is (- (^ 2 2))), "not"
// tighter than "==", and an "if" is only a value where a value starts, so "1 + if a ..." reads
// "if" as a name and stops at "a".
TEST(VlplValues, ReadIntoTreesByPrecedence) {
    struct Case {
        std::string_view value;
        std::string_view tree;
    };
    // Units are folded into numbers as they are read: 0.5 kHz becomes 500 and 5 ms becomes 0.005,
    // while ct, st and oct keep the number as written. Only exact spellings count: "3 khz" stops
    // before "khz". "then", "else" and "and" read as plain names where no keyword fits.
    const Case cases[] = {
        {"a - b - c", "(- (- a b) c)"},
        {"a / b * c", "(* (/ a b) c)"},
        {"a or b and c", "(or a (and b c))"},
        {"a and b or c", "(or (and a b) c)"},
        {"a + b < c * d", "(< (+ a b) (* c d))"},
        {"a < b < c", "(< (< a b) c)"},
        {"a <= b != c >= d", "(>= (!= (<= a b) c) d)"},
        {"a == b > c", "(> (== a b) c)"},
        {"x * -y", "(* x (- y))"},
        {"- - x", "(- (- x))"},
        {"2 ^ 3 ^ 2", "(^ 2 (^ 3 2))"},
        {"-2 ^ 2", "(- (^ 2 2))"},
        {"2 ^ -1", "(^ 2 (- 1))"},
        {"a * b ^ c", "(* a (^ b c))"},
        {"60 ^ clamp(r, 0, 1)", "(^ 60 (clamp r 0 1))"},
        {"not open and s == 1", "(and (not open) (== s 1))"},
        {"not a == b", "(== (not a) b)"},
        {"not (a == b)", "(not (== a b))"},
        {"((a))", "a"},
        {"(a + b) * c", "(* (+ a b) c)"},
        {"if a then b else c", "(if a b c)"},
        {"if a then b else if c then d else e", "(if a b (if c d e))"},
        {"if a then b else c + 1", "(if a b (+ c 1))"},
        {"if if a then b else c then d else e", "(if (if a b c) d e)"},
        {"1 + if a then b else c", "(+ 1 if) | a"},
        {"pi", "3.141592653589793"},
        {"2 pi", "(* 2 3.141592653589793)"},
        {"2 * pi * phase", "(* (* 2 3.141592653589793) phase)"},
        {"0.5 kHz pi", "(* 500 3.141592653589793)"},
        {"2 kHz", "2000"},
        {"100 ct", "100"},
        {"1.5 oct + 7 st", "(+ 1.5 7)"},
        {"5 ms", "0.005"},
        {"3 khz", "3 | khz"},
        {"2 x", "2 | x"},
        {"x''", "x''"},
        {"x'''", "x'''"},
        {"w@d", "(@ w d)"},
        {"w@d'", "(@ w d')"},
        {"w@d * 2", "(* (@ w d) 2)"},
        {"w@(d + 1)", "(@ w (+ d 1))"},
        {"w@2.5", "(@ w 2.5)"},
        {"w@d ^ 2", "(^ (@ w d) 2)"},
        {"event()", "(event)"},
        {"noise()", "(noise)"},
        {"asin(x)", "(asin x)"},
        {"min(a, b)", "(min a b)"},
        {"glide(a, b, c, 16)", "(glide a b c 16)"},
        {"single(if a then b else c)", "(single (if a b c))"},
        {"block(16)", "(block 16)"},
        {"block(1)", "(block 1)"},
        {"rest(65536)", "(rest 65536)"},
        {"block(16.0)", "(block 16)"},
        {"then + else", "(+ then else)"},
        {"and", "and"},
    };
    // Streaming the value names the failing case in the test output.
    for (const Case& c : cases) EXPECT_EQ(valueOf(c.value), c.tree) << c.value;
}

TEST(VlplValues, NodesCarryTheirFieldsUnresolved) {
    // The tree is (- (+ x'' (@ w d)) (sin pi)), so args[0] is the sum and args[1] the call.
    LineParser p = vlpl_test::cursorOver("x'' + w@d - sin(pi)");
    const ExprPtr value = parseValue(p);
    ASSERT_TRUE(value);
    const Expr& sum = *value->args[0];
    const Expr& history = *sum.args[0];
    EXPECT_EQ(history.kind, Expr::Kind::history);
    EXPECT_EQ(history.name, "x");
    // Each quote mark adds one to the history depth: x'' has depth 2.
    EXPECT_EQ(history.depth, 2);
    const Expr& delayed = *sum.args[1];
    EXPECT_EQ(delayed.kind, Expr::Kind::delayed);
    EXPECT_EQ(delayed.name, "w");
    // A delayed read keeps its delay as its single argument, here the name d.
    ASSERT_EQ(delayed.args.size(), 1u);
    EXPECT_EQ(delayed.args[0]->kind, Expr::Kind::name);
    const Expr& call = *value->args[1];
    EXPECT_EQ(call.kind, Expr::Kind::call);
    EXPECT_EQ(call.name, "sin");
    // pi inside the call is already a constant, not a name.
    EXPECT_EQ(call.args[0]->value, 3.141592653589793);
    // Resolution fills these in; every node remembers its line.
    for (const Expr* node : {static_cast<const Expr*>(value.get()), &sum, &history, &delayed, &call}) {
        EXPECT_EQ(node->symbol, -1);
        EXPECT_EQ(node->precision, Precision::full);
        EXPECT_EQ(node->line, 7);
    }
}

// Each value that does not read gives one message, prefixed with the line. block and rest accept
// only a literal power of two from 1 to 65536; 16.0 passes (see the table above) but 16.5, 131072,
// a name, or 2 ^ 4 do not, because the argument is not folded. Function names are case-sensitive
// ("Sin" is unknown) and argument counts are exact, with "value" singular for one.
TEST(VlplValues, RefuseWhatDoesNotReadWithTheFirstMessage) {
    struct Case {
        std::string_view value;
        std::string problem;
    };
    // Shared tail of the block and rest messages.
    const std::string blockLength = " takes a block's length in samples, a power of two such as 16";
    const Case cases[] = {
        {"if a b else c", "7: an if needs then: if a then b else c"},
        {"if a then b", "7: an if needs else: if a then b else c (it's a value, so both are needed)"},
        {"if a then b c", "7: an if needs else: if a then b else c (it's a value, so both are needed)"},
        {"", "7: the line ends where a value should be"},
        {"x +", "7: the line ends where a value should be"},
        {"if a then", "7: the line ends where a value should be"},
        {"+ 1", "7: " + lq + "+" + rq + " can't start a value"},
        {")", "7: " + lq + ")" + rq + " can't start a value"},
        {"a * , b", "7: " + lq + "," + rq + " can't start a value"},
        {"w@-1", "7: " + lq + "-" + rq + " can't start a value"},
        {"(a + b", "7: a ( is never closed"},
        {"sin(x", "7: a ( is never closed"},
        {"min(a b)", "7: a ( is never closed"},
        {"if (a then b else c", "7: a ( is never closed"},
        {"foo(1)", "7: foo isn't a function VLPL knows (sin, cos, tan, exp, exp2, log, log2, sqrt, abs, "
                   "floor, wrap, min, "
                   "max, clamp, single, noise, synced, longest)"},
        {"Sin(x)", "7: Sin isn't a function VLPL knows (sin, cos, tan, exp, exp2, log, log2, sqrt, abs, "
                   "floor, wrap, min, "
                   "max, clamp, single, noise, synced, longest)"},
        {"min(a)", "7: min takes 2 values"},
        {"sin(a, b)", "7: sin takes 1 value"},
        {"sin()", "7: sin takes 1 value"},
        {"noise(1)", "7: noise takes 0 values"},
        {"clamp(a, b)", "7: clamp takes 3 values"},
        {"glide(a, b, c)", "7: glide takes 4 values"},
        {"block(12)", "7: block" + blockLength},
        {"block(0)", "7: block" + blockLength},
        {"block(131072)", "7: block" + blockLength},
        {"block(16.5)", "7: block" + blockLength},
        {"block(n)", "7: block" + blockLength},
        {"block(2 * 8)", "7: block" + blockLength},
        {"block(-16)", "7: block" + blockLength},
        {"block(2 ^ 4)", "7: block" + blockLength},
        {"rest(3)", "7: rest" + blockLength},
        {"x'@d", "7: write either x' or x@d, not both"},
        {"1 $", "7: " + lq + "$" + rq + " isn't part of VLPL"},
    };
    for (const Case& c : cases) EXPECT_EQ(valueOf(c.value), c.problem) << c.value;
}

// readConstant takes an optional sign, which may stand apart from the number, then a number and an
// optional unit. It stores the value scaled to the unit's base ("- 5 ms" gives -0.005 and "s"). An
// unknown unit word is not an error: the constant reads with an empty unit and the cursor stays on
// that word. On failure value and unit keep what they held and the message is set.
TEST(VlplValues, ConstantsOfDeclarationsTakeASignAndAUnit) {
    struct Case {
        std::string_view text;
        bool ok;
        double value;
        std::string_view unit;
        std::string_view next; // the token the cursor stops on
    };
    const Case cases[] = {
        {"- 5 ms", true, -0.005, "s", ""},      {"0.5", true, 0.5, "", ""},
        {"+2 kHz", true, 2000, "Hz", ""},       {"12 st", true, 12, "st", ""},
        {"100 ct", true, 100, "ct", ""},        {"-1 oct", true, -1, "oct", ""},
        {"440 Hz, from", true, 440, "Hz", ","}, {"3 khz", true, 3, "", "khz"},
        {"1 sec", true, 1, "", "sec"},          {"kHz", false, 99, "old", "kHz"},
        {"- x", false, 99, "old", "x"},         {"", false, 99, "old", ""},
    };
    for (const Case& c : cases) {
        LineParser p = vlpl_test::cursorOver(c.text);
        // Sentinels that show whether a failed read left the outputs alone.
        double value = 99;
        std::string unit = "old";
        EXPECT_EQ(readConstant(p, value, unit), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(unit, c.unit) << c.text;
        EXPECT_EQ(p.current().text, c.next) << c.text;
        EXPECT_EQ(p.problem.message, c.ok ? "" : "a value goes here, such as 1 kHz or 0.5") << c.text;
    }
}

// lookUpUnit matches spelling and case exactly; a miss returns false and leaves factor and base as
// they were, which the sentinels 7 and "old" check.
TEST(VlplValues, UnitsAreMatchedExactly) {
    double factor = 7;
    std::string base = "old";
    EXPECT_TRUE(lookUpUnit("kHz", factor, base));
    EXPECT_EQ(factor, 1000);
    EXPECT_EQ(base, "Hz");
    EXPECT_TRUE(lookUpUnit("ms", factor, base));
    EXPECT_EQ(factor, 0.001);
    EXPECT_EQ(base, "s");
    for (std::string_view text : {"khz", "KHz", "Ms", "sec", "", "hz"}) {
        factor = 7;
        base = "old";
        EXPECT_FALSE(lookUpUnit(text, factor, base)) << text;
        EXPECT_EQ(factor, 7);
        EXPECT_EQ(base, "old");
    }
}

// Concatenates piece n times; n of 0 or less gives an empty string.
std::string rep(std::string_view piece, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += piece;
    return text;
}

// Every way of nesting a value: 256 levels read, 257 fail with one message, and far deeper texts fail
// the same way instead of running out of stack.
TEST(VlplValues, NestAtMost256LevelsDeep) {
    // Each shape builds a text nested exactly `levels` deep in one way.
    struct Shape {
        const char* name;
        std::string (*make)(int levels);
    };
    // In "mixed" each "-(" pair counts as two levels and an odd count adds one "not": 257 gives
    // 128 pairs and a not, so 256 + 1.
    const Shape shapes[] = {
        {"parentheses", [](int n) { return rep("(", n) + "x" + rep(")", n); }},
        {"signs", [](int n) { return rep("- ", n) + "x"; }},
        {"nots", [](int n) { return rep("not ", n) + "x"; }},
        {"a left chain", [](int n) { return "x" + rep(" + x", n); }},
        {"a chain of comparisons", [](int n) { return "x" + rep(" < x", n); }},
        {"a right chain", [](int n) { return rep("x ^ ", n) + "x"; }},
        {"ifs", [](int n) { return rep("if c then 1 else ", n) + "0"; }},
        {"conditions", [](int n) { return rep("if ", n) + "c" + rep(" then 1 else 0", n); }},
        {"calls", [](int n) { return rep("sin(", n) + "x" + rep(")", n); }},
        {"delays", [](int n) { return rep("w@", n) + "d"; }},
        {"mixed", [](int n) { return rep("-(", n / 2) + (n % 2 ? "not " : "") + "x" + rep(")", n / 2); }},
    };
    // Every shape must fail with this same message, whichever construct crosses the limit.
    const std::string tooDeep = "7: this value is nested too deeply: split it over several lines";
    for (const Shape& shape : shapes) {
        // Problem messages begin with the line prefix "7: ", so a tree at 256 levels must not
        // start with it.
        EXPECT_NE(valueOf(shape.make(256)).substr(0, 3), "7: ") << shape.name;
        EXPECT_EQ(valueOf(shape.make(257)), tooDeep) << shape.name;
        EXPECT_EQ(valueOf(shape.make(20000)), tooDeep) << shape.name;
    }
}

} // namespace
