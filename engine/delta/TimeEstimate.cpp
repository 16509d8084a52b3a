/*
 * Estimates the remaining time from the average rate since construction, in integer arithmetic.
 */
#include "engine/delta/TimeEstimate.h"

TTimeEstimate::TTimeEstimate(int64_t aSize) : FStartTime(std::chrono::steady_clock::now()), FSize(aSize) {}

int64_t TTimeEstimate::ElapsedMs() const {
  auto d = std::chrono::steady_clock::now() - FStartTime;
  int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : ms;
}

int64_t TTimeEstimate::SecondsToGo(int64_t aBytesProcessed) {
  int64_t ms = ElapsedMs();
  if (ms <= 0) return 0;
  // 20,000,000 bytes with 5,000,000 done after 2000 ms: 2500 bytes/ms, 15,000,000 left, 6 seconds.
  FBytesPerMS = aBytesProcessed / ms;
  if (FBytesPerMS > 0) return (FSize - aBytesProcessed) / FBytesPerMS / 1000;
  return 0;
}
