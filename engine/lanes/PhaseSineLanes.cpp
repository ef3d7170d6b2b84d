// The sine of many phases, eight to a vector. This file alone is compiled with fused multiply-adds
// allowed (lanes.cmake): every float it returns is the library sine's float, whichever way the
// polynomial was rounded on the way, so the copies for each instruction set give the same results
// while the copies with FMA instructions take one instruction where the others take two.
#include "lanes/PhaseLanes.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace se::graph {
namespace {

using Doubles = double __attribute__((vector_size(64)));
using Floats = float __attribute__((vector_size(32)));
using Ints = int32_t __attribute__((vector_size(32)));
using Longs = int64_t __attribute__((vector_size(64)));

constexpr int32_t width = 8;

// The sines of eight phases into out[0..7]: the sine where it is sure, all bits set (a NaN) where the
// library must decide, whose lanes it sets in `unsure` (all bits of each). By reference, so that no
// vector passes by value between copies for different instruction sets.
[[gnu::always_inline]] inline void sineOfEight(const Floats& turns, float* out, Ints& unsure) {
    const Ints bits = __builtin_bit_cast(Ints, turns);
    // Far phases (and NaN) are left to the library; a stand-in of 0 keeps the arithmetic finite.
    const Ints near = __builtin_bit_cast(Floats, bits & 0x7fffffff) < 1024.0f;
    const Floats x = __builtin_bit_cast(Floats, bits & near);
    // The library's argument. Its product is also read by a product below, which keeps it rounded:
    // it is never fused into the subtraction of n pi.
    const Doubles t = 6.283185307179586 * __builtin_convertvector(x, Doubles);
    // n, the nearest integer to t / pi, in the low bits of `shifted`; its lowest bit is its parity.
    const Doubles magic = Doubles{} + 0x1.8p52;
    const Doubles shifted = t * 3.18309886183790671538e-01 + magic;
    const Doubles n = shifted - magic;
    const Longs flip = __builtin_bit_cast(Longs, shifted) << 63; // sin(t) = (-1)^n sin(t - n pi)
    // t - n pi in three parts of pi: the first has 33 bits, so n times it is exact.
    const Doubles r = ((t - n * 3.14159265346825122833e+00) - n * 1.21542010126079319532e-10) -
                      n * 4.04453249759190126308e-21;
    // r (1 + z p(z)) with z = r^2 and the Taylor series to r^15: on |r| <= pi/2 the rest is below
    // (pi/2)^17 / 17! < 2^-37 of the sine, and the roundings add a few units of 2^-53. The product
    // keeps the sign of a zero and is r itself for a tiny r.
    const Doubles z = r * r;
    Doubles p = z * -7.64716373181981647590e-13 + 1.60590438368216145994e-10;
    p = p * z + -2.50521083854417187751e-08;
    p = p * z + 2.75573192239858906526e-06;
    p = p * z + -1.98412698412698412698e-04;
    p = p * z + 8.33333333333333333333e-03;
    p = p * z + -1.66666666666666666667e-01;
    p = p * z + 1.0;
    const Doubles sine = r * p;
    // The magnitude widened by the uncertainty both ways: where both ends round to one float, so does
    // the sine.
    const Longs sineBits = __builtin_bit_cast(Longs, sine);
    const Doubles size = __builtin_bit_cast(Doubles, sineBits & 0x7fffffffffffffffLL);
    const Floats high = __builtin_convertvector(size * (1.0 + 0x1p-36) + 0x1p-1000, Floats);
    const Floats low = __builtin_convertvector(size * (1.0 - 0x1p-36) - 0x1p-1000, Floats);
    const Ints sign = __builtin_convertvector((sineBits ^ flip) >> 32, Ints) & int32_t(0x80000000u);
    const Ints library = ~((high == low) & near);
    const Ints y = (__builtin_bit_cast(Ints, high) | sign) | library;
    std::memcpy(out, &y, sizeof y);
    unsure |= library;
}

// Where `unsure` has a lane set, the NaNs of out[0..total) take the library's sine of their phase. A
// sure sine is never a NaN.
[[gnu::always_inline]] inline void askLibrary(const float* phase, float* out, int32_t total, const Ints& unsure) {
    int32_t any = 0;
    for (int32_t l = 0; l < width; ++l) any |= unsure[l];
    if (any == 0) return;
    const auto ask = [&](int32_t from, int32_t to) {
        for (int32_t i = from; i < to; ++i)
            if (out[i] != out[i]) out[i] = float(std::sin(6.283185307179586 * double(phase[i])));
    };
    // Eight vectors at a time are looked at together, and only those holding a NaN one by one.
    constexpr int32_t run = 8 * width;
    int32_t i = 0;
    for (; i + run <= total; i += run) {
        Ints marked = {};
        for (int32_t k = 0; k < run; k += width) {
            Floats y;
            std::memcpy(&y, out + i + k, sizeof y);
            marked |= y != y;
        }
        int32_t found = 0;
        for (int32_t l = 0; l < width; ++l) found |= marked[l];
        if (found != 0) ask(i, i + run);
    }
    ask(i, total);
}

} // namespace

SE_WIDE_VECTOR_CLONES void PhaseSineLanes::renderAll(const float* phase, float* out, int32_t total) {
    Ints unsure = {};
    int32_t done = 0;
    for (; done + width <= total; done += width) {
        Floats turns;
        std::memcpy(&turns, phase + done, sizeof turns);
        sineOfEight(turns, out + done, unsure);
    }
    if (done < total) {
        // The last few through a whole vector; its stand-in phases of 0 have a sure sine.
        Floats turns = {};
        float y[width];
        for (int32_t i = 0; done + i < total; ++i) turns[i] = phase[done + i];
        sineOfEight(turns, y, unsure);
        for (int32_t i = 0; done + i < total; ++i) out[done + i] = y[i];
    }
    askLibrary(phase, out, total, unsure);
}

SE_WIDE_VECTOR_CLONES void PhaseSineLanes::renderSteadyPhasor(const double* step, double* phase, float* phases,
                                                              float* sines, int32_t frames) {
    Doubles at, by;
    std::memcpy(&at, phase, sizeof at);
    std::memcpy(&by, step, sizeof by);
    const Doubles one = Doubles{} + 1.0;
    // next is below 2: its integer part is 1 exactly where next >= 1, and next - 1 is exact. The
    // subtraction runs beside the comparison, which shortens the chain from frame to frame.
    if (sines == nullptr) {
        for (int32_t f = 0; f < frames; ++f) {
            const Floats y = __builtin_convertvector(at, Floats);
            std::memcpy(phases + f * width, &y, sizeof y);
            const Doubles next = at + by;
            at = next >= one ? next - one : next;
        }
    } else {
        Ints unsure = {};
        for (int32_t f = 0; f < frames; ++f) {
            const Floats y = __builtin_convertvector(at, Floats);
            std::memcpy(phases + f * width, &y, sizeof y);
            const Doubles next = at + by;
            at = next >= one ? next - one : next;
            sineOfEight(y, sines + f * width, unsure);
        }
        askLibrary(phases, sines, frames * width, unsure);
    }
    std::memcpy(phase, &at, sizeof at);
}

void PhaseSineLanes::render(const float* phase, float* out, int32_t count) {
    renderAll(phase, out, count);
}

} // namespace se::graph
