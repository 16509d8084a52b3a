#include "engine/rsync/WeakSumScan.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace weak_sum_scan {
namespace {

// A batch takes sixteen positions in 16-bit lanes: lane j holds the block
// j + 1 positions on from the one the batch starts at. The halves of a weak
// sum count modulo 2^16 only, so the lanes are exact there, and the halves
// handed back are their low 16 bits. With d the bytes entering less the
// bytes leaving, a is a's start plus the running total of d, and b is b's
// start plus the running total of (a - BlockSize * leaving byte): two prefix
// sums per batch. Interleaving the halves' lanes then makes the 32-bit sums,
// positions 0-3 and 8-11 in one register and 4-7 and 12-15 in the other,
// whose filter words are fetched by gathers.

// The 32-bit build may be entered with a stack aligned to 4 bytes only.
#if defined(__i386__)
#define WEAK_SCAN_ENTRY __attribute__((force_align_arg_pointer))
#else
#define WEAK_SCAN_ENTRY
#endif

constexpr int64_t kBatch = 16;
static_assert(kBatch <= MaxBatch);
constexpr uint32_t kMix = TSumMap::MixCheapSum(1);
// The filter's second mix taken straight from the weak sum.
constexpr uint32_t kBitsMix = kMix * TSumMap::kFilterMix;

#define WEAK_SCAN_AVX2 __attribute__((target("avx2")))
#define WEAK_SCAN_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// Running totals of the sixteen lanes.
WEAK_SCAN_AVX2_INLINE __m256i Prefix16(__m256i x) {
  x = _mm256_add_epi16(x, _mm256_slli_si256(x, 2));
  x = _mm256_add_epi16(x, _mm256_slli_si256(x, 4));
  x = _mm256_add_epi16(x, _mm256_slli_si256(x, 8));
  // The low half's total (its lane 7) onto every lane of the high half.
  const __m256i t = _mm256_permute2x128_si256(x, x, 0x08);
  return _mm256_add_epi16(x, _mm256_shuffle_epi8(t, _mm256_set1_epi16(0x0F0E)));
}

// Lane 15 in every lane.
WEAK_SCAN_AVX2_INLINE __m256i Last16(__m256i x) {
  return _mm256_shuffle_epi8(_mm256_permute4x64_epi64(x, 0xFF), _mm256_set1_epi16(0x0F0E));
}

WEAK_SCAN_AVX2_INLINE uint32_t Lane16(__m256i x, int k) {
  const __m256i pair = _mm256_permutevar8x32_epi32(x, _mm256_set1_epi32(k >> 1));
  return (static_cast<uint32_t>(_mm256_cvtsi256_si32(pair)) >> (16 * (k & 1))) & 0xFFFFu;
}

// The halves of the batch at P, from the halves a and b of the block before
// it in every lane.
struct TBatch {
  __m256i A, B;
};

WEAK_SCAN_AVX2_INLINE TBatch Batch(const uint8_t* P, uint32_t BlockSize, __m256i Size, __m256i a, __m256i b) {
  const __m256i out = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P)));
  const __m256i in = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P + BlockSize)));
  const __m256i na = _mm256_add_epi16(a, Prefix16(_mm256_sub_epi16(in, out)));
  return {na, _mm256_add_epi16(b, Prefix16(_mm256_sub_epi16(na, _mm256_mullo_epi16(out, Size))))};
}

// The hits of the two interleaved registers, bit j for position j.
inline uint32_t InOrder(uint32_t Lo, uint32_t Hi) {
  return (Lo & 0x0F) | (Hi & 0x0F) << 4 | (Lo & 0xF0) << 4 | (Hi & 0xF0) << 8;
}

// The batch's halves at its first hit; the positions passed.
WEAK_SCAN_AVX2_INLINE int64_t StopAt(const TBatch& x, uint32_t Hits, TWeakSumHalves& Sums) {
  const int k = __builtin_ctz(Hits);
  Sums = {Lane16(x.A, k), Lane16(x.B, k)};
  return k + 1;
}

WEAK_SCAN_AVX2_INLINE void Carry(const TBatch& x, __m256i& a, __m256i& b) {
  a = Last16(x.A);
  b = Last16(x.B);
}

WEAK_SCAN_AVX2_INLINE void Hand(__m256i a, __m256i b, TWeakSumHalves& Sums) {
  Sums = {static_cast<uint32_t>(_mm256_cvtsi256_si32(a)) & 0xFFFFu,
          static_cast<uint32_t>(_mm256_cvtsi256_si32(b)) & 0xFFFFu};
}

// Bit k set for each lane k whose weak sum the filter may hold: all three
// of its bits set in its word.
WEAK_SCAN_AVX2_INLINE uint32_t Hits8(__m256i Sum, const uint32_t* Filter, __m128i Shift) {
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i low5 = _mm256_set1_epi32(31);
  const __m256i m = _mm256_mullo_epi32(Sum, _mm256_set1_epi32(static_cast<int>(kBitsMix)));
  const __m256i bits = _mm256_or_si256(
      _mm256_sllv_epi32(one, _mm256_srli_epi32(m, 27)),
      _mm256_or_si256(_mm256_sllv_epi32(one, _mm256_and_si256(_mm256_srli_epi32(m, 22), low5)),
                      _mm256_sllv_epi32(one, _mm256_and_si256(_mm256_srli_epi32(m, 17), low5))));
  const __m256i at = _mm256_srl_epi32(_mm256_mullo_epi32(Sum, _mm256_set1_epi32(static_cast<int>(kMix))), Shift);
  const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(Filter), at, 4);
  const __m256i missing = _mm256_andnot_si256(words, bits);
  return static_cast<uint32_t>(
      _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(missing, _mm256_setzero_si256()))));
}

WEAK_SCAN_ENTRY WEAK_SCAN_AVX2 int64_t ScanAvx2(const uint8_t* P, int64_t Count, uint32_t BlockSize,
                                                TWeakSumHalves& Sums, const uint32_t* Filter, uint32_t Shift) {
  if (Count < kBatch) return 0;
  const __m256i size = _mm256_set1_epi16(static_cast<int16_t>(BlockSize));
  const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(Shift));
  __m256i a = _mm256_set1_epi16(static_cast<int16_t>(Sums.A));
  __m256i b = _mm256_set1_epi16(static_cast<int16_t>(Sums.B));
  int64_t n = 0;
  for (; n + kBatch <= Count; n += kBatch) {
    const TBatch x = Batch(P + n, BlockSize, size, a, b);
    const uint32_t lo = Hits8(_mm256_unpacklo_epi16(x.A, x.B), Filter, shift);
    const uint32_t hi = Hits8(_mm256_unpackhi_epi16(x.A, x.B), Filter, shift);
    if ((lo | hi) != 0) return n + StopAt(x, InOrder(lo, hi), Sums);
    Carry(x, a, b);
  }
  Hand(a, b, Sums);
  return n;
}

#if defined(__x86_64__)
// The sixteen sums of a batch in one 512-bit register for the filter test.
// 64-bit builds only: the 32-bit one has a quarter of the registers. GCC 12's
// headers start most 512-bit intrinsics from an undefined register, which
// its flow analysis then takes for an uninitialised variable.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define WEAK_SCAN_AVX512 __attribute__((target("avx512f")))
#define WEAK_SCAN_AVX512_INLINE __attribute__((target("avx512f"), always_inline)) inline

WEAK_SCAN_AVX512_INLINE uint32_t Hits16(__m512i Sum, const uint32_t* Filter, __m128i Shift) {
  const __m512i one = _mm512_set1_epi32(1);
  const __m512i low5 = _mm512_set1_epi32(31);
  const __m512i m = _mm512_mullo_epi32(Sum, _mm512_set1_epi32(static_cast<int>(kBitsMix)));
  const __m512i bits = _mm512_or_si512(
      _mm512_sllv_epi32(one, _mm512_srli_epi32(m, 27)),
      _mm512_or_si512(_mm512_sllv_epi32(one, _mm512_and_si512(_mm512_srli_epi32(m, 22), low5)),
                      _mm512_sllv_epi32(one, _mm512_and_si512(_mm512_srli_epi32(m, 17), low5))));
  const __m512i at = _mm512_srl_epi32(_mm512_mullo_epi32(Sum, _mm512_set1_epi32(static_cast<int>(kMix))), Shift);
  const __m512i missing = _mm512_andnot_si512(_mm512_i32gather_epi32(at, Filter, 4), bits);
  return _mm512_testn_epi32_mask(missing, missing);
}

WEAK_SCAN_AVX512 int64_t ScanAvx512(const uint8_t* P, int64_t Count, uint32_t BlockSize, TWeakSumHalves& Sums,
                                    const uint32_t* Filter, uint32_t Shift) {
  if (Count < kBatch) return 0;
  const __m256i size = _mm256_set1_epi16(static_cast<int16_t>(BlockSize));
  const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(Shift));
  __m256i a = _mm256_set1_epi16(static_cast<int16_t>(Sums.A));
  __m256i b = _mm256_set1_epi16(static_cast<int16_t>(Sums.B));
  int64_t n = 0;
  for (; n + kBatch <= Count; n += kBatch) {
    const TBatch x = Batch(P + n, BlockSize, size, a, b);
    const __m512i sums =
        _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_unpacklo_epi16(x.A, x.B)), _mm256_unpackhi_epi16(x.A, x.B), 1);
    if (const uint32_t hits = Hits16(sums, Filter, shift)) return n + StopAt(x, InOrder(hits & 0xFF, hits >> 8), Sums);
    Carry(x, a, b);
  }
  Hand(a, b, Sums);
  return n;
}
#pragma GCC diagnostic pop
#endif

constexpr TScanFn kAvx2Scan = ScanAvx2;
#if defined(__x86_64__)
constexpr TScanFn kAvx512Scan = ScanAvx512;
#else
constexpr TScanFn kAvx512Scan = nullptr;
#endif

}  // namespace
}  // namespace weak_sum_scan

#else

namespace weak_sum_scan {
namespace {
constexpr TScanFn kAvx2Scan = nullptr;
constexpr TScanFn kAvx512Scan = nullptr;
}  // namespace
}  // namespace weak_sum_scan

#endif

namespace weak_sum_scan {
namespace {

// Byte by byte: a batch of one position.
int64_t ScanPortable(const uint8_t* P, int64_t Count, uint32_t BlockSize, TWeakSumHalves& Sums,
                     const uint32_t* Filter, uint32_t Shift) {
  TWeakSumHalves sums = Sums;
  int64_t n = 0;
  while (n < Count) {
    sums.Roll(BlockSize, P[n], P[n + BlockSize]);
    ++n;
    if (TSumMap::FilterHas(Filter, Shift, sums.Sum())) break;
  }
  Sums = sums;
  return n;
}

namespace kc = kernel_choice;
constexpr kc::TWay<TWeakScan, TScanFn> kWays[] = {
    {TWeakScan::Portable, "Portable", 0, ScanPortable},
    {TWeakScan::Avx2, "Avx2", kc::kAvx2, kAvx2Scan},
    {TWeakScan::Avx512, "Avx512", kc::kAvx2 | kc::kAvx512F, kAvx512Scan},
};

}  // namespace

constinit kernel_choice::TChoice<TWeakScan, TScanFn> Ways{kWays};

}  // namespace weak_sum_scan
