// Streams and fixtures for the fuzz harnesses: input bytes as a stream, an
// output that only counts (a hostile patch may legally rebuild a lot of
// bytes), an output kept in memory, and (shared_blocks.h) the files of the
// harnesses that need an original and a modified file sharing blocks.
#pragma once

#include <libdeflate.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "classlib/Classes.h"
#include "engine/checksums/NVCRC.h"
#include "engine/checksums/NVMD4.h"
#include "engine/checksums/NVMD5.h"
#include "shared_blocks.h"

// Stops the run in a way that libFuzzer reports as a crash.
[[noreturn]] inline void FuzzFail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// Large blocks kept from run to run. AddressSanitizer maps every block above
// its size classes (128 KiB) afresh and unmaps it and drops its shadow when
// it is freed: with the engines' working buffers, the coders' state and the
// signature reader's buffer that took most of a run, in system calls, page
// faults and TLB flushes. The blocks here come from malloc once and are
// handed out again, exact to the byte for the sanitizer: the bytes past the
// size asked for, and a block while it is free, are poisoned. A block freed
// in a run is handed out again only from the next run on (FuzzNextRun), so a
// use after free within a run is still caught. Blocks in use are known only
// by a disguised address, so a block that an engine leaks is still reported.
// The lists are reserved once: a run that allocates as much as it frees
// spares libFuzzer its leak check.
class TFuzzBlocks {
 public:
  enum TKind : uint8_t { kArray, kCoder };
  static constexpr size_t kSmallest = 64 * 1024;
  // Beyond this a freed block goes back to malloc.
  static constexpr size_t kKept = 256u << 20;
  static constexpr size_t kListed = 1024;

  static TFuzzBlocks& Shared() {
    static TFuzzBlocks* blocks = new TFuzzBlocks;  // never freed: blocks are freed while the program ends
    return *blocks;
  }

  void* Allocate(size_t n, TKind kind) {
    if (n < kSmallest) return std::malloc(n ? n : 1);
    void* p = nullptr;
    size_t capacity = n;
    {
      std::lock_guard<std::mutex> lock(FLock);
      if (FInUse.size() == FInUse.capacity()) return std::malloc(n);  // not listed: freed by free
      size_t best = FFree.size();
      for (size_t k = 0; k < FFree.size(); ++k)
        if (FFree[k].Capacity >= n && FFree[k].Capacity - n <= n / 4 &&
            (best == FFree.size() || FFree[k].Capacity < FFree[best].Capacity))
          best = k;
      if (best != FFree.size()) {
        capacity = FFree[best].Capacity;
        p = FFree[best].Block;
        FFree[best] = FFree.back();
        FFree.pop_back();
        FFreeBytes -= capacity;
      }
    }
    if (!p) {
      p = std::malloc(n);
      if (!p) return nullptr;
    }
    ASAN_UNPOISON_MEMORY_REGION(p, n);
    // What malloc leaves in a fresh block under the sanitizer (its
    // malloc_fill_byte over the first 4 KiB), not the last run's bytes.
    std::memset(p, 0xBE, n < 4096 ? n : 4096);
    std::lock_guard<std::mutex> lock(FLock);
    FInUse.push_back({Disguise(p), capacity, kind});
    return p;
  }

  // False when p is not a block of this pool.
  bool Free(void* p, TKind kind) {
    std::lock_guard<std::mutex> lock(FLock);
    const uintptr_t key = Disguise(p);
    size_t k = 0;
    while (k < FInUse.size() && FInUse[k].Key != key) ++k;
    if (k == FInUse.size()) return false;
    if (FInUse[k].Kind != kind) FuzzFail("a large block was freed by another kind of release than made it");
    const size_t capacity = FInUse[k].Capacity;
    FInUse[k] = FInUse.back();
    FInUse.pop_back();
    if (FFreed.size() == FFreed.capacity()) {
      std::free(p);
      return true;
    }
    ASAN_POISON_MEMORY_REGION(p, capacity);
    FFreed.push_back({p, capacity});
    return true;
  }

  // Called at the start of every run: the blocks freed until now may be
  // handed out again.
  void NextRun() {
    std::lock_guard<std::mutex> lock(FLock);
    for (const TFree& f : FFreed) {
      if (FFreeBytes + f.Capacity > kKept || FFree.size() == FFree.capacity()) {
        ASAN_UNPOISON_MEMORY_REGION(f.Block, f.Capacity);
        std::free(f.Block);
        continue;
      }
      FFree.push_back(f);
      FFreeBytes += f.Capacity;
    }
    FFreed.clear();
  }

 private:
  TFuzzBlocks() {
    FInUse.reserve(kListed);
    FFreed.reserve(kListed);
    FFree.reserve(kListed);
  }
  struct TInUse {
    uintptr_t Key;
    size_t Capacity;
    TKind Kind;
  };
  struct TFree {
    void* Block;
    size_t Capacity;
  };
  static uintptr_t Disguise(const void* p) { return ~reinterpret_cast<uintptr_t>(p); }

  std::mutex FLock;
  std::vector<TInUse> FInUse;
  std::vector<TFree> FFreed;  // in this run
  std::vector<TFree> FFree;
  size_t FFreeBytes = 0;
};

// Large byte vectors of the harnesses (the inputs and outputs of the
// engines), kept from run to run for the same reason; their storage comes
// from the single-object new, which stays the sanitizer's. Capacities are
// powers of two, so that a vector of about the same size is there in the
// next run. A vector is poisoned while it waits here, and a freed one is
// handed out again only from the next run on.
class TFuzzVectors {
 public:
  static TFuzzVectors& Shared() {
    static TFuzzVectors* vectors = new TFuzzVectors;
    return *vectors;
  }

  // An empty vector that holds at least n bytes without growing when n is
  // large; a new empty vector when n is small.
  std::vector<uint8_t> Take(size_t n) {
    std::vector<uint8_t> v;
    if (n < TFuzzBlocks::kSmallest) return v;
    size_t capacity = TFuzzBlocks::kSmallest;
    while (capacity < n) capacity *= 2;
    {
      std::lock_guard<std::mutex> lock(FLock);
      size_t best = FFree.size();
      for (size_t k = 0; k < FFree.size(); ++k) {
        const size_t c = FFree[k].capacity();
        if (c >= capacity && c <= 4 * capacity && (best == FFree.size() || c < FFree[best].capacity())) best = k;
      }
      if (best != FFree.size()) {
        v = std::move(FFree[best]);
        std::swap(FFree[best], FFree.back());
        FFree.pop_back();
        FFreeBytes -= v.capacity();
      }
    }
    if (v.capacity() == 0) {
      v.reserve(capacity);
    } else {
      ASAN_UNPOISON_MEMORY_REGION(v.data(), v.capacity());
    }
    return v;
  }

  void Give(std::vector<uint8_t>&& v) {
    if (v.capacity() < TFuzzBlocks::kSmallest) return;
    v.clear();
    std::lock_guard<std::mutex> lock(FLock);
    if (FFreed.size() == FFreed.capacity()) return;  // freed with v
    ASAN_POISON_MEMORY_REGION(v.data(), v.capacity());
    FFreed.push_back(std::move(v));
  }

  void NextRun() {
    std::lock_guard<std::mutex> lock(FLock);
    for (auto& v : FFreed) {
      if (FFreeBytes + v.capacity() > TFuzzBlocks::kKept || FFree.size() == FFree.capacity()) {
        ASAN_UNPOISON_MEMORY_REGION(v.data(), v.capacity());
        continue;  // freed with FFreed
      }
      FFreeBytes += v.capacity();
      FFree.push_back(std::move(v));
    }
    FFreed.clear();
  }

 private:
  TFuzzVectors() {
    FFreed.reserve(TFuzzBlocks::kListed);
    FFree.reserve(TFuzzBlocks::kListed);
  }

  std::mutex FLock;
  std::vector<std::vector<uint8_t>> FFreed;  // in this run
  std::vector<std::vector<uint8_t>> FFree;
  size_t FFreeBytes = 0;
};

// Called first in every run.
inline void FuzzNextRun() {
  TFuzzBlocks::Shared().NextRun();
  TFuzzVectors::Shared().NextRun();
}

// A byte vector of one run, from TFuzzVectors.
class TFuzzBytes {
 public:
  explicit TFuzzBytes(size_t reserve) : V(TFuzzVectors::Shared().Take(reserve)) {}
  ~TFuzzBytes() { TFuzzVectors::Shared().Give(std::move(V)); }
  TFuzzBytes(const TFuzzBytes&) = delete;
  TFuzzBytes& operator=(const TFuzzBytes&) = delete;
  std::vector<uint8_t> V;
};

// The bytes past the input's end are poisoned, as they are past a block of
// exactly its size.
class TFuzzInput : public TCustomMemoryStream {
 public:
  TFuzzInput(const uint8_t* data, size_t size) {
    FData = TFuzzVectors::Shared().Take(size);
    FData.assign(data, data + size);
    ASAN_POISON_MEMORY_REGION(FData.data() + size, FData.capacity() - size);
  }
  ~TFuzzInput() override {
    ASAN_UNPOISON_MEMORY_REGION(FData.data(), FData.capacity());
    TFuzzVectors::Shared().Give(std::move(FData));
  }
  int32_t Write(const void*, int32_t) override { return 0; }
};

class TCountingOutput : public TStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t count) override {
    FPos += count;
    if (FPos > FSize) FSize = FPos;
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    FPos = origin == TSeekOrigin::soBeginning ? offset : origin == TSeekOrigin::soCurrent ? FPos + offset : FSize + offset;
    return FPos;
  }

 private:
  int64_t FPos = 0;
  int64_t FSize = 0;
};

// An output kept in memory, read back by the next engine; reserve: about
// the bytes expected. Bytes written at the end are appended, not first
// filled with zeros.
class TFuzzOutput : public TMemoryStream {
 public:
  explicit TFuzzOutput(size_t reserve = 0) { FData = TFuzzVectors::Shared().Take(reserve); }
  ~TFuzzOutput() override { TFuzzVectors::Shared().Give(std::move(FData)); }
  int32_t Write(const void* buffer, int32_t count) override {
    if (count <= 0 || FPosition != static_cast<int64_t>(FData.size())) return TMemoryStream::Write(buffer, count);
    const auto* p = static_cast<const uint8_t*>(buffer);
    FData.insert(FData.end(), p, p + count);
    FPosition += count;
    return count;
  }
  const std::vector<uint8_t>& Data() const { return FData; }
};

// The harnesses' own applier: the patch file format and what the applier
// does with it, written down once more, so that the model does not lean on
// the engine's headers. The
// hostile-patch harness compares the applier with it on any patch; the
// hash-and-apply harness reads the writer's patches with it.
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
inline bool Inflate(bool zlib, const uint8_t* src, size_t stored, uint8_t* dst, size_t raw) {
  static libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  size_t used = 0;
  const libdeflate_result r = zlib ? libdeflate_zlib_decompress_ex(d, src, stored, dst, raw, &used, nullptr)
                                   : libdeflate_deflate_decompress_ex(d, src, stored, dst, raw, &used, nullptr);
  return r == LIBDEFLATE_SUCCESS && used == stored;
}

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

// The applier of the file format, kept small and plain. The records are read
// one after the other, as the delta stream lists them. `start` is where the
// patch begins in `file`, `patchLength` its length as the applier is told
// (below 1: the whole stream).
inline void ApplyModel(const std::vector<uint8_t>& original, const std::vector<uint8_t>& f, int64_t start,
                       int64_t patchLength, TOutcome& o) {
  o.prepared = o.reachedEnd = o.compressed = false;
  o.code = kSuccess;
  o.produced = o.outputSize = 0;
  o.magic = 0;
  o.method = o.compression = 0;
  o.out.clear();
  o.delta.clear();
  size_t pos = static_cast<size_t>(start);
  // The patch's length bounds the blocks, not the header: blocks are read
  // until one leaves none of it (the first always is). Untold, it is the
  // whole stream's size, wherever the patch starts.
  int64_t left = patchLength < 1 ? static_cast<int64_t>(f.size()) : patchLength;
  auto read = [&](uint8_t* dst, size_t n) {
    const size_t got = std::min(n, f.size() - pos);
    std::memcpy(dst, f.data() + pos, got);
    pos += got;
    left -= static_cast<int64_t>(got);
    return got;
  };
  auto fail = [&](int code) { o.code = code; };
  uint8_t b[8];
  if (read(b, 4) < 4) return fail(kNotValidPatchFile);
  const uint32_t magic = o.magic = GetU32(b);
  uint8_t method = 0;
  bool zlib = false;
  if (magic == kRefusedMagic) return fail(kOldPatchFile);
  if (magic == kCurrentMagic) {
    if (read(b, 2) < 2) return fail(kNotValidPatchFile);
    method = o.method = b[0];
    o.compression = b[1];
    zlib = b[1] == 1;
  } else if (magic != kOlderMagic) {
    return fail(kNotValidPatchFile);
  }
  if (read(b, 8) < 8) return fail(kNotValidPatchFile);
  const int64_t outputSize = o.outputSize = GetI64(b);
  if (outputSize < 0) return fail(kNotValidPatchFile);
  if (read(b, 1) < 1) return fail(kNotValidPatchFile);
  o.compressed = b[0] != 0;

  std::vector<uint8_t>& delta = o.delta;
  if (b[0] == 0) {
    // Read straight from the patch stream, also past the patch's end.
    delta.assign(f.begin() + static_cast<ptrdiff_t>(pos), f.end());
  } else {
    const int64_t limit = UnpackBound(outputSize);
    static std::vector<uint8_t> stored, raw;
    do {
      const size_t got = read(b, 4);
      if (got == 0) break;
      if (got < 4 || read(b + 4, 4) < 4) return fail(kNotValidPatchFile);
      const uint32_t r = GetU32(b);
      const uint32_t s = GetU32(b + 4);
      if (r < 1 || r > kLargestFrame || s < 1 || s > kLargestFrame) return fail(kNotValidPatchFile);
      stored.resize(s);
      raw.resize(r);
      if (read(stored.data(), s) < s || !Inflate(zlib, stored.data(), s, raw.data(), r))
        return fail(kNotValidPatchFile);
      delta.insert(delta.end(), raw.begin(), raw.end());
      if (static_cast<int64_t>(delta.size()) > limit) return fail(kNotValidPatchFile);
    } while (left > 0);
  }
  o.prepared = true;

  size_t at = 0;
  auto take = [&](size_t n) { return delta.size() - at >= n; };
  for (;;) {
    o.produced = static_cast<int64_t>(o.out.size());
    if (!take(8)) return fail(kWritingToNewFile);
    const int64_t l = GetI64(delta.data() + at);
    at += 8;
    if (l == 0) break;
    // The magnitude in unsigned arithmetic: INT64_MIN has no positive twin.
    const uint64_t n = l > 0 ? uint64_t(l) : uint64_t(0) - uint64_t(l);
    if (n > uint64_t(kLongestRecord)) return fail(kWritingToNewFile);
    if (l > 0) {
      if (!take(n)) return fail(kWritingToNewFile);
      o.out.insert(o.out.end(), delta.begin() + static_cast<ptrdiff_t>(at),
                   delta.begin() + static_cast<ptrdiff_t>(at + n));
      at += n;
    } else {
      if (!take(8)) return fail(kWritingToNewFile);
      const int64_t off = GetI64(delta.data() + at);
      at += 8;
      if (off < 0 || uint64_t(off) > original.size() || original.size() - uint64_t(off) < n)
        return fail(kWritingToNewFile);
      o.out.insert(o.out.end(), original.begin() + off, original.begin() + off + static_cast<ptrdiff_t>(n));
    }
  }
  o.reachedEnd = true;
  // The end record: the size is compared before the checksum is read.
  o.produced = static_cast<int64_t>(o.out.size());
  if (!take(8)) return fail(kWritingToNewFile);
  if (GetI64(delta.data() + at) != o.produced) return fail(kSourceMayHaveChanged);
  at += 8;
  if (!take(16)) return fail(kWritingToNewFile);
  o.sum = SumOf(method, o.out);
  if (!std::equal(o.sum.begin(), o.sum.end(), delta.begin() + static_cast<ptrdiff_t>(at)))
    return fail(kSourceMayHaveChanged);
  // The file must have the header's size: it finds out that it went past it
  // at the end of a step of kStep bytes, and that it fell short once the end
  // record has been proved.
  if (o.produced != outputSize) return fail(kNotValidPatchFile);
}

// The code the applier's steps end with: a failure met while reading the
// records, unless a whole earlier step already went past the promised size.
inline int StepCode(const TOutcome& m) {
  if (m.code == kSuccess || m.code == kNotValidPatchFile) return m.code;
  return (m.produced / kStep) * kStep > m.outputSize ? kNotValidPatchFile : m.code;
}

}  // namespace fuzz_patch

// Each harness is one source file that includes this header once: the
// replaced array forms of new and delete, and the coders' allocator, take
// their large blocks from TFuzzBlocks. The single-object forms stay the
// sanitizer's own, so that a block freed by the wrong form is still caught
// (between malloc and delete, or new and free).
void* operator new[](std::size_t n) {
  if (void* p = TFuzzBlocks::Shared().Allocate(n, TFuzzBlocks::kArray)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return TFuzzBlocks::Shared().Allocate(n, TFuzzBlocks::kArray);
}
void operator delete[](void* p) noexcept {
  if (p && !TFuzzBlocks::Shared().Free(p, TFuzzBlocks::kArray)) std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete[](p); }

namespace {
void* FuzzCoderAlloc(size_t n) { return TFuzzBlocks::Shared().Allocate(n, TFuzzBlocks::kCoder); }
void FuzzCoderFree(void* p) {
  if (p && !TFuzzBlocks::Shared().Free(p, TFuzzBlocks::kCoder)) std::free(p);
}
struct TFuzzCoderMemory {
  TFuzzCoderMemory() { libdeflate_set_memory_allocator(FuzzCoderAlloc, FuzzCoderFree); }
} gFuzzCoderMemory;
}  // namespace
