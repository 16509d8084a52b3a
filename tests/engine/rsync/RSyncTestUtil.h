// Helpers of the rsync tests: in-memory streams, generated data, the three
// stream stages and a reader of delta records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "classlib/Classes.h"
#include "engine/checksums/NVCRC.h"
#include "engine/rsync/NVRSync.h"
#include "engine/streams/NVStreams.h"

using Bytes = std::vector<uint8_t>;

// The write leaves the position at the end, so it is set back to 0, or the first read would find
// nothing. The caller gets a bare pointer.
inline TMemoryStream* NewMem(const Bytes& data) {
  auto* m = new TMemoryStream;
  if (!data.empty()) m->WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  m->SetPosition(0);
  return m;
}

inline IInputStreamPtr MemIn(const Bytes& data) { return NewInputStream(NewMem(data), true); }
inline IRandomInputStreamPtr MemRandomIn(const Bytes& data) { return NewRandomInputStream(NewMem(data), true); }

// The seed fixes the bytes: mt19937 gives the same sequence everywhere, and the low 8 bits of each
// draw are kept.
inline Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// Reads a stream to its end in parts of the given size.
inline Bytes ReadAll(IInputStream& s, int32_t part = 0x40000) {
  Bytes out;
  Bytes buf(static_cast<size_t>(part));
  for (;;) {
    int32_t n = s.ReadBytes(buf.data(), part, false);
    out.insert(out.end(), buf.begin(), buf.begin() + n);
    // A short read marks the end. Data that is an exact multiple of the part takes one more read:
    // 8192 bytes in parts of 4096 give 4096, 4096 and 0.
    if (n < part) break;
  }
  return out;
}

inline Bytes Signature(const Bytes& original) {
  auto s = NewSumCalcStream(MemIn(original));
  return ReadAll(*s);
}

inline Bytes Delta(const Bytes& signature, const Bytes& modified, int64_t* bytesSaved = nullptr) {
  // The diff stream gets only a bare pointer to the signature, so sig must stay in scope until the
  // delta is read.
  auto sig = MemIn(signature);
  auto d = NewDiffCalcStream(sig.get(), MemIn(modified));
  Bytes out = ReadAll(*d);
  if (bytesSaved) *bytesSaved = std::dynamic_pointer_cast<IEffectiveness>(d)->BytesSaved();
  return out;
}

inline Bytes Reconstruct(const Bytes& delta, const Bytes& original) {
  auto r = NewReconstructStream(MemIn(delta), MemRandomIn(original));
  return ReadAll(*r);
}

inline std::string Crc128Text(const Bytes& data) {
  return SharedCRC128()->CheckSumText(data.data(), static_cast<int32_t>(data.size()));
}

inline int64_t GetI64(const uint8_t* p) {
  uint64_t u = 0;
  // Little-endian: p[7] is taken first and ends up on top. The bytes 18 FC followed by six FF give
  // -1000.
  for (int k = 7; k >= 0; --k) u = (u << 8) | p[k];
  return static_cast<int64_t>(u);
}

inline Bytes Card128Bytes(const TCardinal128& v) {
  Bytes b;
  for (uint32_t e : v)
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(e >> (8 * k)));
  return b;
}

inline void PutI64(Bytes& b, int64_t v) {
  for (int k = 0; k < 8; ++k) b.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * k)));
}

// One delta record: a literal (Length > 0, Offset = position of its bytes in
// the delta stream) or a copy (Length > 0, Offset in the original).
struct Rec {
  bool Copy;
  int64_t Length;
  int64_t Offset;
  // Compares all three fields, so a parsed literal equals Lit(n) only because both carry offset
  // -1.
  bool operator==(const Rec&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Rec& r) {
  return os << (r.Copy ? "copy " : "literal ") << r.Length << " @" << r.Offset;
}

struct ParsedDelta {
  std::vector<Rec> Records;  // copies keep their offsets; literals get offset -1
  // Stays -1 when parsing stops before a complete end record.
  int64_t TotalSize = -1;
  Bytes TotalSum;
};

inline ParsedDelta ParseDelta(const Bytes& d) {
  ParsedDelta p;
  size_t pos = 0;
  for (;;) {
    if (pos + 8 > d.size()) ADD_FAILURE() << "delta ends inside a record";
    // ADD_FAILURE only records the failure and goes on, so the same test is made again to leave
    // with the records found so far.
    if (pos + 8 > d.size()) return p;
    int64_t L = GetI64(&d[pos]);
    pos += 8;
    if (L == 0) {
      // The zero length is already passed; 8 bytes of size and 16 of checksum remain, which makes
      // 32 in all.
      EXPECT_EQ(d.size(), pos + 24) << "end record is not the last 32 bytes";
      if (pos + 24 > d.size()) return p;
      p.TotalSize = GetI64(&d[pos]);
      p.TotalSum.assign(d.begin() + pos + 8, d.begin() + pos + 24);
      return p;
    }
    if (L < 0) {
      // A negative length marks a copy: -1000 followed by 99000 becomes {true, 1000, 99000}.
      p.Records.push_back({true, -L, GetI64(&d[pos])});
      pos += 8;
    } else {
      p.Records.push_back({false, L, -1});
      pos += static_cast<size_t>(L);
    }
  }
}

inline Rec Lit(int64_t n) { return {false, n, -1}; }
inline Rec Cpy(int64_t n, int64_t off) { return {true, n, off}; }
