// The module-language compiler: a resolved patch of modules becomes one WebAssembly module (version 1
// with 128-bit SIMD) that renders the whole patch for the engine's 8 voice lanes, computed as two quads
// of four f32 lanes (values of single precision) and four halves of two f64 lanes (full precision).
//
// What the module offers a host (addresses are byte offsets in the memory it imports as "env"
// "memory"; a lane is 0 to 7):
//   "render"(state, signals, out, frames, settingArray, laneMask, linkRow, host, lanes)
//       renders `frames` samples of every instance for the live lanes (bit l of laneMask);
//   "start"(state, lane)            puts the lane's part of the state block in its starting state;
//   "stateBytes"()                  the size of the state block;
//   "noteOn"(state, lane, fromSilence)   the on-note actions (and on-start ones from silence);
//   "busy"(state, lane)             1 while some busy line of some instance is not 0 for the lane.
// It imports ("math", name) for each math function it calls, all f64 -> f64 (a name ending in "f" is
// a call of single precision; "pow" takes two), ("engine", "node") for instances the engine renders
// itself, ("engine", "synced") and ("math", "glide") with the interpreter's meanings (Interpreter.h).
//
// A compile runs on its caller's thread, reads the patch and its modules without changing them, and
// keeps everything else in the Compiler of that call.
#pragma once

#include "vlpl/ModulePatch.h"
#include "vlpl/Problem.h"
#include "vlpl/compiler/CompilerPlan.h"
#include "vlpl/compiler/WasmBytes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace se::dsp_level {

// What a compile gives.
struct Compiled {
    std::vector<uint8_t> bytes;                          // the module
    int32_t stateBytes = 0;                              // the state block of one running copy
    std::vector<std::vector<StateRegion>> instanceState; // per instance: its value slots to delay lines
};

// The v128 locals of render for one quad (f32x4 of lanes 4q to 4q + 3) or one half (f64x2 of lanes 2h
// and 2h + 1); 0 means none. A quad holds the single-precision symbols, a half the full-precision ones
// and every setting and voice symbol.
struct QuadLocals {
    int32_t index = 0;                                    // q or h
    std::vector<std::vector<uint32_t>> value;             // per instance and symbol: the current value
    std::vector<std::vector<std::vector<uint32_t>>> past; // per instance, symbol and level: x', x'', ...
    std::vector<uint32_t> wire;                           // per wire: a delayed wire's value
    std::array<uint32_t, 7> signal{};                     // the voice signals
    uint32_t spare = 0;                                   // one more, for the code of a call
};

class Compiler {
public:
    // The state block may take at most this much: the 256 MiB of delay lines the render entry allows
    // and as much again for everything else. Offsets then fit an int32 with room to spare.
    static constexpr int64_t stateLimit = int64_t(512) << 20;

    // The parameters and fixed locals of render.
    static constexpr uint32_t stateParam = 0;
    static constexpr uint32_t signalsParam = 1;
    static constexpr uint32_t outParam = 2;
    static constexpr uint32_t framesParam = 3;
    static constexpr uint32_t settingArrayParam = 4;
    static constexpr uint32_t laneMaskParam = 5;
    static constexpr uint32_t linkRowParam = 6;
    static constexpr uint32_t hostParam = 7;
    static constexpr uint32_t lanesParam = 8;
    static constexpr uint32_t offsetLocal = 9;       // byte offset of the current sample in the output
    static constexpr uint32_t endOffsetLocal = 10;   // frames x lanes x 4
    static constexpr uint32_t scratchLocal = 11;     // i32 scratch
    static constexpr uint32_t sampleIndexLocal = 12; // the sample within the call
    static constexpr uint32_t savedOffsetLocal = 13;
    static constexpr uint32_t clockLocal = 14;     // the sample clock at the start of the call
    static constexpr uint32_t eventMarkLocal = 15; // the second word of an engine-kept clock
    static constexpr uint32_t firstPositionLocal = 16;

    // The starting state of every lane of every noise call.
    static constexpr uint32_t noiseSeed = 0x9E3779B9u;

    // Borrows `patch` (and the modules its instances point to) for the compiler's life.
    Compiler(const ModulePatch& patch, double rate);

    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;

    // Plans the patch and writes its module into `out`. False, with `problem` filled, when the state
    // block would pass stateLimit ("the patch keeps too much history: at most 256 MB", nothing written)
    // or when the code read a steady value the plan did not keep (`out` is then filled all the same).
    // Call once. May throw std::bad_alloc.
    bool compile(Compiled& out, Problem& problem);

    // The plan, complete once compile has run.
    const CompilerPlan& plan() const { return plan_; }

    // The function indices of the module: imports first, then render, start, readDelay, stateBytes,
    // noteOn, busy and, when a full-precision sin is called, sineHalf.
    uint32_t renderFunction() const { return uint32_t(plan_.imports.size()); }
    uint32_t startFunction() const { return renderFunction() + 1; }
    uint32_t readDelayFunction() const { return renderFunction() + 2; }
    uint32_t stateBytesFunction() const { return renderFunction() + 3; }
    uint32_t noteOnFunction() const { return renderFunction() + 4; }
    uint32_t busyFunction() const { return renderFunction() + 5; }
    uint32_t sineHalfFunction() const { return renderFunction() + 6; }
    bool hasSineHalf() const { return plan_.mathNames.contains("sin"); }

private:
    const ModulePatch& patch_;
    double rate_;
    CompilerPlan plan_;

    // Code generation state: the locals of render and what the code being written needs to know.
    std::array<QuadLocals, 2> quads_;
    std::array<QuadLocals, 4> halves_;
    uint32_t instanceCount_ = 0;             // n
    uint32_t firstTemporary_ = 0;            // render's first v128 local: 17 + L + 6n
    uint32_t temporaries_ = 0;               // T: the v128 locals allocated so far
    std::array<uint32_t, 2> quadMask_{};     // live-lane masks of the quads, 0 when none
    std::array<uint32_t, 4> halfMask_{};     // and of the halves
    bool oneQuad_ = false;                   // writing the variant that computes lanes 0 to 3 only
    bool readUnkept_ = false;                // the code read a steady value the plan did not keep
    std::vector<std::vector<uint8_t>> keep_; // per instance and symbol: a steady value kept in memory

    const Module* moduleOf(size_t instance) const { return patch_.instances[instance].module; }
    bool latched(const ModulePatch::Wire& wire) const;
    int32_t importIndex(const std::string& module, const std::string& field) const;

    // The plan (CompilerPlan.cpp).
    void findFunctions();
    void makeImports();
    void makeGroups();
    void findSteady();
    void lift(size_t instance, const Expr& expr, SteadyClass statementClass,
              const std::vector<uint8_t>& flags);
    void findInvariants();
    void findKept();
    bool layOut(Problem& problem);

    // The module (ModuleWriter.cpp).
    std::vector<uint8_t> render();
    void allocateQuadLocals();
    uint32_t newLocal() { return firstTemporary_ + temporaries_++; }
    uint32_t settledLocal(size_t instance, int32_t quad) const;
    uint32_t settledSteadyLocal(size_t instance, int32_t quad) const;
    uint32_t settledAtLocal(size_t instance, int32_t quad) const;
    void renderBody(Bytes& body);
    void startBody(Bytes& body);
    void stateBytesBody(Bytes& body);
    void noteOnBody(Bytes& body);
    void busyBody(Bytes& body);
    // The f32x4 of quad q from halves 2q and 2q + 1, each written by `half`; with `guarded` the second
    // half of quad 0 is computed only when more than 2 lanes are in use (zeros otherwise).
    void joinHalves(Bytes& code, int32_t quad, bool guarded,
                    const std::function<void(Bytes&, int32_t)>& half);
    // Stores the live lanes of a half's (or a quad's) v128 local as f64 at offset + 8i.
    void storeLanes(Bytes& code, uint32_t local, bool quad, int32_t index, uint32_t offset);
    // The address of the lane (parameter 1) in a per-lane table of 8-byte or 4-byte entries.
    static void laneAddress(Bytes& code, int32_t entryBytes);

    // The code of the groups (SampleLoop.cpp): the call's invariants, then each group's sample loop.
    int32_t group_ = -1;                           // the group being written
    bool firstPass_ = true;                        // writing the pass that still settles
    std::set<std::pair<size_t, size_t>> written_;  // (instance, symbol) set in the current block
    const Expr* storing_ = nullptr;                // the lifted expression being stored
    void invariantsCode(Bytes& code);
    void groupsCode(Bytes& code);
    void sampleLoop(Bytes& code, size_t group, int32_t selector);
    std::vector<int32_t> quadsWritten(int32_t selector) const;
    std::vector<int32_t> halvesOf(int32_t quad) const;
    void statement(Bytes& code, size_t instance, const Statement& statement, int32_t quad);
    void inputCode(Bytes& code, size_t instance, size_t input, int32_t quad);
    void setValue(Bytes& code, size_t instance, size_t symbol, int32_t index, const QuadLocals& record);
    void writeOutput(Bytes& code, int32_t address, size_t instance, size_t symbol, int32_t quad);
    void settleCode(Bytes& code, size_t instance, SteadyClass c, int32_t quad);
    void endOfSample(Bytes& code, size_t group, int32_t quad);

    // Expression code (ExprCode.cpp): an expression as an f32x4 for a quad or an f64x2 for a half.
    // What both forms share is written once, for Lanes = QuadLanes or HalfLanes: a call, an if-then-else,
    // and exprIn and condIn, which are exprQ and condQ for a quad, exprHalf and condHalf for a half.
    void exprQ(Bytes& code, const Expr& expr, size_t instance, const QuadLocals& quad);
    void exprHalf(Bytes& code, const Expr& expr, size_t instance, const QuadLocals& half);
    template <class Lanes>
    void exprIn(Bytes& code, const Expr& expr, size_t instance, const QuadLocals& record);
    // Reads `expr` from its lifted slot, or from its invariant's local for the quad or half `index`;
    // false when it is kept in neither and its code must be written.
    template <class Lanes>
    bool readKept(Bytes& code, const Expr& expr, size_t instance, int32_t index);
    // The f32x4 of quad `quad` computed as two halves of `expr` and joined.
    void inHalves(Bytes& code, const Expr& expr, size_t instance, int32_t quad);
    template <class Lanes>
    void callCode(Bytes& code, const Expr& expr, size_t instance, const QuadLocals& record);
    void callHalf(Bytes& code, const Expr& expr, size_t instance, const QuadLocals& half);
    void callLanes(Bytes& code, const Expr& expr, size_t instance, const QuadLocals& half, uint32_t function);
    void condQ(Bytes& code, const Expr& expr, size_t instance, const QuadLocals& quad);
    void condHalf(Bytes& code, const Expr& expr, size_t instance, const QuadLocals& half);
    template <class Lanes>
    void condIn(Bytes& code, const Expr& expr, size_t instance, const QuadLocals& record);
    template <class Lanes>
    void ifCode(Bytes& code, const Expr& expr, size_t instance, const QuadLocals& record);
    void delayedQ(Bytes& code, const Expr& expr, size_t instance, const QuadLocals& quad);
    void delayedHalf(Bytes& code, const Expr& expr, size_t instance, const QuadLocals& half);
    void readDelayLane(Bytes& code, const PlannedDelayLine& line, uint32_t delays, uint8_t lane, int32_t voice);
    void slotQuad(Bytes& code, size_t instance, size_t symbol, int32_t level, int32_t quad);
    void slotHalf(Bytes& code, size_t instance, size_t symbol, int32_t level, int32_t half);
    void homeQuad(Bytes& code, uint32_t address, bool single, int32_t quad);
    void homeHalf(Bytes& code, uint32_t address, bool single, int32_t half);
    void sourceQ(Bytes& code, size_t wire, const QuadLocals& quad);
    void sourceHalf(Bytes& code, size_t wire, const QuadLocals& half);
    void outputQ(Bytes& code, size_t instance, size_t output, int32_t quad);
    void outputHalf(Bytes& code, size_t instance, size_t output, int32_t half);
    void noiseLane(Bytes& code, int32_t slot, int32_t lane);
    bool inMemory(size_t instance, size_t symbol, int32_t level) const;
    bool uniform(const Expr& expr, size_t instance, int32_t depth = 0) const;
    // Whether the expression is read from a lifted slot or an invariant's local for this record.
    bool kept(const Expr& expr, size_t instance, const QuadLocals& record, bool quad) const;
    // The f64x2 of lanes 2(half mod 2) and 2(half mod 2) + 1 of the f32x4 local `quad`.
    static void promoteFromQuad(Bytes& code, uint32_t quad, int32_t half);

    // Helper code (HelperCode.cpp): a busy line for the lane of "busy", and the loop that empties the
    // lane's part of a delay line in "start" and "noteOn".
    void busyExpr(Bytes& code, const Expr& expr, size_t instance) const;
    static void clearLine(Bytes& code, const PlannedDelayLine& line, uint32_t counter);
};

// Compiles `patch` at `rate` and returns the module's bytes; empty, with `problem` filled, when the
// compile fails. Any thread; may throw std::bad_alloc.
std::vector<uint8_t> compileToBytes(const ModulePatch& patch, Problem& problem, double rate);

// The values a compiled patch reads from render's setting array, in the order it reads them: every
// setting of every instance with a module and without an engine setting table, instances in patch
// order, settings in their module's order, each rounded to a 32-bit float.
std::vector<float> settingArray(const ModulePatch& patch);

} // namespace se::dsp_level
