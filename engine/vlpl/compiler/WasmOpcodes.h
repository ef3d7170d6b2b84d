// The WebAssembly opcodes the module-language compiler writes, by their names in the text format
// (i32.add is i32Add). SIMD instructions follow the prefix byte 0xFD; their numbers are written as an
// unsigned LEB128 after it, so those from 0x80 on take two bytes.
#pragma once

#include <cstdint>

namespace se::dsp_level::wasm {

// Value types and the empty block type.
enum ValueType : uint8_t {
    i32 = 0x7F,
    i64 = 0x7E,
    f32 = 0x7D,
    f64 = 0x7C,
    v128 = 0x7B,
    emptyBlock = 0x40,
};

// Section ids.
enum Section : uint8_t {
    typeSection = 1,
    importSection = 2,
    functionSection = 3,
    exportSection = 7,
    codeSection = 10,
};

// Import and export kinds.
enum ExternalKind : uint8_t {
    functionKind = 0,
    memoryKind = 2,
};

inline constexpr uint8_t functionTypeTag = 0x60;
inline constexpr uint8_t simdPrefix = 0xFD;

// Single-byte instructions.
enum Op : uint8_t {
    block = 0x02,
    loop = 0x03,
    if_ = 0x04,
    else_ = 0x05,
    end = 0x0B,
    br = 0x0C,
    brIf = 0x0D,
    return_ = 0x0F,
    call = 0x10,
    select = 0x1B,
    localGet = 0x20,
    localSet = 0x21,
    localTee = 0x22,
    i32Load = 0x28,
    f32Load = 0x2A,
    f64Load = 0x2B,
    i32Store = 0x36,
    f32Store = 0x38,
    f64Store = 0x39,
    i32Const = 0x41,
    f32Const = 0x43,
    f64Const = 0x44,
    i32Eqz = 0x45,
    i32GtS = 0x4A,
    i32LeS = 0x4C,
    i32GeS = 0x4E,
    i64Eqz = 0x50,
    f32Eq = 0x5B,
    f64Eq = 0x61,
    f64Ne = 0x62,
    f64Lt = 0x63,
    f64Gt = 0x64,
    f64Le = 0x65,
    f64Ge = 0x66,
    i32Add = 0x6A,
    i32Sub = 0x6B,
    i32Mul = 0x6C,
    i32And = 0x71,
    i32Or = 0x72,
    i32Xor = 0x73,
    i32Shl = 0x74,
    i32ShrU = 0x76,
    f32Add = 0x92,
    f32Sub = 0x93,
    f32Mul = 0x94,
    f64Neg = 0x9A,
    f64Add = 0xA0,
    f64Sub = 0xA1,
    f64Mul = 0xA2,
    f64Div = 0xA3,
    i32TruncF64S = 0xAA,
    f32ConvertI32S = 0xB2,
    f32DemoteF64 = 0xB6,
    f64ConvertI32S = 0xB7,
    f64ConvertI32U = 0xB8,
    f64PromoteF32 = 0xBB,
};

// Instructions after the SIMD prefix.
enum SimdOp : uint32_t {
    v128Load = 0x00,
    v128Store = 0x0B,
    v128Const = 0x0C,
    i8x16Shuffle = 0x0D,
    i32x4Splat = 0x11,
    i64x2Splat = 0x12,
    f32x4Splat = 0x13,
    f64x2Splat = 0x14,
    i64x2ExtractLane = 0x1D,
    f32x4ExtractLane = 0x1F,
    f32x4ReplaceLane = 0x20,
    f64x2ExtractLane = 0x21,
    f64x2ReplaceLane = 0x22,
    i32x4Ne = 0x38,
    f32x4Eq = 0x41,
    f32x4Ne = 0x42,
    f32x4Lt = 0x43,
    f32x4Gt = 0x44,
    f32x4Le = 0x45,
    f32x4Ge = 0x46,
    f64x2Eq = 0x47,
    f64x2Ne = 0x48,
    f64x2Lt = 0x49,
    f64x2Gt = 0x4A,
    f64x2Le = 0x4B,
    f64x2Ge = 0x4C,
    v128Not = 0x4D,
    v128And = 0x4E,
    v128AndNot = 0x4F,
    v128Or = 0x50,
    v128Xor = 0x51,
    v128Bitselect = 0x52,
    v128AnyTrue = 0x53,
    v128Store64Lane = 0x5B,
    v128Load64Zero = 0x5D,
    f32x4DemoteF64x2Zero = 0x5E,
    f64x2PromoteLowF32x4 = 0x5F,
    f32x4Floor = 0x68,
    f64x2Floor = 0x75,
    i32x4AllTrue = 0xA3,
    i64x2AllTrue = 0xC3,
    i64x2ShrS = 0xCC,
    i64x2ShrU = 0xCD,
    i64x2Eq = 0xD6,
    i64x2Ne = 0xD7,
    i64x2LtS = 0xD8,
    i64x2GtS = 0xD9,
    i64x2LeS = 0xDA,
    i64x2GeS = 0xDB,
    f32x4Abs = 0xE0,
    f32x4Neg = 0xE1,
    f32x4Sqrt = 0xE3,
    f32x4Add = 0xE4,
    f32x4Sub = 0xE5,
    f32x4Mul = 0xE6,
    f32x4Div = 0xE7,
    f64x2Abs = 0xEC,
    f64x2Neg = 0xED,
    f64x2Sqrt = 0xEF,
    f64x2Add = 0xF0,
    f64x2Sub = 0xF1,
    f64x2Mul = 0xF2,
    f64x2Div = 0xF3,
};

} // namespace se::dsp_level::wasm
