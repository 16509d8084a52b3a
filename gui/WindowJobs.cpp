#include "gui/WindowJobs.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "classlib/SysUtils.h"
#include "engine/delta/JobProcedures.h"
#include "engine/delta/TimeEstimate.h"
#include "gui/ZentorStrings.h"
#include "support/DateTimeUtils.h"
#include "support/FrontEndText.h"

namespace {

std::string TimeText(int64_t aSeconds) {
  return TDateTimeUtils::ToDaysHoursMinsSecs(aSeconds, LoadZentorString(ZentorStr::Seconds),
                                             LoadZentorString(ZentorStr::Minutes), LoadZentorString(ZentorStr::Hours),
                                             LoadZentorString(ZentorStr::Days), true);
}

// The window's side of a job: its progress lines and Abort.
class TWindowJobHost final : public TJobHost {
 public:
  explicit TWindowJobHost(TJobWindow& aWindow) : FWindow(aWindow) {}

  void Stage(TJobStage aStage) override {
    switch (aStage) {
      case TJobStage::Opening: FWindow.StepProgress("Opening files..."); break;
      case TJobStage::Hashing:
        FWindow.ResetAbort();
        FWindow.SetProgress("Creating hash file...", 0, 0);
        break;
      case TJobStage::PatchWriting: FWindow.StepProgress("Preparing patch file..."); break;
      case TJobStage::Applying: break;
    }
  }

  // The estimate starts before the first step (the total is known then,
  // after Prepare); after each step the job stops once the window is
  // aborting, else the progress is refreshed at most once a second.
  bool GoOn(TJobKind aKind, int64_t aStepsDone, const TJobProgress& aProgress) override {
    if (aStepsDone == 0) {
      if (aKind == TJobKind::Patch) FWindow.StepProgress("Creating patch file...");
      if (aKind == TJobKind::Apply) FWindow.SetProgress("Writing to file...", 0, 0);
      FEstimate.emplace(aProgress.Total());
      FRefreshed = false;
      FLargest = 0;
      return true;
    }
    if (FWindow.Aborting()) return false;
    Clock::time_point now = Clock::now();
    if (!FRefreshed || now - FLast >= std::chrono::seconds(1)) {
      int64_t remaining = FEstimate->SecondsToGo(aProgress.Done());
      FLargest = std::max(FLargest, remaining);
      FWindow.SetProgress(ProgressText(aKind, aProgress, TimeText(remaining)), static_cast<int32_t>(FLargest),
                          static_cast<int32_t>(remaining));
      FLast = now;
      FRefreshed = true;
    }
    return true;
  }

  // An abort counts once the engine is running; before that the result of
  // its Prepare, or of an open, stands.
  bool EndedByAbort(bool aPrepared, bool /*aStopped*/, TBDErrors /*aCode*/) const override {
    return aPrepared && FWindow.Aborting();
  }

 private:
  using Clock = std::chrono::steady_clock;

  static std::string ProgressText(TJobKind aKind, const TJobProgress& aProgress, const std::string& aTime) {
    if (aKind == TJobKind::Patch)
      return Format("%s written, %s saved, %s to go...", FormatByteSize(aProgress.Written()).c_str(),
                    FormatByteSize(aProgress.Saved()).c_str(), aTime.c_str());
    return Format("%s written, %s to go...", FormatByteSize(aProgress.Written()).c_str(), aTime.c_str());
  }

  TJobWindow& FWindow;
  std::optional<TTimeEstimate> FEstimate;
  // A monotonic clock: setting the wall clock back never stops the refresh.
  bool FRefreshed = false;
  Clock::time_point FLast{};
  int64_t FLargest = 0;
};

// Which failures a job shows while the window is still busy, as each job
// always did; the others are the caller's to show afterwards.
enum class TBusyBox { None, OpenFailures, Failures };

template <class TSpec>
TJobOutcome RunWhileBusy(TJobWindow& aWindow, TJobOutcome (*aJob)(const TSpec&, TJobHost&), const TSpec& aSpec,
                        TBusyBox aBusyBox, bool& aShown) {
  aWindow.SetBusy(true);
  TWindowJobHost host(aWindow);
  TJobOutcome r;
  try {
    r = aJob(aSpec, host);
  } catch (...) {
    aWindow.SetBusy(false);
    throw;
  }
  aShown = r.Code != EBD_Success && (aBusyBox == TBusyBox::Failures ||
                                     (aBusyBox == TBusyBox::OpenFailures && r.Where != TJobStep::Run));
  if (aShown) aWindow.ShowResult(r.Text, r.Code);
  aWindow.SetBusy(false);
  return r;
}

}  // namespace

// ---- create a hash file

void CreateHashJob(TJobWindow& aWindow, const std::string& aOriginal, const std::string& aHashFile) {
  bool shown = false;
  const TJobOutcome r = RunWhileBusy(aWindow, &RunHashJob,
                                    THashJobSpec{aOriginal, aHashFile, aWindow.V3HashFiles(), ECL_Default},
                                    TBusyBox::Failures, shown);
  if (r.Code != EBD_Success || aWindow.CmdUsing()) return;
  aWindow.ShowResult(Format("Hash file created: \r\n\r\n%s", aHashFile.c_str()) + "\r\n\r\n" +
                         Format("CRC128 hash of %s:%s%s", ExtractFileName(aOriginal).c_str(), "\r\n\r\n",
                                r.Hash.c_str()),
                     EBD_Success);
}

// ---- create a patch file

void CreatePatchJob(TJobWindow& aWindow, const std::string& aOriginalFile, const std::string& aModifiedFile,
                    const std::string& aHashFile, const std::string& aPatchFile, const std::string& aEXEFile) {
  TPatchJobSpec spec{aOriginalFile, aHashFile, aModifiedFile, aPatchFile, aEXEFile};
  spec.HashV3 = aWindow.V3HashFiles();
  bool shown = false;
  const TJobOutcome r = RunWhileBusy(aWindow, &RunPatchJob, spec, TBusyBox::None, shown);
  if (r.Code != EBD_Success) aWindow.ShowResult(r.Text, r.Code);
}

// ---- patch a file

void PatchAFileJob(TJobWindow& aWindow, const std::string& aTarget, const std::string& aPatchFile,
                   const std::string& aOutput) {
  bool shown = false;
  const TJobOutcome r = RunWhileBusy(aWindow, &RunApplyJob, TApplyJobSpec{aTarget, aPatchFile, nullptr, -1, aOutput},
                                    TBusyBox::OpenFailures, shown);
  if (r.Code != EBD_Success) {
    if (!shown) aWindow.ShowResult(r.Text, r.Code);
  } else if (!aWindow.CmdUsing()) {
    aWindow.ShowResult("New file created: \r\n\r\n" + aOutput, EBD_Success);
  }
}
