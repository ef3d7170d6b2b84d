/*
 * Encodes pieces of the WebAssembly binary format into the byte vector of Bytes, each method
 * ending in byte() or append(). The number writers u32, s64 and the little-endian helper underlie
 * the rest. Each instruction writer puts its opcode first, then its operands in the order the
 * format reads them. The object keeps no state beyond its vector, so calls may come in any order.
 * A section is built in a separate Bytes and passed finished to section(), because its size is
 * written before its content.
 */
#include "vlpl/compiler/WasmBytes.h"

#include <bit>

namespace se::dsp_level {

namespace {

// Writes the sizeof(T) bytes of bits, least significant first; callers pass unsigned 32- or 64-bit
// values, so 0x11223344 gives 44 33 22 11.
template <class T>
void littleEndian(Bytes& out, T bits) {
    for (size_t i = 0; i < sizeof bits; ++i) out.byte(uint8_t(bits >> (8 * i)));
}

} // namespace

// The do-while writes one byte even for 0 (a single 00). Example 300: the low seven bits are 0x2C
// and 2 remains, so the first byte is AC, then 02.
void Bytes::u32(uint32_t value) {
    do {
        uint8_t low = value & 0x7F;
        value >>= 7;
        if (value != 0) low |= 0x80;
        byte(low);
    } while (value != 0);
}

// Widening keeps the value, and s64 stops once only sign bits remain, so an int32 takes at most
// five bytes.
void Bytes::s32(int32_t value) {
    s64(value);
}

void Bytes::s64(int64_t value) {
    for (;;) {
        const auto low = uint8_t(value & 0x7F);
        value >>= 7; // arithmetic: the sign spreads
        // Ends when the rest is all copies of the sign and bit 6 of this byte agrees with it.
        // Example -128: low is 00 and the rest is -1, but bit 6 is clear, so 80 is written; next
        // low is 7F with the rest -1, giving 80 7F.
        const bool done = (value == 0 && (low & 0x40) == 0) || (value == -1 && (low & 0x40) != 0);
        byte(done ? low : uint8_t(low | 0x80));
        if (done) return;
    }
}

void Bytes::f32(float value) {
    littleEndian(*this, std::bit_cast<uint32_t>(value));
}

void Bytes::f64(double value) {
    littleEndian(*this, std::bit_cast<uint64_t>(value));
}

// The length counts bytes of the view, not characters, and the text goes in unchanged.
void Bytes::name(std::string_view text) {
    u32(uint32_t(text.size()));
    data.insert(data.end(), text.begin(), text.end());
}

// Each type byte is written as given; the counts are LEB128, so 128 parameters or more take a
// two-byte count.
void Bytes::functionType(std::initializer_list<uint8_t> params, std::initializer_list<uint8_t> results) {
    byte(wasm::functionTypeTag);
    u32(uint32_t(params.size()));
    for (uint8_t type : params) byte(type);
    u32(uint32_t(results.size()));
    for (uint8_t type : results) byte(type);
}

// content is appended into this vector after its size, so it can be used again afterwards.
void Bytes::section(uint8_t id, const Bytes& content) {
    byte(id);
    u32(uint32_t(content.size()));
    append(content);
}

void Bytes::localGet(uint32_t index) {
    byte(wasm::localGet);
    u32(index);
}

void Bytes::localSet(uint32_t index) {
    byte(wasm::localSet);
    u32(index);
}

void Bytes::localTee(uint32_t index) {
    byte(wasm::localTee);
    u32(index);
}

void Bytes::i32Const(int32_t value) {
    byte(wasm::i32Const);
    s32(value);
}

void Bytes::f32Const(float value) {
    byte(wasm::f32Const);
    f32(value);
}

void Bytes::f64Const(double value) {
    byte(wasm::f64Const);
    f64(value);
}

void Bytes::call(uint32_t function) {
    byte(wasm::call);
    u32(function);
}

void Bytes::block(uint8_t type) {
    byte(wasm::block);
    byte(type);
}

void Bytes::loop(uint8_t type) {
    byte(wasm::loop);
    byte(type);
}

void Bytes::ifBlock(uint8_t type) {
    byte(wasm::if_);
    byte(type);
}

// depth is relative: 0 names the innermost enclosing block, loop or if.
void Bytes::br(uint32_t depth) {
    byte(wasm::br);
    u32(depth);
}

void Bytes::brIf(uint32_t depth) {
    byte(wasm::brIf);
    u32(depth);
}

void Bytes::memarg(uint32_t alignment, uint32_t offset) {
    u32(alignment);
    u32(offset);
}

void Bytes::memory(uint8_t opcode, uint32_t alignment, uint32_t offset) {
    byte(opcode);
    memarg(alignment, offset);
}

void Bytes::simd(uint32_t opcode) {
    byte(wasm::simdPrefix);
    u32(opcode);
}

void Bytes::simdMemory(uint32_t opcode, uint32_t alignment, uint32_t offset) {
    simd(opcode);
    memarg(alignment, offset);
}

void Bytes::store64Lane(uint32_t alignment, uint32_t offset, uint8_t lane) {
    simdMemory(wasm::v128Store64Lane, alignment, offset);
    byte(lane);
}

void Bytes::simdLane(uint32_t opcode, uint8_t lane) {
    simd(opcode);
    byte(lane);
}

// The 16 bytes go in array order, byte 0 first.
void Bytes::v128Const(const std::array<uint8_t, 16>& bytes) {
    simd(wasm::v128Const);
    append(std::span<const uint8_t>(bytes));
}

// low fills bytes 0 to 7 (lane 0), high bytes 8 to 15.
void Bytes::v128ConstF64(double low, double high) {
    simd(wasm::v128Const);
    f64(low);
    f64(high);
}

void Bytes::v128ConstF32(float all) {
    simd(wasm::v128Const);
    for (int i = 0; i < 4; ++i) f32(all);
}

// Each lane goes through uint32_t, so its two's-complement bytes are written little-endian, lane a
// first.
void Bytes::v128ConstI32(int32_t a, int32_t b, int32_t c, int32_t d) {
    simd(wasm::v128Const);
    for (int32_t lane : {a, b, c, d}) littleEndian(*this, uint32_t(lane));
}

void Bytes::v128ConstI64(int64_t both) {
    simd(wasm::v128Const);
    littleEndian(*this, uint64_t(both));
    littleEndian(*this, uint64_t(both));
}

// The 16 indices are written as raw bytes, one per result lane.
void Bytes::shuffle(const std::array<uint8_t, 16>& lanes) {
    simd(wasm::i8x16Shuffle);
    append(std::span<const uint8_t>(lanes));
}

} // namespace se::dsp_level
