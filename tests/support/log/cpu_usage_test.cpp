#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "LogFixture.h"
#include "classlib/FormatSettings.h"
#include "support/CPUUsage.h"
#include "support/DebugLog.h"

namespace {

TEST(CPUUsage, PercentOfTheWholeMachine) {
  // One processor of four kept busy for a second.
  EXPECT_DOUBLE_EQ(CPUUsageDetail::UsagePercent(10000000, 1000, 4), 25.0);
  EXPECT_DOUBLE_EQ(CPUUsageDetail::UsagePercent(5000000, 500, 1), 100.0);
  // More than 2^32 units of processor time in one interval.
  EXPECT_DOUBLE_EQ(CPUUsageDetail::UsagePercent(int64_t{6000000000}, 600000, 1), 100.0);
  EXPECT_DOUBLE_EQ(CPUUsageDetail::UsagePercent(123, 0, 4), 0.0);
}

TEST(CPUUsage, UsageText) {
  const std::string sep = FormatSettings().DecimalSeparator;
  EXPECT_EQ(DebugLogDetail::UsageText(0.0f), "00" + sep + "00");
  EXPECT_EQ(DebugLogDetail::UsageText(3.14159f), "03" + sep + "14");
  EXPECT_EQ(DebugLogDetail::UsageText(25.0f), "25" + sep + "00");
  EXPECT_EQ(DebugLogDetail::UsageText(100.0f), "100" + sep + "00");
  EXPECT_EQ(DebugLogDetail::UsageText(9.996f), "10" + sep + "00");
}

TEST(CPUUsage, ProcessMonitor) {
  TCPUUsage usage(DebugLogDetail::CurrentProcessId(), false);
  EXPECT_EQ(usage.ProcessID(), DebugLogDetail::CurrentProcessId());
  EXPECT_EQ(usage.ThreadID(), 0u);
  EXPECT_EQ(usage.Tag(), 0u);
  usage.SetTag(7);
  EXPECT_EQ(usage.Tag(), 7u);
  EXPECT_EQ(usage.CurrentUsage(), 0.0f);
  EXPECT_EQ(usage.LastUsage(), 0.0f);
}

TEST(CPUUsage, UnknownIdsRaise) {
  const uint32_t id = 0x7FFFFFF0u;
  try {
    TCPUUsage usage(id, false);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot monitor process ID 2147483632: ", 0), 0u) << e.what();
  }
  try {
    TCPUUsage usage(id, true);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot monitor thread ID 2147483632: ", 0), 0u) << e.what();
  }
}

TEST(CPUUsage, FailedFirstReadingClosesTheHandleItOpened) {
  static intptr_t seen = -1;
  seen = -1;
  CPUUsageDetail::TReadTimes saved = CPUUsageDetail::TimesReader();
  CPUUsageDetail::TimesReader() = [](intptr_t aHandle, bool, int64_t&, int64_t&) -> uint32_t {
    seen = aHandle;
    return 5;  // access denied
  };
  std::string text;
  try {
    TCPUUsage usage(DebugLogDetail::CurrentProcessId(), false);
  } catch (const Exception& e) {
    text = e.what();
  }
  CPUUsageDetail::TimesReader() = saved;
  EXPECT_EQ(text.rfind("GetProcessTimes failed for process ID ", 0), 0u) << text;
  ASSERT_NE(seen, -1);
  EXPECT_FALSE(CPUUsageDetail::TargetIsOpen(seen));
}

// The processor time a thread has used so far, in 100 ns units, read on a
// handle of the test's own.
struct TThreadClock {
  explicit TThreadClock(uint32_t aThreadID) {
    EXPECT_EQ(CPUUsageDetail::OpenTarget(aThreadID, true, Handle), 0u);
  }
  ~TThreadClock() { CPUUsageDetail::CloseTarget(Handle); }
  int64_t Used() const {
    int64_t user = 0, kernel = 0;
    EXPECT_EQ(CPUUsageDetail::ReadTimes(Handle, true, user, kernel), 0u);
    return user + kernel;
  }
  intptr_t Handle = -1;
};

TEST(CPUUsage, BusyThreadShowsAndCloseReadingsRepeat) {
  using Clock = std::chrono::steady_clock;
  std::atomic<uint32_t> tid{0};
  std::atomic<bool> stop{false};
  std::thread burner([&] {
    tid = DebugLogDetail::CurrentThreadId();
    volatile uint64_t x = 0;
    while (!stop) x = x + 1;
  });
  while (tid == 0) std::this_thread::yield();
  TThreadClock own(tid);

  // The monitors' interval lies inside [start, end], on the wall clock and
  // on the thread's own processor time.
  const int64_t usedBefore = own.Used();
  const Clock::time_point start = Clock::now();
  TCPUUsage usage(tid, true);
  TCPUUsage process(DebugLogDetail::CurrentProcessId(), false);
  EXPECT_EQ(usage.ThreadID(), tid.load());
  EXPECT_EQ(usage.ProcessID(), 0u);
  // On a loaded machine the thread gets less than a whole processor: wait
  // until it has run for a while, however long that takes.
  const int64_t kEnoughRun = 3000000;  // 300 ms
  do std::this_thread::sleep_for(std::chrono::milliseconds(50));
  while ((own.Used() - usedBefore < kEnoughRun || Clock::now() - start < std::chrono::milliseconds(300)) &&
         Clock::now() - start < std::chrono::seconds(20));
  const float busy = usage.CurrentUsage();
  const float whole = process.CurrentUsage();
  const int64_t ran = own.Used() - usedBefore;
  const double wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // A reading within 250 ms of the last gives the same value.
  const float again = usage.CurrentUsage();
  stop = true;
  burner.join();

  ASSERT_GT(ran, 0);
  const int32_t processors = CPUUsageDetail::ProcessorCount();
  // What the thread actually ran, as a percentage of the machine; the
  // readings may differ from it by the system's clock steps (a few 10 ms
  // of processor time at each end) and a little timing.
  const double expected = CPUUsageDetail::UsagePercent(ran, static_cast<uint32_t>(wallMs), processors);
  const double tolerance = expected * 0.25 + 30.0 / wallMs * 100.0 / processors;
  EXPECT_NEAR(busy, expected, tolerance) << "ran " << ran / 10000 << " ms in " << wallMs << " ms";
  EXPECT_LT(busy, 100.0f / static_cast<float>(processors) * 1.5f);
  // The process holds the thread.
  EXPECT_GT(whole, expected - tolerance);
  EXPECT_EQ(again, busy);
  EXPECT_EQ(usage.LastUsage(), busy);
}

}  // namespace
