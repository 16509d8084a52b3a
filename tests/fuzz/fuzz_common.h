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
#include "fuzz_patch.h"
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
