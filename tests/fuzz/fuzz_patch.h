// The harnesses' own applier and hash-file reader: the patch and hash file
// formats and what the applier does with a patch, written down once more, so
// that the model does not lean on the engine's headers. The hostile-patch
// harness compares the applier with it on any patch; the hash-and-apply
// harness reads its hash files and the writer's patches with it, and the
// round trip reads the patch's delta stream with it. The decoding and the
// records live in fuzz_patch.cpp, which the fuzz build compiles optimised
// and without the fuzzer's coverage hooks (tests/fuzz/CMakeLists.txt): an
// oracle costs less than the engine work it checks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/checksums/NVCRC.h"
#include "engine/checksums/NVMD4.h"
#include "engine/checksums/NVMD5.h"

namespace fuzz_patch {

constexpr uint32_t kCurrentMagic = 2092011;
constexpr uint32_t kOlderMagic = 18042004;
constexpr uint32_t kRefusedMagic = 24061971;
constexpr int64_t kLongestRecord = 65537;
constexpr uint32_t kLargestFrame = 0x80000;
constexpr int64_t kStep = 0x40000;

// Result codes the applier gives.
constexpr int kSuccess = 0;
constexpr int kWritingToNewFile = 13;
constexpr int kNotValidPatchFile = 16;
constexpr int kOldPatchFile = 17;
constexpr int kSourceMayHaveChanged = 18;

using TSum = std::array<uint8_t, 16>;

inline int64_t GetI64(const uint8_t* p) {
  uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = (v << 8) | p[k];
  return static_cast<int64_t>(v);
}

inline uint32_t GetU32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The strong sum that a method byte names, in hash and patch files alike:
// MD5 (1), MD4 (2) or CRC128 (any other).
inline ICheckSum128Ptr StrongOf(uint8_t method) {
  return method == 1 ? SharedMD5() : method == 2 ? SharedMD4() : SharedCRC128();
}

inline TSum SumOf(uint8_t method, const std::vector<uint8_t>& data) {
  const TCardinal128 v = StrongOf(method)->CheckSum(data.data(), static_cast<int32_t>(data.size()));
  TSum s;
  for (int e = 0; e < 4; ++e)
    for (int k = 0; k < 4; ++k) s[4 * e + k] = static_cast<uint8_t>(v[e] >> (8 * k));
  return s;
}

inline std::string Hex(const TSum& s) {
  static const char* kHex = "0123456789abcdef";
  std::string t;
  for (uint8_t b : s) t += kHex[b >> 4], t += kHex[b & 15];
  return t;
}

// A block is good only when its stored bytes, all of them, decode to exactly
// its raw length.
bool Inflate(bool zlib, const uint8_t* src, size_t stored, uint8_t* dst, size_t raw);

// The applier's own bounds beyond the format: it never writes more than the
// header's output size, and a compressed body that unpacks to more than the
// largest delta of a file of that size (16 bytes a byte, a one-byte copy
// each, and the 32-byte end record) is hostile.
inline int64_t UnpackBound(int64_t outputSize) {
  return outputSize > (INT64_MAX - 32) / 16 ? INT64_MAX : 16 * outputSize + 32;
}

// What an applier does with a patch: a failure code of Prepare, or of the
// steps after `produced` rebuilt bytes; or success with `out`. On the way
// the model keeps what it read: the header's fields, the delta stream and
// whether its records reached the end marker (then `out` holds what they
// rebuild, true end record or not).
struct TOutcome {
  bool prepared = false;
  int code = kSuccess;
  int64_t produced = 0;
  int64_t outputSize = 0;  // as the header says
  std::vector<uint8_t> out;
  TSum sum{};
  uint32_t magic = 0;
  uint8_t method = 0;       // the method bytes as read (0 after the older magic)
  uint8_t compression = 0;
  bool compressed = false;  // the flag byte
  // The delta stream: unpacked, or for a body as it is every byte after the
  // flag, also past the patch's end.
  std::vector<uint8_t> delta;
  bool reachedEnd = false;
};

// Sums of one byte string by method, for a harness that sums the same bytes
// more than once (the end record it writes and the output its applier
// checks, or a modified file that its patches rebuild again and again).
// Each is computed once, of those bytes, and serves only data equal to them
// byte for byte. Pinned, the string is the one given; else it is the last
// one summed.
class TKnownSums {
 public:
  TKnownSums() = default;
  explicit TKnownSums(const std::vector<uint8_t>& pinned) : FBytes(pinned), FPinned(true) {}
  TSum Of(uint8_t method, const std::vector<uint8_t>& data);

 private:
  std::vector<uint8_t> FBytes;
  bool FPinned = false;
  TSum FSums[3]{};
  bool FKnown[3] = {};
};

// The applier of the file format, kept small and plain. The records are read
// one after the other, as the delta stream lists them. `start` is where the
// patch begins in `file`, `patchLength` its length as the applier is told
// (below 1: the whole stream).
// With `known`, the checksum of an output that is its file is taken from
// there.
void ApplyModel(const std::vector<uint8_t>& original, const std::vector<uint8_t>& file, int64_t start,
                int64_t patchLength, TOutcome& o, TKnownSums* known = nullptr);

// ApplyModel up to the records: the header's fields and the delta stream
// (`prepared`), or the code of a bad header or block. For a harness that
// only compares the delta stream.
void ReadPatch(const std::vector<uint8_t>& file, int64_t start, int64_t patchLength, TOutcome& o);

// The code the applier's steps end with: a failure met while reading the
// records, unless a whole earlier step already went past the promised size.
inline int StepCode(const TOutcome& m) {
  if (m.code == kSuccess || m.code == kNotValidPatchFile) return m.code;
  return (m.produced / kStep) * kStep > m.outputSize ? kNotValidPatchFile : m.code;
}

// A hash file as the format defines it: an optional header (the magic and
// the two method bytes), then framed blocks whose raw bytes are the
// signature stream.
struct THashFile {
  bool Headed = false;
  uint8_t Method = 0;       // CRC128 without a header
  uint8_t Compression = 0;  // raw deflate without a header
  std::vector<uint8_t> Signature;
};

// False when a block is corrupt.
bool ReadHashFile(const uint8_t* d, size_t n, THashFile& h);

}  // namespace fuzz_patch
