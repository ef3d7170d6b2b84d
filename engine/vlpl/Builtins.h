// The built-in functions of the module language and the units of its constants. Both tables are
// constant data: any thread may read them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace se::dsp_level {

// A built-in function by number, in the table's order, for runners that switch on it.
enum class Builtin : uint8_t {
    sin,
    cos,
    tan,
    asin,
    exp,
    exp2,
    log,
    log2,
    sqrt,
    abs,
    floor,
    wrap,
    min,
    max,
    clamp,
    single,
    noise,
    synced,
    longest,
    block,
    rest,
    event,
    glide,
};

struct BuiltinFunction {
    std::string_view name;
    int32_t arguments;     // how many arguments a call must have
    bool followsArguments; // the result is single when every argument is (see precisionOf)
    Builtin id;
};

// The 23 built-in functions in their fixed order.
inline constexpr std::array<BuiltinFunction, 23> builtinFunctions{{
    {"sin", 1, true, Builtin::sin},          {"cos", 1, true, Builtin::cos},
    {"tan", 1, true, Builtin::tan},          {"asin", 1, true, Builtin::asin},
    {"exp", 1, true, Builtin::exp},          {"exp2", 1, true, Builtin::exp2},
    {"log", 1, true, Builtin::log},          {"log2", 1, true, Builtin::log2},
    {"sqrt", 1, true, Builtin::sqrt},        {"abs", 1, true, Builtin::abs},
    {"floor", 1, true, Builtin::floor},      {"wrap", 1, true, Builtin::wrap},
    {"min", 2, true, Builtin::min},          {"max", 2, true, Builtin::max},
    {"clamp", 3, true, Builtin::clamp},      {"single", 1, true, Builtin::single},
    {"noise", 0, false, Builtin::noise},     {"synced", 2, false, Builtin::synced},
    {"longest", 1, false, Builtin::longest}, {"block", 1, false, Builtin::block},
    {"rest", 1, false, Builtin::rest},       {"event", 0, false, Builtin::event},
    {"glide", 4, false, Builtin::glide},
}};

// The built-in function of this exact name (case matters), or null.
const BuiltinFunction* findBuiltin(std::string_view name);

// A unit of a constant: 5 ms is 0.005 in the base unit s.
struct Unit {
    std::string_view text;
    double factor;
    std::string_view baseUnit;
};

inline constexpr std::array<Unit, 7> unitTable{{
    {"Hz", 1, "Hz"},
    {"kHz", 1000, "Hz"},
    {"s", 1, "s"},
    {"ms", 0.001, "s"},
    {"ct", 1, "ct"},
    {"oct", 1, "oct"},
    {"st", 1, "st"},
}};

// The unit of this exact text (khz and Ms are none), or null.
const Unit* findUnit(std::string_view text);

// The voice's seven signals, numbered 0 to 6 everywhere: patch wires, the interpreter's inputs.
inline constexpr std::array<std::string_view, 7> voiceSignalNames{"freq", "gate", "velocity", "touch",
                                                                  "note", "bend", "mod"};

// The signal number of a voice name, or -1.
int32_t voiceSignalIndex(std::string_view name);

} // namespace se::dsp_level
