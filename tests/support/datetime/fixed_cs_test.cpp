#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

#include "support/DateTimeUtils.h"
#include "support/FixedCS.h"

// The size of the blocks asked for while a test watches; the whole program
// allocates through here.
namespace {
std::atomic<bool> gWatch{false};
std::atomic<size_t> gLastSize{0};
}  // namespace

void* operator new(std::size_t aSize) {
  if (gWatch.load(std::memory_order_relaxed)) gLastSize.store(aSize, std::memory_order_relaxed);
  if (void* p = std::malloc(aSize ? aSize : 1)) return p;
  throw std::bad_alloc();
}
// The replacement pair allocates with malloc and frees with free; GCC,
// inlining the pair, takes free for a mismatch with operator new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// Restores the process-wide line size after a test changes it.
class LineSize : public ::testing::Test {
 protected:
  void SetUp() override { FSaved = GCacheLineSize; }
  void TearDown() override { GCacheLineSize = FSaved; }
  static size_t BlockOfNewLock() {
    gWatch = true;
    auto lock = std::make_unique<TFixedCriticalSection>();
    gWatch = false;
    return gLastSize.load();
  }
  int32_t FSaved = 64;
};

TEST_F(LineSize, LockBlockTakesAtLeastOneLine) {
  ASSERT_LT(sizeof(TFixedCriticalSection), 64u);
  GCacheLineSize = 64;
  EXPECT_EQ(BlockOfNewLock(), 64u);
  GCacheLineSize = 128;
  EXPECT_EQ(BlockOfNewLock(), 128u);
  // A line smaller than the object leaves the object's own size.
  GCacheLineSize = 16;
  EXPECT_EQ(BlockOfNewLock(), sizeof(TFixedCriticalSection));
  GCacheLineSize = -5;
  EXPECT_EQ(BlockOfNewLock(), sizeof(TFixedCriticalSection));
}

TEST_F(LineSize, StartUpMeasuresBeforeTheDateTimeLock) {
  EXPECT_EQ(FSaved, 64);  // the value at load, before any start-up
  DateTimeUtils_Init();
  EXPECT_EQ(GCacheLineSize, CpuCacheLineSize());
  DateTimeUtils_Init();  // counted: the second call does nothing
  DateTimeUtils_Done();
  EXPECT_EQ(TDateTimeUtils::ToDaysHoursMinsSecs(61, "s", "m", "h", "d", true), "1 m 1 s");
  DateTimeUtils_Done();
  DateTimeUtils_Done();  // more calls than starts are harmless
  FixedCS_Done();
  EXPECT_GT(CpuCacheLineSize(), 0);
}

TEST(FixedCriticalSection, ReentrantForItsOwnerBlockingOthers) {
  auto lock = std::make_unique<TFixedCriticalSection>();
  lock->Enter();
  EXPECT_TRUE(lock->TryEnter());  // the owner enters again
  std::atomic<int> otherGot{-1};
  std::thread([&] { otherGot = lock->TryEnter() ? 1 : 0; }).join();
  EXPECT_EQ(otherGot.load(), 0);
  lock->Leave();
  lock->Leave();
  std::thread([&] {
    otherGot = lock->TryEnter() ? 1 : 0;
    if (otherGot) lock->Leave();
  }).join();
  EXPECT_EQ(otherGot.load(), 1);
}

TEST(FixedCriticalSection, SerialisesCounting) {
  TFixedCriticalSection* lock = new TFixedCriticalSection();
  int64_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        lock->Enter();
        ++counter;
        lock->Leave();
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
  delete lock;
}

}  // namespace
