// The large-block pool: blocks in its size range come from its one range,
// page-aligned and apart; a released block serves the next request of its
// size; what does not fit is refused, for the caller to get from malloc.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "cli/LargeBlockPool.h"

namespace {

constexpr size_t kMiB = 1024 * 1024;

bool PageAligned(const void* p) { return reinterpret_cast<uintptr_t>(p) % TLargeBlockPool::PageSize == 0; }

}  // namespace

TEST(LargeBlockPool, HandsOutPageRoundedBlocksAndReusesThemBySize) {
  TLargeBlockPool pool(8 * kMiB);
  void* a = pool.Allocate(0x80000);
  void* b = pool.Allocate(TLargeBlockPool::MinBlock + 1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(pool.Owns(a) && pool.Owns(b));
  EXPECT_TRUE(PageAligned(a) && PageAligned(b));
  // b's 32 KiB + 1 byte take nine pages, right behind a's 128.
  EXPECT_EQ(static_cast<uint8_t*>(b) - static_cast<uint8_t*>(a), 0x80000);
  EXPECT_EQ(pool.Carved(), 0x80000u + 9 * TLargeBlockPool::PageSize);
  std::memset(a, 0xA5, 0x80000);
  std::memset(b, 0x5A, TLargeBlockPool::MinBlock + 1);

  pool.Release(a);
  EXPECT_EQ(pool.Allocate(0x7F001), a);  // the same 128 pages
  EXPECT_EQ(pool.Allocate(0x80000), static_cast<uint8_t*>(b) + 9 * TLargeBlockPool::PageSize);  // a new block
  pool.Release(b);
  void* c = pool.Allocate(TLargeBlockPool::MinBlock + 100);
  EXPECT_EQ(c, b);

  int local = 0;
  EXPECT_FALSE(pool.Owns(&local));
}

TEST(LargeBlockPool, RefusesWhatDoesNotFit) {
  TLargeBlockPool pool(2 * kMiB);
  EXPECT_EQ(pool.Allocate(TLargeBlockPool::MinBlock - 1), nullptr);
  EXPECT_EQ(pool.Allocate(TLargeBlockPool::MaxBlock + 1), nullptr);
  EXPECT_EQ(pool.Allocate(0), nullptr);
  void* first = pool.Allocate(TLargeBlockPool::MaxBlock);
  void* second = pool.Allocate(TLargeBlockPool::MaxBlock);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(pool.Allocate(TLargeBlockPool::MinBlock), nullptr);  // the range is used up
  pool.Release(second);
  EXPECT_EQ(pool.Allocate(TLargeBlockPool::MaxBlock), second);
  EXPECT_EQ(pool.Carved(), 2 * kMiB);
}

TEST(LargeBlockPool, BlocksOfThreadsAtOnceNeverOverlap) {
  TLargeBlockPool pool(64 * kMiB);
  constexpr int kThreads = 4, kRounds = 200;
  std::vector<std::thread> threads;
  std::vector<int> bad(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const uint8_t mark = static_cast<uint8_t>(t + 1);
      for (int r = 0; r < kRounds; ++r) {
        const size_t size = TLargeBlockPool::MinBlock * (1 + (r + t) % 4);
        auto* p = static_cast<uint8_t*>(pool.Allocate(size));
        if (!p) {
          ++bad[t];
          continue;
        }
        std::memset(p, mark, size);
        std::this_thread::yield();
        for (size_t i = 0; i < size; i += 997)
          if (p[i] != mark) ++bad[t];
        pool.Release(p);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(bad[t], 0) << "thread " << t;
}

TEST(LargeBlockPool, SharedFreeTakesBothKindsOfBlock) {
  void* pooled = TLargeBlockPool::SharedAlloc(0x80000);
  void* small = TLargeBlockPool::SharedAlloc(100);
  ASSERT_NE(pooled, nullptr);
  ASSERT_NE(small, nullptr);
  EXPECT_TRUE(TLargeBlockPool::Shared().Owns(pooled));
  EXPECT_FALSE(TLargeBlockPool::Shared().Owns(small));
  TLargeBlockPool::SharedFree(pooled);
  TLargeBlockPool::SharedFree(small);
  TLargeBlockPool::SharedFree(nullptr);
  EXPECT_EQ(TLargeBlockPool::SharedAlloc(0x80000), pooled);
  TLargeBlockPool::SharedFree(pooled);
}
