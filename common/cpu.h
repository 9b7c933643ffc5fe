// What the processor offers, for the loops that use it: SSE2, the baseline
// the programs are built for on x86-64 (COMMON_HAVE_SSE2, with its
// intrinsics included), AVX2 where the processor has it (code in functions
// marked COMMON_AVX2, called only when use_avx2() says so), the SHA
// extensions (use_sha_extensions()), and the number of threads worth
// running.
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define COMMON_HAVE_SSE2 1
#endif

#if (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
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

// True when the processor has the SHA extensions (with SSSE3 and SSE4.1)
// and they have not been turned off.
bool use_sha_extensions();

// Turns the SHA extensions off or (where supported) on again, so that tests
// can run both forms of SHA-256.
void set_use_sha_extensions(bool on);

// Threads for work that splits into independent parts: as many as the
// processor has cores, from 1 to 8.
unsigned worker_threads();

}  // namespace common
