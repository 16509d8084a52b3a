// Shared by the rsync streams' sources only: the strong sums in the
// signature and delta streams, four 32-bit words, each little-endian.
#pragma once

#include <cstdint>

#include "classlib/ByteOrder.h"
#include "engine/checksums/NVCheckSum.h"

inline void PutCardinal128(uint8_t* p, const TCardinal128& v) {
  for (int k = 0; k < 4; ++k) PutU32LE(p + 4 * k, v[k]);
}

inline TCardinal128 GetCardinal128(const uint8_t* p) {
  return TCardinal128{GetU32LE(p), GetU32LE(p + 4), GetU32LE(p + 8), GetU32LE(p + 12)};
}
