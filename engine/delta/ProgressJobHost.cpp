/*
 * Decides between an engine's steps whether the job goes on and refreshes its display, relying on
 * a first call with zero steps done to create the estimate and reset the state that later calls
 * use.
 */
#include "engine/delta/ProgressJobHost.h"

#include <algorithm>
#include <utility>

#include "classlib/SysUtils.h"
#include "support/DateTimeUtils.h"
#include "support/FrontEndText.h"

TProgressJobHost::TProgressJobHost(TTimeWords aWords, std::chrono::milliseconds aRefreshEvery)
    : FWords(std::move(aWords)), FRefreshEvery(aRefreshEvery) {}

bool TProgressJobHost::GoOn(TJobKind aKind, int64_t aStepsDone, const TJobProgress& aProgress) {
  if (aStepsDone == 0) {
    StepsBegin(aKind);
    FEstimate.emplace(aProgress.Total());
    FRefreshed = false;
    FLargest = 0;
    return true;
  }
  if (Aborting()) return false;
  if (FRefreshEvery > std::chrono::milliseconds::zero()) {
    const Clock::time_point now = Now();
    // FLast moves only when a refresh is due, so at 100 ms, after one at 0, a step at 60 is passed
    // over and one at 120 shows.
    if (FRefreshed && now - FLast < FRefreshEvery) return true;
    FLast = now;
  }
  FRefreshed = true;
  const int64_t remaining = FEstimate->SecondsToGo(aProgress.Done());
  // The estimate can rise, so the maximum follows it: 40, 55, 30 seconds give 40, 55, 55.
  FLargest = std::max(FLargest, remaining);
  return Refresh(ProgressText(aKind, aProgress, remaining), FLargest, remaining);
}

bool TProgressJobHost::EndedByAbort(bool aPrepared, bool /*aStopped*/, TBDErrors /*aCode*/) const {
  return aPrepared && Aborting();
}

std::string TProgressJobHost::ProgressText(TJobKind aKind, const TJobProgress& aProgress, int64_t aRemaining) const {
  const std::string time =
      TDateTimeUtils::ToDaysHoursMinsSecs(aRemaining, FWords.Seconds, FWords.Minutes, FWords.Hours, FWords.Days, true);
  if (aKind == TJobKind::Patch)
    return Format("%s written, %s saved, %s to go...", FormatByteSize(aProgress.Written()).c_str(),
                  FormatByteSize(aProgress.Saved()).c_str(), time.c_str());
  return Format("%s written, %s to go...", FormatByteSize(aProgress.Written()).c_str(), time.c_str());
}
