// What the job hosts of the two window programs (the patch creator and the
// runner) share: Abort polled between the steps of an engine, and the
// refresh of the progress display with the remaining time of TTimeEstimate
// and the status texts. The console program prints lines of its own and
// uses neither.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/delta/JobProcedures.h"
#include "engine/delta/TimeEstimate.h"

// The words of a remaining time.
struct TTimeWords {
  std::string Seconds, Minutes, Hours, Days;
};

class TProgressJobHost : public TJobHost {
 public:
  // Before the first step the estimate starts (the total is known once the
  // engine is prepared); after each step the job stops once Abort was asked
  // for, else the display is refreshed when it is due.
  bool GoOn(TJobKind aKind, int64_t aStepsDone, const TJobProgress& aProgress) final;
  // An abort counts once the engine was prepared; before that the result of
  // its Prepare, or of an open, stands.
  bool EndedByAbort(bool aPrepared, bool aStopped, TBDErrors aCode) const final;

 protected:
  // aRefreshEvery: the least time between two refreshes; zero refreshes after
  // every step. The first step is always followed by one.
  TProgressJobHost(TTimeWords aWords, std::chrono::milliseconds aRefreshEvery);
  ~TProgressJobHost() = default;

  virtual bool Aborting() const = 0;
  // Before the first step of a prepared engine, ahead of the estimate.
  virtual void StepsBegin(TJobKind /*aKind*/) {}
  // A refresh: the status text, the largest remaining time so far (the
  // bar's maximum) and the remaining time, in seconds; false stops the job.
  virtual bool Refresh(const std::string& aText, int64_t aLargest, int64_t aRemaining) = 0;

  using Clock = std::chrono::steady_clock;
  // A monotonic clock: setting the wall clock back never stops the refresh.
  virtual Clock::time_point Now() const { return Clock::now(); }

 private:
  std::string ProgressText(TJobKind aKind, const TJobProgress& aProgress, int64_t aRemaining) const;

  TTimeWords FWords;
  std::chrono::milliseconds FRefreshEvery;
  std::optional<TTimeEstimate> FEstimate;
  bool FRefreshed = false;
  Clock::time_point FLast{};
  int64_t FLargest = 0;
};
