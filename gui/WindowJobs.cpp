/*
 * Runs the three engine jobs (hash, patch, apply) for a window and turns their outcome into
 * message boxes. Each public function fills a job spec and hands it to RunWhileBusy, which sets
 * the window busy, runs the engine procedure with a TWindowJobHost and clears the busy state
 * again. During the run the engine calls back into that host, which passes stage texts and
 * progress to the window and asks it about an abort. A failure is shown either inside the busy
 * span or by the caller afterwards, and the `shown` flag keeps it from appearing twice.
 */
#include "gui/WindowJobs.h"

#include <chrono>

#include "classlib/SysUtils.h"
#include "engine/delta/JobProcedures.h"
#include "engine/delta/ProgressJobHost.h"
#include "gui/ZentorStrings.h"

namespace {

TTimeWords WindowTimeWords() {
  return {LoadZentorString(ZentorStr::Seconds), LoadZentorString(ZentorStr::Minutes),
          LoadZentorString(ZentorStr::Hours), LoadZentorString(ZentorStr::Days)};
}

// The window's side of a job: its stage lines, and the progress refreshed at
// most once a second.
class TWindowJobHost final : public TProgressJobHost {
 public:
  explicit TWindowJobHost(TJobWindow& aWindow)
      : TProgressJobHost(WindowTimeWords(), std::chrono::seconds(1)), FWindow(aWindow) {}

  void Stage(TJobStage aStage) override {
    switch (aStage) {
      case TJobStage::Opening: FWindow.StepProgress("Opening files..."); break;
      case TJobStage::Hashing:
        // An Abort click from before hashing is dropped here, while a requested close still
        // counts. The two zeros below set the bar's maximum and position; negative values would
        // leave them as they are.
        FWindow.ResetAbort();
        FWindow.SetProgress("Creating hash file...", 0, 0);
        break;
      case TJobStage::PatchWriting: FWindow.StepProgress("Preparing patch file..."); break;
      case TJobStage::Applying: break;
    }
  }

 private:
  bool Aborting() const override { return FWindow.Aborting(); }
  void StepsBegin(TJobKind aKind) override {
    if (aKind == TJobKind::Patch) FWindow.StepProgress("Creating patch file...");
    if (aKind == TJobKind::Apply) FWindow.SetProgress("Writing to file...", 0, 0);
  }
  // The bar's position is the remaining amount, not the amount done. SetProgress lets pending
  // messages run, so this is where an Abort click can get through while the job holds the thread.
  bool Refresh(const std::string& aText, int64_t aLargest, int64_t aRemaining) override {
    FWindow.SetProgress(aText, static_cast<int32_t>(aLargest), static_cast<int32_t>(aRemaining));
    // An Abort clicked meanwhile stops the job after the step that follows.
    return true;
  }

  // Not owned; the window must outlive the host, which lives only for one RunWhileBusy call.
  TJobWindow& FWindow;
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
    // Without this an exception would leave the window busy, since the normal release below is
    // skipped.
    aWindow.SetBusy(false);
    throw;
  }
  // With OpenFailures, a failure whose Where is Run gives false and is left to the caller; one at
  // another step gives true and is shown here, before the window is released.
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
  // The V3 choice is read while the arguments are built, so before the window goes busy.
  const TJobOutcome r = RunWhileBusy(aWindow, &RunHashJob,
                                    THashJobSpec{aOriginal, aHashFile, aWindow.V3HashFiles(), ECL_Default},
                                    TBusyBox::Failures, shown);
  // Failures were already shown during the run, so nothing is left to report for them.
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
  // TBusyBox::None leaves `shown` false, so each failure is reported here, after the window is
  // released. Success stays silent.
  if (r.Code != EBD_Success) aWindow.ShowResult(r.Text, r.Code);
}

// ---- patch a file

void PatchAFileJob(TJobWindow& aWindow, const std::string& aTarget, const std::string& aPatchFile,
                   const std::string& aOutput) {
  bool shown = false;
  const TJobOutcome r = RunWhileBusy(aWindow, &RunApplyJob, TApplyJobSpec{aTarget, aPatchFile, nullptr, -1, aOutput},
                                    TBusyBox::OpenFailures, shown);
  if (r.Code != EBD_Success) {
    // Only failures of the run itself arrive unshown. They are reported for command-line jobs too;
    // CmdUsing suppresses just the success box.
    if (!shown) aWindow.ShowResult(r.Text, r.Code);
  } else if (!aWindow.CmdUsing()) {
    aWindow.ShowResult("New file created: \r\n\r\n" + aOutput, EBD_Success);
  }
}
