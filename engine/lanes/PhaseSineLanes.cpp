// The sine of many phases, as many to a vector as suits the instruction set it runs on (a copy for
// each, chosen at run time). This file alone is compiled with fused multiply-adds allowed
// (lanes.cmake): every float it returns is the library sine's float, whichever way the polynomial was
// rounded on the way, so the copies for each instruction set give the same results while the copies
// with FMA instructions take one instruction where the others take two.
#include "lanes/PhaseLanes.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace se::graph {
namespace {

using dsp::VectorTarget;

// The vectors of N lanes: their phases as floats, as doubles, and the bits of both.
template <int N>
struct SineVectors;
template <>
struct SineVectors<8> {
    using Doubles = double __attribute__((vector_size(64)));
    using Floats = float __attribute__((vector_size(32)));
    using Ints = int32_t __attribute__((vector_size(32)));
    using Longs = int64_t __attribute__((vector_size(64)));
};
template <>
struct SineVectors<4> {
    using Doubles = double __attribute__((vector_size(32)));
    using Floats = float __attribute__((vector_size(16)));
    using Ints = int32_t __attribute__((vector_size(16)));
    using Longs = int64_t __attribute__((vector_size(32)));
};

template <>
struct SineVectors<2> {
    using Doubles = double __attribute__((vector_size(16)));
    using Floats = float __attribute__((vector_size(8)));
    using Ints = int32_t __attribute__((vector_size(8)));
    using Longs = int64_t __attribute__((vector_size(16)));
};

// The lanes of one vector on each target. The sine's doubles take two registers: its arithmetic is
// additions, products, bitwise operations and conversions, which GCC splits into halves that the
// registers hold (two chains side by side), and its comparisons and choices are of floats, which fill
// one register. The phasor's wrap is a choice between doubles, which GCC would work out element by
// element in a vector wider than the registers, so the phasor's vectors are as wide as the registers.
template <VectorTarget Target>
inline constexpr int sineWidth = Target >= VectorTarget::v3 ? 8 : 4;
template <VectorTarget Target>
inline constexpr int phasorWidth = Target == VectorTarget::v4 ? 8 : (Target == VectorTarget::v3 ? 4 : 2);

// The phasor's lanes.
constexpr int32_t width = 8;

// The sines of N phases into out[0..N-1]: the sine where it is sure, all bits set (a NaN) where the
// library must decide, whose lanes it sets in `unsure` (all bits of each). By reference, so that no
// vector passes by value between functions.
template <int N>
[[gnu::always_inline]] inline void sineOf(const typename SineVectors<N>::Floats& turns, float* out,
                                          typename SineVectors<N>::Ints& unsure) {
    using Doubles = typename SineVectors<N>::Doubles;
    using Floats = typename SineVectors<N>::Floats;
    using Ints = typename SineVectors<N>::Ints;
    using Longs = typename SineVectors<N>::Longs;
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

// Whether any lane of `unsure` is set.
template <int N>
[[gnu::always_inline]] inline bool anyUnsure(const typename SineVectors<N>::Ints& unsure) {
    int32_t any = 0;
    for (int32_t l = 0; l < N; ++l) any |= unsure[l];
    return any != 0;
}

// The NaNs of out[0..total) take the library's sine of their phase (where sineOf found some unsure). A
// sure sine is never a NaN.
template <int N>
[[gnu::always_inline]] inline void askLibrary(const float* phase, float* out, int32_t total) {
    using Floats = typename SineVectors<N>::Floats;
    using Ints = typename SineVectors<N>::Ints;
    const auto ask = [&](int32_t from, int32_t to) {
        for (int32_t i = from; i < to; ++i)
            if (out[i] != out[i]) out[i] = float(std::sin(6.283185307179586 * double(phase[i])));
    };
    // Sixty-four floats at a time are looked at together, and only those holding a NaN one by one.
    constexpr int32_t run = 64;
    int32_t i = 0;
    for (; i + run <= total; i += run) {
        Ints marked = {};
        for (int32_t k = 0; k < run; k += N) {
            Floats y;
            std::memcpy(&y, out + i + k, sizeof y);
            marked |= y != y;
        }
        if (anyUnsure<N>(marked)) ask(i, i + run);
    }
    ask(i, total);
}

// renderAll on one target, N lanes to a vector.
template <int N>
[[gnu::always_inline]] inline void renderAllOf(const float* phase, float* out, int32_t total) {
    using Floats = typename SineVectors<N>::Floats;
    using Ints = typename SineVectors<N>::Ints;
    Ints unsure = {};
    int32_t done = 0;
    for (; done + N <= total; done += N) {
        Floats turns;
        std::memcpy(&turns, phase + done, sizeof turns);
        sineOf<N>(turns, out + done, unsure);
    }
    if (done < total) {
        // The last few through a whole vector; its stand-in phases of 0 have a sure sine.
        Floats turns = {};
        float y[N];
        for (int32_t i = 0; done + i < total; ++i) turns[i] = phase[done + i];
        sineOf<N>(turns, y, unsure);
        for (int32_t i = 0; done + i < total; ++i) out[done + i] = y[i];
    }
    if (anyUnsure<N>(unsure)) askLibrary<N>(phase, out, total);
}

// renderSteadyPhasor on one target: the phasor's eight lanes as 8 / P vectors of P, their sines S at a
// time (S is P or 2 P).
template <int P, int S>
[[gnu::always_inline]] inline void renderSteadyPhasorOf(const double* step, double* phase, float* phases,
                                                        float* sines, int32_t frames) {
    static_assert(S == P || S == 2 * P);
    using Doubles = typename SineVectors<P>::Doubles;
    using Floats = typename SineVectors<P>::Floats;
    using SineFloats = typename SineVectors<S>::Floats;
    using SineInts = typename SineVectors<S>::Ints;
    constexpr int parts = width / P;
    Doubles at[parts], by[parts];
    std::memcpy(&at, phase, sizeof at);
    std::memcpy(&by, step, sizeof by);
    const Doubles one = Doubles{} + 1.0;
    // The phases of frame f as floats, written to phases[f], and the phases advanced. next is below 2:
    // its integer part is 1 exactly where next >= 1, and next - 1 is exact. The subtraction runs beside
    // the comparison, which shortens the chain from frame to frame.
    const auto stepFrame = [&](int32_t f, Floats (&y)[parts]) __attribute__((always_inline)) {
        for (int p = 0; p < parts; ++p) {
            y[p] = __builtin_convertvector(at[p], Floats);
            std::memcpy(phases + f * width + p * P, &y[p], sizeof y[p]);
            const Doubles next = at[p] + by[p];
            at[p] = next >= one ? next - one : next;
        }
    };
    if (sines == nullptr) {
        for (int32_t f = 0; f < frames; ++f) {
            Floats y[parts];
            stepFrame(f, y);
        }
    } else {
        SineInts unsure = {};
        for (int32_t f = 0; f < frames; ++f) {
            Floats y[parts];
            stepFrame(f, y);
            if constexpr (S == P) {
                for (int p = 0; p < parts; ++p) sineOf<S>(y[p], sines + f * width + p * P, unsure);
            } else {
                for (int p = 0; p < parts; p += 2) {
                    SineFloats pair;
                    if constexpr (P == 4)
                        pair = __builtin_shufflevector(y[p], y[p + 1], 0, 1, 2, 3, 4, 5, 6, 7);
                    else
                        pair = __builtin_shufflevector(y[p], y[p + 1], 0, 1, 2, 3);
                    sineOf<S>(pair, sines + f * width + p * P, unsure);
                }
            }
        }
        if (anyUnsure<S>(unsure)) askLibrary<S>(phases, sines, frames * width);
    }
    std::memcpy(phase, &at, sizeof at);
}

} // namespace

void PhaseSineLanes::renderAll(const float* phase, float* out, int32_t total) {
    dsp::runOnVectorTarget([&]<VectorTarget Target>() __attribute__((always_inline)) {
        renderAllOf<sineWidth<Target>>(phase, out, total);
    });
}

void PhaseSineLanes::renderSteadyPhasor(const double* step, double* phase, float* phases, float* sines,
                                        int32_t frames) {
    dsp::runOnVectorTarget([&]<VectorTarget Target>() __attribute__((always_inline)) {
        renderSteadyPhasorOf<phasorWidth<Target>, sineWidth<Target>>(step, phase, phases, sines, frames);
    });
}

void PhaseSineLanes::render(const float* phase, float* out, int32_t count) {
    renderAll(phase, out, count);
}

} // namespace se::graph
