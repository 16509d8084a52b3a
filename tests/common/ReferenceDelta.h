// A reference model of the delta writer for the tests and the fuzz
// harnesses: the scan as the file format defines it, written plainly and
// with nothing that saves work. The modified file is read in windows of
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
// Header-only; nothing here uses the engine's rsync code, only its checksums.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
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

namespace detail {

inline void PutLE(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

inline void PutSum(std::vector<uint8_t>& out, const TCardinal128& s) {
  for (uint32_t e : s) PutLE(out, e, 4);
}

inline uint64_t GetLE(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int k = bytes - 1; k >= 0; --k) v = v << 8 | p[k];
  return v;
}

// The scan. Match(block, weak, offset) says whether the block of B bytes at
// `block`, whose weak sum is `weak`, is a block of the original, and where.
template <typename TMatch>
void Scan(const uint8_t* modified, size_t size, int64_t B, TMatch&& Match, ICheckSum128& strong,
          std::vector<uint8_t>& out, int64_t* bytesSaved) {
  struct TRecord {
    bool Copy;
    int64_t Offset;  // a literal's position in the window, a copy's in the original
    int64_t Length;
  };
  std::vector<TRecord> records;
  auto add = [&](bool copy, int64_t length, int64_t offset) {
    if (!records.empty() && records.back().Copy == copy && records.back().Offset + records.back().Length == offset) {
      records.back().Length += length;
      return;
    }
    records.push_back({copy, offset, length});
  };
  out.clear();
  int64_t saved = 0;
  const IChunkCheckSum128Ptr total = strong.NewChunkCalc128();
  size_t start = 0;  // the window's first byte in the file
  size_t fill = 0;   // bytes in the window
  bool exhausted = false;
  for (;;) {
    // Refill: the window topped up; a short read means the file is exhausted.
    const size_t read = start + fill;
    const size_t want = static_cast<size_t>(kWindow) - fill;
    const size_t got = want < size - read ? want : size - read;
    if (got > 0) total->Update(modified + read, static_cast<int32_t>(got));
    fill += got;
    if (got < want) exhausted = true;
    if (fill == 0) break;
    const uint8_t* w = modified + start;
    const int64_t n = static_cast<int64_t>(fill);
    records.clear();
    if (B < kSmallestMatchedBlock) {
      add(false, n, 0);
    } else {
      int64_t i = 0;
      bool valid = false;
      uint32_t sum = 0;
      for (;;) {
        const int64_t rem = n - i;
        if (exhausted && rem < B) {
          if (rem > 0) add(false, rem, i);
          break;
        }
        // While more may come, a block is tested only with a byte after it.
        if (!exhausted && rem <= B) break;
        if (!valid) {
          sum = WeakSum(w + i, static_cast<size_t>(B));
          valid = true;
        }
        int64_t offset = 0;
        if (Match(w + i, sum, offset)) {
          add(true, B, offset);
          saved += B;
          i += B;
          valid = false;
        } else {
          add(false, 1, i);
          ++i;
          if (rem > B)
            sum = RollWeakSum(sum, static_cast<uint32_t>(B), w[i - 1], w[i - 1 + B]);
          else
            valid = false;
        }
      }
    }
    int64_t consumed = 0;
    for (const TRecord& r : records) {
      if (r.Copy) {
        PutLE(out, static_cast<uint64_t>(-r.Length), 8);
        PutLE(out, static_cast<uint64_t>(r.Offset), 8);
      } else {
        PutLE(out, static_cast<uint64_t>(r.Length), 8);
        out.insert(out.end(), w + r.Offset, w + r.Offset + r.Length);
      }
      consumed += r.Length;
    }
    start += static_cast<size_t>(consumed);
    fill -= static_cast<size_t>(consumed);
  }
  PutLE(out, 0, 8);
  PutLE(out, size, 8);
  PutSum(out, total->CheckSum());
  if (bytesSaved) *bytesSaved = saved;
}

}  // namespace detail

// The delta stream of `modified` against the signature of `original`
// made with `strong` (its block size chosen from the original's size).
inline void ReferenceDelta(const uint8_t* original, size_t originalSize, const uint8_t* modified, size_t modifiedSize,
                           ICheckSum128& strong, std::vector<uint8_t>& out, int64_t* bytesSaved = nullptr) {
  const int64_t B = BlockSizeOf(static_cast<int64_t>(originalSize));
  // By weak sum, the original's blocks of distinct bytes, each at the offset
  // of its last occurrence.
  std::unordered_map<uint32_t, std::vector<int64_t>> blocks;
  if (B >= kSmallestMatchedBlock) {
    const size_t b = static_cast<size_t>(B);
    for (size_t off = 0; off + b <= originalSize; off += b) {
      std::vector<int64_t>& same = blocks[WeakSum(original + off, b)];
      bool found = false;
      for (int64_t& o : same)
        if (std::memcmp(original + o, original + off, b) == 0) {
          o = static_cast<int64_t>(off);
          found = true;
          break;
        }
      if (!found) same.push_back(static_cast<int64_t>(off));
    }
  }
  auto match = [&](const uint8_t* block, uint32_t weak, int64_t& offset) {
    const auto it = blocks.find(weak);
    if (it == blocks.end()) return false;
    for (int64_t o : it->second)
      if (std::memcmp(block, original + o, static_cast<size_t>(B)) == 0) {
        offset = o;
        return true;
      }
    return false;
  };
  detail::Scan(modified, modifiedSize, B, match, strong, out, bytesSaved);
}

inline std::vector<uint8_t> ReferenceDelta(const std::vector<uint8_t>& original, const std::vector<uint8_t>& modified,
                                           ICheckSum128& strong, int64_t* bytesSaved = nullptr) {
  std::vector<uint8_t> out;
  ReferenceDelta(original.data(), original.size(), modified.data(), modified.size(), strong, out, bytesSaved);
  return out;
}

// The delta stream of `modified` against a signature stream, loaded as the
// signature map loads it; false, and no stream, when the
// signature ends before its totals (the map's loading fails).
inline bool ReferenceDeltaOfSignature(const uint8_t* signature, size_t signatureSize, const uint8_t* modified,
                                      size_t modifiedSize, ICheckSum128& strong, std::vector<uint8_t>& out,
                                      int64_t* bytesSaved = nullptr) {
  out.clear();
  struct TBlock {
    TCardinal128 Strong;
    int64_t Offset;
  };
  std::unordered_map<uint32_t, std::vector<TBlock>> blocks;
  size_t at = 0;
  auto has = [&](size_t n) { return signatureSize - at >= n; };
  if (!has(2)) return false;
  const int64_t B = static_cast<int16_t>(detail::GetLE(signature, 2));
  at = 2;
  int64_t offset = 0;
  for (;;) {
    if (!has(1)) return false;
    const auto count = static_cast<int8_t>(signature[at++]);
    if (count == 0) break;
    for (int k = 0; k < count; ++k) {
      if (!has(20)) return false;
      const auto weak = static_cast<uint32_t>(detail::GetLE(signature + at, 4));
      TCardinal128 s;
      for (int e = 0; e < 4; ++e) s[e] = static_cast<uint32_t>(detail::GetLE(signature + at + 4 + 4 * e, 4));
      at += 20;
      std::vector<TBlock>& same = blocks[weak];
      bool found = false;
      for (TBlock& b : same)
        if (b.Strong == s) {
          b.Offset = offset;  // the last occurrence
          found = true;
          break;
        }
      if (!found) same.push_back({s, offset});
      offset += B;
    }
  }
  if (!has(24)) return false;
  auto match = [&](const uint8_t* block, uint32_t weak, int64_t& off) {
    const auto it = blocks.find(weak);
    if (it == blocks.end()) return false;
    const TCardinal128 s = strong.CheckSum(block, static_cast<int32_t>(B));
    for (const TBlock& b : it->second)
      if (b.Strong == s) {
        off = b.Offset;
        return true;
      }
    return false;
  };
  detail::Scan(modified, modifiedSize, B, match, strong, out, bytesSaved);
  return true;
}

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
inline std::vector<uint8_t> SignatureOf(const uint8_t* original, size_t size, int64_t B, ICheckSum128& strong) {
  std::vector<uint8_t> s;
  detail::PutLE(s, static_cast<uint64_t>(B), 2);
  const size_t b = static_cast<size_t>(B);
  const size_t count = b ? size / b : 0;
  for (size_t m = 0; m < count;) {
    const size_t n = count - m < 16 ? count - m : 16;
    s.push_back(static_cast<uint8_t>(n));
    for (size_t k = 0; k < n; ++k, ++m) {
      detail::PutLE(s, WeakSum(original + m * b, b), 4);
      detail::PutSum(s, strong.CheckSum(original + m * b, static_cast<int32_t>(b)));
    }
  }
  s.push_back(0);
  detail::PutLE(s, size, 8);
  const IChunkCheckSum128Ptr total = strong.NewChunkCalc128();
  for (size_t k = 0; k < size; k += 1 << 30)
    total->Update(original + k, static_cast<int32_t>(size - k < (1u << 30) ? size - k : 1u << 30));
  detail::PutSum(s, total->CheckSum());
  return s;
}

inline std::vector<uint8_t> SignatureOf(const std::vector<uint8_t>& original, int64_t B, ICheckSum128& strong) {
  return SignatureOf(original.data(), original.size(), B, strong);
}

// Where two delta streams first part, in words: the record number, its
// place in the modified file and what each stream holds there; empty when
// they are equal. For the messages of a failed comparison.
inline std::string FirstDifference(const uint8_t* got, size_t gotSize, const uint8_t* want, size_t wantSize) {
  if (gotSize == wantSize && std::memcmp(got, want, gotSize) == 0) return {};
  auto describe = [](const uint8_t* p, size_t size, size_t at) -> std::string {
    char t[160];
    if (size - at < 8) {
      std::snprintf(t, sizeof t, "%zu bytes, no whole record", size - at);
      return t;
    }
    const auto l = static_cast<int64_t>(detail::GetLE(p + at, 8));
    if (l > 0)
      std::snprintf(t, sizeof t, "literal of %lld bytes", static_cast<long long>(l));
    else if (l == 0)
      std::snprintf(t, sizeof t, "end record (size %lld)",
                    size - at >= 16 ? static_cast<long long>(detail::GetLE(p + at + 8, 8)) : -1LL);
    else
      std::snprintf(t, sizeof t, "copy of %lld bytes from %lld", -static_cast<long long>(l),
                    size - at >= 16 ? static_cast<long long>(detail::GetLE(p + at + 8, 8)) : -1LL);
    return t;
  };
  // Both streams are walked record by record while they hold the same
  // record.
  size_t at = 0;
  int64_t position = 0;
  for (size_t record = 0;; ++record) {
    const size_t rest = gotSize - at < wantSize - at ? gotSize - at : wantSize - at;
    size_t len = 0;
    int64_t covers = 0;
    if (gotSize >= at && wantSize >= at && rest >= 8) {
      const auto l = static_cast<int64_t>(detail::GetLE(got + at, 8));
      len = l > 0 ? 8 + static_cast<size_t>(l) : l < 0 ? 16 : 32;
      covers = l > 0 ? l : -l;
      if (len > rest || std::memcmp(got + at, want + at, len) != 0) len = 0;
    }
    if (len == 0) {
      char t[96];
      std::snprintf(t, sizeof t, "record %zu, at byte %lld of the modified file: ", record,
                    static_cast<long long>(position));
      return t + ("engine " + describe(got, gotSize, at)) + ", model " + describe(want, wantSize, at);
    }
    at += len;
    position += covers;
  }
}

inline std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  return FirstDifference(got.data(), got.size(), want.data(), want.size());
}

}  // namespace reference_delta
