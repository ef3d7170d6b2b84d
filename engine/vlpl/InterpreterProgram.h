// The interpreter's program, shared by the code that makes it from a patch (InterpreterBuilder.cpp)
// and the code that runs it (Interpreter.cpp): its steps' operations and its rounding rule.
#pragma once

#include "vlpl/Interpreter.h"

#include <cstdint>

namespace se::dsp_level {

enum class Interpreter::Op : uint8_t {
    copy,     // a (rounded when the step says so: single(), a name read, a statement's store)
    floatSum, // out + a in 32-bit arithmetic, both rounded first: the sum of several wires
    negate,
    logicalNot,
    add,
    subtract,
    multiply,
    divide,
    power,
    less,
    lessEqual,
    greater,
    greaterEqual,
    equal,
    notEqual,
    logicalAnd,
    logicalOr,
    select, // a != 0 ? b : c
    sin,
    cos,
    tan,
    asin,
    exp,
    exp2,
    log,
    log2,
    sinSingle, // the 32-bit function of a rounded to 32 bits
    cosSingle,
    tanSingle,
    asinSingle,
    expSingle,
    exp2Single,
    logSingle,
    log2Single,
    sqrt,
    abs,
    floor,
    wrap,
    min,
    max,
    clamp,
    noise,
    synced,
    block,
    rest,
    event,
    glide,
    delayed,
};

// A value rounded to a 32-bit float, as a single value is stored.
inline double toSingle(double value) {
    return double(float(value));
}

// Whether a 32-bit float keeps the value exactly (NaN counts).
inline bool isFloatExact(double value) {
    return toSingle(value) == value || value != value;
}

// Makes the program of `interpreter` from its patch: rows, steps, delay lines and noise states.
void buildProgram(Interpreter& interpreter);

} // namespace se::dsp_level
