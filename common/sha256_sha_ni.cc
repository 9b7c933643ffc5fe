// The SHA-256 compression function with the x86 SHA extensions: two rounds
// an instruction, the state kept as the halves ABEF and CDGH that the
// instructions work on, and the message schedule four words at a time.
#include "common/sha256.h"
#include "common/sha256_rounds.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace common {

__attribute__((target("sha,sse4.1,ssse3"))) void sha256_blocks_sha_ni(
    uint32_t state[8], const unsigned char* data, size_t blocks) {
  // Big-endian words to the processor's order, in each 32-bit lane.
  const __m128i byte_swap =
      _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);

  // A B C D and E F G H as stored, to ABEF and CDGH (A, C in the top lane).
  __m128i abcd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i efgh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  abcd = _mm_shuffle_epi32(abcd, 0xB1);  // B A D C
  efgh = _mm_shuffle_epi32(efgh, 0x1B);  // H G F E
  __m128i abef = _mm_alignr_epi8(abcd, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, abcd, 0xF0);

  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abef_before = abef;
    const __m128i cdgh_before = cdgh;
    __m128i w[4];
    for (int i = 0; i < 4; ++i) {
      w[i] = _mm_shuffle_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)),
          byte_swap);
    }
#pragma GCC unroll 16
    for (int group = 0; group < 16; ++group) {
      // Words 4*group .. 4*group+3; from group 4 on, each from the words
      // 16, 15, 7 and 2 places back, which w[] holds in turn.
      __m128i& words = w[group % 4];
      if (group >= 4) {
        const __m128i& back1 = w[(group + 3) % 4];
        const __m128i& back2 = w[(group + 2) % 4];
        __m128i next = _mm_sha256msg1_epu32(words, w[(group + 1) % 4]);
        next = _mm_add_epi32(next, _mm_alignr_epi8(back1, back2, 4));
        words = _mm_sha256msg2_epu32(next, back1);
      }
      __m128i k = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(kSha256Round + 4 * group));
      __m128i wk = _mm_add_epi32(words, k);
      // After two rounds the old ABEF is the new CDGH, so the two
      // variables take turns; after four each holds its own half again.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }

  // Back to A B C D and E F G H, lowest lane first.
  const __m128i a_b_e_f = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i g_h_c_d = _mm_shuffle_epi32(cdgh, 0xB1);
  abcd = _mm_blend_epi16(a_b_e_f, g_h_c_d, 0xF0);
  efgh = _mm_alignr_epi8(g_h_c_d, a_b_e_f, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), abcd);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), efgh);
}

}  // namespace common

#else

namespace common {

// No such instructions here; use_sha_extensions() is never true.
void sha256_blocks_sha_ni(uint32_t state[8], const unsigned char* data,
                          size_t blocks) {
  sha256_blocks_portable(state, data, blocks);
}

}  // namespace common

#endif
