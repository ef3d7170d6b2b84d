// One module of the module language, as the parser reads it and resolution completes it. A module owns
// everything it holds by value; its expression trees through unique pointers from their roots.
#pragma once

#include "vlpl/Expr.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace se::dsp_level {

// One entry of a module's name table. Its index never changes once it is added.
struct Symbol {
    enum class Kind : uint8_t {
        input = 0,   // an "in" line
        output = 1,  // an "out" line
        setting = 2, // a "setting" line
        local = 3,   // the first assignment of a name that is not declared
        voice = 4,   // added by resolution for a read of freq, gate, velocity, touch, note, bend or mod
        rate = 5,    // added by resolution for a read of rate (the sample rate)
    };
    std::string name;
    Kind kind = Kind::local;
    Precision precision = Precision::full; // how the symbol's value is stored
    int32_t historyDepth = 0;              // most primes any expression reads it with (2 for x''); 0 for none
    double start = 0;                      // what its history holds when a lane starts (a "start" line)
    double historySeconds = 0;             // length of its delay line (a "history" line); 0 for none
};

// One "setting" line. Values are in the base unit (Hz, s, ct, oct, st or none).
struct Setting {
    std::string name;
    double defaultValue = 0;
    double low = 0;   // equals the default when no range is written
    double high = 0;  // equals the default when no range is written
    std::string unit; // "Hz", "s", "ct", "oct", "st", or empty for a plain number
    int32_t symbol = -1;
};

// One "history" line: a delay line of the name's past values.
struct History {
    std::string name;
    double seconds = 0; // above 0 and at most 10
    int32_t line = 0;
};

// One "on note" or "on start" line.
struct OnAction {
    enum class When : uint8_t {
        note = 0,  // on every note
        start = 1, // on a note that starts the voice from silence
    };
    When when = When::note;
    int32_t symbol = -1; // the named symbol; -1 until resolution
    double value = 0;    // written into the name's one-sample history (x' reads it); 0 for clear
    bool clear = false;  // clear w: the name's delay line is emptied
    int32_t line = 0;
    std::string name;
};

// One assignment, name = value.
struct Statement {
    int32_t target = -1; // the assigned symbol; each symbol is the target of at most one statement
    ExprPtr expr;
    int32_t line = 0;
};

struct Module {
    std::string name;                  // the name after "module"
    std::vector<int32_t> inputs;       // symbol of each "in" line, in text order
    std::vector<int32_t> outputs;      // symbol of each "out" line, in text order
    std::vector<double> inputDefaults; // default of each input (0 when none is written), base units
    std::vector<Setting> settings;
    std::vector<Symbol> symbols;
    std::vector<Statement> statements; // in text order: the order they run in
    std::vector<History> histories;
    std::vector<OnAction> actions;
    std::vector<ExprPtr> busy; // the voice is busy while one of these is not 0
    int32_t line = 0;          // the line "module Name"

    Module() = default;
    Module(Module&&) noexcept = default;
    Module& operator=(Module&&) noexcept = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // The index of the first symbol called `symbolName`, or -1.
    int32_t findSymbol(std::string_view symbolName) const;
};

} // namespace se::dsp_level
