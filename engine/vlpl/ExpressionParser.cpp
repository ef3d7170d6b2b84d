/*
 * A recursive descent over one line's tokens, read through the LineParser cursor. ValueReader goes
 * from value (if/then/else) to binary, one operatorTable level per call, then to unary (signs and
 * ^) and primary (numbers, names, calls, parentheses). Each construct reads its parts through
 * nested, which counts the constructs still open, and wraps its node with checked, which counts
 * the height of the tree; passing maxNesting in either fails the line. A failure records its
 * message and returns an empty Parsed, so every caller tests for null before using a part.
 */
#include "vlpl/ExpressionParser.h"

#include "vlpl/Builtins.h"
#include "vlpl/Messages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>

namespace se::dsp_level {
namespace {

struct BinaryOperator {
    std::string_view text; // a word (or, and) matches only a word token, the rest only symbol tokens
    Expr::Kind kind;
};

// The operators between two operands, from the loosest level to the tightest.
constexpr std::array<std::array<BinaryOperator, 6>, 5> operatorTable{{
    {{{"or", Expr::Kind::logicalOr}}},
    {{{"and", Expr::Kind::logicalAnd}}},
    {{{"<", Expr::Kind::less},
      {"<=", Expr::Kind::lessEqual},
      {">", Expr::Kind::greater},
      {">=", Expr::Kind::greaterEqual},
      {"==", Expr::Kind::equal},
      {"!=", Expr::Kind::notEqual}}},
    {{{"+", Expr::Kind::add}, {"-", Expr::Kind::subtract}}},
    {{{"*", Expr::Kind::multiply}, {"/", Expr::Kind::divide}}},
}};
// One past the table's last level, so binary hands over to unary there.
constexpr int32_t unaryLevel = 5;

// Decides whether an operator is matched against a word token or a symbol token; only the first
// character counts.
bool isWordText(std::string_view text) {
    return !text.empty() && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'));
}

// A unit word after a number: consumed, `value` converted to the base unit and its name set.
void takeUnit(LineParser& p, double& value, std::string& baseUnit) {
    double factor = 1;
    // A word that is not a unit is left unread, so in "5 x" the number is 5 and x stays for the
    // caller.
    if (p.current().kind != Token::Kind::word || !lookUpUnit(p.current().text, factor, baseUnit)) return;
    p.advance();
    // 5 ms: the factor 0.001 gives 0.005, and lookUpUnit has set the base unit to "s".
    value *= factor;
}

// A parsed part of a value and how deeply it nests: 0 for a leaf, one more for each operator node,
// call, delay or pair of parentheses around it.
struct Parsed {
    ExprPtr expr;
    // 0 for a leaf; a null expr marks a failure that has already been recorded.
    int32_t levels = 0;
};

// Reads one value over a cursor, counting how deep it has gone so that it fails cleanly rather than
// recursing without bound.
class ValueReader {
public:
    // The reader works on the parser's own cursor, so tokens it consumes are gone for the caller
    // too.
    explicit ValueReader(LineParser& parser) : p(parser) {}

    Parsed value() {
        if (!p.atWord("if")) return binary(0);
        p.advance();
        ExprPtr node = make(Expr::Kind::ifThenElse);
        // Each of the three parts is a whole value, so an if chains without parentheses: if a then
        // b else if c then d else e.
        Parsed condition = nested(&ValueReader::value);
        if (!condition.expr) return {};
        if (!p.atWord("then")) return failed(messages::needsThen);
        p.advance();
        Parsed then = nested(&ValueReader::value);
        if (!then.expr) return {};
        if (!p.atWord("else")) return failed(messages::needsElse);
        p.advance();
        Parsed otherwise = nested(&ValueReader::value);
        if (!otherwise.expr) return {};
        // The if node stands one level above its deepest part.
        const int32_t levels = 1 + std::max({condition.levels, then.levels, otherwise.levels});
        node->args.push_back(std::move(condition.expr));
        node->args.push_back(std::move(then.expr));
        node->args.push_back(std::move(otherwise.expr));
        return checked(std::move(node), levels);
    }

    Parsed binary(int32_t level) {
        if (level >= unaryLevel) return unary();
        // The left operand is read one level tighter, and each further operator at this level
        // folds the tree so far in as its left operand: a - b - c gives (- (- a b) c).
        Parsed left = binary(level + 1);
        if (!left.expr) return {};
        while (const BinaryOperator* op = operatorAt(level)) {
            p.advance();
            ExprPtr node = make(op->kind);
            // The right operand is read one level tighter, never at this level, which keeps the
            // chain left-associative.
            Parsed right = nested([level](ValueReader& r) { return r.binary(level + 1); });
            if (!right.expr) return {};
            // Each fold adds a level to the left side, so a chain of 300 terms fails in checked
            // even though nested depth stays small.
            const int32_t levels = 1 + std::max(left.levels, right.levels);
            node->args.push_back(std::move(left.expr));
            node->args.push_back(std::move(right.expr));
            left = checked(std::move(node), levels);
            if (!left.expr) return {};
        }
        return left;
    }

    Parsed unary() {
        // A sign or not applies to a whole unary, so - a ^ b reads as (- (^ a b)) and - - a nests
        // two negations.
        if (p.atWord("not") || p.atSymbol("-")) {
            // The sign is tested while the cursor still sits on it, before advance moves past.
            ExprPtr node = make(p.atSymbol("-") ? Expr::Kind::negate : Expr::Kind::logicalNot);
            p.advance();
            Parsed operand = nested(&ValueReader::unary);
            if (!operand.expr) return {};
            const int32_t levels = 1 + operand.levels;
            node->args.push_back(std::move(operand.expr));
            return checked(std::move(node), levels);
        }
        Parsed base = primary();
        // The exponent is read by unary, so ^ is right-associative and accepts a sign: a ^ b ^ c
        // gives (^ a (^ b c)), and a ^ -b is allowed.
        if (!base.expr || !p.atSymbol("^")) return base;
        p.advance();
        ExprPtr node = make(Expr::Kind::power);
        Parsed exponent = nested(&ValueReader::unary);
        if (!exponent.expr) return {};
        const int32_t levels = 1 + std::max(base.levels, exponent.levels);
        node->args.push_back(std::move(base.expr));
        node->args.push_back(std::move(exponent.expr));
        return checked(std::move(node), levels);
    }

    Parsed primary() {
        const Token& token = p.current();
        switch (token.kind) {
        case Token::Kind::end:
            return failed(messages::lineEnds);
        case Token::Kind::number: {
            // The unit is taken before pi, so "2 pi" becomes a multiply node of two numbers with
            // one level.
            double value = token.value;
            p.advance();
            std::string baseUnit;
            takeUnit(p, value, baseUnit);
            ExprPtr number = makeNumber(value);
            if (!p.atWord("pi")) return {std::move(number), 0};
            p.advance();
            ExprPtr product = make(Expr::Kind::multiply);
            product->args.push_back(std::move(number));
            product->args.push_back(makeNumber(std::numbers::pi));
            return {std::move(product), 1};
        }
        case Token::Kind::symbol: {
            // Among symbols only an opening parenthesis can start an operand; any other, such as
            // ")" or a leading "+", fails naming it.
            if (token.text != "(") return failed(messages::cantStart(token.text));
            p.advance();
            Parsed inner = nested(&ValueReader::value);
            if (!inner.expr) return {};
            if (!p.atSymbol(")")) return failed(messages::neverClosed);
            p.advance();
            // Parentheses add a level without adding a node, so deep parentheses also stop at
            // maxNesting.
            return checked(std::move(inner.expr), inner.levels + 1);
        }
        case Token::Kind::word:
            break;
        }
        // token refers to the cursor's current token, so its text is copied before advance moves
        // on.
        const std::string word = token.text;
        p.advance();
        // A bare pi returns at once, so pi followed by "(", primes or @ is not read as a call,
        // history or delay here.
        if (word == "pi") return {makeNumber(std::numbers::pi), 0};
        // A word followed by "(" is a call; call checks it against the built-in functions.
        if (p.atSymbol("(")) return call(word);
        int32_t marks = 0;
        // Each prime reaches one sample further back: x'' has depth 2.
        while (p.atSymbol("'")) {
            p.advance();
            ++marks;
        }
        if (p.atSymbol("@")) {
            // A name is read either with primes or with @, not both: x'@d fails.
            if (marks > 0) return failed(messages::historyOrDelay(word));
            p.advance();
            ExprPtr node = make(Expr::Kind::delayed);
            node->name = word;
            // The delay is a single primary, so w@d + 1 adds 1 to the delayed read; a compound
            // delay needs parentheses, as in w@(d + 1).
            Parsed delay = nested(&ValueReader::primary);
            if (!delay.expr) return {};
            const int32_t levels = 1 + delay.levels;
            node->args.push_back(std::move(delay.expr));
            return checked(std::move(node), levels);
        }
        ExprPtr node = make(marks > 0 ? Expr::Kind::history : Expr::Kind::name);
        node->name = word;
        node->depth = marks;
        return {std::move(node), 0};
    }

private:
    LineParser& p;
    int32_t depth = 0; // constructs open around the part being read

    // Entered with the cursor on "(", so an unknown name fails before that parenthesis is read.
    Parsed call(const std::string& word) {
        const BuiltinFunction* function = findBuiltin(word);
        if (function == nullptr) return failed(messages::notAFunction(word));
        p.advance();
        ExprPtr node = make(Expr::Kind::call);
        node->name = word;
        int32_t levels = 0;
        // A ")" straight after "(" gives a call without arguments, as noise() and event() take.
        if (!p.atSymbol(")")) {
            while (true) {
                Parsed argument = nested(&ValueReader::value);
                if (!argument.expr) return {};
                // The call node stands one level above its deepest argument; with no arguments it
                // stays at 0.
                levels = std::max(levels, argument.levels + 1);
                node->args.push_back(std::move(argument.expr));
                if (!p.atSymbol(",")) break;
                p.advance();
            }
        }
        if (!p.atSymbol(")")) return failed(messages::neverClosed);
        p.advance();
        // The count is checked only after the closing parenthesis has been read, so min(a) fails
        // with takesValues rather than a syntax message.
        if (int32_t(node->args.size()) != function->arguments)
            return failed(messages::takesValues(word, function->arguments));
        // The count check above has passed, so block and rest have exactly one argument here.
        if ((function->id == Builtin::block || function->id == Builtin::rest) &&
            !isBlockLength(*node->args[0]))
            return failed(messages::blockLength(word));
        return checked(std::move(node), levels);
    }

    // A whole power of two from 1 to 65536, written as a number.
    static bool isBlockLength(const Expr& argument) {
        if (argument.kind != Expr::Kind::number) return false;
        const double n = argument.value;
        // The negated range test also rejects NaN; the floor test rejects fractions such as 2.5.
        if (!(n >= 1 && n <= 65536) || n != std::floor(n)) return false;
        const auto whole = static_cast<uint32_t>(n);
        // whole & (whole - 1) clears the lowest set bit, so it is zero only for a power of two: 64
        // & 63 is 0 and passes, 48 & 47 is 32 and fails.
        return (whole & (whole - 1)) == 0;
    }

    const BinaryOperator* operatorAt(int32_t level) const {
        const Token& token = p.current();
        // Rows shorter than six are padded with empty texts, and the first empty text ends the
        // scan.
        for (const BinaryOperator& op : operatorTable[size_t(level)]) {
            if (op.text.empty()) break;
            // The token kind to match is taken from the operator's own text, so a symbol operator
            // is not matched by a word token.
            const Token::Kind kind = isWordText(op.text) ? Token::Kind::word : Token::Kind::symbol;
            if (token.kind == kind && sameText(token.text, op.text)) return &op;
        }
        return nullptr;
    }

    // Reads a part one level deeper than the construct around it.
    template <typename Read>
    Parsed nested(Read read) {
        // Tested before descending, so recursion through nested stops at maxNesting open
        // constructs.
        if (depth >= maxNesting) return failed(messages::nestedTooDeeply);
        ++depth;
        Parsed part = std::invoke(read, *this);
        // Restored on the way out, after a failure as well, so depth counts only the constructs
        // still open.
        --depth;
        return part;
    }

    Parsed checked(ExprPtr node, int32_t levels) {
        // nested bounds how deep the reading recurses; this bounds the height of the tree, which a
        // left-associative chain grows without recursing.
        if (levels > maxNesting) return failed(messages::nestedTooDeeply);
        return {std::move(node), levels};
    }

    Parsed failed(std::string_view message) {
        // The empty Parsed makes each caller return empty in turn; LineParser keeps the first
        // message of the line.
        p.fail(message);
        return {};
    }

    ExprPtr make(Expr::Kind kind) const {
        auto node = std::make_unique<Expr>();
        node->kind = kind;
        // Each node takes the cursor's line at the moment it is made.
        node->line = p.line;
        return node;
    }

    ExprPtr makeNumber(double value) const {
        ExprPtr node = make(Expr::Kind::number);
        node->value = value;
        return node;
    }
};

} // namespace

ExprPtr parseValue(LineParser& parser) {
    // Each entry point starts a fresh reader, so its nesting count begins at 0.
    return ValueReader(parser).value().expr;
}

ExprPtr parseBinary(LineParser& parser, int32_t level) {
    return ValueReader(parser).binary(level).expr;
}

ExprPtr parseUnary(LineParser& parser) {
    return ValueReader(parser).unary().expr;
}

ExprPtr parsePrimary(LineParser& parser) {
    return ValueReader(parser).primary().expr;
}

bool readConstant(LineParser& parser, double& value, std::string& unit) {
    // The sign is applied before the unit converts the number: -5 ms gives -0.005 with unit "s".
    double sign = 1;
    if (parser.atSymbol("-")) {
        parser.advance();
        sign = -1;
    } else if (parser.atSymbol("+")) {
        parser.advance();
    }
    // After the sign only a number token may follow; pi, a name or parentheses fail with
    // valueGoesHere.
    if (parser.current().kind != Token::Kind::number) {
        parser.fail(messages::valueGoesHere);
        return false;
    }
    double number = sign * parser.current().value;
    parser.advance();
    std::string baseUnit;
    takeUnit(parser, number, baseUnit);
    // Both outputs are set only after the whole constant has been read, so a failure leaves them
    // as they were.
    value = number;
    unit = std::move(baseUnit);
    return true;
}

bool lookUpUnit(std::string_view text, double& factor, std::string& baseUnit) {
    const Unit* found = findUnit(text);
    if (found == nullptr) return false;
    factor = found->factor;
    baseUnit = found->baseUnit;
    return true;
}

} // namespace se::dsp_level
