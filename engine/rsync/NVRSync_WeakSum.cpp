// The weak sum of a whole block; the scan rolls it on with RollWeakSum.
#include "engine/rsync/NVRSync.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

uint32_t WeakSum(const void* Buff, int32_t Len, uint32_t Seed) {
  const uint8_t* p = static_cast<const uint8_t*>(Buff);
  // Only the low 16 bits of each half count, so plain 32-bit wrap-around is
  // exact; four bytes at a time shorten the dependency chain.
  uint32_t a = Seed & 0xFFFFu;
  uint32_t b = Seed >> 16;
  int32_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: over n chunks, b grows by 16 * n * a0, by 16
  // times the sum of the byte totals before each chunk, and by the bytes
  // weighted 16..1 inside their chunk. Every sum wraps modulo 2^32 or 2^64,
  // which keeps the low 16 bits exact.
  if (Len >= 16) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wLo = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i wHi = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    __m128i vA = zero, vPrefix = zero, vW = zero;
    const int32_t chunks = Len / 16;
    for (int32_t c = 0; c < chunks; ++c, i += 16) {
      vPrefix = _mm_add_epi64(vPrefix, vA);
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      vA = _mm_add_epi64(vA, _mm_sad_epu8(v, zero));
      vW = _mm_add_epi32(vW, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), wLo));
      vW = _mm_add_epi32(vW, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), wHi));
    }
    auto sum64 = [](__m128i x) {
      return static_cast<uint32_t>(_mm_cvtsi128_si32(x)) + static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x, 8)));
    };
    __m128i w2 = _mm_add_epi32(vW, _mm_srli_si128(vW, 8));
    w2 = _mm_add_epi32(w2, _mm_srli_si128(w2, 4));
    b += 16u * static_cast<uint32_t>(chunks) * a + 16u * sum64(vPrefix) + static_cast<uint32_t>(_mm_cvtsi128_si32(w2));
    a += sum64(vA);
  }
#endif
  for (; i + 4 <= Len; i += 4) {
    uint32_t x0 = p[i], x1 = p[i + 1], x2 = p[i + 2], x3 = p[i + 3];
    b += 4 * a + 4 * x0 + 3 * x1 + 2 * x2 + x3;
    a += x0 + x1 + x2 + x3;
  }
  for (; i < Len; ++i) {
    a += p[i];
    b += a;
  }
  return TWeakSumHalves{a, b}.Sum();
}
