#include "engine/checksums/CRC128Fold.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace crc128_fold {
namespace {

constexpr uint32_t kPoly = 0xEDB88320u;

// x^n mod P in the bit order of the reflected CRC, shifted left by one: the
// form in which a carry-less product with a reflected 64-bit half lands on
// the right degrees.
constexpr uint64_t XPowModP(int n) {
  uint32_t r = 0x80000000u;  // x^0
  for (int i = 0; i < n; ++i) r = (r >> 1) ^ ((r & 1) ? kPoly : 0);
  return uint64_t{r} << 1;
}

// Moving a 128-bit accumulator forward by `bits` bits of its lane: its low
// half (the earlier bytes) is multiplied by x^(bits+32), its high half by
// x^(bits-32), both mod P.
template <int bits>
struct TFoldBy {
  static constexpr uint64_t kLo = XPowModP(bits + 32);
  static constexpr uint64_t kHi = XPowModP(bits - 32);
};

// Lane k takes byte k of every 32-bit word: within 16 bytes this gathers
// the four bytes of each lane into 32-bit word k.
#define CRC128_GATHER 0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15

// The 32-bit build may be entered with a stack aligned to 4 bytes only.
#if defined(__i386__)
#define CRC128_ENTRY __attribute__((force_align_arg_pointer))
#else
#define CRC128_ENTRY
#endif

#define CRC128_CLMUL __attribute__((target("pclmul,ssse3")))
#define CRC128_CLMUL_INLINE __attribute__((target("pclmul,ssse3"), always_inline)) inline

// 64 bytes into one 16-byte block per lane: v[k] holds lane k's 16 bytes in
// order.
CRC128_CLMUL_INLINE void Gather(const uint8_t* p, __m128i (&v)[4]) {
  const __m128i m = _mm_setr_epi8(CRC128_GATHER);
  __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), m);
  __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), m);
  __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), m);
  __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), m);
  __m128i ab0 = _mm_unpacklo_epi32(a, b), cd0 = _mm_unpacklo_epi32(c, d);
  __m128i ab1 = _mm_unpackhi_epi32(a, b), cd1 = _mm_unpackhi_epi32(c, d);
  v[0] = _mm_unpacklo_epi64(ab0, cd0);
  v[1] = _mm_unpackhi_epi64(ab0, cd0);
  v[2] = _mm_unpacklo_epi64(ab1, cd1);
  v[3] = _mm_unpackhi_epi64(ab1, cd1);
}

CRC128_CLMUL_INLINE __m128i Fold(__m128i x, __m128i k, __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

template <int bits>
CRC128_CLMUL_INLINE __m128i FoldKey() {
  return _mm_set_epi64x(static_cast<long long>(TFoldBy<bits>::kHi), static_cast<long long>(TFoldBy<bits>::kLo));
}

// Two accumulators per lane, over alternate 64-byte blocks, so that eight
// independent products are in flight.
CRC128_ENTRY CRC128_CLMUL size_t FoldClmul(const uint32_t (&lane)[4], const uint8_t* p, size_t n, TResidue& rest) {
  size_t blocks = n / 64;
  if (blocks < 2) return 0;
  const size_t taken = blocks * 64;
  __m128i a[4], b[4], d[4];
  Gather(p, a);
  Gather(p + 64, b);
  for (int k = 0; k < 4; ++k) a[k] = _mm_xor_si128(a[k], _mm_cvtsi32_si128(static_cast<int>(lane[k])));
  p += 128;
  blocks -= 2;
  const __m128i k256 = FoldKey<256>();
  const __m128i k128 = FoldKey<128>();
  for (; blocks >= 2; blocks -= 2, p += 128) {
    Gather(p, d);
    for (int k = 0; k < 4; ++k) a[k] = Fold(a[k], k256, d[k]);
    Gather(p + 64, d);
    for (int k = 0; k < 4; ++k) b[k] = Fold(b[k], k256, d[k]);
  }
  for (int k = 0; k < 4; ++k) a[k] = Fold(a[k], k128, b[k]);
  if (blocks != 0) {
    Gather(p, d);
    for (int k = 0; k < 4; ++k) a[k] = Fold(a[k], k128, d[k]);
  }
  for (int k = 0; k < 4; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(rest[k]), a[k]);
  return taken;
}

#if defined(__x86_64__)
// With 512-bit registers one register holds all four lanes, lane k in its
// 128-bit part k, so a 64-byte block is one load, one shuffle within each
// part and one permutation of 32-bit words across them. Four accumulators
// over consecutive blocks keep the multipliers busy. 64-bit builds only: the
// 32-bit one has too few registers to gain from it.
#define CRC128_CLMUL512 __attribute__((target("avx512f,avx512bw,vpclmulqdq,pclmul,ssse3")))
#define CRC128_CLMUL512_INLINE \
  __attribute__((target("avx512f,avx512bw,vpclmulqdq,pclmul,ssse3"), always_inline)) inline

// The zero-masked forms: the plain ones start from an undefined register,
// which the compiler's headers make look uninitialised.
CRC128_CLMUL512_INLINE __m512i Broadcast(__m128i x) { return _mm512_maskz_broadcast_i32x4(0xFFFF, x); }

CRC128_CLMUL512_INLINE __m512i Gather512(const uint8_t* p) {
  // Word j of part k takes word k of part j.
  const __m512i words = _mm512_set_epi32(15, 11, 7, 3, 14, 10, 6, 2, 13, 9, 5, 1, 12, 8, 4, 0);
  const __m512i bytes = Broadcast(_mm_setr_epi8(CRC128_GATHER));
  __m512i v = _mm512_shuffle_epi8(_mm512_loadu_si512(p), bytes);
  return _mm512_maskz_permutexvar_epi32(0xFFFF, words, v);
}

CRC128_CLMUL512_INLINE __m512i Fold512(__m512i x, __m512i k, __m512i next) {
  __m512i lo = _mm512_clmulepi64_epi128(x, k, 0x00);
  __m512i hi = _mm512_clmulepi64_epi128(x, k, 0x11);
  return _mm512_ternarylogic_epi64(lo, hi, next, 0x96);  // three-way xor
}

template <int bits>
CRC128_CLMUL512_INLINE __m512i FoldKey512() {
  return Broadcast(FoldKey<bits>());
}

CRC128_CLMUL512 size_t FoldClmul512(const uint32_t (&lane)[4], const uint8_t* p, size_t n, TResidue& rest) {
  size_t blocks = n / 64;
  if (blocks < 4) return FoldClmul(lane, p, n, rest);
  const size_t taken = blocks * 64;
  __m512i a0 = Gather512(p), a1 = Gather512(p + 64), a2 = Gather512(p + 128), a3 = Gather512(p + 192);
  const __m512i start = _mm512_set_epi32(0, 0, 0, static_cast<int>(lane[3]), 0, 0, 0, static_cast<int>(lane[2]), 0, 0,
                                         0, static_cast<int>(lane[1]), 0, 0, 0, static_cast<int>(lane[0]));
  a0 = _mm512_xor_si512(a0, start);
  p += 256;
  blocks -= 4;
  const __m512i k512 = FoldKey512<512>();
  const __m512i k128 = FoldKey512<128>();
  for (; blocks >= 4; blocks -= 4, p += 256) {
    a0 = Fold512(a0, k512, Gather512(p));
    a1 = Fold512(a1, k512, Gather512(p + 64));
    a2 = Fold512(a2, k512, Gather512(p + 128));
    a3 = Fold512(a3, k512, Gather512(p + 192));
  }
  a1 = Fold512(a0, k128, a1);
  a2 = Fold512(a1, k128, a2);
  a3 = Fold512(a2, k128, a3);
  for (; blocks != 0; --blocks, p += 64) a3 = Fold512(a3, k128, Gather512(p));
  _mm512_storeu_si512(rest, a3);
  return taken;
}
#endif

constexpr TFoldFn kClmulFold = FoldClmul;
#if defined(__x86_64__)
constexpr TFoldFn kClmul512Fold = FoldClmul512;
#else
constexpr TFoldFn kClmul512Fold = nullptr;
#endif

}  // namespace
}  // namespace crc128_fold

#else

namespace crc128_fold {
namespace {
constexpr TFoldFn kClmulFold = nullptr;
constexpr TFoldFn kClmul512Fold = nullptr;
}  // namespace
}  // namespace crc128_fold

#endif

namespace crc128_fold {
namespace {

// The table code's fold: nothing taken, the lanes' slicing loop runs it all.
size_t FoldNone(const uint32_t (&)[4], const uint8_t*, size_t, TResidue&) { return 0; }

namespace kc = kernel_choice;
constexpr kc::TWay<TCRC128Lanes, TFoldFn> kWays[] = {
    {TCRC128Lanes::Table, "Table", 0, FoldNone},
    {TCRC128Lanes::Clmul, "Clmul", kc::kPclmul | kc::kSsse3, kClmulFold},
    {TCRC128Lanes::Clmul512, "Clmul512", kc::kPclmul | kc::kSsse3 | kc::kAvx512F | kc::kAvx512BW | kc::kVpclmul,
     kClmul512Fold},
};

}  // namespace

constinit kernel_choice::TChoice<TCRC128Lanes, TFoldFn> Ways{kWays};

}  // namespace crc128_fold
