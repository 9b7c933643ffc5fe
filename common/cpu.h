// What the processor offers beyond the baseline the programs are built for
// (x86-64: SSE2).  Code for more goes into functions marked COMMON_AVX2,
// called only when use_avx2() says so.
#pragma once

#if (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__x86_64__) || defined(__i386__))
#define COMMON_HAVE_AVX2 1
#define COMMON_AVX2 __attribute__((target("avx2")))
#endif

namespace common {

// True when the processor and the operating system support AVX2 and it has
// not been turned off.
bool use_avx2();

// Turns the use of AVX2 off or (where supported) on again, so that tests can
// run both forms of the code that has two.
void set_use_avx2(bool on);

}  // namespace common
