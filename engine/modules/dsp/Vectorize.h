// Hot loops that gain from wider vectors are compiled twice: for the baseline x86-64 instruction set
// and for x86-64-v3 (AVX2), a few also for x86-64-v4 (AVX-512), chosen once at load time by the CPU
// the program runs on. All copies do the same arithmetic in the same order (no contraction into fused
// multiply-adds), so the results do not depend on the machine. Where the compiler does not vectorise
// a loop by itself, the vector types below write it four lanes to a vector.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define SE_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
// Loops of pure arithmetic on doubles (the sine) gain again from x86-64-v4 (AVX-512), eight to a vector.
#define SE_WIDE_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define SE_VECTOR_CLONES
#define SE_WIDE_VECTOR_CLONES
#endif

#include <cstdint>

namespace se::dsp {

// Four phases side by side, the mask of a comparison of them, and four samples.
using PhaseVector = double __attribute__((vector_size(32)));
using WrapMask = int64_t __attribute__((vector_size(32)));
using SampleVector = float __attribute__((vector_size(16)));

// Loads and stores of those vectors at any element of an array (by reference, so that no vector is
// passed by value between functions compiled for different instruction sets).
template <typename V, typename E>
[[gnu::always_inline]] inline void loadVector(V& into, const E* from) {
    using Unaligned [[gnu::may_alias, gnu::aligned(alignof(E))]] = V;
    into = *reinterpret_cast<const Unaligned*>(from);
}
template <typename V, typename E>
[[gnu::always_inline]] inline void storeVector(E* to, const V& value) {
    using Unaligned [[gnu::may_alias, gnu::aligned(alignof(E))]] = V;
    *reinterpret_cast<Unaligned*>(to) = value;
}

} // namespace se::dsp
