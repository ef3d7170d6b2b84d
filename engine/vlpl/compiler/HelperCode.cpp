// Helper code of the module: the delayed read and the two-lane sine (whole functions), the scalar code
// of a busy line, and the loop that empties one lane of a delay line.
#include "vlpl/compiler/HelperCode.h"

#include "vlpl/compiler/Compiler.h"

#include <bit>

namespace se::dsp_level {

using namespace wasm;

namespace {

// readDelay's parameters and locals.
enum ReadDelayLocal : uint32_t {
    lineAddress = 0,
    position = 1,
    mask = 2,
    delay = 3,
    longestDelay = 4,
    lane = 5,
    whole = 6, // i32: the delay's whole samples
    fraction = 7,
    x0 = 8, // one sample further back each: xm1, x0, x1, x2
    x1 = 9,
    xm1 = 10,
    x2 = 11,
    c1 = 12,
    c2 = 13,
    c3 = 14,
};

// The lane's sample `whole` + k samples behind the write position.
void tap(Bytes& code, int32_t k) {
    code.localGet(lineAddress);
    code.localGet(position);
    code.localGet(whole);
    if (k != 0) {
        code.i32Const(k);
        code.op(i32Add);
    }
    code.op(i32Sub);
    code.localGet(mask);
    code.op(i32And);
    code.i32Const(5);
    code.op(i32Shl);
    code.op(i32Add);
    code.localGet(lane);
    code.i32Const(2);
    code.op(i32Shl);
    code.op(i32Add);
    code.memory(f32Load, 2, 0);
}

// fdlibm's constants: pi/2 in two parts, and the polynomials of __kernel_sin and __kernel_cos.
constexpr double pio2_1 = 1.57079632673412561417e+00;  // 0x3FF921FB54400000, the first 33 bits of pi/2
constexpr double pio2_1t = 6.07710050650619224932e-11; // 0x3DD0B4611A626331, pi/2 - pio2_1
constexpr double S1 = -1.66666666666666324348e-01;
constexpr double S2 = 8.33333333332248946124e-03;
constexpr double S3 = -1.98412698298579493134e-04;
constexpr double S4 = 2.75573137070700676789e-06;
constexpr double S5 = -2.50507602534068634195e-08;
constexpr double S6 = 1.58969099521155010221e-10;
constexpr double C1 = 4.16666666666666019037e-02;
constexpr double C2 = -1.38888888888741095749e-03;
constexpr double C3 = 2.48015872894767294178e-05;
constexpr double C4 = -2.75573143513906633035e-07;
constexpr double C5 = 2.08757232129817482790e-09;
constexpr double C6 = -1.13596475577881948265e-11;
static_assert(std::bit_cast<uint64_t>(pio2_1) == 0x3FF921FB54400000u);
static_assert(std::bit_cast<uint64_t>(pio2_1t) == 0x3DD0B4611A626331u);
static_assert(std::bit_cast<uint64_t>(S1) == 0xBFC5555555555549u);
static_assert(std::bit_cast<uint64_t>(S6) == 0x3DE5D93A5ACFD57Cu);
static_assert(std::bit_cast<uint64_t>(C1) == 0x3FA555555555554Cu);
static_assert(std::bit_cast<uint64_t>(C6) == 0xBDA8FAE9BE8838D4u);

// sineHalf's parameter and locals.
enum SineLocal : uint32_t {
    x = 0,
    ix = 1,       // the high word of |x|, as an i64 per lane
    small = 2,    // |x| <= pi/4
    fallback = 3, // lanes for the imported sin
    m1 = 6,       // |x| beyond 3pi/4
    m2 = 7,       // beyond 5pi/4
    m3 = 8,       // beyond 7pi/4
    r = 9,        // the polynomial's tail (sn, the signed multiple of pi/2, before it)
    y0 = 10,
    y1 = 11,
    z = 12,
    w = 13,
    result = 14,
    v = 15,
};

void highWordCompare(Bytes& code, int64_t word, uint32_t comparison) {
    code.localGet(ix);
    code.v128ConstI64(word);
    code.simd(comparison);
}

// S2 + z*(S3 + z*S4) + z*w*(S5 + z*S6), left in local r.
void sinePolynomial(Bytes& code) {
    code.v128ConstF64(S2);
    code.localGet(z);
    code.v128ConstF64(S3);
    code.localGet(z);
    code.v128ConstF64(S4);
    code.simd(f64x2Mul);
    code.simd(f64x2Add);
    code.simd(f64x2Mul);
    code.simd(f64x2Add);
    code.localGet(z);
    code.localGet(w);
    code.simd(f64x2Mul);
    code.v128ConstF64(S5);
    code.localGet(z);
    code.v128ConstF64(S6);
    code.simd(f64x2Mul);
    code.simd(f64x2Add);
    code.simd(f64x2Mul);
    code.simd(f64x2Add);
    code.localSet(r);
}

// z = a*a and w = z*z.
void squares(Bytes& code, uint32_t a) {
    code.localGet(a);
    code.localGet(a);
    code.simd(f64x2Mul);
    code.localSet(z);
    code.localGet(z);
    code.localGet(z);
    code.simd(f64x2Mul);
    code.localSet(w);
}

constexpr int64_t signBit = int64_t(uint64_t(1) << 63);

} // namespace

void readDelayBody(Bytes& body) {
    body.u32(2);
    body.u32(1);
    body.byte(i32);
    body.u32(8);
    body.byte(f32);

    // A delay that is NaN, infinite or below 1 reads the newest sample.
    body.localGet(delay);
    body.f64Const(1);
    body.op(f64Ge);
    body.localGet(delay);
    body.localGet(delay);
    body.op(f64Sub);
    body.f64Const(0);
    body.op(f64Eq);
    body.op(i32And);
    body.op(i32Eqz);
    body.ifBlock();
    body.i32Const(1);
    body.localSet(whole);
    tap(body, 0);
    body.op(return_);
    body.op(end);

    // At most the longest delay; its whole samples and fraction.
    body.localGet(longestDelay);
    body.localGet(delay);
    body.localGet(longestDelay);
    body.localGet(delay);
    body.op(f64Lt);
    body.op(select);
    body.localTee(delay);
    body.op(i32TruncF64S);
    body.localSet(whole);
    body.localGet(delay);
    body.localGet(whole);
    body.op(f64ConvertI32S);
    body.op(f64Sub);
    body.op(f32DemoteF64);
    body.localSet(fraction);

    // Below two samples: linear between x0 and x1.
    body.localGet(delay);
    body.f64Const(2);
    body.op(f64Lt);
    body.ifBlock(f32);
    tap(body, 0);
    body.localSet(x0);
    tap(body, 1);
    body.localSet(x1);
    body.localGet(x0);
    body.localGet(fraction);
    body.localGet(x1);
    body.localGet(x0);
    body.op(f32Sub);
    body.op(f32Mul);
    body.op(f32Add);
    body.op(else_);
    // From two samples: the Catmull-Rom curve through xm1, x0, x1 and x2.
    tap(body, -1);
    body.localSet(xm1);
    tap(body, 0);
    body.localSet(x0);
    tap(body, 1);
    body.localSet(x1);
    tap(body, 2);
    body.localSet(x2);
    // c1 = 0.5 (x1 - xm1)
    body.f32Const(0.5f);
    body.localGet(x1);
    body.localGet(xm1);
    body.op(f32Sub);
    body.op(f32Mul);
    body.localSet(c1);
    // c2 = xm1 - 2.5 x0 + 2 x1 - 0.5 x2
    body.localGet(xm1);
    body.f32Const(2.5f);
    body.localGet(x0);
    body.op(f32Mul);
    body.op(f32Sub);
    body.f32Const(2.0f);
    body.localGet(x1);
    body.op(f32Mul);
    body.op(f32Add);
    body.f32Const(0.5f);
    body.localGet(x2);
    body.op(f32Mul);
    body.op(f32Sub);
    body.localSet(c2);
    // c3 = 0.5 (x2 - xm1) + 1.5 (x0 - x1)
    body.f32Const(0.5f);
    body.localGet(x2);
    body.localGet(xm1);
    body.op(f32Sub);
    body.op(f32Mul);
    body.f32Const(1.5f);
    body.localGet(x0);
    body.localGet(x1);
    body.op(f32Sub);
    body.op(f32Mul);
    body.op(f32Add);
    body.localSet(c3);
    // ((c3 t + c2) t + c1) t + x0
    body.localGet(c3);
    body.localGet(fraction);
    body.op(f32Mul);
    body.localGet(c2);
    body.op(f32Add);
    body.localGet(fraction);
    body.op(f32Mul);
    body.localGet(c1);
    body.op(f32Add);
    body.localGet(fraction);
    body.op(f32Mul);
    body.localGet(x0);
    body.op(f32Add);
    body.op(end);
    body.op(end);
}

void sineHalfBody(Bytes& body, uint32_t sinFunction) {
    body.u32(1);
    body.u32(15);
    body.byte(v128);

    // ix, and which quarter turn n (1 to 4) the reduction takes off: n = 1 + m1 + m2 + m3.
    body.localGet(x);
    body.v128ConstI64(0x7FFFFFFFFFFFFFFF);
    body.simd(v128And);
    body.i32Const(32);
    body.simd(i64x2ShrU);
    body.localSet(ix);
    highWordCompare(body, 0x4002d97c, i64x2GtS);
    body.localSet(m1);
    highWordCompare(body, 0x400f6a7a, i64x2GtS);
    body.localSet(m2);
    highWordCompare(body, 0x4015fdbc, i64x2GtS);
    body.localSet(m3);
    // sn: n with x's sign, as an f64.
    body.v128ConstF64(1);
    for (uint32_t m : {m1, m2, m3}) {
        body.localGet(m);
        body.v128ConstF64(1);
        body.simd(v128And);
        body.simd(f64x2Add);
    }
    body.localGet(x);
    body.v128ConstI64(signBit);
    body.simd(v128And);
    body.simd(v128Or);
    body.localSet(r);
    // z = x - sn pio2_1; y0 = z - sn pio2_1t; y1 = (z - y0) - sn pio2_1t
    body.localGet(x);
    body.localGet(r);
    body.v128ConstF64(pio2_1);
    body.simd(f64x2Mul);
    body.simd(f64x2Sub);
    body.localSet(z);
    body.localGet(z);
    body.localGet(r);
    body.v128ConstF64(pio2_1t);
    body.simd(f64x2Mul);
    body.simd(f64x2Sub);
    body.localSet(y0);
    body.localGet(z);
    body.localGet(y0);
    body.simd(f64x2Sub);
    body.localGet(r);
    body.v128ConstF64(pio2_1t);
    body.simd(f64x2Mul);
    body.simd(f64x2Sub);
    body.localSet(y1);

    // __kernel_sin(y0, y1, 1) = y0 - ((z (0.5 y1 - v r) - y1) - v S1), into result.
    squares(body, y0);
    sinePolynomial(body);
    body.localGet(z);
    body.localGet(y0);
    body.simd(f64x2Mul);
    body.localSet(v);
    body.localGet(y0);
    body.localGet(z);
    body.v128ConstF64(0.5);
    body.localGet(y1);
    body.simd(f64x2Mul);
    body.localGet(v);
    body.localGet(r);
    body.simd(f64x2Mul);
    body.simd(f64x2Sub);
    body.simd(f64x2Mul);
    body.localGet(y1);
    body.simd(f64x2Sub);
    body.localGet(v);
    body.v128ConstF64(S1);
    body.simd(f64x2Mul);
    body.simd(f64x2Sub);
    body.simd(f64x2Sub);
    body.localSet(result);

    // __kernel_cos(y0, y1): r = z (C1 + z (C2 + z C3)) + w w (C4 + z (C5 + z C6)); hz = 0.5 z (in v);
    // w = 1 - hz; w + (((1 - w) - hz) + (z r - y0 y1)), into v.
    body.localGet(z);
    body.v128ConstF64(C1);
    body.localGet(z);
    body.v128ConstF64(C2);
    body.localGet(z);
    body.v128ConstF64(C3);
    body.simd(f64x2Mul);
    body.simd(f64x2Add);
    body.simd(f64x2Mul);
    body.simd(f64x2Add);
    body.simd(f64x2Mul);
    body.localGet(w);
    body.localGet(w);
    body.simd(f64x2Mul);
    body.v128ConstF64(C4);
    body.localGet(z);
    body.v128ConstF64(C5);
    body.localGet(z);
    body.v128ConstF64(C6);
    body.simd(f64x2Mul);
    body.simd(f64x2Add);
    body.simd(f64x2Mul);
    body.simd(f64x2Add);
    body.simd(f64x2Mul);
    body.simd(f64x2Add);
    body.localSet(r);
    body.v128ConstF64(0.5);
    body.localGet(z);
    body.simd(f64x2Mul);
    body.localSet(v);
    body.v128ConstF64(1);
    body.localGet(v);
    body.simd(f64x2Sub);
    body.localSet(w);
    body.localGet(w);
    body.v128ConstF64(1);
    body.localGet(w);
    body.simd(f64x2Sub);
    body.localGet(v);
    body.simd(f64x2Sub);
    body.localGet(z);
    body.localGet(r);
    body.simd(f64x2Mul);
    body.localGet(y0);
    body.localGet(y1);
    body.simd(f64x2Mul);
    body.simd(f64x2Sub);
    body.simd(f64x2Add);
    body.simd(f64x2Add);
    body.localSet(v);

    // The cosine for an odd n, the sine for an even one (m1 ^ m2 ^ m3 is set for n = 2 and 4); negated
    // for n = 2, for n = 3 with x >= 0 and for n = 1 with x < 0.
    body.localGet(result);
    body.localGet(v);
    body.localGet(m1);
    body.localGet(m2);
    body.simd(v128Xor);
    body.localGet(m3);
    body.simd(v128Xor);
    body.simd(v128Bitselect);
    body.localGet(m1);
    body.localGet(m2);
    body.simd(v128AndNot);
    body.localGet(m2);
    body.localGet(m3);
    body.simd(v128AndNot);
    body.localGet(x);
    body.i32Const(63);
    body.simd(i64x2ShrS);
    body.simd(v128AndNot);
    body.simd(v128Or);
    body.localGet(x);
    body.i32Const(63);
    body.simd(i64x2ShrS);
    body.localGet(m1);
    body.simd(v128AndNot);
    body.simd(v128Or);
    body.v128ConstI64(signBit);
    body.simd(v128And);
    body.simd(v128Xor);
    body.localSet(result);

    // |x| <= pi/4: __kernel_sin(x, 0, 0) = x + v (S1 + z r); below 2^-26, x itself.
    highWordCompare(body, 0x3fe921fb, i64x2LeS);
    body.localTee(small);
    body.simd(v128AnyTrue);
    body.ifBlock();
    squares(body, x);
    sinePolynomial(body);
    body.localGet(z);
    body.localGet(x);
    body.simd(f64x2Mul);
    body.localSet(v);
    body.localGet(x);
    body.localGet(v);
    body.v128ConstF64(S1);
    body.localGet(z);
    body.localGet(r);
    body.simd(f64x2Mul);
    body.simd(f64x2Add);
    body.simd(f64x2Mul);
    body.simd(f64x2Add);
    body.localGet(result);
    body.localGet(small);
    body.simd(v128Bitselect);
    body.localSet(result);
    body.localGet(x);
    body.localGet(result);
    highWordCompare(body, 0x3e500000, i64x2LtS);
    body.simd(v128Bitselect);
    body.localSet(result);
    body.op(end);

    // Beyond 9pi/4, or where the reduction above cancels (near pi/2, pi, 3pi/2 and 2pi): the import.
    highWordCompare(body, 0x401c463b, i64x2GtS);
    highWordCompare(body, 0x3fe921fb, i64x2GtS);
    body.localGet(m2);
    body.simd(v128AndNot);
    body.localGet(ix);
    body.v128ConstI64(0xfffff);
    body.simd(v128And);
    body.v128ConstI64(0x921fb);
    body.simd(i64x2Eq);
    body.simd(v128And);
    body.simd(v128Or);
    highWordCompare(body, 0x4012d97c, i64x2Eq);
    body.simd(v128Or);
    highWordCompare(body, 0x401921fb, i64x2Eq);
    body.simd(v128Or);
    body.localTee(fallback);
    body.simd(v128AnyTrue);
    body.ifBlock();
    for (uint8_t lane = 0; lane < 2; ++lane) {
        body.localGet(fallback);
        body.simdLane(i64x2ExtractLane, lane);
        body.op(i64Eqz);
        body.op(i32Eqz);
        body.ifBlock();
        body.localGet(result);
        body.localGet(x);
        body.simdLane(f64x2ExtractLane, lane);
        body.call(sinFunction);
        body.simdLane(f64x2ReplaceLane, lane);
        body.localSet(result);
        body.op(end);
    }
    body.op(end);
    body.localGet(result);
    body.op(end);
}

void Compiler::busyExpr(Bytes& code, const Expr& expr, size_t instance) const {
    const auto operand = [&](size_t k) { busyExpr(code, *expr.args[k], instance); };
    const auto truth = [&](uint8_t comparison) {
        operand(0);
        operand(1);
        code.op(comparison);
        code.op(f64ConvertI32U);
    };
    const auto arithmetic = [&](uint8_t opcode) {
        operand(0);
        operand(1);
        code.op(opcode);
    };
    const auto nonZero = [&](size_t k) {
        operand(k);
        code.f64Const(0);
        code.op(f64Ne);
    };
    switch (expr.kind) {
    case Expr::Kind::number:
        code.f64Const(expr.value);
        return;
    case Expr::Kind::history: {
        const std::vector<int32_t>& slots = plan_.valueSlot[instance];
        if (expr.symbol < 0 || size_t(expr.symbol) >= slots.size() || slots[size_t(expr.symbol)] < 0) break;
        laneAddress(code, 8);
        code.memory(f64Load, 3, uint32_t(slots[size_t(expr.symbol)]) + 64 * uint32_t(expr.depth - 1));
        return;
    }
    case Expr::Kind::negate:
        operand(0);
        code.op(f64Neg);
        return;
    case Expr::Kind::logicalNot:
        operand(0);
        code.f64Const(0);
        code.op(f64Eq);
        code.op(f64ConvertI32U);
        return;
    case Expr::Kind::add:
        arithmetic(f64Add);
        return;
    case Expr::Kind::subtract:
        arithmetic(f64Sub);
        return;
    case Expr::Kind::multiply:
        arithmetic(f64Mul);
        return;
    case Expr::Kind::divide:
        arithmetic(f64Div);
        return;
    case Expr::Kind::less:
        truth(f64Lt);
        return;
    case Expr::Kind::lessEqual:
        truth(f64Le);
        return;
    case Expr::Kind::greater:
        truth(f64Gt);
        return;
    case Expr::Kind::greaterEqual:
        truth(f64Ge);
        return;
    case Expr::Kind::equal:
        truth(f64Eq);
        return;
    case Expr::Kind::notEqual:
        truth(f64Ne);
        return;
    case Expr::Kind::logicalAnd:
    case Expr::Kind::logicalOr:
        nonZero(0);
        nonZero(1);
        code.op(expr.kind == Expr::Kind::logicalAnd ? i32And : i32Or);
        code.op(f64ConvertI32U);
        return;
    case Expr::Kind::ifThenElse:
        operand(1);
        operand(2);
        nonZero(0);
        code.op(select);
        return;
    default:
        break; // names, delayed reads, calls and powers have no value in a busy line
    }
    code.f64Const(0);
}

void Compiler::clearLine(Bytes& code, const PlannedDelayLine& line, uint32_t counter) {
    code.i32Const(0);
    code.localSet(counter);
    code.block();
    code.loop();
    code.localGet(counter);
    code.i32Const(line.size);
    code.op(i32GeS);
    code.brIf(1);
    code.localGet(0);
    code.localGet(counter);
    code.i32Const(5);
    code.op(i32Shl);
    code.op(i32Add);
    code.localGet(1);
    code.i32Const(2);
    code.op(i32Shl);
    code.op(i32Add);
    code.f32Const(0);
    code.memory(f32Store, 2, uint32_t(line.dataOffset));
    code.localGet(counter);
    code.i32Const(1);
    code.op(i32Add);
    code.localSet(counter);
    code.br(0);
    code.op(end);
    code.op(end);
}

} // namespace se::dsp_level
