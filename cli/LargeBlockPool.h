// Large blocks for a short-lived program. A small job touches its engine
// buffers and its coders' state once, and on machines where the first touch
// of every fresh page is dear (a virtual machine whose memory the host hands
// out page by page) those first touches cost more than the job's work. The
// pool reserves one address range at first use, asks the system to back it
// with huge pages where it can, and hands out page-rounded blocks that go
// back to a list of their size when freed: a later block of that size
// reuses pages that are already there. Blocks outside [MinBlock, MaxBlock],
// and every block once the range is used up, are the caller's to get
// elsewhere. POSIX only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

class TLargeBlockPool {
 public:
  static constexpr size_t PageSize = 4096;
  static constexpr size_t MinBlock = 32 * 1024;
  static constexpr size_t MaxBlock = 1024 * 1024;

  // Reserves aReserve bytes (rounded up to whole huge pages); a pool whose
  // range could not be reserved hands out nothing.
  explicit TLargeBlockPool(size_t aReserve);
  ~TLargeBlockPool();
  TLargeBlockPool(const TLargeBlockPool&) = delete;
  TLargeBlockPool& operator=(const TLargeBlockPool&) = delete;

  // A block of at least n bytes aligned to PageSize, or nullptr.
  void* Allocate(size_t n);
  bool Owns(const void* p) const { return FBase && p >= FBase && p < FBase + FSize; }
  // Takes back a block that Allocate of this pool returned.
  void Release(void* p);
  // Bytes of the range handed out so far (blocks in use or on a free list).
  size_t Carved() const;

  // The process-wide pool (64 MiB of address space), made on first use and
  // never freed: blocks may still be released while the program ends.
  static TLargeBlockPool& Shared();
  // Shared()'s block when n fits the pool, else malloc's; nullptr when both fail.
  static void* SharedAlloc(size_t n);
  // Frees a block of SharedAlloc (either kind); nullptr is ignored.
  static void SharedFree(void* p);

 private:
  static constexpr size_t MaxPages = MaxBlock / PageSize;

  mutable std::mutex FLock;
  uint8_t* FMapping = nullptr;
  size_t FMappingSize = 0;
  uint8_t* FBase = nullptr;
  size_t FSize = 0;
  size_t FUsed = 0;
  uint16_t* FPagesOf = nullptr;  // pages of the block starting at each page
  void* FFree[MaxPages + 1] = {};  // per page count, a list linked through the blocks
};
