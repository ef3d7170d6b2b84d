// The module's binary: the header, its five sections (types, imports, functions, exports, code) and
// the bodies of render's framing, start, stateBytes, noteOn and busy. Every section's content is built
// in a buffer of its own first, so no size is patched afterwards.
#include "vlpl/Builtins.h"
#include "vlpl/compiler/Compiler.h"
#include "vlpl/compiler/HelperCode.h"

namespace se::dsp_level {

using namespace wasm;

namespace {

// The signatures are numbered by their order here, so the type constants used for imports and
// defined functions must follow this order. The count written first must equal the number of
// entries, which is eleven.
void writeTypes(Bytes& module) {
    Bytes types;
    types.u32(functionTypeCount);
    types.functionType({f64}, {f64});
    types.functionType({f64, f64}, {f64});
    types.functionType({i32, i32, i32, i32, i32, i32, i32, i32, i32}, {});
    types.functionType({i32, i32}, {});
    // readDelay's signature: address, write position, size - 1, delay, longest delay and lane,
    // returning one f32 sample, as HelperCode.h describes.
    types.functionType({i32, i32, i32, f64, f64, i32}, {f32});
    types.functionType({}, {i32});
    types.functionType({i32, i32, i32, i32}, {});
    types.functionType({i32, i32, i32}, {});
    types.functionType({i32, i32}, {i32});
    // sineHalf's signature: one v128 holding two f64 lanes in and out.
    types.functionType({v128}, {v128});
    types.functionType({f64, f64, f64, f64}, {f64});
    module.section(typeSection, types);
}

// The bit of `lane` in render's lane mask.
constexpr int32_t bit(int32_t lane) {
    // Only lanes 0 to 31 give a defined shift. For example, bit(5) is 32, and bit(7) is the
    // highest lane of the two quads.
    return int32_t(1) << lane;
}

} // namespace

std::vector<uint8_t> Compiler::render() {
    Bytes module;
    // The wasm magic bytes followed by binary format version 1, little-endian.
    module.append(std::array<uint8_t, 8>{0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00});
    writeTypes(module);

    Bytes imports;
    // The plan's function imports plus one memory import. The memory import takes no function
    // index, so plan entry k is function k, and the defined functions are numbered after all the
    // imports.
    imports.u32(uint32_t(plan_.imports.size() + 1));
    imports.name("env");
    imports.name("memory");
    imports.byte(memoryKind);
    // The byte 0 says the limits have only a minimum. The next value is that minimum, in 64 KiB
    // pages.
    imports.byte(0); // limits: a minimum, no maximum
    imports.u32(1);
    for (const ImportEntry& entry : plan_.imports) {
        imports.name(entry.module);
        imports.name(entry.field);
        imports.byte(functionKind);
        imports.u32(entry.type);
    }
    module.section(importSection, imports);

    // The sine helper is declared last, so whether it is present never shifts the indices of the
    // six functions before it.
    const bool sine = hasSineHalf();
    Bytes functions;
    functions.u32(sine ? 7 : 6);
    for (uint8_t type : {renderType, startType, readDelayType, stateBytesType, noteOnType, busyType})
        functions.u32(type);
    if (sine) functions.u32(sineHalfType);
    module.section(functionSection, functions);

    Bytes exports;
    // The count must match the five entries of `exported`. readDelay and sineHalf are internal and
    // are not exported.
    exports.u32(5);
    const std::pair<std::string_view, uint32_t> exported[] = {{"render", renderFunction()},
                                                              {"start", startFunction()},
                                                              {"stateBytes", stateBytesFunction()},
                                                              {"noteOn", noteOnFunction()},
                                                              {"busy", busyFunction()}};
    for (const auto& [name, function] : exported) {
        exports.name(name);
        exports.byte(functionKind);
        exports.u32(function);
    }
    module.section(exportSection, exports);

    // This must run before any body is written. renderBody reads the quad and half locals,
    // firstTemporary_ and temporaries_ that it sets up.
    allocateQuadLocals();
    // Slot order matches the function section: render, start, readDelay, stateBytes, noteOn, busy,
    // then sineHalf when present.
    std::vector<Bytes> bodies(sine ? 7 : 6);
    renderBody(bodies[0]);
    startBody(bodies[1]);
    readDelayBody(bodies[2]);
    stateBytesBody(bodies[3]);
    noteOnBody(bodies[4]);
    busyBody(bodies[5]);
    // sineHalf falls back to the math.sin import, so its function index is handed in as the call
    // target.
    if (sine) sineHalfBody(bodies[6], uint32_t(importIndex("math", "sin")));

    Bytes code;
    code.u32(uint32_t(bodies.size()));
    for (const Bytes& body : bodies) {
        // The code section prefixes each body with its size in bytes. Building each body in its
        // own buffer is what makes that size known here.
        code.u32(uint32_t(body.size()));
        code.append(body);
    }
    module.section(codeSection, code);
    return std::move(module.data);
}

void Compiler::allocateQuadLocals() {
    const size_t n = patch_.instances.size();
    instanceCount_ = uint32_t(n);
    // The locals from firstPositionLocal onward are laid out as follows: one per delay-line
    // position, then three families of 2n settled locals, then one f32 scratch (firstTemporary_ -
    // 1). The v128 temporaries begin at firstTemporary_. temporaries_ restarts at zero, and
    // render's body declares that many v128 locals.
    firstTemporary_ = firstPositionLocal + 1 + uint32_t(plan_.delayLineCount) + 6 * instanceCount_;
    temporaries_ = 0;
    // A quad record (quad true) holds single-precision symbols as f32x4, so two quads cover the
    // eight lanes. A half record holds full-precision, setting and voice symbols as f64x2, so four
    // halves cover them. In value, past and wire, a 0 means "no local here", and renderBody tests
    // for that.
    const auto fill = [&](QuadLocals& record, int32_t index, bool quad) {
        record.index = index;
        record.value.assign(n, {});
        record.past.assign(n, {});
        for (size_t i = 0; i < n; ++i) {
            const Module* module = moduleOf(i);
            if (module == nullptr) continue;
            record.value[i].assign(module->symbols.size(), 0);
            record.past[i].assign(module->symbols.size(), {});
            for (size_t s = 0; s < module->symbols.size(); ++s) {
                const Symbol& symbol = module->symbols[s];
                const bool held = quad ? symbol.precision == Precision::single
                                       : symbol.precision == Precision::full ||
                                             symbol.kind == Symbol::Kind::setting ||
                                             symbol.kind == Symbol::Kind::voice;
                if (!held) continue;
                record.value[i][s] = newLocal();
                // One extra local per history level, with level d at past[i][s][d].
                for (int32_t level = 0; level < symbol.historyDepth; ++level)
                    record.past[i][s].push_back(newLocal());
            }
        }
        record.wire.assign(patch_.wires.size(), 0);
        for (size_t w = 0; w < patch_.wires.size(); ++w) {
            const ModulePatch::Wire& wire = patch_.wires[w];
            if (!latched(wire)) continue;
            // A wire counts as single unless its source is an instance whose port resolves to a
            // full-precision output. A source index outside the instances, such as -1, or a bad
            // port stays single.
            bool single = true;
            if (size_t(wire.from) < n)
                if (const Module* source = moduleOf(size_t(wire.from)))
                    if (wire.fromPort >= 0 && size_t(wire.fromPort) < source->outputs.size())
                        single = source->symbols[size_t(source->outputs[size_t(wire.fromPort)])].precision ==
                                 Precision::single;
            // Each latched wire gets a local only in the records of its width. For example, a
            // full-precision output gives a local in each of the four halves and leaves both quad
            // entries 0.
            if (single == quad) record.wire[w] = newLocal();
        }
        for (uint32_t& signal : record.signal) signal = newLocal();
        record.spare = newLocal();
    };
    // Quads are filled before halves, so every quad local is numbered below every half local.
    for (int32_t q = 0; q < 2; ++q) fill(quads_[size_t(q)], q, true);
    for (int32_t h = 0; h < 4; ++h) fill(halves_[size_t(h)], h, false);
}

// For example, with 3 delay lines and 4 instances, settledLocal(1, 1) is firstPositionLocal + 3 +
// 3. The steady and "at" variants add 8 and 16 to that, giving +14 and +22.
uint32_t Compiler::settledLocal(size_t instance, int32_t quad) const {
    return firstPositionLocal + uint32_t(plan_.delayLineCount) + 2 * uint32_t(instance) + uint32_t(quad);
}

uint32_t Compiler::settledSteadyLocal(size_t instance, int32_t quad) const {
    return settledLocal(instance, quad) + 2 * instanceCount_;
}

uint32_t Compiler::settledAtLocal(size_t instance, int32_t quad) const {
    return settledLocal(instance, quad) + 4 * instanceCount_;
}

// Pushes local 0 plus local 1 times entryBytes. The stores that follow add their slot offset as
// the memory offset. For example, entryBytes 8 with local 1 equal to 3 gives base + 24.
void Compiler::laneAddress(Bytes& code, int32_t entryBytes) {
    code.localGet(0);
    code.localGet(1);
    code.i32Const(entryBytes);
    code.op(i32Mul);
    code.op(i32Add);
}

// Builds one f32x4 quad from the f64x2 halves 2q and 2q+1. Each half is demoted to f32, which
// fills the low two lanes and zeroes the upper two. The shuffle then keeps the low 8 bytes of
// each. With oneQuad_, the upper pair is always zero. A guarded quad 0 computes half 1 only when
// more than two lanes are live, so with lanes = 2, lanes 2 and 3 read as zero.
void Compiler::joinHalves(Bytes& code, int32_t quad, bool guarded,
                          const std::function<void(Bytes&, int32_t)>& half) {
    half(code, 2 * quad);
    code.simd(f32x4DemoteF64x2Zero);
    if (oneQuad_) {
        code.v128ConstF32(0);
    } else if (quad == 0 && guarded) {
        code.localGet(lanesParam);
        code.i32Const(2);
        code.op(i32GtS);
        code.ifBlock(v128);
        half(code, 1);
        code.simd(f32x4DemoteF64x2Zero);
        code.op(else_);
        code.v128ConstF32(0);
        code.op(end);
    } else {
        half(code, 2 * quad + 1);
        code.simd(f32x4DemoteF64x2Zero);
    }
    code.shuffle({0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23});
}

// Writes each lane of a vector to state + offset + 8i as f64, but only if that lane's bit is set
// in the lane mask. Quad lanes are promoted from f32 first. For example, quad index 1 and lane i =
// 2 test bit 6 and store at offset + 16.
void Compiler::storeLanes(Bytes& code, uint32_t local, bool quad, int32_t index, uint32_t offset) {
    const int32_t lanes = quad ? 4 : 2;
    for (int32_t i = 0; i < lanes; ++i) {
        code.localGet(laneMaskParam);
        code.i32Const(lanes * index + i);
        code.op(i32ShrU);
        code.i32Const(1);
        code.op(i32And);
        code.ifBlock();
        code.localGet(stateParam);
        code.localGet(local);
        if (quad) {
            code.simdLane(f32x4ExtractLane, uint8_t(i));
            code.op(f64PromoteF32);
        } else {
            code.simdLane(f64x2ExtractLane, uint8_t(i));
        }
        code.memory(f64Store, 3, offset + 8 * uint32_t(i));
        code.op(end);
    }
}

void Compiler::renderBody(Bytes& body) {
    const size_t n = patch_.instances.size();
    const auto u = [](int64_t offset) { return uint32_t(offset); };
    Bytes code;

    // Live-lane masks, for the code that keeps what lanes that are not live hold.
    bool anySteady = false;
    // The masks are built only when some instance has a steady slot.
    for (uint8_t flag : plan_.hasSteady) anySteady = anySteady || flag != 0;
    if (anySteady) {
        // Each i32 lane of the result is all ones when its lane bit is set and zero otherwise. A
        // half's f64 lane spans two i32 lanes, so its bits repeat. For example, half 1 uses bits
        // 2, 2, 3, 3.
        const auto mask = [&](int32_t a, int32_t b, int32_t c, int32_t d) {
            const uint32_t local = newLocal();
            code.localGet(laneMaskParam);
            code.simd(i32x4Splat);
            code.v128ConstI32(bit(a), bit(b), bit(c), bit(d));
            code.simd(v128And);
            code.v128ConstI32(0, 0, 0, 0);
            code.simd(i32x4Ne);
            code.localSet(local);
            return local;
        };
        for (int32_t q = 0; q < 2; ++q) quadMask_[size_t(q)] = mask(4 * q, 4 * q + 1, 4 * q + 2, 4 * q + 3);
        for (int32_t h = 0; h < 4; ++h) halfMask_[size_t(h)] = mask(2 * h, 2 * h, 2 * h + 1, 2 * h + 1);
    }

    // The sample clock: the engine's, or the module's own, which moves on by the call's frames.
    if (plan_.usesBlock) {
        // The engine's clock is two i32 values: the clock at clockAddress and an event mark 4
        // bytes on. Without it, the clock lives in the state slot. That slot is read as this
        // call's starting clock, then advanced by framesParam for the next call.
        if (patch_.clockAddress != 0) {
            code.i32Const(patch_.clockAddress);
            code.memory(i32Load, 2, 0);
            code.localSet(clockLocal);
            code.i32Const(patch_.clockAddress);
            code.memory(i32Load, 2, 4);
            code.localSet(eventMarkLocal);
        } else {
            code.localGet(stateParam);
            code.memory(i32Load, 2, u(plan_.clockSlot));
            code.localSet(clockLocal);
            code.localGet(stateParam);
            code.localGet(clockLocal);
            code.localGet(framesParam);
            code.op(i32Add);
            code.memory(i32Store, 2, u(plan_.clockSlot));
        }
    }

    // Settings, read once a call: a splat of the f32 (S) and of it widened (D).
    const uint32_t settingScratch = firstTemporary_ - 1;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> settingLocals(n);
    uint32_t arrayIndex = 0;
    for (size_t i = 0; i < n; ++i) {
        const Module* module = moduleOf(i);
        if (module == nullptr) continue;
        const ModulePatch::Instance& instance = patch_.instances[i];
        for (size_t k = 0; k < module->settings.size(); ++k) {
            // The pair holds the f64x2 splat (D) first and the f32x4 splat (S) second. The loops
            // below rely on that order.
            const uint32_t d = newLocal(), s = newLocal();
            settingLocals[i].push_back({d, s});
            // A settings table is read at its fixed address, using settingIndex[k] when present
            // and k otherwise. Without a table, settings are read in sequence from the setting
            // array. arrayIndex runs across all instances, so the array holds the settings in
            // instance order, then setting order.
            if (instance.settingTable != 0) {
                const int32_t index =
                    k < instance.settingIndex.size() ? instance.settingIndex[k] : int32_t(k);
                code.i32Const(int32_t(uint32_t(instance.settingTable) + 4 * uint32_t(index)));
                code.memory(f32Load, 2, 0);
            } else {
                code.localGet(settingArrayParam);
                code.memory(f32Load, 2, 4 * arrayIndex++);
            }
            code.localTee(settingScratch);
            code.simd(f32x4Splat);
            code.localSet(s);
            code.localGet(settingScratch);
            code.op(f64PromoteF32);
            code.simd(f64x2Splat);
            code.localSet(d);
        }
    }

    // The voice signals the patch reads, one row of 8 f32 each: as quads, and as halves widened.
    std::array<bool, 7> read{};
    // A signal is loaded only if a wire from -1 with outside 0 uses it, or a voice symbol names
    // it. Any other signal is left unloaded.
    for (const ModulePatch::Wire& wire : patch_.wires)
        if (wire.from == -1 && wire.outside == 0 && wire.fromPort >= 0 && wire.fromPort < 7)
            read[size_t(wire.fromPort)] = true;
    for (size_t i = 0; i < n; ++i)
        if (const Module* module = moduleOf(i))
            for (const Symbol& symbol : module->symbols)
                if (symbol.kind == Symbol::Kind::voice && voiceSignalIndex(symbol.name) >= 0)
                    read[size_t(voiceSignalIndex(symbol.name))] = true;
    for (int32_t q = 0; q < 2; ++q)
        for (uint32_t s = 0; s < 7; ++s) {
            if (!read[s]) continue;
            code.localGet(signalsParam);
            // Signal s is a row of 8 f32 at byte 32s. Quad q takes 16 bytes at 16q. A half takes
            // the low 8 bytes at 8h and promotes them. For example, s = 2 and h = 3 read byte 88.
            code.simdMemory(v128Load, 0, 32 * s + 16 * uint32_t(q));
            code.localSet(quads_[size_t(q)].signal[s]);
        }
    for (int32_t h = 0; h < 4; ++h)
        for (uint32_t s = 0; s < 7; ++s) {
            if (!read[s]) continue;
            code.localGet(signalsParam);
            code.simdMemory(v128Load64Zero, 0, 32 * s + 8 * uint32_t(h));
            code.simd(f64x2PromoteLowF32x4);
            code.localSet(halves_[size_t(h)].signal[s]);
        }

    // Each instance's given values, and its past values from the state block.
    const auto loadHalf = [](Bytes& out, uint32_t offset) {
        out.localGet(stateParam);
        out.simdMemory(v128Load, 0, offset);
    };
    for (size_t i = 0; i < n; ++i) {
        const Module* module = moduleOf(i);
        if (module == nullptr) continue;
        for (size_t k = 0; k < module->settings.size(); ++k) {
            const auto symbol = size_t(module->settings[k].symbol);
            if (symbol >= module->symbols.size()) continue;
            for (QuadLocals& half : halves_)
                if (half.value[i][symbol] != 0) {
                    code.localGet(settingLocals[i][k].first);
                    code.localSet(half.value[i][symbol]);
                }
            for (QuadLocals& quad : quads_)
                if (quad.value[i][symbol] != 0) {
                    code.localGet(settingLocals[i][k].second);
                    code.localSet(quad.value[i][symbol]);
                }
        }
        for (size_t s = 0; s < module->symbols.size(); ++s) {
            const Symbol& symbol = module->symbols[s];
            if (symbol.kind == Symbol::Kind::voice && voiceSignalIndex(symbol.name) >= 0) {
                const auto signal = size_t(voiceSignalIndex(symbol.name));
                const auto copy = [&](QuadLocals& record) {
                    if (record.value[i][s] == 0) return;
                    code.localGet(record.signal[signal]);
                    code.localSet(record.value[i][s]);
                };
                for (QuadLocals& quad : quads_) copy(quad);
                for (QuadLocals& half : halves_) copy(half);
            } else if (symbol.kind == Symbol::Kind::rate) {
                for (QuadLocals& half : halves_) {
                    if (half.value[i][s] == 0) continue;
                    code.v128ConstF64(rate_);
                    code.localSet(half.value[i][s]);
                }
            }
            const int32_t steady = plan_.steadySlot[i][s];
            for (int32_t d = 0; d < symbol.historyDepth; ++d) {
                // Each history level occupies 64 bytes, which is 8 f64. Half h sits at 16h within
                // it.
                const uint32_t level = u(plan_.valueSlot[i][s]) + 64 * uint32_t(d);
                // A symbol with no steady slot is loaded into its past locals. A steady symbol is
                // copied instead into its steady area in state: full precision as four f64x2 at
                // steady + 64(d+1), single precision narrowed to two f32x4 at steady + 32(d+1).
                if (steady < 0) {
                    for (int32_t h = 0; h < 4; ++h) {
                        const uint32_t past = halves_[size_t(h)].past[i][s].empty()
                                                  ? 0
                                                  : halves_[size_t(h)].past[i][s][size_t(d)];
                        if (past == 0) continue;
                        loadHalf(code, level + 16 * uint32_t(h));
                        code.localSet(past);
                    }
                    for (int32_t q = 0; q < 2; ++q) {
                        const uint32_t past = quads_[size_t(q)].past[i][s].empty()
                                                  ? 0
                                                  : quads_[size_t(q)].past[i][s][size_t(d)];
                        if (past == 0) continue;
                        joinHalves(code, q, false,
                                   [&](Bytes& out, int32_t h) { loadHalf(out, level + 16 * uint32_t(h)); });
                        code.localSet(past);
                    }
                } else if (symbol.precision == Precision::full) {
                    for (uint32_t j = 0; j < 4; ++j) {
                        code.localGet(stateParam);
                        loadHalf(code, level + 16 * j);
                        code.simdMemory(v128Store, 0, u(steady) + 64 * uint32_t(d + 1) + 16 * j);
                    }
                } else {
                    for (int32_t q = 0; q < 2; ++q) {
                        code.localGet(stateParam);
                        joinHalves(code, q, false,
                                   [&](Bytes& out, int32_t h) { loadHalf(out, level + 16 * uint32_t(h)); });
                        code.simdMemory(v128Store, 0, u(steady) + 32 * uint32_t(d + 1) + 16 * uint32_t(q));
                    }
                }
            }
        }
    }

    // Delayed wires: the engine's row of the value, or the module's own slot.
    for (size_t w = 0; w < patch_.wires.size(); ++w) {
        const ModulePatch::Wire& wire = patch_.wires[w];
        if (!latched(wire)) continue;
        // An engine wire is read from the engine's row: linkRow * 32 + engineAddress, a row of 8
        // f32. A wire with its own slot is read from f64 halves in state.
        const uint32_t engine = uint32_t(wire.engineAddress);
        const uint32_t slot = u(plan_.linkSlot[w]);
        for (int32_t q = 0; q < 2; ++q) {
            const uint32_t local = quads_[size_t(q)].wire[w];
            if (local == 0) continue;
            if (wire.engineAddress != 0) {
                code.localGet(linkRowParam);
                code.i32Const(32);
                code.op(i32Mul);
                code.simdMemory(v128Load, 0, engine + 16 * uint32_t(q));
            } else {
                joinHalves(code, q, false,
                           [&](Bytes& out, int32_t h) { loadHalf(out, slot + 16 * uint32_t(h)); });
            }
            code.localSet(local);
        }
        for (int32_t h = 0; h < 4; ++h) {
            const uint32_t local = halves_[size_t(h)].wire[w];
            if (local == 0) continue;
            if (wire.engineAddress != 0) {
                code.localGet(linkRowParam);
                code.i32Const(32);
                code.op(i32Mul);
                code.simdMemory(v128Load64Zero, 0, engine + 8 * uint32_t(h));
                code.simd(f64x2PromoteLowF32x4);
            } else {
                loadHalf(code, slot + 16 * uint32_t(h));
            }
            code.localSet(local);
        }
    }

    // Delay-line write positions into their locals.
    for (size_t i = 0; i < n; ++i)
        for (const PlannedDelayLine& line : plan_.delayLines[i]) {
            // A line of size 0 has no position to load or store.
            if (line.size == 0) continue;
            code.localGet(stateParam);
            code.memory(i32Load, 2, u(line.positionOffset));
            code.localSet(line.positionLocal);
        }

    // Must come after every local above is loaded, since invariant code may read them.
    invariantsCode(code);

    // frames * lanes * 4, the bytes of that many f32 values. For example, 128 frames and 8 lanes
    // give 4096.
    code.localGet(framesParam);
    code.localGet(lanesParam);
    code.op(i32Mul);
    code.i32Const(4);
    code.op(i32Mul);
    code.localSet(endOffsetLocal);

    groupsCode(code);

    // The positions advanced by groupsCode are written back, so the next call continues where this
    // one stopped.
    for (size_t i = 0; i < n; ++i)
        for (const PlannedDelayLine& line : plan_.delayLines[i]) {
            if (line.size == 0) continue;
            code.localGet(stateParam);
            code.localGet(line.positionLocal);
            code.memory(i32Store, 2, u(line.positionOffset));
        }

    // Past values back to the state block, for live lanes only and always as f64.
    for (size_t i = 0; i < n; ++i) {
        const Module* module = moduleOf(i);
        if (module == nullptr) continue;
        for (size_t s = 0; s < module->symbols.size(); ++s) {
            const Symbol& symbol = module->symbols[s];
            const int32_t steady = plan_.steadySlot[i][s];
            for (int32_t d = 0; d < symbol.historyDepth; ++d) {
                const uint32_t level = u(plan_.valueSlot[i][s]) + 64 * uint32_t(d);
                const auto pastOf = [&](const QuadLocals& record) {
                    return record.past[i][s].empty() ? 0u : record.past[i][s][size_t(d)];
                };
                if (steady < 0) {
                    // When half records hold the past, the level is stored as four halves at 16h.
                    // Otherwise it is stored as two quads at 32q, since quad q covers lanes 4q to
                    // 4q+3 at 8 bytes each.
                    if (pastOf(halves_[0]) != 0) {
                        for (int32_t h = 0; h < 4; ++h)
                            if (pastOf(halves_[size_t(h)]) != 0)
                                storeLanes(code, pastOf(halves_[size_t(h)]), false, h,
                                           level + 16 * uint32_t(h));
                    } else {
                        for (int32_t q = 0; q < 2; ++q)
                            if (pastOf(quads_[size_t(q)]) != 0)
                                storeLanes(code, pastOf(quads_[size_t(q)]), true, q,
                                           level + 32 * uint32_t(q));
                    }
                    continue;
                }
                // A steady symbol's level is read back from its steady area and stored through the
                // lane mask. Full precision uses four f64x2 at 16j, and single precision uses two
                // f32x4 at 32j.
                const uint32_t x = newLocal();
                const bool full = symbol.precision == Precision::full;
                for (int32_t j = 0; j < (full ? 4 : 2); ++j) {
                    code.localGet(stateParam);
                    code.simdMemory(v128Load, 0,
                                    u(steady) + (full ? 64 : 32) * uint32_t(d + 1) + 16 * uint32_t(j));
                    code.localSet(x);
                    storeLanes(code, x, !full, j, level + (full ? 16 : 32) * uint32_t(j));
                }
            }
        }
    }

    // Delayed wires back to their own slots.
    for (size_t w = 0; w < patch_.wires.size(); ++w) {
        // A negative linkSlot marks a wire with no slot of its own, such as one carried by the
        // engine.
        if (plan_.linkSlot[w] < 0) continue;
        const uint32_t slot = u(plan_.linkSlot[w]);
        for (int32_t h = 0; h < 4; ++h)
            if (halves_[size_t(h)].wire[w] != 0)
                storeLanes(code, halves_[size_t(h)].wire[w], false, h, slot + 16 * uint32_t(h));
        for (int32_t q = 0; q < 2; ++q)
            if (quads_[size_t(q)].wire[w] != 0)
                storeLanes(code, quads_[size_t(q)].wire[w], true, q, slot + 32 * uint32_t(q));
    }
    code.op(end);

    // Three local groups: i32 locals from lanesParam + 1 up to just below the scratch, then the
    // single f32 scratch, then the v128 temporaries. This matches the layout fixed in
    // allocateQuadLocals.
    body.u32(3);
    body.u32(settingScratch - (lanesParam + 1));
    body.byte(i32);
    body.u32(1);
    body.byte(f32);
    body.u32(temporaries_);
    body.byte(v128);
    body.append(code);
}

void Compiler::startBody(Bytes& body) {
    body.u32(1);
    // One extra i32 local, whose index clearLine is given as 2.
    body.u32(1);
    body.byte(i32);
    for (size_t i = 0; i < patch_.instances.size(); ++i) {
        const Module* module = moduleOf(i);
        if (module == nullptr) continue;
        for (size_t s = 0; s < module->symbols.size(); ++s)
            for (int32_t d = 0; d < module->symbols[s].historyDepth; ++d) {
                // Each history level of each symbol gets its start value, as f64 at the lane's
                // 8-byte entry of valueSlot + 64d.
                laneAddress(body, 8);
                body.f64Const(module->symbols[s].start);
                body.memory(f64Store, 3, uint32_t(plan_.valueSlot[i][s]) + 64 * uint32_t(d));
            }
    }
    for (int32_t slot : plan_.linkSlot) {
        if (slot < 0) continue;
        laneAddress(body, 8);
        body.f64Const(0);
        body.memory(f64Store, 3, uint32_t(slot));
    }
    // Noise slots hold one 4-byte seed per lane.
    for (const std::vector<int32_t>& slots : plan_.noiseOrder)
        for (int32_t slot : slots) {
            laneAddress(body, 4);
            body.i32Const(int32_t(noiseSeed));
            body.memory(i32Store, 2, uint32_t(slot));
        }
    for (const std::vector<PlannedDelayLine>& lines : plan_.delayLines)
        for (const PlannedDelayLine& line : lines)
            if (line.size != 0) clearLine(body, line, 2);
    body.op(end);
}

// No locals. The function only returns the plan's state size.
void Compiler::stateBytesBody(Bytes& body) {
    body.u32(0);
    body.i32Const(plan_.stateBytes);
    body.op(end);
}

void Compiler::noteOnBody(Bytes& body) {
    body.u32(1);
    // One extra i32 local, handed to clearLine as index 3, while local 2 is read as a flag.
    body.u32(1);
    body.byte(i32);
    for (size_t i = 0; i < patch_.instances.size(); ++i) {
        const Module* module = moduleOf(i);
        if (module == nullptr) continue;
        for (const OnAction& action : module->actions) {
            if (action.symbol < 0 || size_t(action.symbol) >= module->symbols.size()) continue;
            const bool fromSilence = action.when == OnAction::When::start;
            // Actions marked to run at the start run only when local 2 is nonzero. All other
            // actions run on every call.
            if (fromSilence) {
                body.localGet(2);
                body.ifBlock();
            }
            // A clear action resets the delay line planned for the action's symbol. Otherwise, the
            // action's value is written to that symbol's slot at this lane, if it has a slot.
            if (action.clear) {
                const PlannedDelayLine& line = plan_.delayLines[i][size_t(action.symbol)];
                if (line.size != 0) clearLine(body, line, 3);
            } else if (plan_.valueSlot[i][size_t(action.symbol)] >= 0) {
                laneAddress(body, 8);
                body.f64Const(action.value);
                body.memory(f64Store, 3, uint32_t(plan_.valueSlot[i][size_t(action.symbol)]));
            }
            if (fromSilence) body.op(end);
        }
    }
    // Delayed wires are zeroed for the lane only when local 2 is set.
    body.localGet(2);
    body.ifBlock();
    for (int32_t slot : plan_.linkSlot) {
        if (slot < 0) continue;
        laneAddress(body, 8);
        body.f64Const(0);
        body.memory(f64Store, 3, uint32_t(slot));
    }
    body.op(end);
    body.op(end);
}

void Compiler::busyBody(Bytes& body) {
    body.u32(0);
    // The result starts at 0 and is ORed with each busy expression compared against 0. It is 1 if
    // any expression is nonzero, and f64.ne counts NaN as nonzero. With no busy lines, it returns
    // 0.
    body.i32Const(0);
    for (size_t i = 0; i < patch_.instances.size(); ++i) {
        const Module* module = moduleOf(i);
        if (module == nullptr) continue;
        for (const ExprPtr& line : module->busy) {
            busyExpr(body, *line, i);
            body.f64Const(0);
            body.op(f64Ne);
            body.op(i32Or);
        }
    }
    body.op(end);
}

} // namespace se::dsp_level
