// Expression trees written as S-expressions, for tests and diagnostics of the front end and the runners:
// 2 * pi * phase is (* (* 2 3.141592653589793) phase), w@d' is (@ w d').
#pragma once

#include "vlpl/Expr.h"

#include <string>

namespace se::dsp_level {

// A number is written shortest (0.005, 1e-09); a name bare, with its primes; every other node as
// (operator operands...), with the operator as written (+, <=, not, and, if, @, or the function's name).
std::string toSExpression(const Expr& expr);

} // namespace se::dsp_level
