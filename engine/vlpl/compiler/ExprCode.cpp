// Expression code: one module-language expression as WebAssembly SIMD, either for a quad (four lanes as
// f32x4, values of single precision) or for a half (two lanes as f64x2). The half form computes in
// doubles and rounds the pair to f32 and back after every single-precision node, so its arithmetic
// gives what the interpreter's 32-bit rounding gives; the quad form does single arithmetic directly.
// Also the reads every expression makes: a symbol's current or past value (from its local or, for a
// steady value kept in memory, its slot), a wire, another instance's output, a lifted slot.
#include "vlpl/Builtins.h"
#include "vlpl/compiler/Compiler.h"

namespace se::dsp_level {

using namespace wasm;

namespace {

// Null for any node that is not a call; for a call, whatever findBuiltin gives for its name.
// callHalf and direct both test for null before using it.
const BuiltinFunction* functionOf(const Expr& expr) {
    return expr.kind == Expr::Kind::call ? findBuiltin(expr.name) : nullptr;
}

// False for a non-call and for a call whose name has no builtin, so callers can ask about any
// node.
bool isCall(const Expr& expr, Builtin id) {
    const BuiltinFunction* function = functionOf(expr);
    return function != nullptr && function->id == id;
}

// The quad form may compute the node itself; every other node is computed in halves and joined.
bool direct(const Expr& expr) {
    // Only single-precision nodes can live in f32 lanes. A full node, and any kind not listed
    // below (numbers, comparisons, logical operators, power), goes through inHalves, so a single
    // number constant becomes two f64x2 constants joined.
    if (expr.precision != Precision::single) return false;
    switch (expr.kind) {
    case Expr::Kind::name:
    case Expr::Kind::history:
    case Expr::Kind::delayed:
    case Expr::Kind::negate:
    case Expr::Kind::add:
    case Expr::Kind::subtract:
    case Expr::Kind::multiply:
    case Expr::Kind::divide:
    case Expr::Kind::ifThenElse:
        return true;
    case Expr::Kind::call: {
        const BuiltinFunction* function = functionOf(expr);
        if (function == nullptr) return false;
        switch (function->id) {
        // These calls are written only by callHalf: they call imports with f64 arguments or build
        // values from i32 counters. The quad form must therefore compute them in halves.
        case Builtin::synced:
        case Builtin::longest:
        case Builtin::glide:
        case Builtin::block:
        case Builtin::rest:
        case Builtin::event:
            return false;
        default:
            return true;
        }
    }
    default:
        return false;
    }
}

// Relies on the comparison kinds being declared in one unbroken run from less to notEqual in
// Expr::Kind. A kind declared between them would be taken for a comparison.
bool isComparison(Expr::Kind kind) {
    return kind >= Expr::Kind::less && kind <= Expr::Kind::notEqual;
}

// Called only with comparison kinds, so notEqual is the one kind that reaches the default.
uint32_t halfComparison(Expr::Kind kind) {
    switch (kind) {
    case Expr::Kind::less: return f64x2Lt;
    case Expr::Kind::lessEqual: return f64x2Le;
    case Expr::Kind::greater: return f64x2Gt;
    case Expr::Kind::greaterEqual: return f64x2Ge;
    case Expr::Kind::equal: return f64x2Eq;
    default: return f64x2Ne;
    }
}

uint32_t quadComparison(Expr::Kind kind) {
    switch (kind) {
    case Expr::Kind::less: return f32x4Lt;
    case Expr::Kind::lessEqual: return f32x4Le;
    case Expr::Kind::greater: return f32x4Gt;
    case Expr::Kind::greaterEqual: return f32x4Ge;
    case Expr::Kind::equal: return f32x4Eq;
    default: return f32x4Ne;
    }
}

// Reads so cheap that ifCode never wraps them in a branch, even when the condition is the same on
// every lane.
bool plainRead(const Expr& expr) {
    return expr.kind == Expr::Kind::number || expr.kind == Expr::Kind::name || expr.kind == Expr::Kind::history;
}

// Level 1 (x') is at index 0, so level 2 reads levels[1]. Returns 0, meaning no local, for level
// 0, for a level deeper than recorded, and for an instance or symbol outside the record.
uint32_t pastLocal(const QuadLocals& record, size_t instance, size_t symbol, int32_t level) {
    if (instance >= record.past.size() || symbol >= record.past[instance].size()) return 0;
    const std::vector<uint32_t>& levels = record.past[instance][symbol];
    return level >= 1 && size_t(level) <= levels.size() ? levels[size_t(level - 1)] : 0;
}

// Level 0 is the current value's local; a positive level is looked up as a past one. 0 again means
// no local, and callers then fall back to another form or to memory.
uint32_t valueLocal(const QuadLocals& record, size_t instance, size_t symbol, int32_t level) {
    if (level > 0) return pastLocal(record, instance, symbol, level);
    if (instance >= record.value.size() || symbol >= record.value[instance].size()) return 0;
    return record.value[instance][symbol];
}

// What tells the two forms apart where they write the same code: the vector shape and its opcodes.
// A quad is an f32x4 of single-precision values, a half an f64x2 of full-precision ones.
struct QuadLanes {
    // The quad form's traits: four f32 lanes, and the f32x4 opcodes that callCode and ifCode pick
    // through Lanes.
    static constexpr bool quad = true;
    static constexpr uint8_t count = 4;
    static constexpr uint32_t splat = f32x4Splat, extractLane = f32x4ExtractLane,
                              replaceLane = f32x4ReplaceLane;
    static constexpr uint32_t sqrt = f32x4Sqrt, abs = f32x4Abs, floor = f32x4Floor, sub = f32x4Sub;
    static constexpr uint32_t lt = f32x4Lt, gt = f32x4Gt, allTrue = i32x4AllTrue;
    // The half form also skips a branch that no lane takes when the condition is the same on every
    // lane; the quad form skips costly branches only.
    static constexpr bool guardsUniformBranches = false;
    // A zero vector, used as the value of a branch that ifCode skips.
    static void zero(Bytes& code) { code.v128ConstF32(0); }
    // Makes a scalar f32 on the stack a value of this kind's lane.
    static void fromF32(Bytes&) {}
    // Around a call of an f64 function on one lane's value.
    static void toF64(Bytes& code) { code.op(f64PromoteF32); }
    // f64 imports return f64, so a quad lane's result is demoted back to f32 before it is put into
    // the vector.
    static void fromF64(Bytes& code) { code.op(f32DemoteF64); }
};

// The half form's traits: two f64 lanes. Its scalar values are already f64, so toF64 and fromF64
// do nothing, while a scalar f32 such as a noise sample is promoted.
struct HalfLanes {
    static constexpr bool quad = false;
    static constexpr uint8_t count = 2;
    static constexpr uint32_t splat = f64x2Splat, extractLane = f64x2ExtractLane,
                              replaceLane = f64x2ReplaceLane;
    static constexpr uint32_t sqrt = f64x2Sqrt, abs = f64x2Abs, floor = f64x2Floor, sub = f64x2Sub;
    static constexpr uint32_t lt = f64x2Lt, gt = f64x2Gt, allTrue = i64x2AllTrue;
    // Guarding pays off here because a uniform condition's mask is all ones or all zeros, so
    // exactly one branch ever runs.
    static constexpr bool guardsUniformBranches = true;
    static void zero(Bytes& code) { code.v128ConstF64(0); }
    static void fromF32(Bytes& code) { code.op(f64PromoteF32); }
    static void toF64(Bytes&) {}
    static void fromF64(Bytes&) {}
};

// Builds a vector of the kind lane by lane in the v128 local `result` and leaves it on the stack;
// `scalar(l)` writes the code of lane l's value, a scalar of the lane's type.
template <class Lanes, class Scalar>
void gatherLanes(Bytes& code, uint32_t result, const Scalar& scalar) {
    // Lane 0 is splatted, so `result` needs no earlier value. Each later lane reads the local back
    // and replaces one lane, so after step l the lanes 0..l hold their final values; a quad takes
    // four such steps.
    for (uint8_t l = 0; l < Lanes::count; ++l) {
        if (l > 0) code.localGet(result);
        scalar(l);
        if (l == 0)
            code.simd(Lanes::splat);
        else
            code.simdLane(Lanes::replaceLane, l);
        code.localSet(result);
    }
    code.localGet(result);
}

// Calls the f64 function `function` once a lane, with each lane's values of the v128 locals
// `arguments`, and gathers the results in `result`.
template <class Lanes, class Arguments>
void laneCalls(Bytes& code, const Arguments& arguments, uint32_t result, uint32_t function) {
    // For each lane, every argument's lane is extracted and widened, in the order of `arguments`.
    // That order must match the import's parameter order, as for pow's base and exponent.
    gatherLanes<Lanes>(code, result, [&](uint8_t l) {
        for (uint32_t argument : arguments) {
            code.localGet(argument);
            code.simdLane(Lanes::extractLane, l);
            Lanes::toF64(code);
        }
        code.call(function);
        Lanes::fromF64(code);
    });
}

} // namespace

// Picks the form at compile time, so shared templates such as ifCode and callCode recurse into the
// right expression writer.
template <class Lanes>
void Compiler::exprIn(Bytes& code, const Expr& expr, size_t instance, const QuadLocals& record) {
    if constexpr (Lanes::quad)
        exprQ(code, expr, instance, record);
    else
        exprHalf(code, expr, instance, record);
}

template <class Lanes>
void Compiler::condIn(Bytes& code, const Expr& expr, size_t instance, const QuadLocals& record) {
    if constexpr (Lanes::quad)
        condQ(code, expr, instance, record);
    else
        condHalf(code, expr, instance, record);
}

// `index` is the half (0..3) or quad (0..1) being written, and it picks the entry of the
// Invariant's local arrays. Returns false when nothing kept covers the node, so the caller writes
// its code inline.
template <class Lanes>
bool Compiler::readKept(Bytes& code, const Expr& expr, size_t instance, int32_t index) {
    const auto lifted = plan_.liftedIndex[instance].find(&expr);
    // While a lifted expression is itself being computed into its slot (storing_), its code must
    // be written out; otherwise it would read the slot it is filling.
    if (lifted != plan_.liftedIndex[instance].end() && &expr != storing_) {
        const auto slot = uint32_t(plan_.liftedExprs[instance][size_t(lifted->second)].slot);
        // A lifted slot uses the same layout as a steady one: f32 lanes for a single value, f64
        // lanes for a full one.
        const bool single = expr.precision == Precision::single;
        if constexpr (Lanes::quad)
            homeQuad(code, slot, single, index);
        else
            homeHalf(code, slot, single, index);
        return true;
    }
    const auto invariant = plan_.invariantIndex[instance].find(&expr);
    if (invariant == plan_.invariantIndex[instance].end()) return false;
    const Invariant& entry = plan_.invariants[instance][size_t(invariant->second)];
    const uint32_t local = Lanes::quad ? entry.quadLocal[size_t(index)] : entry.halfLocal[size_t(index)];
    // No local was allocated for this half or quad, so the invariant is computed inline like any
    // other node.
    if (local == 0) return false;
    code.localGet(local);
    return true;
}

// The flag given to joinHalves is true exactly when the expression divides, raises to a power,
// calls a transcendental function or glide, or draws noise. Each half h is written by exprHalf
// with that half's record.
void Compiler::inHalves(Bytes& code, const Expr& expr, size_t instance, int32_t quad) {
    joinHalves(code, quad, expensive(expr) || noisy(expr),
               [&](Bytes& out, int32_t h) { exprHalf(out, expr, instance, halves_[size_t(h)]); });
}

void Compiler::promoteFromQuad(Bytes& code, uint32_t quad, int32_t half) {
    code.localGet(quad);
    if (half % 2 == 1) {
        code.localGet(quad);
        code.shuffle({8, 9, 10, 11, 12, 13, 14, 15, 8, 9, 10, 11, 12, 13, 14, 15});
    }
    code.simd(f64x2PromoteLowF32x4);
}

// Past levels of a kept steady symbol are always read from memory. The current value is read from
// memory only until this sample loop has written it to a local, which written_ records.
bool Compiler::inMemory(size_t instance, size_t symbol, int32_t level) const {
    if (plan_.steadySlot[instance][symbol] < 0) return false;
    return level > 0 || !written_.contains({instance, symbol});
}

// A full value takes 16 bytes (two f64) per half. A single value packs four f32 lanes into 16
// bytes, so half h reads the 16 bytes of quad h / 2 and promotes its low or high pair. For
// example, half 3 reads lanes 6 and 7, which sit at address + 24.
void Compiler::homeHalf(Bytes& code, uint32_t address, bool single, int32_t half) {
    code.localGet(stateParam);
    if (!single) {
        code.simdMemory(v128Load, 0, address + 16 * uint32_t(half));
        return;
    }
    code.simdMemory(v128Load, 0, address + 16 * uint32_t(half / 2));
    if (half % 2 == 1) {
        code.localGet(stateParam);
        code.simdMemory(v128Load, 0, address + 16 * uint32_t(half / 2));
        code.shuffle({8, 9, 10, 11, 12, 13, 14, 15, 8, 9, 10, 11, 12, 13, 14, 15});
    }
    code.simd(f64x2PromoteLowF32x4);
}

// A single quad is one 16-byte load. A full quad is two 16-byte f64 halves, one load for each half
// h that joinHalves asks for.
void Compiler::homeQuad(Bytes& code, uint32_t address, bool single, int32_t quad) {
    if (single) {
        code.localGet(stateParam);
        code.simdMemory(v128Load, 0, address + 16 * uint32_t(quad));
        return;
    }
    joinHalves(code, quad, false, [&](Bytes& out, int32_t h) {
        out.localGet(stateParam);
        out.simdMemory(v128Load, 0, address + 16 * uint32_t(h));
    });
}

// Levels are stacked at 32 bytes for a single symbol and 64 for a full one. A single x'' therefore
// starts at steadySlot + 64, matching the state-block layout.
void Compiler::slotHalf(Bytes& code, size_t instance, size_t symbol, int32_t level, int32_t half) {
    const Symbol& entry = moduleOf(instance)->symbols[symbol];
    const bool single = entry.precision == Precision::single;
    if (inMemory(instance, symbol, level)) {
        // A current value read from memory that the plan does not keep there is noted in
        // readUnkept_.
        if (level == 0 && plan_.keepCurrent[instance][symbol] == 0) readUnkept_ = true;
        const uint32_t slot = uint32_t(plan_.steadySlot[instance][symbol]) + uint32_t(level) * (single ? 32 : 64);
        homeHalf(code, slot, single, half);
        return;
    }
    if (const uint32_t local = valueLocal(halves_[size_t(half)], instance, symbol, level)) {
        code.localGet(local);
        return;
    }
    // With no half local, the value is taken from the local of the quad holding this half and
    // promoted.
    promoteFromQuad(code, valueLocal(quads_[size_t(half / 2)], instance, symbol, level), half);
}

void Compiler::slotQuad(Bytes& code, size_t instance, size_t symbol, int32_t level, int32_t quad) {
    const Symbol& entry = moduleOf(instance)->symbols[symbol];
    const bool single = entry.precision == Precision::single;
    if (inMemory(instance, symbol, level)) {
        if (level == 0 && plan_.keepCurrent[instance][symbol] == 0) readUnkept_ = true;
        homeQuad(code, uint32_t(plan_.steadySlot[instance][symbol]) + uint32_t(level) * (single ? 32 : 64), single,
                 quad);
        return;
    }
    // With no quad local, each half is read and the two are joined, which covers values that only
    // the half form holds.
    if (const uint32_t local = valueLocal(quads_[size_t(quad)], instance, symbol, level)) {
        code.localGet(local);
        return;
    }
    joinHalves(code, quad, false, [&](Bytes& out, int32_t h) { slotHalf(out, instance, symbol, level, h); });
}

// An instance in the group now being compiled has its outputs in this loop's locals or slots. Any
// other instance's output, or a port beyond the module's outputs, is read from its output buffer.
void Compiler::outputQ(Bytes& code, size_t instance, size_t output, int32_t quad) {
    const Module* module = moduleOf(instance);
    if (module != nullptr && plan_.groupOf[instance] == group_ && output < module->outputs.size()) {
        slotQuad(code, instance, size_t(module->outputs[output]), 0, quad);
        return;
    }
    const std::vector<int32_t>& buffers = patch_.instances[instance].outputBuffers;
    // The buffer address, plus offsetLocal, plus 16 bytes per quad of four f32 samples. An output
    // with no buffer entry reads from address 0 plus the offset.
    code.i32Const(output < buffers.size() ? buffers[output] : 0);
    code.localGet(offsetLocal);
    code.op(i32Add);
    code.simdMemory(v128Load, 0, 16 * uint32_t(quad));
}

void Compiler::outputHalf(Bytes& code, size_t instance, size_t output, int32_t half) {
    const Module* module = moduleOf(instance);
    if (module != nullptr && plan_.groupOf[instance] == group_ && output < module->outputs.size()) {
        slotHalf(code, instance, size_t(module->outputs[output]), 0, half);
        return;
    }
    const std::vector<int32_t>& buffers = patch_.instances[instance].outputBuffers;
    code.i32Const(output < buffers.size() ? buffers[output] : 0);
    code.localGet(offsetLocal);
    code.op(i32Add);
    // Each half needs only two f32 samples, 8 bytes at 8 * half, which are then widened to f64.
    code.simdMemory(v128Load64Zero, 0, 8 * uint32_t(half));
    code.simd(f64x2PromoteLowF32x4);
}

// An outside wire reads as zero. A negative source instance means a signal local chosen by the
// source port. A latched wire reads its own local, or joins the half locals when the quad has
// none. Any other wire reads the source instance's output directly.
void Compiler::sourceQ(Bytes& code, size_t w, const QuadLocals& quad) {
    const ModulePatch::Wire& wire = patch_.wires[w];
    if (wire.outside != 0) {
        code.v128ConstF32(0);
    } else if (wire.from < 0) {
        code.localGet(quad.signal[size_t(wire.fromPort)]);
    } else if (latched(wire)) {
        if (quad.wire[w] != 0) {
            code.localGet(quad.wire[w]);
        } else {
            joinHalves(code, quad.index, false,
                       [&](Bytes& out, int32_t h) { out.localGet(halves_[size_t(h)].wire[w]); });
        }
    } else {
        outputQ(code, size_t(wire.from), size_t(wire.fromPort), quad.index);
    }
}

void Compiler::sourceHalf(Bytes& code, size_t w, const QuadLocals& half) {
    const ModulePatch::Wire& wire = patch_.wires[w];
    if (wire.outside != 0) {
        code.v128ConstF64(0);
    } else if (wire.from < 0) {
        code.localGet(half.signal[size_t(wire.fromPort)]);
    } else if (latched(wire)) {
        // With no half local for the latched wire, the quad's wire local is split and promoted.
        if (half.wire[w] != 0)
            code.localGet(half.wire[w]);
        else
            promoteFromQuad(code, quads_[size_t(half.index / 2)].wire[w], half.index);
    } else {
        outputHalf(code, size_t(wire.from), size_t(wire.fromPort), half.index);
    }
}

// Whether the expression has the same value on every lane. ifCode uses it to guard branches in the
// half form. The depth cap ends recursion through local statements that refer to each other,
// answering false.
bool Compiler::uniform(const Expr& expr, size_t instance, int32_t depth) const {
    if (depth > 64) return false;
    // Expects the instance to have a module.
    const Module& module = *moduleOf(instance);
    switch (expr.kind) {
    case Expr::Kind::number:
        return true;
    case Expr::Kind::history:
    case Expr::Kind::delayed:
        return false;
    case Expr::Kind::name: {
        // Settings, voice and rate symbols count as the same on every lane. A local symbol follows
        // the first statement that assigns it, and is not uniform when no statement does.
        if (expr.symbol < 0 || size_t(expr.symbol) >= module.symbols.size()) return false;
        switch (module.symbols[size_t(expr.symbol)].kind) {
        case Symbol::Kind::setting:
        case Symbol::Kind::voice:
        case Symbol::Kind::rate:
            return true;
        case Symbol::Kind::local:
            for (const Statement& statement : module.statements)
                if (statement.target == expr.symbol) return uniform(*statement.expr, instance, depth + 1);
            return false;
        default:
            return false;
        }
    }
    default:
        break;
    }
    // block, rest and event come from the clock, the sample index and the event mark, which
    // callHalf splats across the lanes. noise steps a separate state per lane, so it is never
    // uniform.
    if (isCall(expr, Builtin::block) || isCall(expr, Builtin::rest) || isCall(expr, Builtin::event)) return true;
    // Any other call with no arguments is taken as not uniform. Every other node is uniform only
    // when all its operands are.
    if (isCall(expr, Builtin::noise) || expr.args.empty()) return false;
    for (const ExprPtr& operand : expr.args)
        if (!uniform(*operand, instance, depth + 1)) return false;
    return true;
}

void Compiler::exprHalf(Bytes& code, const Expr& expr, size_t instance, const QuadLocals& half) {
    if (readKept<HalfLanes>(code, expr, instance, half.index)) return;
    const auto operand = [&](size_t k) { exprHalf(code, *expr.args[k], instance, half); };
    // A single-precision node is rounded to f32 and back after its code, so a single 0.1 becomes
    // 0.100000001490116 in both lanes. Reads, delay reads and noise already hold f32-exact values
    // and skip the rounding.
    bool round = expr.precision == Precision::single;
    switch (expr.kind) {
    case Expr::Kind::number:
        code.v128ConstF64(expr.value);
        break;
    case Expr::Kind::name:
        slotHalf(code, instance, size_t(expr.symbol), 0, half.index);
        round = false;
        break;
    case Expr::Kind::history:
        slotHalf(code, instance, size_t(expr.symbol), expr.depth, half.index);
        round = false;
        break;
    case Expr::Kind::delayed:
        delayedHalf(code, expr, instance, half);
        round = false;
        break;
    case Expr::Kind::negate:
        operand(0);
        code.simd(f64x2Neg);
        break;
    case Expr::Kind::logicalNot:
        // The Eq mask is all ones where the operand is 0. ANDing it with the bits of 1.0 gives 1.0
        // or 0.0, so lanes (0, 3) become (1.0, 0.0).
        operand(0);
        code.v128ConstF64(0);
        code.simd(f64x2Eq);
        code.v128ConstF64(1);
        code.simd(v128And);
        break;
    case Expr::Kind::add:
    case Expr::Kind::subtract:
    case Expr::Kind::multiply:
    case Expr::Kind::divide:
        operand(0);
        operand(1);
        code.simd(expr.kind == Expr::Kind::add        ? f64x2Add
                  : expr.kind == Expr::Kind::subtract ? f64x2Sub
                  : expr.kind == Expr::Kind::multiply ? f64x2Mul
                                                      : f64x2Div);
        break;
    case Expr::Kind::power:
        // Power calls the f64 pow import once per lane, with base and exponent taken in that
        // order.
        callLanes(code, expr, instance, half, uint32_t(importIndex("math", "pow")));
        break;
    case Expr::Kind::logicalAnd:
    case Expr::Kind::logicalOr:
        // The condition mask, ANDed with 1.0's bits, turns the logical result into the values 1.0
        // and 0.0.
        condHalf(code, expr, instance, half);
        code.v128ConstF64(1);
        code.simd(v128And);
        break;
    case Expr::Kind::ifThenElse:
        ifCode<HalfLanes>(code, expr, instance, half);
        break;
    case Expr::Kind::call:
        callHalf(code, expr, instance, half);
        // The noise sample is an f32 promoted to f64, so it is already exact in single precision.
        if (isCall(expr, Builtin::noise)) round = false;
        break;
    default: // comparisons
        operand(0);
        operand(1);
        code.simd(halfComparison(expr.kind));
        code.v128ConstF64(1);
        code.simd(v128And);
        break;
    }
    if (round) {
        code.simd(f32x4DemoteF64x2Zero);
        code.simd(f64x2PromoteLowF32x4);
    }
}

void Compiler::exprQ(Bytes& code, const Expr& expr, size_t instance, const QuadLocals& quad) {
    // Only nodes that pass `direct` are written as f32x4 here; every other node is computed as two
    // halves and joined.
    if (readKept<QuadLanes>(code, expr, instance, quad.index)) return;
    if (!direct(expr)) {
        inHalves(code, expr, instance, quad.index);
        return;
    }
    const auto operand = [&](size_t k) { exprQ(code, *expr.args[k], instance, quad); };
    switch (expr.kind) {
    case Expr::Kind::name:
        slotQuad(code, instance, size_t(expr.symbol), 0, quad.index);
        break;
    case Expr::Kind::history:
        slotQuad(code, instance, size_t(expr.symbol), expr.depth, quad.index);
        break;
    case Expr::Kind::delayed:
        delayedQ(code, expr, instance, quad);
        break;
    case Expr::Kind::negate:
        operand(0);
        code.simd(f32x4Neg);
        break;
    case Expr::Kind::ifThenElse:
        ifCode<QuadLanes>(code, expr, instance, quad);
        break;
    case Expr::Kind::call:
        callCode<QuadLanes>(code, expr, instance, quad);
        break;
    // add, subtract, multiply and divide are the only direct kinds left at this point.
    default:
        operand(0);
        operand(1);
        code.simd(expr.kind == Expr::Kind::add        ? f32x4Add
                  : expr.kind == Expr::Kind::subtract ? f32x4Sub
                  : expr.kind == Expr::Kind::multiply ? f32x4Mul
                                                      : f32x4Div);
        break;
    }
}

// The same test as readKept, without writing code. It tells condHalf and condQ whether a logical
// node will be read back whole, as a 1.0 or 0.0 value, rather than built as a mask.
bool Compiler::kept(const Expr& expr, size_t instance, const QuadLocals& record, bool quad) const {
    if (&expr != storing_ && plan_.liftedIndex[instance].contains(&expr)) return true;
    const auto invariant = plan_.invariantIndex[instance].find(&expr);
    if (invariant == plan_.invariantIndex[instance].end()) return false;
    const Invariant& entry = plan_.invariants[instance][size_t(invariant->second)];
    return (quad ? entry.quadLocal[size_t(record.index)] : entry.halfLocal[size_t(record.index)]) != 0;
}

// Leaves a mask: all ones on lanes where the condition holds, zero elsewhere. A kept node, or a
// plain value, is tested against zero instead.
void Compiler::condHalf(Bytes& code, const Expr& expr, size_t instance, const QuadLocals& half) {
    const bool liftedOrInvariant = kept(expr, instance, half, false);
    if (!liftedOrInvariant) {
        // Eq against 0 of the operand is the negated mask directly, without the 1.0 AND that
        // exprHalf adds.
        if (expr.kind == Expr::Kind::logicalNot) {
            exprHalf(code, *expr.args[0], instance, half);
            code.v128ConstF64(0);
            code.simd(f64x2Eq);
            return;
        }
        if (isComparison(expr.kind)) {
            exprHalf(code, *expr.args[0], instance, half);
            exprHalf(code, *expr.args[1], instance, half);
            code.simd(halfComparison(expr.kind));
            return;
        }
        // Both sides are always computed; the masks are combined bitwise without short-circuiting.
        if (expr.kind == Expr::Kind::logicalAnd || expr.kind == Expr::Kind::logicalOr) {
            condHalf(code, *expr.args[0], instance, half);
            condHalf(code, *expr.args[1], instance, half);
            code.simd(expr.kind == Expr::Kind::logicalAnd ? v128And : v128Or);
            return;
        }
    }
    exprHalf(code, expr, instance, half);
    code.v128ConstF64(0);
    code.simd(f64x2Ne);
}

void Compiler::condQ(Bytes& code, const Expr& expr, size_t instance, const QuadLocals& quad) {
    // A kept condition counts when the quad has it, or when the first half of this quad has it.
    const bool liftedOrInvariant = kept(expr, instance, quad, true) || kept(expr, instance, halves_[size_t(2 * quad.index)], false);
    const auto single = [&](size_t k) { return expr.args[k]->precision == Precision::single; };
    if (!liftedOrInvariant) {
        // An f32 comparison matches only when both operands are single. A full operand would be
        // rounded by the quad, so such nodes take the half path further down.
        if (expr.kind == Expr::Kind::logicalNot && single(0)) {
            exprQ(code, *expr.args[0], instance, quad);
            code.v128ConstF32(0);
            code.simd(f32x4Eq);
            return;
        }
        if (isComparison(expr.kind) && single(0) && single(1)) {
            exprQ(code, *expr.args[0], instance, quad);
            exprQ(code, *expr.args[1], instance, quad);
            code.simd(quadComparison(expr.kind));
            return;
        }
        if (expr.kind == Expr::Kind::logicalAnd || expr.kind == Expr::Kind::logicalOr) {
            condQ(code, *expr.args[0], instance, quad);
            condQ(code, *expr.args[1], instance, quad);
            code.simd(expr.kind == Expr::Kind::logicalAnd ? v128And : v128Or);
            return;
        }
        // Any other single node is a value, true where it is non-zero.
        if (expr.precision == Precision::single && expr.kind != Expr::Kind::logicalNot && !isComparison(expr.kind)) {
            exprQ(code, expr, instance, quad);
            code.v128ConstF32(0);
            code.simd(f32x4Ne);
            return;
        }
    }
    // Two halves of 64-bit masks: the low 32 bits of each lane make the quad's mask.
    const auto half = [&](int32_t h) {
        // When oneQuad_ is set, the odd half's condition is not computed and its lanes are false.
        if (oneQuad_ && h % 2 == 1)
            code.v128ConstI32(0, 0, 0, 0);
        else
            condHalf(code, expr, instance, halves_[size_t(h)]);
    };
    half(2 * quad.index);
    half(2 * quad.index + 1);
    // Each 64-bit mask lane is all ones or all zeros, so its low word (bytes 0..3 and 8..11 of the
    // first half, 16..19 and 24..27 of the second) is the matching 32-bit mask lane.
    code.shuffle({0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27});
}

// Both unguarded branches are pushed before the condition, so bitselect keeps the then-value on
// lanes where the mask is set and the else-value elsewhere.
template <class Lanes>
void Compiler::ifCode(Bytes& code, const Expr& expr, size_t instance, const QuadLocals& record) {
    const Expr& c = *expr.args[0];
    const Expr& a = *expr.args[1];
    const Expr& b = *expr.args[2];
    // A branch skipped where no lane takes it; never a noisy one, whose generator must step on every lane.
    const bool sameOnEveryLane = Lanes::guardsUniformBranches && uniform(c, instance);
    const auto guarded = [&](const Expr& branch) {
        // Cheap branches are also guarded when the condition is uniform, since then one branch
        // always goes unused; plain reads stay unguarded.
        return !noisy(branch) && (expensive(branch) || (sameOnEveryLane && !plainRead(branch)));
    };
    const bool ga = guarded(a), gb = guarded(b);
    if (!ga && !gb) {
        exprIn<Lanes>(code, a, instance, record);
        exprIn<Lanes>(code, b, instance, record);
        condIn<Lanes>(code, c, instance, record);
        code.simd(v128Bitselect);
        return;
    }
    // The mask is computed once and reused for both guards and for the final select.
    const uint32_t mask = newLocal();
    condIn<Lanes>(code, c, instance, record);
    code.localSet(mask);
    if (ga) {
        code.localGet(mask);
        // The then-branch is skipped when no lane takes it. The zero that stands in is never
        // selected, because every mask lane is clear.
        code.simd(v128AnyTrue);
        code.ifBlock(v128);
        exprIn<Lanes>(code, a, instance, record);
        code.op(else_);
        Lanes::zero(code);
        code.op(end);
    } else {
        exprIn<Lanes>(code, a, instance, record);
    }
    if (gb) {
        code.localGet(mask);
        // The else-branch is skipped when every lane takes the then-branch. The test uses allTrue
        // of the mask, at the lane width of this form.
        code.simd(Lanes::allTrue);
        code.op(i32Eqz);
        code.ifBlock(v128);
        exprIn<Lanes>(code, b, instance, record);
        code.op(else_);
        Lanes::zero(code);
        code.op(end);
    } else {
        exprIn<Lanes>(code, b, instance, record);
    }
    code.localGet(mask);
    code.simd(v128Bitselect);
}

// Steps this lane's 32-bit state with xorshift shifts 13, 17 and 5 only when the lane's bit in
// laneMaskParam is set. The state is then read back, stepped or not, and scaled to [-1, 1), so a
// state of 2^30 gives 0.5.
void Compiler::noiseLane(Bytes& code, int32_t slot, int32_t lane) {
    // Lane l's state sits at slot + 4l, as in the state block's noise layout.
    const uint32_t at = uint32_t(slot) + 4 * uint32_t(lane);
    code.localGet(laneMaskParam);
    code.i32Const(lane);
    code.op(i32ShrU);
    code.i32Const(1);
    code.op(i32And);
    code.ifBlock();
    code.localGet(stateParam);
    code.memory(i32Load, 2, at);
    code.localSet(scratchLocal);
    for (const auto& [shift, op] : {std::pair{13, i32Shl}, std::pair{17, i32ShrU}, std::pair{5, i32Shl}}) {
        code.localGet(scratchLocal);
        code.localGet(scratchLocal);
        code.i32Const(shift);
        code.op(op);
        code.op(i32Xor);
        code.localSet(scratchLocal);
    }
    code.localGet(stateParam);
    code.localGet(scratchLocal);
    code.memory(i32Store, 2, at);
    code.op(end);
    code.localGet(stateParam);
    code.memory(i32Load, 2, at);
    code.op(f32ConvertI32S);
    code.f32Const(4.656612873077393e-10f); // 2^-31
    code.op(f32Mul);
}

// Pushes the readDelay import's arguments in signature order: the data address, the write position
// held in render's local, size - 1 (size is a power of two), this lane's delay as f64, the longest
// allowed delay, and the lane's voice number.
void Compiler::readDelayLane(Bytes& code, const PlannedDelayLine& line, uint32_t delays, uint8_t lane,
                             int32_t voice) {
    code.localGet(stateParam);
    code.i32Const(line.dataOffset);
    code.op(i32Add);
    code.localGet(line.positionLocal);
    code.i32Const(line.size - 1);
    code.localGet(delays);
    code.simdLane(f64x2ExtractLane, lane);
    code.f64Const(line.longest);
    code.i32Const(voice);
    code.call(readDelayFunction());
}

// The delay argument is computed once into a local so each lane can extract it. Half h serves
// voices 2h and 2h + 1, and each f32 sample read is widened to f64.
void Compiler::delayedHalf(Bytes& code, const Expr& expr, size_t instance, const QuadLocals& half) {
    const PlannedDelayLine& line = plan_.delayLines[instance][size_t(expr.symbol)];
    const uint32_t delays = newLocal(), result = newLocal();
    exprHalf(code, *expr.args[0], instance, half);
    code.localSet(delays);
    gatherLanes<HalfLanes>(code, result, [&](uint8_t l) {
        readDelayLane(code, line, delays, l, 2 * half.index + l);
        code.op(f64PromoteF32);
    });
}

// Delays are computed in full precision, two halves per quad, even in the quad form. Lanes 0 and 1
// use the first half and lanes 2 and 3 the second, serving voices 4q to 4q + 3.
void Compiler::delayedQ(Bytes& code, const Expr& expr, size_t instance, const QuadLocals& quad) {
    const PlannedDelayLine& line = plan_.delayLines[instance][size_t(expr.symbol)];
    const uint32_t first = newLocal(), second = newLocal(), result = newLocal();
    exprHalf(code, *expr.args[0], instance, halves_[size_t(2 * quad.index)]);
    code.localSet(first);
    exprHalf(code, *expr.args[0], instance, halves_[size_t(2 * quad.index + 1)]);
    code.localSet(second);
    gatherLanes<QuadLanes>(code, result, [&](uint8_t l) {
        readDelayLane(code, line, l < 2 ? first : second, l % 2, 4 * quad.index + l);
    });
}

// Every argument is computed once and stored in a fresh local, since laneCalls reads each argument
// again for every lane.
void Compiler::callLanes(Bytes& code, const Expr& expr, size_t instance, const QuadLocals& half,
                         uint32_t function) {
    std::vector<uint32_t> arguments;
    for (const ExprPtr& argument : expr.args) {
        exprHalf(code, *argument, instance, half);
        arguments.push_back(newLocal());
        code.localSet(arguments.back());
    }
    laneCalls<HalfLanes>(code, arguments, newLocal(), function);
}

// The calls only the half form computes here; the others in the code both forms share (callCode).
void Compiler::callHalf(Bytes& code, const Expr& expr, size_t instance, const QuadLocals& half) {
    const BuiltinFunction* function = functionOf(expr);
    // A call with no known builtin yields zero.
    if (function == nullptr) {
        code.v128ConstF64(0);
        return;
    }
    switch (function->id) {
    case Builtin::sin:
        // A full sine is one call of the vector sine import for both lanes. A single sine falls
        // through to callCode's per-lane sinf.
        if (expr.precision == Precision::full) {
            exprHalf(code, *expr.args[0], instance, half);
            code.call(sineHalfFunction());
            return;
        }
        break;
    case Builtin::longest: {
        // The delay line's symbol comes from the call, or else from its first argument. An unknown
        // or out-of-range symbol yields 0.
        int32_t symbol = expr.symbol;
        if (symbol < 0 && !expr.args.empty()) symbol = expr.args[0]->symbol;
        double longest = 0;
        if (symbol >= 0 && size_t(symbol) < plan_.delayLines[instance].size())
            longest = plan_.delayLines[instance][size_t(symbol)].longest;
        code.v128ConstF64(longest);
        return;
    }
    case Builtin::block:
    case Builtin::rest: {
        // n is a constant argument between 1 and 2^30; anything else uses 1. The phase is (clock +
        // sample index) & (n - 1). rest pushes n first so i32Sub leaves n minus the phase. For n =
        // 4 at position 6, the phase is 2, block gives 0 and rest gives 2.
        int32_t n = 1;
        if (expr.args.size() == 1 && expr.args[0]->kind == Expr::Kind::number && expr.args[0]->value >= 1 &&
            expr.args[0]->value <= double(1 << 30))
            n = int32_t(expr.args[0]->value);
        if (function->id == Builtin::rest) code.i32Const(n);
        code.localGet(clockLocal);
        code.localGet(sampleIndexLocal);
        code.op(i32Add);
        code.i32Const(n - 1);
        code.op(i32And);
        code.op(function->id == Builtin::block ? i32Eqz : i32Sub);
        code.op(f64ConvertI32U);
        code.simd(f64x2Splat);
        return;
    }
    case Builtin::event:
        // 1.0 only on sample 0 of the call, and only when eventMarkLocal's low bit is set.
        code.localGet(sampleIndexLocal);
        code.op(i32Eqz);
        code.localGet(eventMarkLocal);
        code.op(i32And);
        code.op(f64ConvertI32U);
        code.simd(f64x2Splat);
        return;
    case Builtin::synced:
        // synced and glide call their imports per lane, at the indices the plan recorded, with f64
        // arguments in call order.
        callLanes(code, expr, instance, half, uint32_t(plan_.syncedImport));
        return;
    case Builtin::glide:
        callLanes(code, expr, instance, half, uint32_t(plan_.glideImport));
        return;
    default:
        break;
    }
    callCode<HalfLanes>(code, expr, instance, half);
}

// Expects a known builtin: exprQ reaches here only after `direct` found one, and callHalf returns
// before this for a null.
template <class Lanes>
void Compiler::callCode(Bytes& code, const Expr& expr, size_t instance, const QuadLocals& record) {
    const BuiltinFunction* function = functionOf(expr);
    const auto operand = [&](size_t k) { exprIn<Lanes>(code, *expr.args[k], instance, record); };
    const auto twoLocals = [&](uint32_t& a, uint32_t& b) {
        a = newLocal();
        b = newLocal();
        operand(0);
        code.localSet(a);
        operand(1);
        code.localSet(b);
    };
    switch (function->id) {
    case Builtin::sin:
    case Builtin::cos:
    case Builtin::tan:
    case Builtin::asin:
    case Builtin::exp:
    case Builtin::exp2:
    case Builtin::log:
    case Builtin::log2: {
        // A single call takes the import with an "f" suffix, so exp2 becomes "exp2f". Its per-lane
        // arguments are still passed as f64 by laneCalls.
        const std::string name = expr.precision == Precision::full ? expr.name : expr.name + "f";
        const auto import = uint32_t(importIndex("math", name));
        if constexpr (Lanes::quad) {
            // The one argument of a quad's call: its local and the result's are taken before its code.
            const uint32_t argument = newLocal(), result = newLocal();
            operand(0);
            code.localSet(argument);
            laneCalls<Lanes>(code, std::array{argument}, result, import);
        } else {
            callLanes(code, expr, instance, record, import);
        }
        return;
    }
    case Builtin::sqrt:
    case Builtin::abs:
    case Builtin::floor:
        operand(0);
        code.simd(function->id == Builtin::sqrt  ? Lanes::sqrt
                  : function->id == Builtin::abs ? Lanes::abs
                                                 : Lanes::floor);
        return;
    case Builtin::single: {
        // A quad holds single values only: a full argument is computed in halves and joined.
        const Expr& argument = *expr.args[0];
        if (Lanes::quad && argument.precision != Precision::single)
            inHalves(code, argument, instance, record.index);
        else
            operand(0);
        return;
    }
    case Builtin::wrap:
        // x - floor(x) with the value kept in the record's spare local, so -0.25 wraps to 0.75.
        operand(0);
        code.localTee(record.spare);
        code.localGet(record.spare);
        code.simd(Lanes::floor);
        code.simd(Lanes::sub);
        return;
    case Builtin::min:
    case Builtin::max: {
        uint32_t a = 0, b = 0;
        twoLocals(a, b);
        // bitselect(b, a, mask) keeps b where the mask is set. min uses mask b < a and max uses a
        // < b, so min(3, 2) gives 2 and max(3, 2) gives 3.
        code.localGet(b);
        code.localGet(a);
        code.localGet(function->id == Builtin::min ? b : a);
        code.localGet(function->id == Builtin::min ? a : b);
        code.simd(Lanes::lt);
        code.simd(v128Bitselect);
        return;
    }
    case Builtin::clamp: {
        uint32_t x = 0, lo = 0;
        twoLocals(x, lo);
        const uint32_t hi = newLocal();
        operand(2);
        code.localSet(hi);
        // The inner select gives hi where x > hi, else x. The outer select gives lo where x < lo.
        // lo therefore wins when the bounds cross: x = 0.5, lo = 1, hi = 0 gives 1.
        code.localGet(lo);
        code.localGet(hi);
        code.localGet(x);
        code.localGet(x);
        code.localGet(hi);
        code.simd(Lanes::gt);
        code.simd(v128Bitselect);
        code.localGet(x);
        code.localGet(lo);
        code.simd(Lanes::lt);
        code.simd(v128Bitselect);
        return;
    }
    case Builtin::noise: {
        // at() throws if the plan has no slot for this call. A lane's index is count *
        // record.index + l, so quad q and halves 2q and 2q + 1 step the same per-voice states.
        const int32_t slot = plan_.noiseSlot[instance].at(&expr);
        gatherLanes<Lanes>(code, newLocal(), [&](uint8_t l) {
            noiseLane(code, slot, Lanes::count * record.index + l);
            Lanes::fromF32(code);
        });
        return;
    }
    // In the half form, callHalf has already written these calls before this point; the quad form
    // cannot write them and joins two halves.
    default: // computed by the half form alone (callHalf); the quad form joins two halves
        if constexpr (Lanes::quad) inHalves(code, expr, instance, record.index);
        return;
    }
}

} // namespace se::dsp_level
