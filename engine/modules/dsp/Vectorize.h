// Hot loops that gain from wider vectors are compiled twice: for the baseline x86-64 instruction set
// and for x86-64-v3 (AVX2), a few also for x86-64-v4 (AVX-512), chosen once at load time by the CPU
// the program runs on. All copies do the same arithmetic in the same order (no contraction into fused
// multiply-adds), so the results do not depend on the machine. Where the compiler does not vectorise
// a loop by itself, the vector types below write it four lanes to a vector.
#pragma once

//
// A build for one instruction set alone (-march=... -DSE_NO_VECTOR_CLONES) makes no copies: every kernel
// is compiled for that set, as the sanitizer builds are for the baseline.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__) && !defined(SE_NO_VECTOR_CLONES)
#define SE_VECTOR_COPIES 1
#define SE_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
// Loops of pure arithmetic on doubles (the sine) gain again from x86-64-v4 (AVX-512), eight to a vector.
#define SE_WIDE_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#define SE_TARGET_V2 __attribute__((target("arch=x86-64-v2")))
#define SE_TARGET_V3 __attribute__((target("arch=x86-64-v3")))
#define SE_TARGET_V4 __attribute__((target("arch=x86-64-v4")))
#else
#define SE_VECTOR_COPIES 0
#define SE_VECTOR_CLONES
#define SE_WIDE_VECTOR_CLONES
#define SE_TARGET_V2
#define SE_TARGET_V3
#define SE_TARGET_V4
#endif

#include <cstdint>

namespace se::dsp {

// The instruction sets a kernel's copies are built for, in rising order: the x86-64 baseline (SSE2,
// vectors of 16 bytes), x86-64-v2 (to SSE4.2, 16 bytes), v3 (AVX2 and FMA, 32 bytes) and v4 (AVX-512,
// 64 bytes).
enum class VectorTarget : int32_t { baseline = 0, v2 = 1, v3 = 2, v4 = 3 };

// The widest instruction set the processor runs (in a build without copies: the build's own). Any thread.
VectorTarget nativeVectorTarget();

// The instruction set whose copies the kernels with their own dispatch (runOnVectorTarget) run: the
// native one, unless chooseVectorTarget chose another. Any thread, audio thread included (one relaxed
// atomic load).
VectorTarget vectorTarget();

// For tests and benchmarks, before rendering: the kernels run their copies for `target` from now on.
// False, changing nothing, where the processor cannot run it (in a build without copies every target's
// code is built for the build's own instruction set, and any may be chosen). Any thread.
bool chooseVectorTarget(VectorTarget target);

// The kernels that split their lanes by the width of the vectors they run on dispatch through this:
// `kernel.template operator()<T>()` for T the chosen target, inlined into a copy compiled for T's
// instruction set. The kernel is a lambda marked always_inline whose body calls always-inline code
// only, so that all of its vector arithmetic is compiled inside the copy. Vectors wider than the copy's
// registers are what the copies exist to avoid: GCC works out comparisons, choices, conversions and
// shuffles of such vectors element by element.
template <class Kernel>
[[gnu::noinline]] void runOnBaseline(const Kernel& kernel) {
    kernel.template operator()<VectorTarget::baseline>();
}
template <class Kernel>
[[gnu::noinline]] SE_TARGET_V2 void runOnV2(const Kernel& kernel) {
    kernel.template operator()<VectorTarget::v2>();
}
template <class Kernel>
[[gnu::noinline]] SE_TARGET_V3 void runOnV3(const Kernel& kernel) {
    kernel.template operator()<VectorTarget::v3>();
}
template <class Kernel>
[[gnu::noinline]] SE_TARGET_V4 void runOnV4(const Kernel& kernel) {
    kernel.template operator()<VectorTarget::v4>();
}
template <class Kernel>
inline void runOnVectorTarget(const Kernel& kernel) {
    switch (vectorTarget()) {
    case VectorTarget::v4:
        runOnV4(kernel);
        return;
    case VectorTarget::v3:
        runOnV3(kernel);
        return;
    case VectorTarget::v2:
        runOnV2(kernel);
        return;
    default:
        runOnBaseline(kernel);
        return;
    }
}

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
