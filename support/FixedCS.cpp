#include "support/FixedCS.h"

#include <atomic>
#include <exception>
#include <new>

int32_t GCacheLineSize = 64;

namespace {
std::atomic<int> gInitCount{0};
}  // namespace

void* TFixedCriticalSection::operator new(std::size_t aSize) {
  // A line size at or below zero leaves the object's own size.
  if (GCacheLineSize > 0 && aSize < static_cast<std::size_t>(GCacheLineSize))
    aSize = static_cast<std::size_t>(GCacheLineSize);
  return ::operator new(aSize);
}

void TFixedCriticalSection::operator delete(void* aBlock) noexcept { ::operator delete(aBlock); }

void FixedCS_Init() {
  if (gInitCount++ > 0) return;
  try {
    GCacheLineSize = CpuCacheLineSize();
  } catch (...) {
    GCacheLineSize = 64;
  }
}

void FixedCS_Done() {
  // Nothing to undo; the count only keeps Init's work to its first call.
  if (gInitCount.load() > 0) --gInitCount;
}
