// A critical section whose object fills at least one processor cache line,
// so that few other small heap objects share the line of a busy lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "classlib/SyncObjs.h"

#if defined(_WIN32)
#include <windows.h>
#endif

// Bytes of a cache line; 64 until FixedCS_Init measures it, so a lock made
// earlier still takes 64 bytes at least. Written once at start-up, before
// any lock exists, and only read afterwards.
extern int32_t GCacheLineSize;

// The processor's level-1 cache-line size in bytes; 64 when it cannot be
// learned.
int32_t CpuCacheLineSize();

// Create it with new (or std::make_unique): its memory block takes
// max(sizeof, GCacheLineSize) bytes. std::make_shared would bypass that.
class TFixedCriticalSection : public TCriticalSection {
 public:
  using TCriticalSection::TCriticalSection;

  static void* operator new(std::size_t aSize);
  static void operator delete(void* aBlock) noexcept;
};

void FixedCS_Init();
void FixedCS_Done();

#if defined(_WIN32)
// The steps of CpuCacheLineSize with the Windows function given (nullptr:
// missing), so the record walk can be fed with built records.
using TGetLogicalProcessorInformation = BOOL(WINAPI*)(PSYSTEM_LOGICAL_PROCESSOR_INFORMATION, PDWORD);
int32_t CpuCacheLineSizeFrom(TGetLogicalProcessorInformation aGetInfo);
#endif
