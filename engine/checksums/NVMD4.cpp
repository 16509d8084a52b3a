/*
 * Mixes one 64-byte block into an MD4 state and instantiates the shared digest templates around
 * that transform. The block is read as sixteen little-endian words, and three rounds of sixteen
 * steps run on a copy of the state.
 */
#include "engine/checksums/NVMD4.h"

namespace {

using md_digest::Rol;

// Rounds of RFC 1320: message word order and shift amounts.
constexpr int kOrder[3][16] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                               {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15},
                               {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15}};
constexpr int kS[3][4] = {{3, 7, 11, 19}, {3, 5, 9, 13}, {3, 9, 11, 15}};
constexpr uint32_t kK[3] = {0, 0x5A827999, 0x6ED9EBA1};

}  // namespace

void TMD4Traits::Transform(TMDState& st, const uint8_t* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = GetU32LE(block + 4 * i);
  uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
  auto step = [&](uint32_t f, int r, int i) {
    // For r = 1 and i = 1 this adds word 4 and rotates by 5; the four shifts of a round repeat
    // every four steps.
    uint32_t t = Rol(a + f + x[kOrder[r][i]] + kK[r], kS[r][i & 3]);
    a = d;
    d = c;
    c = b;
    b = t;
  };
  for (int i = 0; i < 16; ++i) step((b & c) | (~b & d), 0, i);
  for (int i = 0; i < 16; ++i) step((b & c) | (b & d) | (c & d), 1, i);
  for (int i = 0; i < 16; ++i) step(b ^ c ^ d, 2, i);
  // The old state is added, not replaced, so each block's result depends on those before it.
  st[0] += a;
  st[1] += b;
  st[2] += c;
  st[3] += d;
}

// The shared frame, compiled here beside the transform it calls.
template class TMDFunctions<TMD4Traits>;
template class TMDChunkCalc<TMD4Traits>;
