// The byte encoder of the WebAssembly binary format: a growing byte vector with the encodings the
// compiler writes (LEB128 numbers, little-endian floats, names, function types, sections) and the
// instructions that carry operands (locals, constants, memory arguments, SIMD). It knows nothing of
// the module language. Any thread; one thread per object.
#pragma once

#include "vlpl/compiler/WasmOpcodes.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace se::dsp_level {

class Bytes {
public:
    std::vector<uint8_t> data;

    size_t size() const { return data.size(); }

    void byte(uint8_t value) { data.push_back(value); }
    void append(std::span<const uint8_t> bytes) { data.insert(data.end(), bytes.begin(), bytes.end()); }
    void append(const Bytes& other) { append(std::span<const uint8_t>(other.data)); }

    // An unsigned LEB128: seven bits a byte, low bits first, the high bit set on every byte but the last.
    void u32(uint32_t value);
    // A signed LEB128 of an int32: the last byte's bit 6 carries the sign (64 is C0 00, -1 is 7F).
    void s32(int32_t value);
    // A signed LEB128 of an int64.
    void s64(int64_t value);
    // IEEE 754 bits, little-endian.
    void f32(float value);
    void f64(double value);
    // The byte length as an unsigned LEB128, then the bytes.
    void name(std::string_view text);
    // 0x60, the parameter count and types, the result count and types.
    void functionType(std::initializer_list<uint8_t> params, std::initializer_list<uint8_t> results);
    // The id, the content's size as an unsigned LEB128, then the content.
    void section(uint8_t id, const Bytes& content);

    // Instructions.
    void op(uint8_t opcode) { byte(opcode); }
    void localGet(uint32_t index);
    void localSet(uint32_t index);
    void localTee(uint32_t index);
    void i32Const(int32_t value);
    void f32Const(float value);
    void f64Const(double value);
    void call(uint32_t function);
    // A block, loop or if with the given block type (wasm::emptyBlock, or a value type for its result).
    void block(uint8_t type = wasm::emptyBlock);
    void loop(uint8_t type = wasm::emptyBlock);
    void ifBlock(uint8_t type = wasm::emptyBlock);
    void br(uint32_t depth);
    void brIf(uint32_t depth);
    // A memory argument: the alignment exponent, then the offset.
    void memarg(uint32_t alignment, uint32_t offset);
    // A load or store of `opcode` with its memory argument.
    void memory(uint8_t opcode, uint32_t alignment, uint32_t offset);
    // The SIMD prefix and the opcode as an unsigned LEB128.
    void simd(uint32_t opcode);
    // A SIMD load or store (v128.load, v128.load64_zero, v128.store) with its memory argument.
    void simdMemory(uint32_t opcode, uint32_t alignment, uint32_t offset);
    // v128.store64_lane: the memory argument, then the lane.
    void store64Lane(uint32_t alignment, uint32_t offset, uint8_t lane);
    // A SIMD instruction with a lane index (extract_lane, replace_lane).
    void simdLane(uint32_t opcode, uint8_t lane);
    // v128.const of 16 bytes, of two f64, of four f32, of four i32 or of two i64 lanes.
    void v128Const(const std::array<uint8_t, 16>& bytes);
    void v128ConstF64(double low, double high);
    void v128ConstF64(double both) { v128ConstF64(both, both); }
    void v128ConstF32(float all);
    void v128ConstI32(int32_t a, int32_t b, int32_t c, int32_t d);
    void v128ConstI64(int64_t both);
    // i8x16.shuffle with its 16 lane indices.
    void shuffle(const std::array<uint8_t, 16>& lanes);
};

} // namespace se::dsp_level
