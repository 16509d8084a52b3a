/*
 * Mixes one 64-byte block into an MD5 state and instantiates the shared digest templates around
 * that transform. The block is read as sixteen little-endian words, then four rounds of sixteen
 * steps run on a copy of the state, each round with its own mixing function and word order.
 */
#include "engine/checksums/NVMD5.h"

namespace {

using md_digest::Rol;

// Rounds of RFC 1321: the sine-derived constants and the shift amounts.
constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kS[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

}  // namespace

void TMD5Traits::Transform(TMDState& st, const uint8_t* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = GetU32LE(block + 4 * i);
  uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
  // One loop per round, so that each unrolls with its own function.
  auto step = [&](uint32_t f, int i, int g) {
    // The old d must be kept: the next line overwrites it, yet it can become a only after the sum
    // below has used the old a.
    uint32_t t = d;
    d = c;
    c = b;
    // At i = 17 the word index g is (5 * 17 + 1) & 15 = 6 and the shift is kS[1][1] = 9.
    b = b + Rol(a + f + kT[i] + x[g], kS[i >> 4][i & 3]);
    a = t;
  };
  for (int i = 0; i < 16; ++i) step((b & c) | (~b & d), i, i);
  for (int i = 16; i < 32; ++i) step((b & d) | (c & ~d), i, (5 * i + 1) & 15);
  for (int i = 32; i < 48; ++i) step(b ^ c ^ d, i, (3 * i + 5) & 15);
  for (int i = 48; i < 64; ++i) step(c ^ (b | ~d), i, (7 * i) & 15);
  // Adding to the old state chains this block to the ones before it.
  st[0] += a;
  st[1] += b;
  st[2] += c;
  st[3] += d;
}

// The shared frame, compiled here beside the transform it calls.
template class TMDFunctions<TMD5Traits>;
template class TMDChunkCalc<TMD5Traits>;
