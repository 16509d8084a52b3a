// The runner's window: finds the patch appended to its own program file and
// applies it to the file to patch, with progress and Abort, then closes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "classlib/Classes.h"
#include "classlib/forms/Forms.h"
#include "runner/RunnerPlatform.h"

class TfrmMain : public TForm {
 public:
  explicit TfrmMain(TRunnerEnvironment aEnvironment = DefaultRunnerEnvironment());
  ~TfrmMain() override;

  TPanel pBottom;
  TButton bAbort;
  TLabel lProgress;
  TProgressBar pProgress;
  TTimer RunTimer;
  TFileDialog dOpen;
  TFileDialog dSave;

  void TntFormShow();
  void RunTimerTimer();
  void bAbortClick();
  void SetBusy(bool aBusy);
  bool SetProgress(const std::string& aText, int32_t aMax, int32_t aPosition);
  void ShowResult(const std::string& aText, int aCode);
  // The error text (empty when the patch was found), the program-file
  // stream positioned at the patch's magic, and the patch length.
  std::string LocateEmbeddedPatch(std::unique_ptr<TStream>& aStream, int64_t& aPatchLength);
  void ApplyEmbeddedPatch();

  // True from the start of the job to its result box.
  bool InJob() const { return FInJob; }
  // The timer's tick has started the job (which may have ended at a dialog).
  bool JobStarted() const { return FJobStarted; }

 private:
  void FormCloseQuery(bool& aCanClose);

  TRunnerEnvironment FEnvironment;
  bool FAbort = false;
  bool FInJob = false;
  bool FJobStarted = false;
};

// Runs the window as the program's main form until it closes and gives the
// process exit code: 0 whatever became of the job, -1 when it never started
// (no window could be made, its timer was refused, the window closed first).
int RunMainWindow(TfrmMain& aForm);

// " (64-bit)" or " (32-bit)": the build's suffix of the title.
const char* RunnerTitleSuffix();
