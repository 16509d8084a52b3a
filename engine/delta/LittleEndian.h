// The hash and patch files' little-endian numbers on class-library streams;
// their get and put on bytes are classlib/ByteOrder.h's.
#pragma once

#include <cstdint>

#include "classlib/ByteOrder.h"
#include "classlib/Classes.h"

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
