// Values of the module language: a recursive descent over one line's tokens with a small operator
// table, and the constants with units that declarations use. The parser checks syntax, the argument
// count of each built-in function and the block length of block and rest; it does not look names up.
//
// Every routine leaves the cursor on the first token after what it read. On failure it returns null
// (false) with the line's problem recorded through LineParser::fail, where the first message stands.
#pragma once

#include "vlpl/Expr.h"
#include "vlpl/LineParser.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace se::dsp_level {

// The deepest a value may nest: parentheses, operators (also in a chain such as a + b + c), signs, ifs,
// calls and delays each add a level. Deeper values fail, so that nothing that walks a tree can run out
// of stack.
inline constexpr int32_t maxNesting = 256;

// A whole value: `if c then a else b`, or an operator expression. The entry for every value.
ExprPtr parseValue(LineParser& parser);
// One level of the operator table, 0 (or) to 4 (* and /), left-associative; level 5 reads parseUnary.
ExprPtr parseBinary(LineParser& parser, int32_t level);
// `- a`, `not a`, and an operand with `^` (right-associative, tighter than the signs).
ExprPtr parseUnary(LineParser& parser);
// One operand: a number (with a unit, or followed by pi), pi, a name with its primes or its @ delay,
// a call, or a value in parentheses.
ExprPtr parsePrimary(LineParser& parser);

// A constant of a declaration: an optional sign, a number and an optional unit. Sets `value` in base
// units and `unit` to the base unit's name (empty for a plain number); on false leaves both alone.
bool readConstant(LineParser& parser, double& value, std::string& unit);

// Whether `text` is a unit (exactly: Hz, kHz, s, ms, ct, oct, st); then sets its factor to the base
// unit and the base unit's name. False leaves both alone.
bool lookUpUnit(std::string_view text, double& factor, std::string& baseUnit);

} // namespace se::dsp_level
