// How much processor time one process or one thread uses, as a percentage
// of the whole machine, between successive readings.
#pragma once

#include <cstdint>
#include <memory>

#if defined(_WIN32)
#define ZEN_TICK_API __stdcall
#else
#define ZEN_TICK_API
#endif

using TGetTickCount64 = uint64_t(ZEN_TICK_API*)();

struct TCPUUsageData {
  bool IsThread = false;
  uint32_t ID = 0;
  // The handle opened for it (a Windows handle, or a descriptor elsewhere).
  intptr_t Handle = -1;
  int64_t oldUser = 0;    // 100 ns units
  int64_t oldKernel = 0;  // 100 ns units
  uint32_t LastUpdateTime = 0;
  float LastUsage = 0;
  uint32_t Tag = 0;
};
using PCPUUsageData = TCPUUsageData*;

class TCPUUsage {
 public:
  // Raises Exception "Cannot monitor thread ID %d: %s" / "Cannot monitor
  // process ID %d: %s" when the id cannot be opened, and "GetThreadTimes
  // failed for thread ID %d: %s" / "GetProcessTimes failed for process ID
  // %d: %s" when its times cannot be read.
  TCPUUsage(uint32_t aID, bool aThread);
  virtual ~TCPUUsage();
  TCPUUsage(const TCPUUsage&) = delete;
  TCPUUsage& operator=(const TCPUUsage&) = delete;

  // Percent of the machine since the last update; readings less than 250 ms
  // after it, and failed readings, give the last value. Never raises.
  float CurrentUsage();
  float LastUsage() const { return FCounter->LastUsage; }
  uint32_t Tag() const { return FCounter->Tag; }
  void SetTag(uint32_t aTag) { FCounter->Tag = aTag; }
  uint32_t ProcessID() const { return FCounter->IsThread ? 0 : FCounter->ID; }
  uint32_t ThreadID() const { return FCounter->IsThread ? FCounter->ID : 0; }

 private:
  uint32_t Tick() const;

  std::unique_ptr<TCPUUsageData> FCounter;
  TGetTickCount64 FGetTicketCount64 = nullptr;
  void* FGetTicketCount64HMod = nullptr;
};

// Start-up takes the number of logical processors; without it the count is
// asked on first use.
void CPUUsage_Init();
void CPUUsage_Done();

namespace CPUUsageDetail {
int32_t ProcessorCount();
// usage in percent from processor time in 100 ns units over elapsed ms.
double UsagePercent(int64_t aDelta100ns, uint32_t aElapsedMs, int32_t aProcessors);

// Platform parts. Open and read return 0 or the system's error code.
uint32_t OpenTarget(uint32_t aID, bool aThread, intptr_t& aHandle);
uint32_t ReadTimes(intptr_t aHandle, bool aThread, int64_t& aUser, int64_t& aKernel);
// The reader the monitors use: ReadTimes unless a test puts another in.
using TReadTimes = uint32_t (*)(intptr_t aHandle, bool aThread, int64_t& aUser, int64_t& aKernel);
TReadTimes& TimesReader();
// Whether a handle opened by OpenTarget is still open.
bool TargetIsOpen(intptr_t aHandle);
void CloseTarget(intptr_t aHandle);
void LoadTickSource(TGetTickCount64& aFunc, void*& aModule);
void FreeTickSource(void* aModule);
uint32_t FallbackTick();
int32_t QueryProcessorCount();
}  // namespace CPUUsageDetail
