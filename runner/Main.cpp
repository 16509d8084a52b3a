#include "runner/Main.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "classlib/ByteOrder.h"
#include "classlib/SysUtils.h"
#include "engine/delta/DeltaCommon.h"
#include "engine/delta/DeltaJob.h"
#include "engine/delta/DeltaPatch.h"
#include "engine/delta/TimeEstimate.h"
#include "runner/RunnerControls.h"
#include "support/DateTimeUtils.h"
#include "support/FrontEndText.h"

namespace {

const char* const kCorruptSize = "The EXE may be corrupted (failed to extract patch file size)";

const std::vector<std::pair<std::string, std::string>> kFilters = {
    {"All files (*.*)", "*.*"},
    {"Patch files (*.ztc)", "*.ztc"},
    {"Hash files (*.ztch)", "*.ztch"},
};

int32_t ClampToInt32(int64_t aValue) {
  return static_cast<int32_t>(std::clamp<int64_t>(aValue, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace

const char* RunnerTitleSuffix() { return sizeof(void*) == 8 ? " (64-bit)" : " (32-bit)"; }

TfrmMain::TfrmMain(TRunnerEnvironment aEnvironment)
    : TForm("TfrmMain"),
      pBottom(this, RunnerIds::pBottom),
      bAbort(&pBottom, RunnerIds::bAbort),
      lProgress(&pBottom, RunnerIds::lProgress),
      pProgress(&pBottom, RunnerIds::pProgress),
      RunTimer(this),
      dOpen(TFileDialog::TKind::Open, this),
      dSave(TFileDialog::TKind::Save, this),
      FEnvironment(std::move(aEnvironment)) {
  SetCaption("Zentor");
  SetClientSize(416, 104);
  SetFont("Segoe UI", -12);
  HelpKeyword = "WelcomeZentor";
  HelpContext = 1000;

  pBottom.SetBounds(0, 0, 416, 104);

  bAbort.SetBounds(296, 56, 113, 35);
  bAbort.SetAnchors(akRight | akBottom);
  bAbort.SetCaption("&Abort");
  bAbort.SetEnabled(false);
  bAbort.SetGlyph(TPicture::GlyphCancel);
  bAbort.OnClick = [this] { bAbortClick(); };

  lProgress.SetBounds(8, 6, 44, 15);
  lProgress.SetCaption("Progress");

  pProgress.SetBounds(8, 24, 401, 25);
  pProgress.SetAnchors(akLeft | akTop | akRight);

  RunTimer.SetInterval(250);
  RunTimer.OnTimer = [this] { RunTimerTimer(); };
  RunTimer.SetEnabled(true);

  // No default extension: a name typed without one stays as typed.
  dOpen.Filters = kFilters;
  dOpen.Options = fdoPathMustExist | fdoFileMustExist | fdoForceShowHidden;
  dSave.Filters = kFilters;
  dSave.Options = fdoOverwritePrompt | fdoNoReadOnlyReturn | fdoForceShowHidden;

  OnShow = [this] { TntFormShow(); };
  OnCloseQuery = [this](bool& aCanClose) { FormCloseQuery(aCanClose); };
}

TfrmMain::~TfrmMain() {
  // The timer must not call into a half-destroyed form.
  RunTimer.SetEnabled(false);
}

void TfrmMain::TntFormShow() {
  SetBusy(false);
  Application().Title += RunnerTitleSuffix();
  SetCaption(Application().Title);
  RunTimer.SetEnabled(true);
}

void TfrmMain::RunTimerTimer() {
  RunTimer.SetEnabled(false);
  try {
    ApplyEmbeddedPatch();
  } catch (const std::exception& e) {
    Application().ShowException(e.what());
  } catch (...) {
    Application().ShowException("Unknown exception");
  }
  Close();
}

void TfrmMain::bAbortClick() {
  FAbort = true;
  bAbort.SetEnabled(false);
}

void TfrmMain::FormCloseQuery(bool& aCanClose) {
  // Closing during a job is an Abort; the window goes once the job has
  // cleaned up and shown its result.
  if (FInJob) {
    bAbortClick();
    aCanClose = false;
  }
}

void TfrmMain::SetBusy(bool aBusy) {
  FAbort = false;
  bAbort.SetEnabled(aBusy);
  bAbort.SetVisible(aBusy);
  pProgress.SetPosition(0);
  pProgress.SetMax(0);
  if (aBusy) {
    Screen().SetCursor(TCursor::crHourGlass);
  } else {
    Screen().SetCursor(TCursor::crDefault);
    SetProgress(std::string(), 0, 0);
  }
  Application().ProcessMessages();
}

bool TfrmMain::SetProgress(const std::string& aText, int32_t aMax, int32_t aPosition) {
  // Called after every step of the job: only what changed is repainted, once,
  // as a repaint costs far more than a step that changes nothing on screen.
  if (!aText.empty() && aText != lProgress.Caption()) {
    lProgress.SetCaption(aText);
    lProgress.Repaint();
  }
  bool barChanged = false;
  if (aMax >= 0 && aMax != pProgress.Max()) {
    pProgress.SetMax(aMax);
    barChanged = true;
  }
  if (aPosition >= 0 && aPosition != pProgress.Position()) {
    pProgress.SetPosition(aPosition);
    barChanged = true;
  }
  if (barChanged) pProgress.Repaint();
  Application().ProcessMessages();
  return FAbort;
}

void TfrmMain::ShowResult(const std::string& aText, int aCode) {
  MessageDlg(aText, aCode != 0 ? TMsgDlgType::mtError : TMsgDlgType::mtInformation, mbOK, mbOK, 0);
}

std::string TfrmMain::LocateEmbeddedPatch(std::unique_ptr<TStream>& aStream, int64_t& aPatchLength) {
  aStream.reset();
  aPatchLength = -1;
  SetProgress("Finding patch file...", 0, 0);
  try {
    std::string own = FEnvironment.OwnFile ? FEnvironment.OwnFile() : RunnerOwnFile();
    aStream = std::make_unique<TFileStream>(RunnerOpenName(own), fmOpenRead | fmShareDenyWrite);
    int64_t size = aStream->Size();
    if (size < 8) return kCorruptSize;
    aStream->Seek(size - 8, TSeekOrigin::soBeginning);
    uint8_t trailer[8];
    if (aStream->Read(trailer, 8) < 8) return kCorruptSize;
    int64_t length = GetI64LE(trailer);
    if (length < 1 || length > size - 8) return kCorruptSize;
    aStream->Seek(size - 8 - length, TSeekOrigin::soBeginning);
    aPatchLength = length;
    return std::string();
  } catch (const std::exception& e) {
    return std::string("The EXE may be corrupted (failed to open file: ") + e.what() + ")";
  }
}

void TfrmMain::ApplyEmbeddedPatch() {
  const std::vector<std::string>& args = FEnvironment.Args;

  std::string fileToPatch;
  if (!args.empty()) {
    fileToPatch = args[0];
  } else {
    dOpen.Title = RunnerString(SFileToPatch, "File to patch");
    dOpen.FileName.clear();
    if (!dOpen.Execute()) return;
    fileToPatch = dOpen.FileName;
  }

  std::string fileToCreate;
  if (args.size() >= 2) {
    fileToCreate = args[1];
  } else {
    dSave.Title = RunnerString(SFileToCreate, "File to create");
    dSave.InitialDir = ExtractFilePath(fileToPatch);
    dSave.FileName = "Patched " + ExtractFileName(fileToPatch);
    if (!dSave.Execute()) return;
    fileToCreate = dSave.FileName;
  }

  if (RunnerSameText(fileToPatch, fileToCreate)) {
    ShowResult("The file to patch and the file to create cannot be the same file: " + fileToCreate, EBD_UnknownError);
    return;
  }

  struct TJobFlag {
    bool& Flag;
    explicit TJobFlag(bool& aFlag) : Flag(aFlag) { Flag = true; }
    ~TJobFlag() { Flag = false; }
  } inJob(FInJob);

  SetBusy(true);

  std::unique_ptr<TStream> own;
  int64_t patchLength = -1;
  std::string located = LocateEmbeddedPatch(own, patchLength);
  if (!located.empty()) {
    MessageDlg(located, TMsgDlgType::mtError, mbAbort, mbAbort, 0);
    own.reset();
    SetBusy(false);
    return;
  }

  std::unique_ptr<TFileStream> original;
  try {
    original = std::make_unique<TFileStream>(fileToPatch, fmOpenRead | fmShareDenyWrite);
  } catch (const std::exception& e) {
    own.reset();
    ShowResult(Format("The original file cannot be opened: %s (%s, %d)",
                      TDeltaBase::ErrorMessage(EBD_OpenSourceFailed).c_str(), e.what(),
                      static_cast<int>(EBD_OpenSourceFailed)),
               EBD_OpenSourceFailed);
    SetBusy(false);
    return;
  }

  // Only a file this job created is removed; it goes when the job did not
  // finish, as after an abort. Freeing the engine closes it first.
  std::optional<TDeltaJob<TDeltaPatch>> job;
  std::unique_ptr<TTimeEstimate> estimate;
  bool prepared = false;
  bool failedUnexpectedly = false;
  std::string unexpectedText;
  try {
    job.emplace(std::make_unique<TDeltaPatch>(original.get(), own.get(), fileToCreate, patchLength));
    TDeltaPatch* e = &job->Engine();
    int64_t maxSecs = 0;
    prepared = job->Run([e] { return e->PatchFile(); },
                        [&](int64_t aStepsDone) {
                          if (aStepsDone == 0) {
                            SetProgress("Creating file...", 0, 0);
                            estimate = std::make_unique<TTimeEstimate>(e->OutputSizeBytes());
                            return true;
                          }
                          if (FAbort) return false;
                          int64_t position = e->OutputPosition();
                          int64_t secs = estimate->SecondsToGo(position);
                          maxSecs = std::max(maxSecs, secs);
                          std::string text = Format(
                              "%s written, %s to go...", FormatByteSize(position).c_str(),
                              TDateTimeUtils::ToDaysHoursMinsSecs(secs, "seconds", "minutes", "hours", "days", true)
                                  .c_str());
                          SetProgress(text, ClampToInt32(maxSecs), ClampToInt32(secs));
                          return !FAbort;
                        });
  } catch (const std::exception& e) {
    failedUnexpectedly = true;
    unexpectedText = e.what();
  } catch (...) {
    failedUnexpectedly = true;
    unexpectedText = "Unknown exception";
  }

  // An Abort counts only once the engine has been prepared: before that
  // nothing of this job is on disk to be removed.
  bool aborted = FAbort && prepared && !failedUnexpectedly;
  SetBusy(false);
  estimate.reset();

  TBDErrors code = job ? job->Engine().LastResult() : EBD_Success;
  std::string text = job ? job->Engine().LastErrMsg() : std::string();
  if (failedUnexpectedly && code == EBD_Success) {
    // A failure that ended the job must never be reported as a success.
    code = EBD_UnknownError;
    text = unexpectedText;
  }
  if (aborted) {
    code = EBD_Aborted;
    text = TDeltaBase::ErrorMessage(EBD_Aborted);
  }
  if (job) {
    if (code == EBD_Success && !job->Keep()) {
      code = job->Engine().LastResult();
      text = job->Engine().LastErrMsg();
    }
    job->Free();
  }
  original.reset();
  own.reset();

  if (code != EBD_Success)
    ShowResult(Format("Failed to create new file: %s (%s, %d)", TDeltaBase::ErrorMessage(code).c_str(), text.c_str(),
                      static_cast<int>(code)),
               code);
  else
    ShowResult("New file created: \r\n\r\n" + fileToCreate, 0);
}
