// The plan the compiler makes of a patch before it writes a byte: the functions the module imports,
// the groups of instances, which values are steady for a render call, which sub-expressions are
// lifted out of per-sample code, which are the same for a whole call, which steady values are kept in
// memory, and where every piece of state lives in the state block. Tables indexed by instance are as
// long as the patch's instance list; tables indexed by symbol follow the instance's Module::symbols
// (empty for an instance without a module).
//
// The state block, from offset 0 (every part a multiple of 16 bytes):
//   per instance with a module: the value slots of its symbols with one-sample histories (x', x'',
//   ... as 64 bytes a level, lane l's f64 at + 8l), its noise states (32 bytes, lane l's 32-bit state
//   at + 4l), its delay lines (a 16-byte header whose first word is the write position, then size x 32
//   bytes: sample p of lane l is an f32 at data + 32p + 4l), padded to 16;
//   the module's own sample clock (16 bytes), when it needs one and the engine keeps none;
//   per delayed wire between two instances that the engine does not keep: 64 bytes, lane l's f64;
//   per instance: the steady slots of its kept steady symbols ((depth + 1) levels of 32 bytes for a
//   single value, lane l's f32 at + 4l, or 64 bytes for a full one), then its lifted expressions' slots.
#pragma once

#include "vlpl/Expr.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace se::dsp_level {

// How often a symbol's value must be computed within a render call.
enum class SteadyClass : uint8_t {
    perSample = 0, // every sample
    wired = 1,     // until it and the instances feeding it have settled
    steady = 2,    // until it has settled: it depends on nothing that changes within the call
};

// A run of instances rendered by one sample loop, or by the engine (not compiled).
struct NodeGroup {
    int32_t first = 0;
    int32_t last = 0; // exclusive
    bool compiled = true;
};

// The module's function types, by their index in its type section.
enum FunctionType : uint8_t {
    mathType = 0,   // f64 -> f64: every math import but pow
    pairType,       // f64, f64 -> f64: pow, synced
    renderType,     // i32 x 9
    startType,      // i32, i32
    readDelayType,  // i32, i32, i32, f64, f64, i32 -> f32
    stateBytesType, // -> i32
    nodeType,       // i32 x 4
    noteOnType,     // i32 x 3
    busyType,       // i32, i32 -> i32
    sineHalfType,   // v128 -> v128
    glideType,      // f64 x 4 -> f64
    functionTypeCount,
};

// One imported function: "math" functions, the engine's "node", "synced" and "glide".
struct ImportEntry {
    std::string module;
    std::string field;
    FunctionType type = mathType;
};

// A delay line of a symbol with a "history" line (size 0 for any other symbol).
struct PlannedDelayLine {
    int32_t size = 0;           // samples, a power of two
    int32_t dataOffset = 0;     // sample 0 of lane 0
    int32_t positionOffset = 0; // the int32 write position, kept between render calls
    uint32_t positionLocal = 0; // render's local that holds the write position during a call
    double longest = 0;         // the longest delay a read may use: size - 7
};

// A sub-expression computed apart from its statement, with its own class, into a slot of its own.
struct LiftedExpr {
    const Expr* expr = nullptr;
    SteadyClass steadyClass = SteadyClass::perSample;
    int32_t slot = 0;
};

// An expression that is the same for a whole render call: computed once, into one local per half
// (f64x2) and, for a single value, per quad (f32x4); 0 while none is allocated.
struct Invariant {
    const Expr* expr = nullptr;
    std::array<uint32_t, 4> halfLocal{};
    std::array<uint32_t, 2> quadLocal{};
};

// The part of the state block an instance owns: its value slots, noise states and delay lines.
struct StateRegion {
    int32_t offset = 0;
    int32_t size = 0;
};

struct CompilerPlan {
    std::set<std::string> mathNames; // byte-wise ascending: "cos", "exp2", "pow", "sin", "sinf"
    bool usesSynced = false;
    bool usesGlide = false;
    bool usesBlock = false; // block, rest or event

    std::vector<ImportEntry> imports; // function imports, in the order their indices count
    int32_t nodeImport = -1;
    int32_t syncedImport = -1;
    int32_t glideImport = -1;

    std::vector<NodeGroup> groups;
    std::vector<int32_t> groupOf; // per instance

    std::vector<std::vector<SteadyClass>> steadyClass; // per instance and symbol
    std::vector<uint8_t> hasSteady;                    // per instance
    std::vector<std::vector<int32_t>> steadySources;   // per instance: instances feeding its steady inputs
    std::vector<std::vector<LiftedExpr>> liftedExprs;  // per instance, in discovery order
    std::vector<std::unordered_map<const Expr*, int32_t>> liftedIndex; // per instance: index in liftedExprs
    std::vector<std::vector<Invariant>> invariants;                    // per instance, in discovery order
    std::vector<std::unordered_map<const Expr*, int32_t>> invariantIndex; // per instance

    // Byte offsets in the state block; -1 for none.
    std::vector<std::vector<int32_t>> valueSlot;                     // per instance and symbol
    std::vector<std::unordered_map<const Expr*, int32_t>> noiseSlot; // per instance, per call of noise
    std::vector<std::vector<int32_t>> noiseOrder;                    // per instance: its noise slots in order
    std::vector<std::vector<PlannedDelayLine>> delayLines;           // per instance and symbol
    int32_t delayLineCount = 0;                                      // L, across all instances
    int32_t clockSlot = -1;
    std::vector<int32_t> linkSlot;                 // per wire
    std::vector<std::vector<int32_t>> steadySlot;  // per instance and symbol
    std::vector<std::vector<uint8_t>> keepCurrent; // per instance and symbol
    std::vector<std::vector<uint8_t>> keepHistory; // per instance and symbol

    int32_t stateBytes = 0;
    std::vector<std::vector<StateRegion>> instanceState; // per instance: one region, none without a module
};

// A division, power, transcendental function or glide anywhere in the expression (noise is not).
bool expensive(const Expr& expr);
// A call of noise anywhere in the expression.
bool noisy(const Expr& expr);

} // namespace se::dsp_level
