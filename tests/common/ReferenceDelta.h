// A reference model of the delta writer for the tests and the fuzz
// harnesses: the scan as the file format defines it, written plainly and
// with nothing that saves it a test (its only shortcuts are its own
// bookkeeping: how it finds a weak sum, and strong sums a caller keeps). The
// modified file is read in windows of
// 65536 bytes; every position whose weak sum the signature holds is tested
// (no run is passed over, no block is known to miss); a match is taken at
// the first position where weak and strong sum are found, at the LAST offset
// of a block that occurs more than once; records merge within one refill
// only; the end record closes the stream. Its delta stream must be the
// engine's (TDiffCalcStream) byte for byte, on every input.
//
// Two forms:
//  - of an original: the signature is the one the signature writer makes
//    of it, and a weak-sum hit is decided by comparing the
//    block's bytes with the original's blocks of that weak sum (memcmp).
//    That equals comparing strong sums for CRC128, MD5 and MD4 outside
//    deliberate collisions, and stays fast on runs whose every window hits.
//  - of a signature stream (weak and strong sums, no original), as loaded
//    by the signature map: block size as read, count bytes of
//    128 to 255 skipped, strong sums of the modified file's blocks computed
//    on weak-sum hits. For hand-made hash files.
// The strong checksum (ICheckSum128: SharedCRC128(), SharedMD5(),
// SharedMD4()) makes the end record's total checksum, and in the signature
// form the blocks' strong sums.
//
// Nothing here uses the engine's rsync code, only its checksums. The scan
// lives in ReferenceDelta.cpp, which the fuzz build compiles optimised and
// without the fuzzer's coverage hooks: the harnesses spend their time in the
// engine, and the model's branches tell the fuzzer nothing about it.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/checksums/NVCheckSum.h"

namespace reference_delta {

constexpr int64_t kWindow = 65536;
// No block is matched against an original with smaller blocks.
constexpr int64_t kSmallestMatchedBlock = 512;

// The weak sum, seed 0: both halves modulo 2^16.
inline uint32_t WeakSum(const uint8_t* p, size_t n) {
  uint32_t a = 0, b = 0;
  for (size_t k = 0; k < n; ++k) {
    a += p[k];
    b += a;
  }
  return (b & 0xFFFFu) << 16 | (a & 0xFFFFu);
}

inline uint32_t RollWeakSum(uint32_t sum, uint32_t blockSize, uint8_t out, uint8_t in) {
  uint32_t a = sum & 0xFFFFu, b = sum >> 16;
  a = a - out + in;
  b = b - blockSize * out + a;
  return (b & 0xFFFFu) << 16 | (a & 0xFFFFu);
}

// The block size that the signature writer chooses for an original of this
// size (by its first chunk of up to 131072 bytes).
inline int64_t BlockSizeOf(int64_t originalSize) {
  const int64_t len = originalSize < 131072 ? originalSize : 131072;
  if (len < 1024) return len;
  for (int64_t e : {512, 1024, 2048, 4096, 8192})
    if (len < 16 * e) return e;
  return 8192;
}

// A block with the weak sum of the given one and other bytes (three bytes
// changed by +1, -2, +1, which keeps both halves), so a strong sum tells
// them apart; false when no three neighbouring bytes allow it.
inline bool WeakTwin(const uint8_t* block, size_t n, std::vector<uint8_t>& twin) {
  twin.assign(block, block + n);
  // As near the front as can be, so that a comparison of the two ends soon.
  for (size_t k = 0; k + 3 <= n; ++k) {
    uint8_t* t = twin.data() + k;
    if (t[0] < 255 && t[1] >= 2 && t[2] < 255) {
      ++t[0], t[1] -= 2, ++t[2];
      return true;
    }
    if (t[0] >= 1 && t[1] <= 253 && t[2] >= 1) {
      --t[0], t[1] += 2, --t[2];
      return true;
    }
  }
  return false;
}

// The delta stream of `modified` against the signature of `original`
// made with `strong` (its block size chosen from the original's size).
void ReferenceDelta(const uint8_t* original, size_t originalSize, const uint8_t* modified, size_t modifiedSize,
                    ICheckSum128& strong, std::vector<uint8_t>& out, int64_t* bytesSaved = nullptr);

inline std::vector<uint8_t> ReferenceDelta(const std::vector<uint8_t>& original, const std::vector<uint8_t>& modified,
                                           ICheckSum128& strong, int64_t* bytesSaved = nullptr) {
  std::vector<uint8_t> out;
  ReferenceDelta(original.data(), original.size(), modified.data(), modified.size(), strong, out, bytesSaved);
  return out;
}

// Strong sums of a modified file's blocks, kept from call to call for a
// caller that makes deltas of one modified file against many signatures (a
// fuzz harness): by strong sum object, block size and position, and the
// file's total sum by strong sum object. Each value is one the model
// computed of those bytes; the cache holds a copy of the file and forgets
// everything when it is called with other bytes. A strong sum object is
// known by its address: keep it alive while the cache is used.
class TStrongSums {
 public:
  TStrongSums() = default;
  TStrongSums(const TStrongSums&) = delete;
  TStrongSums& operator=(const TStrongSums&) = delete;

 private:
  friend struct TStrongSumsAccess;
  struct TTable {
    const ICheckSum128* Strong = nullptr;
    int64_t B = 0;
    uint64_t LastUse = 0;
    std::vector<TCardinal128> Sums;  // by position
    std::vector<uint64_t> Known;     // a bit by position
  };
  struct TTotal {
    const ICheckSum128* Strong;
    TCardinal128 Sum;
  };
  std::vector<uint8_t> FModified;
  std::vector<TTable> FTables;
  std::vector<TTotal> FTotals;
  uint64_t FUses = 0;
};

// The delta stream of `modified` against a signature stream, loaded as the
// signature map loads it; false, and no stream, when the
// signature ends before its totals (the map's loading fails). With `sums`,
// the strong sums of modified's blocks are taken from there when known.
bool ReferenceDeltaOfSignature(const uint8_t* signature, size_t signatureSize, const uint8_t* modified,
                               size_t modifiedSize, ICheckSum128& strong, std::vector<uint8_t>& out,
                               int64_t* bytesSaved = nullptr, TStrongSums* sums = nullptr);

inline std::optional<std::vector<uint8_t>> ReferenceDeltaOfSignature(const std::vector<uint8_t>& signature,
                                                                     const std::vector<uint8_t>& modified,
                                                                     ICheckSum128& strong,
                                                                     int64_t* bytesSaved = nullptr) {
  std::vector<uint8_t> out;
  if (!ReferenceDeltaOfSignature(signature.data(), signature.size(), modified.data(), modified.size(), strong, out,
                                 bytesSaved))
    return std::nullopt;
  return out;
}

// A signature stream made by hand: block size B (1 to 32767, any value the
// writer would not choose), a record for every whole block of the original
// in groups of up to 16, the totals. The writer's own stream for its block
// size is the same bytes.
std::vector<uint8_t> SignatureOf(const uint8_t* original, size_t size, int64_t B, ICheckSum128& strong);

inline std::vector<uint8_t> SignatureOf(const std::vector<uint8_t>& original, int64_t B, ICheckSum128& strong) {
  return SignatureOf(original.data(), original.size(), B, strong);
}

// Where two delta streams first part, in words: the record number, its
// place in the modified file and what each stream holds there; empty when
// they are equal. For the messages of a failed comparison.
std::string FirstDifference(const uint8_t* got, size_t gotSize, const uint8_t* want, size_t wantSize);

inline std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  return FirstDifference(got.data(), got.size(), want.data(), want.size());
}

}  // namespace reference_delta
