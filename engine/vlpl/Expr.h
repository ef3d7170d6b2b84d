// One node of a module-language expression tree. The parser makes the nodes, resolution binds their
// names and gives them a precision, and the runners (interpreter, compiler) only read them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace se::dsp_level {

// How a value is stored and computed.
enum class Precision : uint8_t {
    single = 0, // rounded to a 32-bit float wherever it is computed or stored
    full = 1,   // kept as a 64-bit double
};

struct Expr {
    // The node's tag. The numbers are part of the records the runners switch on.
    enum class Kind : uint8_t {
        number = 0,        // 440, 5 ms, pi: `value`
        name = 1,          // x
        history = 2,       // x', x'': `depth` primes
        delayed = 3,       // w@d: args [d], the delay in samples
        negate = 4,        // - a
        logicalNot = 5,    // not a
        add = 6,           // a + b
        subtract = 7,      // a - b
        multiply = 8,      // a * b, and a number followed by pi (2 pi)
        divide = 9,        // a / b
        power = 10,        // a ^ b
        less = 11,         // a < b
        lessEqual = 12,    // a <= b
        greater = 13,      // a > b
        greaterEqual = 14, // a >= b
        equal = 15,        // a == b
        notEqual = 16,     // a != b
        logicalAnd = 17,   // a and b
        logicalOr = 18,    // a or b
        ifThenElse = 19,   // if c then a else b: args [c, a, b]
        call = 20,         // f(a, b, ...): `name` is one of the built-in functions
    };

    Kind kind = Kind::number;
    double value = 0;    // the constant of a number node (units applied); 0 otherwise
    int32_t symbol = -1; // index into Module::symbols of the name read (name, history, delayed, and
                         // a call of longest and its argument); -1 until resolution
    int32_t depth = 0;   // primes of a history node (1 for x'); 0 otherwise
    std::string name;    // the name read, or the function called; empty otherwise
    std::vector<std::unique_ptr<Expr>> args; // operands in source order, owned
    Precision precision = Precision::full;   // full when made; resolution may lower it to single
    int32_t line = 0;                        // line of the text the node came from
};

using ExprPtr = std::unique_ptr<Expr>;

// Comparisons and logical nodes give 1 for true and 0 for false; a condition is true when it is not 0.

} // namespace se::dsp_level
