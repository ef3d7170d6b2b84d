// The code of render between its prologue and epilogue: the values that stay the same for the whole
// call, then one sample loop per group of instances. A loop computes every instance of its group for
// every sample and every quad of lanes: inputs, statements, lifted expressions, outputs; then it moves
// past values along, latches delayed wires and writes the delay lines. Steady values (those that only
// depend on settings, voice signals, the rate and their own past) are computed only until they stop
// changing: the first pass of the loop carries the settling code, and once every instance of the group
// has settled the second pass runs the remaining samples without it.
#include "vlpl/Builtins.h"
#include "vlpl/compiler/Compiler.h"

namespace se::dsp_level {

using namespace wasm;

namespace {

// Returns true when the expression or any operand, at any depth, names a symbol of voice kind; a
// name whose index falls outside the module's symbol table never counts. invariantsCode uses this
// to tell values that differ between lane groups from those that are the same for every lane.
bool readsVoice(const Expr& expr, const Module& module) {
    if (expr.kind == Expr::Kind::name && expr.symbol >= 0 && size_t(expr.symbol) < module.symbols.size() &&
        module.symbols[size_t(expr.symbol)].kind == Symbol::Kind::voice)
        return true;
    for (const ExprPtr& operand : expr.args)
        if (readsVoice(*operand, module)) return true;
    return false;
}

// Code wrapped in: if lanes > count.
template <class F>
void whenLanesAbove(Bytes& code, int32_t count, F&& f) {
    // Pushes lanes > count as a signed test, so the code f emits runs only when that holds. For
    // example, whenLanesAbove(code, 4, f) guards the second quad, which only exists from five
    // lanes up.
    code.localGet(Compiler::lanesParam);
    code.i32Const(count);
    code.op(i32GtS);
    code.ifBlock();
    f();
    code.op(end);
}

} // namespace

std::vector<int32_t> Compiler::quadsWritten(int32_t selector) const {
    // A selector of 0 or more names the one quad a split loop handles. A selector of -1 means
    // every quad the lane count allows: only quad 0 while oneQuad_ is set, else quads 0 and 1.
    if (selector >= 0) return {selector};
    if (oneQuad_) return {0};
    return {0, 1};
}

std::vector<int32_t> Compiler::halvesOf(int32_t quad) const {
    // Quad q spans halves 2q and 2q+1, each two full-precision lanes; quad 1 gives halves 2 and 3.
    // With oneQuad_ (two lanes or fewer) only half 2q is emitted.
    if (oneQuad_) return {2 * quad};
    return {2 * quad, 2 * quad + 1};
}

// Emits, once per call, each instance's invariants into fresh locals. Half 0 is always computed.
// Halves 1 to 3 are computed under lanes > 2h, and only for invariants that read a voice symbol;
// the rest alias half 0's local. Single-precision invariants also get quad locals the same way:
// quad 0 always, quad 1 only when lanes > 4. With three lanes, halves 0 and 1 are computed and
// half 2's test (lanes > 4) fails.
void Compiler::invariantsCode(Bytes& code) {
    for (size_t i = 0; i < patch_.instances.size(); ++i) {
        const Module* module = moduleOf(i);
        if (module == nullptr || plan_.invariants[i].empty()) continue;
        std::vector<Invariant>& invariants = plan_.invariants[i];
        for (int32_t h = 0; h < 4; ++h) {
            const auto compute = [&] {
                for (Invariant& invariant : invariants) {
                    // Invariants skipped here already point at half 0's local through the aliasing
                    // pass below, which runs before compute is called.
                    if (h > 0 && !readsVoice(*invariant.expr, *module)) continue;
                    const uint32_t local = newLocal();
                    exprHalf(code, *invariant.expr, i, halves_[size_t(h)]);
                    code.localSet(local);
                    invariant.halfLocal[size_t(h)] = local;
                }
            };
            // Half 0 always needs code, so any starts true there. For later halves, the block is
            // emitted only if some invariant reads a voice symbol.
            bool any = h == 0;
            for (Invariant& invariant : invariants)
                if (h > 0 && !readsVoice(*invariant.expr, *module))
                    invariant.halfLocal[size_t(h)] = invariant.halfLocal[0];
                else
                    any = true;
            if (!any) continue;
            if (h == 0)
                compute();
            else
                whenLanesAbove(code, 2 * h, compute);
        }
        // Only single-precision invariants have a quad form. Full-precision ones are read through
        // their half locals.
        for (int32_t q = 0; q < 2; ++q) {
            bool any = false;
            for (Invariant& invariant : invariants) {
                // Full-precision invariants are not considered, so their quadLocal entries are
                // left unset.
                if (invariant.expr->precision != Precision::single) continue;
                if (q > 0 && !readsVoice(*invariant.expr, *module))
                    invariant.quadLocal[1] = invariant.quadLocal[0];
                else
                    any = true;
            }
            if (!any) continue;
            const auto compute = [&] {
                for (Invariant& invariant : invariants) {
                    if (invariant.expr->precision != Precision::single) continue;
                    if (q > 0 && !readsVoice(*invariant.expr, *module)) continue;
                    const uint32_t local = newLocal();
                    exprQ(code, *invariant.expr, i, quads_[size_t(q)]);
                    code.localSet(local);
                    invariant.quadLocal[size_t(q)] = local;
                }
            };
            if (q == 0)
                compute();
            else
                whenLanesAbove(code, 4, compute);
        }
    }
}

void Compiler::groupsCode(Bytes& code) {
    // Groups are emitted in plan order. A group that is not compiled becomes one node-import call
    // with the first instance's engine node, 0 and framesParam, so the host handles its whole
    // block.
    for (size_t g = 0; g < plan_.groups.size(); ++g) {
        const NodeGroup& group = plan_.groups[g];
        if (!group.compiled) {
            code.localGet(hostParam);
            code.i32Const(patch_.instances[size_t(group.first)].engineNode);
            code.i32Const(0);
            code.localGet(framesParam);
            code.call(uint32_t(plan_.nodeImport));
            continue;
        }
        group_ = int32_t(g);
        // Separate loops per quad are only possible when every instance has a module and no
        // latched wire ends in the group. Otherwise one loop computes both quads sample by sample.
        bool byQuad = true;
        for (int32_t i = group.first; i < group.last; ++i)
            if (moduleOf(size_t(i)) == nullptr) byQuad = false;
        for (const ModulePatch::Wire& wire : patch_.wires)
            if (latched(wire) && wire.to >= group.first && wire.to < group.last) byQuad = false;

        // The lane count is only known at run time, so both forms are emitted. With two lanes or
        // fewer, a single loop runs over quad 0 alone, with its first half only.
        code.localGet(lanesParam);
        code.i32Const(2);
        code.op(i32LeS);
        code.ifBlock();
        oneQuad_ = true;
        sampleLoop(code, g, -1);
        oneQuad_ = false;
        code.op(else_);
        if (byQuad) {
            // Quad 1 first: its stores of a partial quad reach into the next sample's first lanes, which
            // quad 0's loop then writes.
            whenLanesAbove(code, 4, [&] {
                sampleLoop(code, g, 1);
                // Quad 1's loop moved each delay line's position forward once per sample. Moving
                // it back by framesParam lets quad 0's loop start from the same positions.
                for (int32_t i = group.first; i < group.last; ++i)
                    for (const PlannedDelayLine& line : plan_.delayLines[size_t(i)]) {
                        if (line.size == 0) continue;
                        code.localGet(line.positionLocal);
                        code.localGet(framesParam);
                        code.op(i32Sub);
                        code.localSet(line.positionLocal);
                    }
            });
            sampleLoop(code, g, 0);
        } else {
            sampleLoop(code, g, -1);
        }
        code.op(end);
        // -1 marks that no group's loop is being emitted.
        group_ = -1;
    }
}

// Stores the value on the stack in the symbol's local within record. A symbol with a steady slot
// is also added to written_. When keepCurrent is set, the value is copied to state memory at slot
// + 16 × index, where index is the half or quad number. For a half, slot 256 and half 3 give byte
// 304.
void Compiler::setValue(Bytes& code, size_t instance, size_t symbol, int32_t index, const QuadLocals& record) {
    const uint32_t local = record.value[instance][symbol];
    code.localSet(local);
    const int32_t slot = plan_.steadySlot[instance][symbol];
    if (slot < 0) return;
    written_.insert({instance, symbol});
    if (plan_.keepCurrent[instance][symbol] == 0) return;
    code.localGet(stateParam);
    code.localGet(local);
    code.simdMemory(v128Store, 0, uint32_t(slot) + 16 * uint32_t(index));
}

void Compiler::writeOutput(Bytes& code, int32_t address, size_t instance, size_t symbol, int32_t quad) {
    // The address is the buffer plus the sample's byte offset. It is kept in scratchLocal because
    // the full-precision path stores to it once per half.
    code.i32Const(address);
    code.localGet(offsetLocal);
    code.op(i32Add);
    if (moduleOf(instance)->symbols[symbol].precision == Precision::single) {
        slotQuad(code, instance, symbol, 0, quad);
        // Quad 1's four floats land 16 bytes past quad 0's.
        code.simdMemory(v128Store, 0, 16 * uint32_t(quad));
        return;
    }
    code.localSet(scratchLocal);
    for (int32_t h : halvesOf(quad)) {
        code.localGet(scratchLocal);
        slotHalf(code, instance, symbol, 0, h);
        code.simd(f32x4DemoteF64x2Zero);
        // Each half is narrowed to two floats, and the low 64 bits are stored at 16 × quad + 8 ×
        // (h − 2 × quad). Half 3 goes to byte 24.
        code.store64Lane(0, 16 * uint32_t(quad) + 8 * uint32_t(h - 2 * quad), 0);
    }
}

void Compiler::inputCode(Bytes& code, size_t instance, size_t k, int32_t quad) {
    const Module& module = *moduleOf(instance);
    const auto symbol = size_t(module.inputs[k]);
    // Every wire ending at this instance's input k is gathered. Their sources are summed, so
    // duplicates count twice.
    std::vector<size_t> wires;
    for (size_t w = 0; w < patch_.wires.size(); ++w)
        if (patch_.wires[w].to == int32_t(instance) && patch_.wires[w].toPort == int32_t(k)) wires.push_back(w);
    const std::vector<double>& given = patch_.instances[instance].inputValues;
    // An unwired input takes the instance's given value, then the module default, then 0, in that
    // order.
    const double value = k < given.size() ? given[k] : k < module.inputDefaults.size() ? module.inputDefaults[k] : 0;
    if (module.symbols[symbol].precision == Precision::full) {
        for (int32_t h : halvesOf(quad)) {
            const QuadLocals& half = halves_[size_t(h)];
            if (wires.empty()) {
                // Even in full precision, the constant is rounded through float.
                code.v128ConstF64(double(float(value)));
            } else if (wires.size() == 1) {
                sourceHalf(code, wires[0], half);
            } else {
                code.v128ConstF64(0);
                for (size_t w : wires) {
                    sourceHalf(code, w, half);
                    code.simd(f64x2Add);
                    // After each addition the sum is rounded to float and widened back, so every
                    // step rounds as the single-precision sum does.
                    code.simd(f32x4DemoteF64x2Zero);
                    code.simd(f64x2PromoteLowF32x4);
                }
            }
            setValue(code, instance, symbol, h, half);
        }
        return;
    }
    const QuadLocals& record = quads_[size_t(quad)];
    if (wires.empty()) {
        code.v128ConstF32(float(value));
    } else if (wires.size() == 1) {
        sourceQ(code, wires[0], record);
    } else {
        code.v128ConstF32(0);
        for (size_t w : wires) {
            sourceQ(code, w, record);
            code.simd(f32x4Add);
        }
    }
    setValue(code, instance, symbol, quad, record);
}

void Compiler::statement(Bytes& code, size_t instance, const Statement& st, int32_t quad) {
    const auto target = size_t(st.target);
    const Expr& expr = *st.expr;
    // Expensive or noisy expressions are the only ones whose second half is skipped when it has no
    // live lane.
    const bool costly = expensive(expr) || noisy(expr);
    if (moduleOf(instance)->symbols[target].precision == Precision::full) {
        for (int32_t h : halvesOf(quad)) {
            const auto write = [&] {
                exprHalf(code, expr, instance, halves_[size_t(h)]);
                setValue(code, instance, target, h, halves_[size_t(h)]);
            };
            // Only half 1 needs a test here. Halves 2 and 3 belong to quad 1, whose code
            // sampleLoop or groupsCode already emits under lanes > 4.
            if (h == 1 && costly)
                whenLanesAbove(code, 2, write);
            else
                write();
        }
        return;
    }
    // exprQ computes a node the quad form cannot in halves, joined.
    const QuadLocals& record = quads_[size_t(quad)];
    exprQ(code, expr, instance, record);
    setValue(code, instance, target, quad, record);
}

// Runs at the end of class c's block for instance i and quad. It leaves the settled flags set,
// records the sample the instance settled at, and once settled, fills the instance's steady
// outputs for the rest of the call.
void Compiler::settleCode(Bytes& code, size_t i, SteadyClass c, int32_t quad) {
    const Module& module = *moduleOf(i);
    const std::vector<SteadyClass>& classes = plan_.steadyClass[i];

    // Settled when every kept level of every value of the class equals the next, on every live lane.
    bool compared = false;
    for (size_t s = 0; s < module.symbols.size(); ++s) {
        const Symbol& symbol = module.symbols[s];
        if (classes[s] != c || symbol.historyDepth <= 0) continue;
        const auto compare = [&](const auto& level, uint32_t mask) {
            // Level j is XORed with level j + 1 and masked to live lanes, and all results are ORed
            // together. A history depth of 2 compares current against previous and previous
            // against the one before.
            for (int32_t j = 0; j < symbol.historyDepth; ++j) {
                level(j);
                level(j + 1);
                code.simd(v128Xor);
                code.localGet(mask);
                code.simd(v128And);
                if (compared) code.simd(v128Or);
                compared = true;
            }
        };
        if (symbol.precision == Precision::full) {
            for (int32_t h : halvesOf(quad))
                compare([&](int32_t j) { slotHalf(code, i, s, j, h); }, halfMask_[size_t(h)]);
        } else {
            compare([&](int32_t j) { slotQuad(code, i, s, j, quad); }, quadMask_[size_t(quad)]);
        }
    }
    // All compared bits zero makes this 1. A class without history values counts as settled at
    // once.
    if (compared) {
        code.simd(v128AnyTrue);
        code.op(i32Eqz);
    } else {
        code.i32Const(1);
    }

    // Past values kept in memory move along while the class runs.
    for (size_t s = 0; s < module.symbols.size(); ++s) {
        const Symbol& symbol = module.symbols[s];
        const int32_t slot = plan_.steadySlot[i][s];
        if (classes[s] != c || symbol.historyDepth <= 0 || slot < 0 || plan_.keepHistory[i][s] == 0) continue;
        const bool full = symbol.precision == Precision::full;
        // A full-precision level holds four halves of 16 bytes (64 bytes); a single-precision
        // level holds two quads (32 bytes). Level k of half h sits at slot + 64k + 16h.
        const uint32_t levelBytes = full ? 64 : 32;
        const auto shift = [&](int32_t index, const auto& current) {
            const uint32_t at = uint32_t(slot) + 16 * uint32_t(index);
            // Levels are copied from the deepest down to 2, so none is overwritten before it
            // moves. Level 1 then takes the current value.
            for (int32_t k = symbol.historyDepth; k >= 2; --k) {
                code.localGet(stateParam);
                code.localGet(stateParam);
                code.simdMemory(v128Load, 0, at + levelBytes * uint32_t(k - 1));
                code.simdMemory(v128Store, 0, at + levelBytes * uint32_t(k));
            }
            code.localGet(stateParam);
            current();
            code.simdMemory(v128Store, 0, at + levelBytes);
        };
        if (full)
            for (int32_t h : halvesOf(quad)) shift(h, [&] { slotHalf(code, i, s, 0, h); });
        else
            shift(quad, [&] { slotQuad(code, i, s, 0, quad); });
    }

    bool hasWired = false, hasSteady = false;
    for (int32_t input : module.inputs) {
        hasWired = hasWired || classes[size_t(input)] == SteadyClass::wired;
        hasSteady = hasSteady || classes[size_t(input)] == SteadyClass::steady;
    }
    for (const Statement& st : module.statements) {
        hasWired = hasWired || classes[size_t(st.target)] == SteadyClass::wired;
        hasSteady = hasSteady || classes[size_t(st.target)] == SteadyClass::steady;
    }
    const uint32_t settled = settledLocal(i, quad), settledSteady = settledSteadyLocal(i, quad);
    // When the instance also has wired values, the steady flag is only saved here. The wired
    // class's check reads it in the same sample and finishes the combined flag.
    if (c == SteadyClass::steady) {
        code.localSet(settledSteady);
        if (hasWired) return;
        code.localGet(settledSteady);
    } else if (hasSteady) {
        code.localGet(settledSteady);
        code.op(i32And);
    }
    // The instance is settled only if every steady source is too. For a source in another group,
    // the sample index must also have reached the sample that source settled at.
    for (int32_t u : plan_.steadySources[i]) {
        code.localGet(settledLocal(size_t(u), quad));
        code.op(i32And);
        if (plan_.groupOf[size_t(u)] != plan_.groupOf[i]) {
            code.localGet(sampleIndexLocal);
            code.localGet(settledAtLocal(size_t(u), quad));
            code.op(i32GeS);
            code.op(i32And);
        }
    }
    code.localSet(settled);
    code.localGet(settled);
    code.ifBlock();
    // settledAt keeps the sample index at which the flag is 1.
    code.localGet(sampleIndexLocal);
    code.localSet(settledAtLocal(i, quad));
    code.op(end);

    // From the sample it settles at, an instance's settled outputs are written to the end of the call.
    std::vector<size_t> filled;
    const std::vector<int32_t>& buffers = patch_.instances[i].outputBuffers;
    for (size_t o = 0; o < module.outputs.size(); ++o)
        if (o < buffers.size() && buffers[o] != 0 && classes[size_t(module.outputs[o])] != SteadyClass::perSample)
            filled.push_back(o);
    // These are the outputs with a buffer whose class is not per-sample.
    if (filled.empty()) return;
    code.localGet(settled);
    code.ifBlock();
    code.localGet(offsetLocal);
    // Writes these outputs at every remaining sample offset up to endOffset, including the current
    // one. The offset is then restored so the sample loop carries on from where it was. Each step
    // is lanes × 4 bytes; eight lanes make 32.
    code.localSet(savedOffsetLocal);
    code.block();
    code.loop();
    code.localGet(offsetLocal);
    code.localGet(endOffsetLocal);
    code.op(i32GeS);
    code.brIf(1);
    for (size_t o : filled) writeOutput(code, buffers[o], i, size_t(module.outputs[o]), quad);
    code.localGet(offsetLocal);
    code.localGet(lanesParam);
    code.i32Const(4);
    code.op(i32Mul);
    code.op(i32Add);
    code.localSet(offsetLocal);
    code.br(0);
    code.op(end);
    code.op(end);
    code.localGet(savedOffsetLocal);
    code.localSet(offsetLocal);
    code.op(end);
}

void Compiler::endOfSample(Bytes& code, size_t g, int32_t quad) {
    const NodeGroup& group = plan_.groups[g];
    // Shifts the past locals one level, past[k-1] taking past[k-2] down to past[0] taking the
    // current value. A record with no value local for the symbol is skipped.
    const auto shiftLocals = [&](const QuadLocals& record, size_t i, size_t s, int32_t depth) {
        if (record.value[i][s] == 0) return;
        for (int32_t k = depth; k >= 2; --k) {
            code.localGet(record.past[i][s][size_t(k - 2)]);
            code.localSet(record.past[i][s][size_t(k - 1)]);
        }
        code.localGet(record.value[i][s]);
        code.localSet(record.past[i][s][0]);
    };
    for (int32_t i = group.first; i < group.last; ++i) {
        const Module* module = moduleOf(size_t(i));
        if (module == nullptr) continue;
        for (size_t s = 0; s < module->symbols.size(); ++s) {
            const int32_t depth = module->symbols[s].historyDepth;
            // Only history kept in locals moves here. Symbols with a steady slot keep their levels
            // in memory, and after the first pass only per-sample symbols are still being
            // computed.
            if (depth <= 0 || plan_.steadySlot[size_t(i)][s] >= 0) continue;
            if (!firstPass_ && plan_.steadyClass[size_t(i)][s] != SteadyClass::perSample) continue;
            shiftLocals(quads_[size_t(quad)], size_t(i), s, depth);
            for (int32_t h : halvesOf(quad)) shiftLocals(halves_[size_t(h)], size_t(i), s, depth);
        }
    }
    for (int32_t i = group.first; i < group.last; ++i) {
        const Module* module = moduleOf(size_t(i));
        if (module == nullptr) continue;
        for (size_t s = 0; s < module->symbols.size(); ++s) {
            const Symbol& symbol = module->symbols[s];
            const int32_t slot = plan_.steadySlot[size_t(i)][s];
            const SteadyClass c = plan_.steadyClass[size_t(i)][s];
            // Memory history without keepHistory moves here instead of in settleCode, and only
            // while its class is unsettled. The copy runs down to level 1, which takes level 0.
            if (symbol.historyDepth <= 0 || slot < 0 || plan_.keepHistory[size_t(i)][s] != 0) continue;
            if (!firstPass_ && c != SteadyClass::perSample) continue;
            code.localGet(c == SteadyClass::steady ? settledSteadyLocal(size_t(i), quad)
                                                   : settledLocal(size_t(i), quad));
            code.op(i32Eqz);
            code.ifBlock();
            const bool full = symbol.precision == Precision::full;
            const uint32_t levelBytes = full ? 64 : 32;
            const std::vector<int32_t> parts = full ? halvesOf(quad) : std::vector<int32_t>{quad};
            for (int32_t part : parts)
                for (int32_t k = symbol.historyDepth; k >= 1; --k) {
                    const uint32_t at = uint32_t(slot) + 16 * uint32_t(part);
                    code.localGet(stateParam);
                    code.localGet(stateParam);
                    code.simdMemory(v128Load, 0, at + levelBytes * uint32_t(k - 1));
                    code.simdMemory(v128Store, 0, at + levelBytes * uint32_t(k));
                }
            code.op(end);
        }
    }
    for (size_t w = 0; w < patch_.wires.size(); ++w) {
        const ModulePatch::Wire& wire = patch_.wires[w];
        // A latched wire into this group gets its source's output copied into the wire's local at
        // the end of the sample. The next sample therefore reads this sample's value.
        if (!latched(wire) || wire.to < group.first || wire.to >= group.last) continue;
        if (const uint32_t local = quads_[size_t(quad)].wire[w]) {
            outputQ(code, size_t(wire.from), size_t(wire.fromPort), quad);
            code.localSet(local);
        }
        for (int32_t h : halvesOf(quad))
            if (const uint32_t local = halves_[size_t(h)].wire[w]) {
                outputHalf(code, size_t(wire.from), size_t(wire.fromPort), h);
                code.localSet(local);
            }
    }
    for (int32_t i = group.first; i < group.last; ++i) {
        const Module* module = moduleOf(size_t(i));
        if (module == nullptr) continue;
        for (size_t s = 0; s < module->symbols.size(); ++s) {
            const PlannedDelayLine& line = plan_.delayLines[size_t(i)][s];
            if (line.size == 0) continue;
            const bool full = module->symbols[s].precision == Precision::full;
            for (int32_t h : halvesOf(quad)) {
                const auto write = [&] {
                    code.localGet(stateParam);
                    // The entry index is position & (size − 1), which wraps only when size is a
                    // power of two, times 32 bytes for eight lanes of floats. Size 1024 and
                    // position 1030 give index 6 and byte 192.
                    code.localGet(line.positionLocal);
                    code.i32Const(line.size - 1);
                    code.op(i32And);
                    code.i32Const(5);
                    code.op(i32Shl);
                    code.op(i32Add);
                    if (full) {
                        slotHalf(code, size_t(i), s, 0, h);
                        code.simd(f32x4DemoteF64x2Zero);
                        code.store64Lane(0, uint32_t(line.dataOffset) + 8 * uint32_t(h), 0);
                    } else {
                        slotQuad(code, size_t(i), s, 0, quad);
                        // A single-precision quad stores the 64-bit lane h − 2 × quad, which holds
                        // the two floats of half h.
                        code.store64Lane(0, uint32_t(line.dataOffset) + 8 * uint32_t(h), uint8_t(h - 2 * quad));
                    }
                };
                // Half 1 is written only when there are more than two lanes.
                if (h == 1)
                    whenLanesAbove(code, 2, write);
                else
                    write();
            }
        }
    }
}

// Emits one loop over every sample for group g and the quads selector names. With selector -1,
// quad 1's code is wrapped in lanes > 4. A split loop relies on its caller's guard instead.
void Compiler::sampleLoop(Bytes& code, size_t g, int32_t selector) {
    const NodeGroup& group = plan_.groups[g];
    const std::vector<int32_t> quads = quadsWritten(selector);
    const auto eachQuad = [&](const auto& f) {
        for (int32_t q : quads) {
            if (selector < 0 && q == 1)
                whenLanesAbove(code, 4, [&] { f(q); });
            else
                f(q);
        }
    };

    // Offset and sample index restart at 0. Each instance with steady values starts every quad
    // unsettled.
    code.i32Const(0);
    code.localSet(offsetLocal);
    code.i32Const(0);
    code.localSet(sampleIndexLocal);
    std::vector<std::pair<size_t, int32_t>> settling;
    for (int32_t i = group.first; i < group.last; ++i) {
        if (moduleOf(size_t(i)) == nullptr || plan_.hasSteady[size_t(i)] == 0) continue;
        for (int32_t q : quads) {
            code.i32Const(0);
            code.localSet(settledLocal(size_t(i), q));
            code.i32Const(0);
            code.localSet(settledSteadyLocal(size_t(i), q));
            settling.push_back({size_t(i), q});
        }
    }

    // With settling instances there are two nested blocks. Pass 0 leaves both at the end of the
    // call, and leaves only the inner one once all are settled, so pass 1 continues from the
    // current sample. Without settling there is one block and one loop.
    code.block();
    if (!settling.empty()) code.block();
    for (int32_t pass = 0; pass < (settling.empty() ? 1 : 2); ++pass) {
        firstPass_ = pass == 0;
        if (pass == 1) code.op(end);
        code.loop();
        code.localGet(offsetLocal);
        code.localGet(endOffsetLocal);
        code.op(i32GeS);
        // Branch depth 2 leaves the outer block from inside the first loop. Depth 1 does so from
        // the second loop or the only loop.
        code.brIf(pass == 0 && !settling.empty() ? 2 : 1);

        for (int32_t i = group.first; i < group.last; ++i) {
            const Module* module = moduleOf(size_t(i));
            if (module == nullptr) {
                // An instance without a module is handed to the host one sample at a time, with
                // the sample index and a count of 1.
                code.localGet(hostParam);
                code.i32Const(patch_.instances[size_t(i)].engineNode);
                code.localGet(sampleIndexLocal);
                code.i32Const(1);
                code.call(uint32_t(plan_.nodeImport));
                continue;
            }
            const std::vector<SteadyClass>& classes = plan_.steadyClass[size_t(i)];
            const bool steadyCode = firstPass_ && plan_.hasSteady[size_t(i)] != 0;
            eachQuad([&](int32_t q) {
                // Steady runs before wired, because the wired class's settle check reads the
                // steady flag set in the same sample. Class blocks run only while their flag is 0.
                for (SteadyClass c : {SteadyClass::steady, SteadyClass::wired, SteadyClass::perSample}) {
                    if (c != SteadyClass::perSample && !steadyCode) continue;
                    if (c != SteadyClass::perSample) {
                        code.localGet(c == SteadyClass::steady ? settledSteadyLocal(size_t(i), q)
                                                               : settledLocal(size_t(i), q));
                        code.op(i32Eqz);
                        code.ifBlock();
                    }
                    written_.clear();
                    for (size_t k = 0; k < module->inputs.size(); ++k)
                        if (classes[size_t(module->inputs[k])] == c) inputCode(code, size_t(i), k, q);
                    for (const Statement& st : module->statements)
                        if (classes[size_t(st.target)] == c) statement(code, size_t(i), st, q);
                    if (c != SteadyClass::perSample) {
                        for (const LiftedExpr& lifted : plan_.liftedExprs[size_t(i)]) {
                            if (lifted.steadyClass != c) continue;
                            // storing_ points at the lifted expression only while its code is
                            // emitted.
                            storing_ = lifted.expr;
                            const bool costly = expensive(*lifted.expr) || noisy(*lifted.expr);
                            if (lifted.expr->precision == Precision::full) {
                                for (int32_t h : halvesOf(q)) {
                                    const auto store = [&] {
                                        code.localGet(stateParam);
                                        exprHalf(code, *lifted.expr, size_t(i), halves_[size_t(h)]);
                                        // Lifted values live in state memory at their slot, 16
                                        // bytes per half or quad.
                                        code.simdMemory(v128Store, 0, uint32_t(lifted.slot) + 16 * uint32_t(h));
                                    };
                                    if (h == 1 && costly)
                                        whenLanesAbove(code, 2, store);
                                    else
                                        store();
                                }
                            } else {
                                code.localGet(stateParam);
                                exprQ(code, *lifted.expr, size_t(i), quads_[size_t(q)]);
                                code.simdMemory(v128Store, 0, uint32_t(lifted.slot) + 16 * uint32_t(q));
                            }
                            storing_ = nullptr;
                        }
                        settleCode(code, size_t(i), c, q);
                        code.op(end);
                    }
                }
                // Outputs to the engine's buffers.
                written_.clear();
                const std::vector<int32_t>& buffers = patch_.instances[size_t(i)].outputBuffers;
                for (size_t o = 0; o < module->outputs.size(); ++o) {
                    if (o >= buffers.size() || buffers[o] == 0) continue;
                    const auto symbol = size_t(module->outputs[o]);
                    // Steady outputs are written per sample only in the first pass and only while
                    // unsettled. After that, settleCode has already filled them to the end of the
                    // call.
                    if (plan_.hasSteady[size_t(i)] != 0 && classes[symbol] != SteadyClass::perSample) {
                        if (!firstPass_) continue;
                        code.localGet(settledLocal(size_t(i), q));
                        code.op(i32Eqz);
                        code.ifBlock();
                        writeOutput(code, buffers[o], size_t(i), symbol, q);
                        code.op(end);
                    } else {
                        writeOutput(code, buffers[o], size_t(i), symbol, q);
                    }
                }
            });
        }

        // The voice's sound: the sum of every wire into the output.
        if (patch_.groupByKey == 0)
            eachQuad([&](int32_t q) {
                code.localGet(outParam);
                code.localGet(offsetLocal);
                code.op(i32Add);
                code.v128ConstF32(0);
                for (size_t w = 0; w < patch_.wires.size(); ++w) {
                    if (patch_.wires[w].to != -1) continue;
                    sourceQ(code, w, quads_[size_t(q)]);
                    code.simd(f32x4Add);
                }
                code.simdMemory(v128Store, 0, 16 * uint32_t(q));
            });

        eachQuad([&](int32_t q) { endOfSample(code, g, q); });
        // Delay line positions advance once per sample, after every quad has written.
        for (int32_t i = group.first; i < group.last; ++i)
            for (const PlannedDelayLine& line : plan_.delayLines[size_t(i)]) {
                if (line.size == 0) continue;
                code.localGet(line.positionLocal);
                code.i32Const(1);
                code.op(i32Add);
                code.localSet(line.positionLocal);
            }
        code.localGet(offsetLocal);
        code.localGet(lanesParam);
        code.i32Const(4);
        code.op(i32Mul);
        code.op(i32Add);
        code.localSet(offsetLocal);
        code.localGet(sampleIndexLocal);
        code.i32Const(1);
        code.op(i32Add);
        code.localSet(sampleIndexLocal);

        // When every settling instance and quad is settled, the code leaves the first loop for the
        // second.
        if (pass == 0 && !settling.empty()) {
            for (size_t k = 0; k < settling.size(); ++k) {
                code.localGet(settledLocal(settling[k].first, settling[k].second));
                if (k > 0) code.op(i32And);
            }
            code.brIf(1);
        }
        code.br(0);
        code.op(end);
    }
    code.op(end);
    // Restores the default, so code emitted outside a loop sees the first pass.
    firstPass_ = true;
}

} // namespace se::dsp_level
