// Remaining-time figure for the window programs' progress display: their
// job hosts (TProgressJobHost, ProgressJobHost.h) ask it at every refresh.
// The console program does not use it.
#pragma once

#include <chrono>
#include <cstdint>

class TTimeEstimate {
 public:
  explicit TTimeEstimate(int64_t aSize);
  virtual ~TTimeEstimate() = default;

  // Whole seconds left at the average rate since creation (whole bytes per
  // millisecond); 0 within the first millisecond or below 1 byte/ms.
  int64_t SecondsToGo(int64_t aBytesProcessed);
  int64_t BytesPerMS() const { return FBytesPerMS; }

 protected:
  // Milliseconds since creation, on a monotonic clock so that a clock set
  // back never freezes the figure.
  virtual int64_t ElapsedMs() const;

 private:
  std::chrono::steady_clock::time_point FStartTime;
  int64_t FSize;
  int64_t FBytesPerMS = 0;
};
