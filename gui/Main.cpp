/*
 * Runs the main window: it gathers file names, refuses names that clash and hands the rest to the
 * job functions. A button click goes through RunGuarded to a Do method, which gets its names from
 * GetName or AskFile. A command line takes the same path: the timer started in TntFormShow fires,
 * DoCommandLine puts the arguments into the FCmd fields, and GetName uses them up instead of
 * opening dialogs. Jobs let window messages run, so FJobActive keeps a second job out, while
 * FAbort and FCloseRequested carry an abort or close request into the running one.
 */
#include "gui/Main.h"

#include <algorithm>

#include "classlib/AsciiCase.h"
#include "classlib/SysUtils.h"
#include "gui/WindowJobs.h"
#include "gui/ZentorControls.h"
#include "gui/ZentorStrings.h"
#include "support/WindowsFS.h"
#include "support/WindowsInfo.h"

namespace {

bool IsFile(const std::string& aName) { return !aName.empty() && TWindowsFS::FileExists(aName, {}, true); }

const std::vector<std::pair<std::string, std::string>>& DialogFilters() {
  static const std::vector<std::pair<std::string, std::string>> filters = {
      {"All files (*.*)", "*.*"}, {"Patch files (*.ztc)", "*.ztc"}, {"Hash files (*.ztch)", "*.ztch"}};
  return filters;
}

}  // namespace

std::string ZenChangeFileExt(const std::string& aName, const std::string& aExt) {
  // The last point of the name part; a point in a folder name does not count.
  size_t dot = aName.rfind('.');
  size_t delimiter = aName.find_last_of(FileNameDelimiters());
  // Without a point in the name part the extension is appended: "C:\a.b\data" with ".ztc" gives
  // "C:\a.b\data.ztc", while "setup.exe" with ".ztch" gives "setup.ztch".
  if (dot == std::string::npos || (delimiter != std::string::npos && dot < delimiter)) return aName + aExt;
  return aName.substr(0, dot) + aExt;
}

// ---- creation

TfrmMain::TfrmMain(const std::string& aExeFileName, std::vector<std::string> aArgs)
    : TfrmMain(aExeFileName, std::move(aArgs), SystemHelpPlaces(aExeFileName)) {}

TfrmMain::TfrmMain(const std::string& aExeFileName, std::vector<std::string> aArgs, THelpPlaces aHelpPlaces)
    : TForm("TfrmMain"), FHelpPlaces(std::move(aHelpPlaces)), FExeFileName(aExeFileName), FArgs(std::move(aArgs)) {
  // The controls come first, since TntFormCreate and the handlers use them without testing for
  // null.
  CreateControls();
  OnShow = [this] { TntFormShow(); };
  OnCloseQuery = [this](bool& aCanClose) { TntFormCloseQuery(aCanClose); };
  OnSysCommand = [this](unsigned aCommand) { return TntFormSysCommand(aCommand); };
  OnScaleChange = [this](double aFactor) { scStyledFormChangeScale(aFactor); };
  TntFormCreate();
}

TfrmMain::~TfrmMain() {
  // Children go before their panels.
  CmdLineTimer.reset();
  bAbort.reset();
  bCreatePatch.reset();
  bPatchFile.reset();
  lProgress.reset();
  bHelp.reset();
  bExit.reset();
  bCreateHash.reset();
  bCreatePatchUsingHash.reset();
  bCreateEXEPatch.reset();
  cbV3.reset();
  bCreate64EXEPatch.reset();
  pProgress.reset();
  pTopPanel.reset();
  pBottom.reset();
}

void TfrmMain::CreateControls() {
  using namespace ZentorIds;
  SetCaption("Zentor");
  SetClientSize(444, 416);
  SetFont("Segoe UI", -12);
  HelpKeyword = "WelcomeZentor";
  HelpContext = 1000;

  // The order of adding fixes the image numbers that the buttons below pass: 0 and 1 in the large
  // list, 0 to 2 in the small one.
  ImageList48x48.Add(TPicture::CreatePatch);
  ImageList48x48.Add(TPicture::PatchFile);
  ImageList16x16.Add(TPicture::CreateHash);
  ImageList16x16.Add(TPicture::CreateHashPatch);
  ImageList16x16.Add(TPicture::SelfExtracting);

  pTopPanel = std::make_unique<TPanel>(this, ZentorIds::pTopPanel);
  pTopPanel->SetBounds(0, 0, 444, 305);
  pTopPanel->SetAnchors(akLeft | akTop | akRight);
  pBottom = std::make_unique<TPanel>(this, ZentorIds::pBottom);
  // The panel starts at 416 - 104 = 312, just under the top panel, which ends at 305. Being
  // anchored to the bottom, it keeps its height when the window grows.
  pBottom->SetBounds(0, 416 - 104, 444, 104);
  pBottom->SetAnchors(akLeft | akRight | akBottom);

  // Makes one button of the top panel. The panel must exist by now, as it is passed as the parent.
  auto jobButton = [this](std::unique_ptr<TButton>& b, int aId, TBounds r, const char* aCaption, const char* aHint,
                          TImageList* aImages, int aIndex, TImagePlacement aPlacement) {
    b = std::make_unique<TButton>(pTopPanel.get(), aId);
    b->SetBounds(r.Left, r.Top, r.Width, r.Height);
    b->SetCaption(aCaption);
    b->SetHint(aHint);
    b->SetImage(aImages, aIndex, aPlacement);
  };
  jobButton(bCreatePatch, ZentorIds::bCreatePatch, {8, 8, 257, 89}, "&Create a patch file",
            "Create a patch file using the original file and the modified file", &ImageList48x48, 0,
            TImagePlacement::Above);
  jobButton(bPatchFile, ZentorIds::bPatchFile, {280, 8, 156, 249}, "&Patch a file",
            "Convert an original file, using a patch file, into a modified file", &ImageList48x48, 1,
            TImagePlacement::Above);
  bPatchFile->SetAnchors(akTop | akRight);
  jobButton(bCreateHash, ZentorIds::bCreateHash, {8, 184, 257, 33}, "Create a h&ash file",
            "Create a hash file using the original file", &ImageList16x16, 0, TImagePlacement::Left);
  jobButton(bCreatePatchUsingHash, ZentorIds::bCreatePatchUsingHash, {8, 224, 257, 33},
            "Create patch file &via hash file", "Create a patch file using a hash file and the modified file",
            &ImageList16x16, 1, TImagePlacement::Left);
  jobButton(bCreateEXEPatch, ZentorIds::bCreateEXEPatch, {8, 104, 257, 33}, "Create 32-bit s&elf-executing patch file",
            "Create a 32-bit self-executing patch file using the original file and the modified file",
            &ImageList16x16, 2, TImagePlacement::Left);
  cbV3 = std::make_unique<TCheckBox>(pTopPanel.get(), ZentorIds::cbV3);
  cbV3->SetBounds(8, 264, 393, 30);
  cbV3->SetCaption("Create &V3 files (cannot be used with earlier versions of Zentor)");
  cbV3->SetChecked(true);
  jobButton(bCreate64EXEPatch, ZentorIds::bCreate64EXEPatch, {8, 144, 257, 33},
            "Create 64-bit sel&f-executing patch file",
            "Create a 64-bit self-executing patch file using the original file and the modified file",
            &ImageList16x16, 2, TImagePlacement::Left);

  lProgress = std::make_unique<TLabel>(pBottom.get(), ZentorIds::lProgress);
  lProgress->SetBounds(8, 8, 425, 15);
  lProgress->SetCaption("Progress");
  pProgress = std::make_unique<TProgressBar>(pBottom.get(), ZentorIds::pProgress);
  pProgress->SetBounds(8, 24, 425, 25);
  pProgress->SetMax(100);
  pProgress->SetPosition(0);
  bHelp = std::make_unique<TButton>(pBottom.get(), ZentorIds::bHelp);
  bHelp->SetBounds(8, 56, 113, 41);
  bHelp->SetAnchors(akLeft | akBottom);
  bHelp->SetCaption("&Help");
  bHelp->SetGlyph(TPicture::GlyphHelp);
  bExit = std::make_unique<TButton>(pBottom.get(), ZentorIds::bExit);
  bExit->SetBounds(320, 56, 113, 41);
  bExit->SetAnchors(akRight | akBottom);
  bExit->SetCaption("E&xit");
  bExit->SetGlyph(TPicture::GlyphExit);
  bAbort = std::make_unique<TButton>(pBottom.get(), ZentorIds::bAbort);
  // The same place as the Exit button: SetBusy shows one of the two and hides the other.
  bAbort->SetBounds(320, 56, 113, 41);
  bAbort->SetAnchors(akRight | akBottom);
  bAbort->SetCaption("&Abort");
  bAbort->SetGlyph(TPicture::GlyphCancel);
  bAbort->SetEnabled(false);

  CmdLineTimer = std::make_unique<TTimer>(this);
  CmdLineTimer->SetInterval(150);
  // Stays off until TntFormShow finds arguments, so a command line starts with the window already
  // shown.
  CmdLineTimer->SetEnabled(false);
  CmdLineTimer->OnTimer = [this] { CmdLineTimerTimer(); };

  dSave = std::make_unique<TFileDialog>(TFileDialog::TKind::Save, this);
  // The save dialog asks before overwriting; the open dialog below insists on an existing file.
  dSave->Options = fdoOverwritePrompt | fdoNoReadOnlyReturn | fdoForceShowHidden;
  dSave->Filters = DialogFilters();
  dOpen = std::make_unique<TFileDialog>(TFileDialog::TKind::Open, this);
  dOpen->Options = fdoPathMustExist | fdoFileMustExist | fdoForceShowHidden;
  dOpen->Filters = DialogFilters();

  bAbort->OnClick = [this] { bAbortClick(); };
  bExit->OnClick = [this] { bExitClick(); };
  bHelp->OnClick = [this] { bHelpClick(); };
  bCreatePatch->OnClick = [this] { bCreatePatchClick(); };
  bPatchFile->OnClick = [this] { bPatchFileClick(); };
  bCreateHash->OnClick = [this] { bCreateHashClick(); };
  bCreatePatchUsingHash->OnClick = [this] { bCreatePatchUsingHashClick(); };
  bCreateEXEPatch->OnClick = [this] { bCreateEXEPatchClick(); };
  bCreate64EXEPatch->OnClick = [this] { bCreate64EXEPatchClick(); };
}

void TfrmMain::TntFormCreate() {
  FindHelpFile(FHelpPlaces);
  cbV3->SetChecked(true);
  cbV3->SetEnabled(true);
  std::string folder = ExtractFilePath(FExeFileName);
  FSelfEXE64Patch = folder.empty() ? std::string() : folder + "ZentorRun64.exe";
  // An emptied path is the mark for a missing runner: EnableSelfEXEButtons disables the matching
  // button, and DoCreateEXEPatch returns at once.
  if (!IsFile(FSelfEXE64Patch)) FSelfEXE64Patch.clear();
  FSelfEXE32Patch = folder.empty() ? std::string() : folder + "ZentorRun.exe";
  if (!IsFile(FSelfEXE32Patch)) FSelfEXE32Patch.clear();
  UpdateCaption();
  AddSystemMenuSeparator();
  AddSystemMenuItem(ZentorIds::HelpSysCommand, LoadZentorString(ZentorStr::Help));
  EnableSelfEXEButtons();
}

void TfrmMain::EnableSelfEXEButtons() {
  bCreateEXEPatch->SetEnabled(!FSelfEXE32Patch.empty());
  bCreate64EXEPatch->SetEnabled(!FSelfEXE64Patch.empty());
}

void TfrmMain::UpdateCaption() {
  SetCaption(Format("Zentor V%s - %s", GetFileVersionStr(std::string()).c_str(), "64-bit"));
  EnableSelfEXEButtons();
}

void TfrmMain::TntFormShow() {
  SetBusy(false);
  FCmdOriginal.clear();
  FCmdInput.clear();
  FCmdOutput.clear();
  FCmdFailed = false;
  FCmdUsing = false;
  // The first argument is the program's own name, so a command line is present from two entries
  // on.
  CmdLineTimer->SetEnabled(FArgs.size() > 1);
  // A timer that the system refused never fires: the command line cannot run,
  // and the run ends at once (RunMainWindow fails it).
  if (CmdLineTimer->Refused()) Close();
}

void TfrmMain::TntFormCloseQuery(bool& aCanClose) {
  // With no job running, aCanClose is left as it came and the window may close.
  if (!FJobActive) return;
  // Closing during a job is an abort; the window goes once the job has
  // cleaned up and reported (RunGuarded).
  FCloseRequested = true;
  FAbort = true;
  if (bAbort->Enabled()) bAbort->SetEnabled(false);
  aCanClose = false;
}

bool TfrmMain::TntFormSysCommand(unsigned aCommand) {
  // False leaves other system commands to the window layer; true marks this one as handled.
  if (aCommand != ZentorIds::HelpSysCommand) return false;
  bHelpClick();
  return true;
}

void TfrmMain::scStyledFormChangeScale(double aFactor) {
  ImageList16x16.ChangeScale(aFactor);
  ImageList48x48.ChangeScale(aFactor);
}

// ---- window operations

void TfrmMain::ResetAbort() {
  // A close asked for during the job stays an abort.
  FAbort = FCloseRequested;
}

void TfrmMain::SetBusy(bool aBusy) {
  // Clears the abort of the previous job, or a new one would begin already aborted.
  ResetAbort();
  bCreatePatch->SetEnabled(!aBusy);
  bPatchFile->SetEnabled(!aBusy);
  // After a close request the Abort button stays disabled even when busy, because the abort is
  // already under way.
  bAbort->SetEnabled(aBusy && !FCloseRequested);
  bAbort->SetVisible(aBusy);
  bHelp->SetEnabled(!aBusy);
  bHelp->SetVisible(bHelp->Enabled());
  bExit->SetEnabled(!aBusy);
  bExit->SetVisible(bExit->Enabled());
  // Hiding the whole top panel takes the job buttons away while a job runs.
  pTopPanel->SetVisible(!aBusy);
  pProgress->SetPosition(0);
  pProgress->SetMax(1);
  if (aBusy) {
    Screen().SetCursor(TCursor::crHourGlass);
  } else {
    Screen().SetCursor(TCursor::crDefault);
    StepProgress(LoadZentorString(ZentorStr::WaitingForButton));
  }
  // Lets the new state be painted, and also lets waiting clicks and close requests run their
  // handlers before this returns.
  Application().ProcessMessages();
}

// Updates just the parts that are given: an empty text and a negative maximum or position leave
// the label or bar as it is. Passing an empty text, -1 and 40 moves the bar to 40 and changes
// nothing else.
void TfrmMain::SetProgress(const std::string& aText, int32_t aMax, int32_t aPosition) {
  if (!aText.empty()) {
    lProgress->SetCaption(aText);
    lProgress->Repaint();
  }
  if (aMax >= 0) {
    // A maximum of 0, as for an empty file, becomes 1, so the bar keeps a range that is not empty.
    pProgress->SetMax(std::max(1, aMax));
    pProgress->Repaint();
  }
  if (aPosition >= 0) {
    pProgress->SetPosition(aPosition);
    pProgress->Repaint();
  }
  // This is where a click on Abort or a close request gets through while a job holds the thread,
  // so jobs must be ready for FAbort to change during the call.
  Application().ProcessMessages();
}

// Changes the text alone and, unlike SetProgress, does not run window messages.
void TfrmMain::StepProgress(const std::string& aText) {
  if (!aText.empty()) {
    lProgress->SetCaption(aText);
    lProgress->Repaint();
  }
}

void TfrmMain::ShowResult(const std::string& aMessage, TBDErrors aCode) {
  // Recorded before the early return, because in command-line use the exit code is how the result
  // is told. A later result replaces an earlier one.
  FCmdFailed = aCode != EBD_Success;
  if (FCmdUsing) return;
  MessageDlg(aMessage, aCode != EBD_Success ? TMsgDlgType::mtError : TMsgDlgType::mtInformation, mbOK, mbOK);
}

void TfrmMain::bAbortClick() {
  // Just notes the request; nothing is stopped here. The button is disabled so that it cannot be
  // pressed twice for one job.
  FAbort = true;
  bAbort->SetEnabled(false);
}

void TfrmMain::bExitClick() { Close(); }

void TfrmMain::bHelpClick() {
  // FindHelpFile empties this name when it finds no help file, which leads to the online page
  // instead.
  if (!Application().HelpFile.empty())
    Application().HelpJump(HelpKeyword);
  else
    OfferOnlineHelp();
}

// ---- shared job parts

void TfrmMain::RunGuarded(const std::function<void()>& aJob) {
  // A job runs window messages, so a second click can arrive inside the first job; it is dropped
  // here.
  if (FJobActive) return;
  FJobActive = true;
  try {
    aJob();
  } catch (const std::exception& e) {
    ReportJobException(e.what());
  } catch (...) {
    ReportJobException("Unknown exception");
  }
  // Must be cleared before Close, or TntFormCloseQuery would take the job as still running and
  // refuse the close again.
  FJobActive = false;
  if (FCloseRequested) Close();
}

void TfrmMain::ReportJobException(const std::string& aText) {
  // The job's own clean-up has run; the failure counts for the exit code.
  FCmdFailed = true;
  // Command-line use shows no box for the exception; the flag set above turns into the exit code.
  if (!FCmdUsing) Application().ShowException(aText);
}

bool TfrmMain::AskFile(bool aSave, int aTitle, const std::string& aProposed, const std::string* aFolder,
                       std::string& aName) {
  // A close asked for while the names are gathered ends the job like Cancel.
  if (FCloseRequested) return false;
  TFileDialog& d = aSave ? *dSave : *dOpen;
  d.Title = LoadZentorString(aTitle);
  d.FileName = aProposed;
  // Without a folder the dialog keeps the InitialDir of its last use, since both dialogs are
  // shared by the jobs.
  if (aFolder) d.InitialDir = *aFolder;
  // The close request is tested again because it can arrive while the dialog is open. aName is
  // written only when a name was chosen.
  if (!d.Execute() || FCloseRequested) return false;
  aName = d.FileName;
  return true;
}

bool TfrmMain::GetName(std::string& aField, bool aSave, int aTitle, const std::string& aProposed,
                       const std::string* aFolder, std::string& aName) {
  if (!aField.empty()) {
    aName = aField;
    // A name from the command line serves once. Clearing it makes a later job in the same window
    // ask by dialog instead of reusing an old name.
    aField.clear();
    return true;
  }
  return AskFile(aSave, aTitle, aProposed, aFolder, aName);
}

bool TfrmMain::Clash(const std::string& a, const std::string& b, const char* aMessage) {
  // Compares the names as given, ignoring case. An empty name clashes with nothing, so callers can
  // pass the unused one of the original and hash names without a test.
  if (a.empty() || b.empty() || !SameText(a, b)) return false;
  // A clash is reported as a failed result, so in command-line use it gives the failing exit code
  // without a box.
  ShowResult(aMessage, EBD_UnknownError);
  return true;
}

// ---- create a hash file

void TfrmMain::bCreateHashClick() {
  RunGuarded([this] { DoCreateHash(); });
}

void TfrmMain::DoCreateHash() {
  std::string original, hashFile;
  if (!GetName(FCmdOriginal, false, ZentorStr::OriginalFile, std::string(), nullptr, original)) return;
  // Proposes the output beside the input: for "C:\d\app.exe" the dialog opens in "C:\d\" with
  // "app.ztch".
  std::string folder = ExtractFilePath(original);
  if (!GetName(FCmdOutput, true, ZentorStr::HashFile, ZenChangeFileExt(ExtractFileName(original), ".ztch"),
               &folder, hashFile))
    return;
  if (Clash(original, hashFile, "The original file and hash file cannot be the same file")) return;

  CreateHashJob(*this, original, hashFile);
}

// ---- create a patch file, plain or via a hash file

void TfrmMain::bCreatePatchClick() {
  RunGuarded([this] { DoCreatePatch(false); });
}

void TfrmMain::bCreatePatchUsingHashClick() {
  RunGuarded([this] { DoCreatePatch(true); });
}

void TfrmMain::DoCreatePatch(bool aUsingHash) {
  // The variable first holds the hash file or the original file, depending on aUsingHash; the
  // dialog title, the clash messages and the job's arguments below follow that choice.
  std::string first, modified, patchFile;
  if (!GetName(FCmdOriginal, false, aUsingHash ? ZentorStr::HashFile : ZentorStr::OriginalFile, std::string(),
               nullptr, first))
    return;
  if (!GetName(FCmdInput, false, ZentorStr::ModifiedFile, std::string(), nullptr, modified)) return;
  if (aUsingHash ? Clash(first, modified, "The hash file and modified file cannot be the same file")
                 : Clash(first, modified, "The original file and modified file cannot be the same file"))
    return;
  std::string folder = ExtractFilePath(first);
  if (!GetName(FCmdOutput, true, ZentorStr::PatchFile, ZenChangeFileExt(ExtractFileName(first), ".ztc"), &folder,
               patchFile))
    return;
  if (aUsingHash ? Clash(first, patchFile, "The hash file and patch file cannot be the same file")
                 : Clash(first, patchFile, "The original file and patch file cannot be the same file"))
    return;
  // Together with the tests above, this makes the three names differ pairwise before the job may
  // write.
  if (Clash(modified, patchFile, "The modified file and patch file cannot be the same file")) return;

  // The job gets either the original or the hash file, with an empty string in place of the other.
  // The empty last argument means a plain patch file, without a runner.
  if (aUsingHash)
    CreatePatchJob(*this, std::string(), modified, first, patchFile, std::string());
  else
    CreatePatchJob(*this, first, modified, std::string(), patchFile, std::string());
}

// ---- self-executing patches

void TfrmMain::bCreateEXEPatchClick() {
  // The 32-bit and 64-bit buttons differ just in the runner file passed on.
  RunGuarded([this] { DoCreateEXEPatch(FSelfEXE32Patch); });
}

void TfrmMain::bCreate64EXEPatchClick() {
  RunGuarded([this] { DoCreateEXEPatch(FSelfEXE64Patch); });
}

void TfrmMain::DoCreateEXEPatch(const std::string& aRunner) {
  if (aRunner.empty()) return;
  std::string original, modified, hashFile, patchFile;
  if (!AskSelfEXEPatchFiles(original, modified, hashFile, patchFile, aRunner)) return;
  CreatePatchJob(*this, original, modified, hashFile, patchFile, aRunner);
}

bool TfrmMain::AskSelfEXEPatchFiles(std::string& aOriginalFile, std::string& aModifiedFile, std::string& aHashFile,
                                    std::string& aPatchFile, const std::string& aEXEFile) {
  // The names start empty so that on success exactly one of the original and hash names is filled,
  // which tells the job which kind of source it has.
  aOriginalFile.clear();
  aModifiedFile.clear();
  aHashFile.clear();
  aPatchFile.clear();
  if (FCloseRequested) return false;
  int answer = MessageDlg("Do you have the original file? If not, a hash file must be used.",
                          TMsgDlgType::mtConfirmation, mbYes | mbNo | mbAbort, mbYes);
  if (answer == mrYes) {
    if (!AskFile(false, ZentorStr::OriginalFile, std::string(), nullptr, aOriginalFile)) return false;
  } else if (answer == mrNo) {
    if (!AskFile(false, ZentorStr::HashFile, std::string(), nullptr, aHashFile)) return false;
  } else {
    // Reached by the Abort button and by any other answer than Yes or No; the job then ends
    // without a message.
    return false;
  }
  if (!AskFile(false, ZentorStr::ModifiedFile, std::string(), nullptr, aModifiedFile)) return false;
  if (Clash(aOriginalFile, aModifiedFile, "The original file and modified file cannot be the same file") ||
      Clash(aHashFile, aModifiedFile, "The hash file and modified file cannot be the same file"))
    return false;
  std::string folder = ExtractFilePath(aOriginalFile);
  // The proposal comes from the modified file: "app.exe" becomes "app.ztc.exe".
  if (!AskFile(true, ZentorStr::SelfExePatchFile, ZenChangeFileExt(ExtractFileName(aModifiedFile), ".ztc.exe"),
               &folder, aPatchFile))
    return false;
  if (Clash(aOriginalFile, aPatchFile, "The original file and patch file cannot be the same file") ||
      Clash(aHashFile, aPatchFile, "The hash file and patch file cannot be the same file") ||
      Clash(aModifiedFile, aPatchFile, "The modified file and patch file cannot be the same file") ||
      Clash(aPatchFile, aEXEFile, "The patch file and base patch file cannot be the same file"))
    return false;
  return true;
}

// ---- patch a file

void TfrmMain::bPatchFileClick() {
  RunGuarded([this] { DoPatchFile(); });
}

void TfrmMain::DoPatchFile() {
  std::string target, patchFile, output;
  // Here FCmdOriginal stands for the file to patch, FCmdInput for the patch file and FCmdOutput
  // for the file to create.
  if (!GetName(FCmdOriginal, false, ZentorStr::FileToPatch, std::string(), nullptr, target)) return;
  std::string folder = ExtractFilePath(target);
  if (!GetName(FCmdInput, false, ZentorStr::PatchFile, ZenChangeFileExt(ExtractFileName(target), ".ztc"), &folder,
               patchFile))
    return;
  if (Clash(target, patchFile, "The file to patch and the patch file cannot be the same file")) return;
  // For "setup.exe" the proposed name is "Patched setup.exe", in the folder of the file to patch,
  // so the original is not the default target.
  if (!GetName(FCmdOutput, true, ZentorStr::FileToCreate, "Patched " + ExtractFileName(target), &folder, output))
    return;
  if (Clash(output, target, "The file to patch and the file to create cannot be the same file") ||
      Clash(output, patchFile, "The patch file and the file to create cannot be the same file"))
    return;

  PatchAFileJob(*this, target, patchFile, output);
}

// ---- command line

std::string TfrmMain::UsageText(const std::string& aProgramName) {
  const std::string& p = aProgramName;
  return "The command line parameters are incorrect:\r\n"
         "\r\n"
         "Create a patch file:  " +
         p + " -c \"original filename\" \"modified filename\" \"output patch filename\"\r\n" +
         "Create a hash file:  " + p + " -h \"original filename\" \"output hash filename\"\r\n" +
         "Create a patch file using a hash file:  " + p +
         " -a \"hash filename\" \"modified filename\" \"output patch filename\"\r\n" + "Patch a file:  " + p +
         " -p \"original filename\" \"patch filename\" \"output filename\"";
}

void TfrmMain::CmdLineTimerTimer() {
  // The timer serves once. It is switched off first because the job runs window messages, during
  // which it could fire again.
  CmdLineTimer->SetEnabled(false);
  if (FJobActive || FArgs.size() < 2) return;
  FCmdLineTaken = true;
  // The guard is repeated here instead of using RunGuarded, because this path has to set the exit
  // code before the window closes, and it closes whether or not that was asked for.
  FJobActive = true;
  try {
    DoCommandLine();
  } catch (const std::exception& e) {
    ReportJobException(e.what());
  } catch (...) {
    ReportJobException("Unknown exception");
  }
  // Cleared before Close for the same reason as in RunGuarded: the close query refuses while a job
  // is active.
  FJobActive = false;
  // Whatever happened, the run ends here with the exit code of the job.
  Application().ExitCode = FCmdFailed ? -1 : 0;
  Close();
}

void TfrmMain::DoCommandLine() {
  // Counts the arguments without the program name. CmdLineTimerTimer has made sure that there is
  // at least one.
  const size_t n = FArgs.size() - 1;
  if (n == 1 && IsFile(FArgs[1])) {
    // A file opened by its association: a person is at the window, so the
    // result boxes are shown.
    FCmdUsing = false;
    const std::string& name = FArgs[1];
    size_t dot = name.find_last_of('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    // A hash file starts a patch via that hash; a file with another extension is taken as the
    // patch file. Just the one field is filled, so the remaining names are asked for by dialog.
    if (SameText(ext, ".ztch")) {
      FCmdOriginal = name;
      DoCreatePatch(true);
    } else {
      FCmdInput = name;
      DoPatchFile();
    }
    return;
  }
  // From here on results and exceptions show no boxes and are told by the exit code.
  FCmdUsing = true;
  const std::string& first = FArgs[1];
  int job = -1;
  // The count includes the switch, so "-c" with its three file names makes 4, and "-h" with two
  // makes 3. A wrong count leaves job at -1 and leads to the usage text.
  if (SameText(first, "-c") && n == 4)
    job = 0;
  else if (SameText(first, "-p") && n == 4)
    job = 1;
  else if (SameText(first, "-h") && n == 3)
    job = 2;
  else if (SameText(first, "-a") && n == 4)
    job = 3;
  if (job < 0) {
    // Calls MessageDlg directly, as ShowResult would stay silent with FCmdUsing set.
    MessageDlg(UsageText(ExtractFileName(FArgs[0])), TMsgDlgType::mtError, mbOK, mbOK);
    FCmdFailed = true;
    return;
  }
  FCmdOriginal = FArgs[2];
  // A hash job has no second input, so its third argument is the output. For "-p a b c" the fields
  // become a, b and c; for "-h a b" they become a, empty and b.
  FCmdInput = job == 2 ? std::string() : FArgs[3];
  FCmdOutput = job == 2 ? FArgs[3] : FArgs[4];
  Application().ProcessMessages();
  switch (job) {
    case 0: DoCreatePatch(false); break;
    case 1: DoPatchFile(); break;
    case 2: DoCreateHash(); break;
    default: DoCreatePatch(true); break;
  }
  Application().ProcessMessages();
}

int RunMainWindow(TfrmMain& aForm) {
  // Without a window no job can run, and no box can say so (a box is a
  // window too, which the system would refuse as well): the exit code alone
  // tells, also where no command line was given, so that whoever started the
  // program learns that it did nothing.
  const bool ran = Application().Run(aForm);
  // A command line still pending when the window has gone counts as a failure too, so the caller
  // does not take an unstarted job for a success.
  if (!ran || aForm.CmdLinePending()) Application().ExitCode = -1;
  return Application().ExitCode;
}
