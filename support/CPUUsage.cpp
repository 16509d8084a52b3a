/*
 * Measures the processor time of one process or thread as a share of the whole machine. The
 * constructor opens the target and records its user and kernel times as a baseline; a later
 * successful reading turns the growth into a percentage and becomes the next baseline. The
 * processor count is cached atomically for all monitors, but a monitor's own counters have no
 * lock, so calls to CurrentUsage on one object must not overlap.
 */
#include "support/CPUUsage.h"

#include <atomic>

#include "classlib/SysUtils.h"

namespace {
std::atomic<int> gInitCount{0};
std::atomic<int32_t> gProcessors{0};

std::string ErrorText(uint32_t aCode) {
  std::string s = SysErrorMessage(aCode);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n' || s.back() == '.')) s.pop_back();
  return s;
}
}  // namespace

int32_t CPUUsageDetail::ProcessorCount() {
  int32_t n = gProcessors.load();
  if (n <= 0) {
    n = QueryProcessorCount();
    // At least one processor, or UsagePercent would report 0 for any load.
    if (n <= 0) n = 1;
    gProcessors.store(n);
  }
  return n;
}

double CPUUsageDetail::UsagePercent(int64_t aDelta100ns, uint32_t aElapsedMs, int32_t aProcessors) {
  if (aElapsedMs == 0 || aProcessors <= 0) return 0;
  // One millisecond is 10,000 units, so dividing by 100 gives percent. 5,000,000 units over 1000
  // ms on 4 processors: 5000, then 50, then 12.5.
  return static_cast<double>(aDelta100ns) / aElapsedMs / 100.0 / aProcessors;
}

CPUUsageDetail::TReadTimes& CPUUsageDetail::TimesReader() {
  static TReadTimes reader = &ReadTimes;
  return reader;
}

TCPUUsage::TCPUUsage(uint32_t aID, bool aThread) {
  // Allocated first, so nothing can fail between opening and owning the handle.
  auto data = std::make_unique<TCPUUsageData>();
  intptr_t handle = -1;
  if (uint32_t err = CPUUsageDetail::OpenTarget(aID, aThread, handle))
    throw Exception(Format(aThread ? "Cannot monitor thread ID %d: %s" : "Cannot monitor process ID %d: %s",
                           static_cast<int>(aID), ErrorText(err).c_str()));
  data->IsThread = aThread;
  data->ID = aID;
  data->Handle = handle;
  data->LastUsage = 0;
  int64_t user = 0, kernel = 0;
  if (uint32_t err = CPUUsageDetail::TimesReader()(handle, aThread, user, kernel)) {
    // The handle opened above is ours to close: no destructor will run.
    CPUUsageDetail::CloseTarget(handle);
    throw Exception(Format(aThread ? "GetThreadTimes failed for thread ID %d: %s"
                                   : "GetProcessTimes failed for process ID %d: %s",
                           static_cast<int>(aID), ErrorText(err).c_str()));
  }
  // Loaded after the last throw above, as no destructor would run to free the module, and before
  // the first Tick, which uses it.
  CPUUsageDetail::LoadTickSource(FGetTicketCount64, FGetTicketCount64HMod);
  FCounter = std::move(data);
  FCounter->LastUpdateTime = Tick();
  FCounter->oldKernel = kernel;
  FCounter->oldUser = user;
}

TCPUUsage::~TCPUUsage() {
  if (FCounter) CPUUsageDetail::CloseTarget(FCounter->Handle);
  CPUUsageDetail::FreeTickSource(FGetTicketCount64HMod);
}

uint32_t TCPUUsage::Tick() const {
  return FGetTicketCount64 ? static_cast<uint32_t>(FGetTicketCount64()) : CPUUsageDetail::FallbackTick();
}

float TCPUUsage::CurrentUsage() {
  const uint32_t now = Tick();
  const uint32_t elapsed = now - FCounter->LastUpdateTime;  // unsigned: right across the wrap
  if (elapsed < 250) return FCounter->LastUsage;
  int64_t user = 0, kernel = 0;
  // A failed reading leaves the baseline and its time untouched, so the next good one covers the
  // whole span since the last update.
  if (CPUUsageDetail::TimesReader()(FCounter->Handle, FCounter->IsThread, user, kernel) != 0) return FCounter->LastUsage;
  FCounter->LastUpdateTime = now;
  const int64_t delta = (user + kernel) - (FCounter->oldUser + FCounter->oldKernel);
  FCounter->oldUser = user;
  FCounter->oldKernel = kernel;
  FCounter->LastUsage =
      static_cast<float>(CPUUsageDetail::UsagePercent(delta, elapsed, CPUUsageDetail::ProcessorCount()));
  return FCounter->LastUsage;
}

void CPUUsage_Init() {
  // Only the first of nested calls asks the system. A count of 0 stored here makes ProcessorCount
  // ask again.
  if (gInitCount++ == 0) gProcessors.store(CPUUsageDetail::QueryProcessorCount());
}

void CPUUsage_Done() {
  if (gInitCount > 0) --gInitCount;
}
