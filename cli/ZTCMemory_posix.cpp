// The native program's large blocks come from the large-block pool: the
// engine's buffers and the coders' state are touched once per job, and a
// pool block costs a fraction of the page faults that fresh heap memory does
// (see cli/LargeBlockPool.h). Smaller blocks go to malloc as before.
// Built into the program only, and not into sanitizer builds, whose own
// allocator checks every block.
#include <libdeflate.h>

#include <new>

#include "cli/LargeBlockPool.h"

void* operator new(std::size_t n) {
  for (;;) {
    if (void* p = TLargeBlockPool::SharedAlloc(n)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return TLargeBlockPool::SharedAlloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return TLargeBlockPool::SharedAlloc(n); }
void operator delete(void* p) noexcept { TLargeBlockPool::SharedFree(p); }
void operator delete[](void* p) noexcept { TLargeBlockPool::SharedFree(p); }
void operator delete(void* p, std::size_t) noexcept { TLargeBlockPool::SharedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { TLargeBlockPool::SharedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { TLargeBlockPool::SharedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { TLargeBlockPool::SharedFree(p); }

namespace {

// Before main, so that the coders of the first job already use the pool.
struct TCoderMemory {
  TCoderMemory() { libdeflate_set_memory_allocator(TLargeBlockPool::SharedAlloc, TLargeBlockPool::SharedFree); }
} gCoderMemory;

}  // namespace
