#include "runner/Main.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>
#include <vector>

#include "classlib/ByteOrder.h"
#include "classlib/SysUtils.h"
#include "engine/delta/DeltaCommon.h"
#include "engine/delta/JobProcedures.h"
#include "engine/delta/ProgressJobHost.h"
#include "runner/RunnerControls.h"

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
  // A timer that the system refused never fires: the job cannot start, and
  // the run ends at once (RunMainWindow fails it).
  if (RunTimer.Refused()) Close();
}

void TfrmMain::RunTimerTimer() {
  RunTimer.SetEnabled(false);
  FJobStarted = true;
  try {
    ApplyEmbeddedPatch();
  } catch (const std::exception& e) {
    Application().ShowException(e.what());
  } catch (...) {
    Application().ShowException("Unknown exception");
  }
  Close();
}

int RunMainWindow(TfrmMain& aForm) {
  // No box can tell of a window that could not be made (a box is a window
  // too): the exit code alone says that nothing was done.
  const bool ran = Application().Run(aForm);
  return ran && aForm.JobStarted() ? 0 : -1;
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

  // The window's side of the job: the file to patch by the name as given,
  // and the progress after every step.
  class TRunnerJobHost final : public TProgressJobHost {
   public:
    explicit TRunnerJobHost(TfrmMain& aForm)
        : TProgressJobHost({"seconds", "minutes", "hours", "days"}, std::chrono::milliseconds::zero()),
          FForm(aForm) {}
    std::unique_ptr<TFileStream> OpenInput(const std::string& aName, TJobKind /*aKind*/) override {
      return std::make_unique<TFileStream>(aName, fmOpenRead | fmShareDenyWrite);
    }

   private:
    bool Aborting() const override { return FForm.FAbort; }
    void StepsBegin(TJobKind /*aKind*/) override { FForm.SetProgress("Creating file...", 0, 0); }
    bool Refresh(const std::string& aText, int64_t aLargest, int64_t aRemaining) override {
      // An Abort clicked meanwhile stops the job before the next step.
      return !FForm.SetProgress(aText, ClampToInt32(aLargest), ClampToInt32(aRemaining));
    }

    TfrmMain& FForm;
  };

  TRunnerJobHost host(*this);
  TJobOutcome r;
  // A failure that ended the job must never be reported as a success.
  auto failed = [&](const std::string& aReason) {
    r = TJobOutcome();
    r.Code = EBD_UnknownError;
    r.Text = host.FailureText(TJobKind::Apply, TJobStep::Run, r.Code, aReason);
  };
  try {
    r = RunApplyJob({fileToPatch, std::string(), own.get(), patchLength, fileToCreate}, host);
  } catch (const std::exception& e) {
    failed(e.what());
  } catch (...) {
    failed("Unknown exception");
  }
  own.reset();
  // The file to patch that cannot be opened is told while the window is
  // still busy.
  if (r.Code != EBD_Success && r.Where != TJobStep::Run) ShowResult(r.Text, r.Code);
  SetBusy(false);
  if (r.Code != EBD_Success) {
    if (r.Where == TJobStep::Run) ShowResult(r.Text, r.Code);
  } else {
    ShowResult("New file created: \r\n\r\n" + fileToCreate, 0);
  }
}
