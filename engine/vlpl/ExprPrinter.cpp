/*
 * Writes an expression tree as a prefix S-expression by a recursive walk. Leaves (numbers, names,
 * histories) print bare. Every other node prints, inside parentheses, its operator text or
 * function name and then each operand after a blank.
 */
#include "vlpl/ExprPrinter.h"

#include <charconv>
#include <string_view>

namespace se::dsp_level {
namespace {

// Kinds without an entry here, such as the leaves, map to "?"; call nodes print their function
// name instead. Negate and subtract both print "-" and differ only in how many operands follow.
std::string_view operatorText(Expr::Kind kind) {
    switch (kind) {
    case Expr::Kind::delayed:
        return "@";
    case Expr::Kind::negate:
        return "-";
    case Expr::Kind::logicalNot:
        return "not";
    case Expr::Kind::add:
        return "+";
    case Expr::Kind::subtract:
        return "-";
    case Expr::Kind::multiply:
        return "*";
    case Expr::Kind::divide:
        return "/";
    case Expr::Kind::power:
        return "^";
    case Expr::Kind::less:
        return "<";
    case Expr::Kind::lessEqual:
        return "<=";
    case Expr::Kind::greater:
        return ">";
    case Expr::Kind::greaterEqual:
        return ">=";
    case Expr::Kind::equal:
        return "==";
    case Expr::Kind::notEqual:
        return "!=";
    case Expr::Kind::logicalAnd:
        return "and";
    case Expr::Kind::logicalOr:
        return "or";
    case Expr::Kind::ifThenElse:
        return "if";
    default:
        return "?";
    }
}

void write(const Expr& expr, std::string& out) {
    switch (expr.kind) {
    case Expr::Kind::number: {
        char text[32];
        // to_chars without a format writes the shortest text that reads back to the same double,
        // such as 0.005.
        const auto result = std::to_chars(text, text + sizeof text, expr.value);
        out.append(text, result.ptr);
        return;
    }
    case Expr::Kind::name:
        out += expr.name;
        return;
    case Expr::Kind::history:
        out += expr.name;
        // A depth of 0 or below writes no primes rather than converting a negative count to
        // size_t.
        out.append(size_t(expr.depth > 0 ? expr.depth : 0), '\'');
        return;
    default:
        break;
    }
    out += '(';
    if (expr.kind == Expr::Kind::call)
        out += expr.name;
    else
        out += operatorText(expr.kind);
    // The delay is the node's only operand, so the ring's name goes between @ and the delay: w@d
    // gives (@ w d).
    if (expr.kind == Expr::Kind::delayed) {
        out += ' ';
        out += expr.name;
    }
    for (const ExprPtr& operand : expr.args) {
        out += ' ';
        write(*operand, out);
    }
    out += ')';
}

} // namespace

std::string toSExpression(const Expr& expr) {
    std::string out;
    write(expr, out);
    return out;
}

} // namespace se::dsp_level
