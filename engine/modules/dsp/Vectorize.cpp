#include "modules/dsp/Vectorize.h"

#include <atomic>

namespace se::dsp {
namespace {

// The chosen target, or -1 until the first reading takes the native one.
std::atomic<int32_t> chosenTarget{-1};

} // namespace

VectorTarget nativeVectorTarget() {
#if SE_VECTOR_COPIES
    __builtin_cpu_init();
    if (__builtin_cpu_supports("x86-64-v4")) return VectorTarget::v4;
    if (__builtin_cpu_supports("x86-64-v3")) return VectorTarget::v3;
    if (__builtin_cpu_supports("x86-64-v2")) return VectorTarget::v2;
    return VectorTarget::baseline;
#elif defined(__AVX512F__) && defined(__AVX512VL__) && defined(__AVX512BW__) && defined(__AVX512DQ__)
    return VectorTarget::v4;
#elif defined(__AVX2__) && defined(__FMA__)
    return VectorTarget::v3;
#elif defined(__SSE4_2__) && defined(__POPCNT__)
    return VectorTarget::v2;
#else
    return VectorTarget::baseline;
#endif
}

VectorTarget vectorTarget() {
    int32_t target = chosenTarget.load(std::memory_order_relaxed);
    if (target < 0) {
        // Every thread that gets here stores the same value.
        target = int32_t(nativeVectorTarget());
        chosenTarget.store(target, std::memory_order_relaxed);
    }
    return VectorTarget(target);
}

bool chooseVectorTarget(VectorTarget target) {
    if (int32_t(target) < int32_t(VectorTarget::baseline) || target > VectorTarget::v4) return false;
    // Without copies every target's code is built for the build's own instruction set.
    if (SE_VECTOR_COPIES && target > nativeVectorTarget()) return false;
    chosenTarget.store(int32_t(target), std::memory_order_relaxed);
    return true;
}

} // namespace se::dsp
