// Hot loops that gain from wider vectors are compiled twice: for the baseline x86-64 instruction set
// and for x86-64-v3 (AVX2), chosen once at load time by the CPU the program runs on. Both copies do
// the same arithmetic in the same order (no contraction into fused multiply-adds), so the results do
// not depend on the machine.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define SE_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define SE_VECTOR_CLONES
#endif
