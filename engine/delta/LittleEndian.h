// Little-endian numbers of the hash and patch files, written and read byte
// by byte.
#pragma once

#include <cstdint>

#include "classlib/Classes.h"

inline void PutU32LE(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutI64LE(uint8_t* p, int64_t v) {
  uint64_t u = static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
inline uint32_t GetU32LE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline int64_t GetI64LE(const uint8_t* p) {
  uint64_t u = 0;
  for (int i = 7; i >= 0; --i) u = (u << 8) | p[i];
  return static_cast<int64_t>(u);
}

inline void WriteU32LE(TStream& s, uint32_t v) {
  uint8_t b[4];
  PutU32LE(b, v);
  s.WriteBuffer(b, 4);
}
inline void WriteI64LE(TStream& s, int64_t v) {
  uint8_t b[8];
  PutI64LE(b, v);
  s.WriteBuffer(b, 8);
}
inline void WriteU8(TStream& s, uint8_t v) { s.WriteBuffer(&v, 1); }

// Reads up to n bytes (fewer only at the end of the stream).
inline int32_t ReadUpTo(TStream& s, void* buf, int32_t n) {
  int32_t got = 0;
  auto* p = static_cast<uint8_t*>(buf);
  while (got < n) {
    int32_t r = s.Read(p + got, n - got);
    if (r <= 0) break;
    got += r;
  }
  return got;
}
