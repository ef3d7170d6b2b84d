// The WebAssembly byte encoder: numbers, floats, names, function types, sections and the instructions
// with operands, byte for byte.
#include "vlpl/compiler/WasmBytes.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

using se::dsp_level::Bytes;
using Hex = std::vector<uint8_t>;

// Runs one writer against a fresh Bytes and returns what it appended, so each case starts from an
// empty buffer.
Hex bytesOf(const std::function<void(Bytes&)>& write) {
    Bytes bytes;
    write(bytes);
    return bytes.data;
}

struct UnsignedCase {
    uint32_t value;
    Hex bytes;
};

TEST(WasmBytes, UnsignedLeb128) {
    // Seven bits per byte, lowest first, with the high bit set on every byte but the last: 300 is
    // 0b100101100, so 0x2C | 0x80 = 0xAC, then 300 >> 7 = 2 gives 0x02; a full uint32 takes five
    // bytes, the last holding the top four bits.
    const UnsignedCase cases[] = {
        {0, {0x00}},
        {1, {0x01}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {300, {0xAC, 0x02}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x80, 0x80, 0x01}},
        {624485, {0xE5, 0x8E, 0x26}},
        {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
    };
    for (const UnsignedCase& c : cases)
        EXPECT_EQ(bytesOf([&](Bytes& b) { b.u32(c.value); }), c.bytes) << c.value;
}

struct SignedCase {
    int64_t value;
    Hex bytes;
};

TEST(WasmBytes, SignedLeb128) {
    // Signed bytes stop once the rest is all sign and bit 6 of the last byte agrees: -65 leaves
    // 0111111 in its low bits, whose clear bit 6 would read as positive, so 0xBF is followed by
    // 0x7F for the remaining -1.
    const SignedCase cases[] = {
        {0, {0x00}},
        {1, {0x01}},
        {63, {0x3F}},
        {64, {0xC0, 0x00}}, // bit 6 of one byte would read as a sign
        {-1, {0x7F}},
        {-64, {0x40}},
        {-65, {0xBF, 0x7F}},
        {128, {0x80, 0x01}},
        {-128, {0x80, 0x7F}},
        {-123456, {0xC0, 0xBB, 0x78}},
        {std::numeric_limits<int32_t>::max(), {0xFF, 0xFF, 0xFF, 0xFF, 0x07}},
        {std::numeric_limits<int32_t>::min(), {0x80, 0x80, 0x80, 0x80, 0x78}},
    };
    for (const SignedCase& c : cases) {
        EXPECT_EQ(bytesOf([&](Bytes& b) { b.s64(c.value); }), c.bytes) << c.value;
        EXPECT_EQ(bytesOf([&](Bytes& b) { b.s32(int32_t(c.value)); }), c.bytes)
            << c.value; // all fit an int32
    }
    // The most negative int64 needs ten bytes: nine of 0x80 and a final 0x7F carrying the sign.
    EXPECT_EQ(bytesOf([](Bytes& b) { b.s64(std::numeric_limits<int64_t>::min()); }),
              (Hex{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7F}));
    // The noise seed 0x9E3779B9 as an i32.const operand: a negative int32.
    EXPECT_EQ(bytesOf([](Bytes& b) { b.i32Const(int32_t(0x9E3779B9u)); }),
              (Hex{0x41, 0xB9, 0xF3, 0xDD, 0xF1, 0x79}));
}

TEST(WasmBytes, FloatsAreLittleEndianIeeeBits) {
    // An f32 is its four IEEE bits, lowest byte first: 1.0f is 0x3F800000, and -0.0f sets the sign
    // bit only; f64 works the same with eight bytes.
    EXPECT_EQ(bytesOf([](Bytes& b) { b.f32(1.0f); }), (Hex{0x00, 0x00, 0x80, 0x3F}));
    EXPECT_EQ(bytesOf([](Bytes& b) { b.f32(-0.0f); }), (Hex{0x00, 0x00, 0x00, 0x80}));
    EXPECT_EQ(bytesOf([](Bytes& b) { b.f64(1.0); }), (Hex{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    EXPECT_EQ(bytesOf([](Bytes& b) { b.f64(-2.5); }), (Hex{0, 0, 0, 0, 0, 0, 0x04, 0xC0}));
    EXPECT_EQ(bytesOf([](Bytes& b) { b.f64(std::numeric_limits<double>::infinity()); }),
              (Hex{0, 0, 0, 0, 0, 0, 0xF0, 0x7F}));
    // The const forms write the opcode, 0x44 for f64 and 0x43 for f32, then the raw bits rather
    // than a LEB128.
    EXPECT_EQ(bytesOf([](Bytes& b) { b.f64Const(0.5); }), (Hex{0x44, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F}));
    EXPECT_EQ(bytesOf([](Bytes& b) { b.f32Const(2.5f); }), (Hex{0x43, 0x00, 0x00, 0x20, 0x40}));
}

TEST(WasmBytes, NamesCarryTheirByteLength) {
    // The byte count goes first as an unsigned LEB128, then the bytes as they are.
    EXPECT_EQ(bytesOf([](Bytes& b) { b.name("env"); }), (Hex{0x03, 'e', 'n', 'v'}));
    EXPECT_EQ(bytesOf([](Bytes& b) { b.name(""); }), (Hex{0x00}));
    EXPECT_EQ(bytesOf([](Bytes& b) { b.name("\xC3\xA9"); }),
              (Hex{0x02, 0xC3, 0xA9})); // bytes, not characters
    // 200 needs a two-byte length, 0xC8 0x01, so the whole name is 202 bytes.
    const Hex long200 = bytesOf([](Bytes& b) { b.name(std::string(200, 'x')); });
    ASSERT_EQ(long200.size(), 202u);
    EXPECT_EQ(long200[0], 0xC8);
    EXPECT_EQ(long200[1], 0x01);
}

TEST(WasmBytes, FunctionTypesAndSections) {
    using namespace se::dsp_level::wasm;
    EXPECT_EQ(bytesOf([](Bytes& b) {
                  // A function type is 0x60, the parameter count and types, then the result count
                  // and types; f64 is 0x7C and v128 0x7B.
                  b.functionType({f64, f64}, {f64});
              }),
              (Hex{0x60, 0x02, 0x7C, 0x7C, 0x01, 0x7C}));
    EXPECT_EQ(bytesOf([](Bytes& b) { b.functionType({}, {}); }), (Hex{0x60, 0x00, 0x00}));
    EXPECT_EQ(bytesOf([](Bytes& b) { b.functionType({v128}, {v128}); }), (Hex{0x60, 0x01, 0x7B, 0x01, 0x7B}));

    Bytes content;
    content.u32(1);
    content.byte(0x05);
    // A section is its id byte, its content size as an unsigned LEB128, then the content: the code
    // section 0x0A with two content bytes starts 0x0A 0x02.
    EXPECT_EQ(bytesOf([&](Bytes& b) { b.section(codeSection, content); }), (Hex{0x0A, 0x02, 0x01, 0x05}));
    // A content of 128 bytes has a two-byte size.
    Bytes large;
    large.append(Hex(128, 0xAB));
    // One id byte, two size bytes for 128 (0x80 0x01) and the 128 content bytes make 131.
    const Hex section = bytesOf([&](Bytes& b) { b.section(typeSection, large); });
    ASSERT_EQ(section.size(), 131u);
    EXPECT_EQ((Hex{section[0], section[1], section[2], section[3]}), (Hex{0x01, 0x80, 0x01, 0xAB}));
}

TEST(WasmBytes, Instructions) {
    using namespace se::dsp_level::wasm;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> write;
        Hex bytes;
    };
    // Operands follow the opcode in LEB128: local.set 200 needs 0xC8 0x01, and i32.const 64 needs
    // two bytes because bit 6 of a single signed byte would read as negative. block and loop write
    // 0x40 for an empty block type; memory writes the alignment, then the offset. f64x2.add's 0xF0
    // 0x01 is 0x70 + 0x80 = 240.
    const Case cases[] = {
        {"local.get 3", [](Bytes& b) { b.localGet(3); }, {0x20, 0x03}},
        {"local.set 200", [](Bytes& b) { b.localSet(200); }, {0x21, 0xC8, 0x01}},
        {"local.tee 9", [](Bytes& b) { b.localTee(9); }, {0x22, 0x09}},
        {"i32.const 64", [](Bytes& b) { b.i32Const(64); }, {0x41, 0xC0, 0x00}},
        {"i32.const -1", [](Bytes& b) { b.i32Const(-1); }, {0x41, 0x7F}},
        {"call 130", [](Bytes& b) { b.call(130); }, {0x10, 0x82, 0x01}},
        {"block", [](Bytes& b) { b.block(); }, {0x02, 0x40}},
        {"loop", [](Bytes& b) { b.loop(); }, {0x03, 0x40}},
        {"if (result v128)", [](Bytes& b) { b.ifBlock(v128); }, {0x04, 0x7B}},
        {"br_if 1", [](Bytes& b) { b.brIf(1); }, {0x0D, 0x01}},
        {"br 0", [](Bytes& b) { b.br(0); }, {0x0C, 0x00}},
        {"f64.store (3, 200)", [](Bytes& b) { b.memory(f64Store, 3, 200); }, {0x39, 0x03, 0xC8, 0x01}},
        {"i32.load (2, 0)", [](Bytes& b) { b.memory(i32Load, 2, 0); }, {0x28, 0x02, 0x00}},
        // SIMD: the prefix, then the opcode as an unsigned LEB128 (two bytes from 0x80).
        {"v128.load (0, 48)", [](Bytes& b) { b.simdMemory(v128Load, 0, 48); }, {0xFD, 0x00, 0x00, 0x30}},
        {"f64x2.add", [](Bytes& b) { b.simd(f64x2Add); }, {0xFD, 0xF0, 0x01}},
        {"i32x4.all_true", [](Bytes& b) { b.simd(i32x4AllTrue); }, {0xFD, 0xA3, 0x01}},
        {"v128.and", [](Bytes& b) { b.simd(v128And); }, {0xFD, 0x4E}},
        {"f64x2.extract_lane 1", [](Bytes& b) { b.simdLane(f64x2ExtractLane, 1); }, {0xFD, 0x21, 0x01}},
        {"v128.store64_lane (0, 8) 1",
         [](Bytes& b) { b.store64Lane(0, 8, 1); },
         {0xFD, 0x5B, 0x00, 0x08, 0x01}},
        {"v128.const f64 (1, -0)",
         [](Bytes& b) { b.v128ConstF64(1.0, -0.0); },
         {0xFD, 0x0C, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0x80}},
        {"v128.const i32 (1, 2, 4, 8)",
         [](Bytes& b) { b.v128ConstI32(1, 2, 4, 8); },
         {0xFD, 0x0C, 1, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0}},
        {"v128.const f32 0.5 x 4",
         [](Bytes& b) { b.v128ConstF32(0.5f); },
         {0xFD, 0x0C, 0, 0, 0, 0x3F, 0, 0, 0, 0x3F, 0, 0, 0, 0x3F, 0, 0, 0, 0x3F}},
        {"v128.const i64 x 2",
         [](Bytes& b) { b.v128ConstI64(0x0102030405060708); },
         {0xFD, 0x0C, 8, 7, 6, 5, 4, 3, 2, 1, 8, 7, 6, 5, 4, 3, 2, 1}},
        {"i8x16.shuffle",
         [](Bytes& b) {
             // Sixteen lane indices as raw bytes: 0 to 15 pick from the first vector and 16 to 31
             // from the second, so this joins the low halves of both.
             b.shuffle({0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23});
         },
         {0xFD, 0x0D, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23}},
    };
    // c.what names the failing case; the v128.const cases write 0x0C then sixteen lane bytes, each
    // lane lowest byte first, so the i64 0x0102030405060708 appears as 8, 7 … 1 twice.
    for (const Case& c : cases) EXPECT_EQ(bytesOf(c.write), c.bytes) << c.what;
}

} // namespace
