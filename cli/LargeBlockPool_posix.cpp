#include "cli/LargeBlockPool.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr size_t kHugePage = 2u << 20;

size_t RoundUp(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

std::atomic<TLargeBlockPool*> gShared{nullptr};

}  // namespace

TLargeBlockPool::TLargeBlockPool(size_t aReserve) {
  const size_t size = RoundUp(aReserve, kHugePage);
  // The table of block sizes sits in front of the blocks, in the same range.
  const size_t table = RoundUp(size / PageSize * sizeof(uint16_t), PageSize);
  // One huge page more, so that the blocks can start on a huge-page boundary.
  const size_t mapping = table + size + kHugePage;
  void* m = mmap(nullptr, mapping, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (m == MAP_FAILED) return;
  FMapping = static_cast<uint8_t*>(m);
  FMappingSize = mapping;
  const uintptr_t start = reinterpret_cast<uintptr_t>(FMapping) + table;
  FBase = reinterpret_cast<uint8_t*>(RoundUp(start, kHugePage));
  FPagesOf = reinterpret_cast<uint16_t*>(FBase - table);
  FSize = size;
#ifdef MADV_HUGEPAGE
  // Only a hint: without huge pages the pool still reuses its blocks.
  madvise(FBase, FSize, MADV_HUGEPAGE);
#endif
}

TLargeBlockPool::~TLargeBlockPool() {
  if (FMapping) munmap(FMapping, FMappingSize);
}

void* TLargeBlockPool::Allocate(size_t n) {
  if (!FBase || n < MinBlock || n > MaxBlock) return nullptr;
  const size_t pages = RoundUp(n, PageSize) / PageSize;
  std::lock_guard<std::mutex> lock(FLock);
  if (void* p = FFree[pages]) {
    std::memcpy(&FFree[pages], p, sizeof(void*));
    return p;
  }
  if (FSize - FUsed < pages * PageSize) return nullptr;
  uint8_t* p = FBase + FUsed;
  FUsed += pages * PageSize;
  FPagesOf[(p - FBase) / PageSize] = static_cast<uint16_t>(pages);
  return p;
}

void TLargeBlockPool::Release(void* p) {
  const size_t pages = FPagesOf[(static_cast<uint8_t*>(p) - FBase) / PageSize];
  std::lock_guard<std::mutex> lock(FLock);
  std::memcpy(p, &FFree[pages], sizeof(void*));
  FFree[pages] = p;
}

size_t TLargeBlockPool::Carved() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FUsed;
}

TLargeBlockPool& TLargeBlockPool::Shared() {
  // Placed in static storage and never destroyed: objects with static
  // lifetime may free their blocks after every destructor of this unit ran.
  alignas(TLargeBlockPool) static unsigned char storage[sizeof(TLargeBlockPool)];
  static TLargeBlockPool* pool = [] {
    auto* made = new (storage) TLargeBlockPool(64u << 20);
    gShared.store(made, std::memory_order_release);
    return made;
  }();
  return *pool;
}

void* TLargeBlockPool::SharedAlloc(size_t n) {
  if (n >= MinBlock && n <= MaxBlock)
    if (void* p = Shared().Allocate(n)) return p;
  return std::malloc(n ? n : 1);
}

void TLargeBlockPool::SharedFree(void* p) {
  if (!p) return;
  TLargeBlockPool* pool = gShared.load(std::memory_order_acquire);
  if (pool && pool->Owns(p))
    pool->Release(p);
  else
    std::free(p);
}
