// The patch creator's main window: the job buttons, the V3 check box, the
// status line and bar, Help, Exit and Abort; the names and checks of the six
// jobs, the command line and the window operations every job uses. The jobs'
// engine runs are gui/WindowJobs.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/forms/Forms.h"
#include "engine/delta/DeltaCommon.h"
#include "gui/Help.h"
#include "gui/WindowJobs.h"

class TfrmMain : public TForm, public TJobWindow {
 public:
  // aExeFileName: the program's own file (its folder holds the runner files
  // and, first of all, the help file); aArgs: the command line, word 0 the
  // program as started.
  TfrmMain(const std::string& aExeFileName, std::vector<std::string> aArgs, THelpPlaces aHelpPlaces);
  TfrmMain(const std::string& aExeFileName, std::vector<std::string> aArgs);
  ~TfrmMain() override;

  // Controls, in declaration order.
  std::unique_ptr<TButton> bAbort;
  std::unique_ptr<TPanel> pTopPanel;
  std::unique_ptr<TButton> bCreatePatch;
  std::unique_ptr<TButton> bPatchFile;
  std::unique_ptr<TPanel> pBottom;
  std::unique_ptr<TLabel> lProgress;
  std::unique_ptr<TButton> bHelp;
  std::unique_ptr<TTimer> CmdLineTimer;
  std::unique_ptr<TButton> bExit;
  std::unique_ptr<TButton> bCreateHash;
  std::unique_ptr<TButton> bCreatePatchUsingHash;
  std::unique_ptr<TButton> bCreateEXEPatch;
  std::unique_ptr<TCheckBox> cbV3;
  std::unique_ptr<TButton> bCreate64EXEPatch;
  TImageList ImageList48x48{48};
  TImageList ImageList16x16{16};
  std::unique_ptr<TProgressBar> pProgress;
  std::unique_ptr<TFileDialog> dSave;
  std::unique_ptr<TFileDialog> dOpen;

  // Window events.
  void TntFormCreate();
  void TntFormShow();
  void TntFormCloseQuery(bool& aCanClose);
  bool TntFormSysCommand(unsigned aCommand);
  void UpdateCaption();
  void scStyledFormChangeScale(double aFactor);

  // Window operations of the jobs.
  void SetBusy(bool aBusy) override;
  void SetProgress(const std::string& aText, int32_t aMax, int32_t aPosition) override;
  void StepProgress(const std::string& aText) override;
  void ShowResult(const std::string& aMessage, TBDErrors aCode) override;
  void ResetAbort() override;
  bool V3HashFiles() const override { return cbV3->Checked(); }

  // Click and timer handlers. While a job runs, each returns at once.
  void bAbortClick();
  void bExitClick();
  void bHelpClick();
  void bCreateHashClick();
  void bCreatePatchClick();
  void bCreatePatchUsingHashClick();
  void bCreateEXEPatchClick();
  void bCreate64EXEPatchClick();
  void bPatchFileClick();
  void CmdLineTimerTimer();

  bool AskSelfEXEPatchFiles(std::string& aOriginalFile, std::string& aModifiedFile, std::string& aHashFile,
                            std::string& aPatchFile, const std::string& aEXEFile);

  // The usage box's text for a program file name (without folder).
  static std::string UsageText(const std::string& aProgramName);

  // State, readable by tests.
  bool Aborting() const override { return FAbort; }
  bool JobActive() const { return FJobActive; }
  bool CmdFailed() const { return FCmdFailed; }
  bool CmdUsing() const override { return FCmdUsing; }
  // A command line was given and its handler has not taken it (yet).
  bool CmdLinePending() const { return FArgs.size() > 1 && !FCmdLineTaken; }
  const std::string& SelfEXE32Patch() const { return FSelfEXE32Patch; }
  const std::string& SelfEXE64Patch() const { return FSelfEXE64Patch; }
  const std::vector<std::string>& Args() const { return FArgs; }

 private:
  void CreateControls();
  void EnableSelfEXEButtons();
  // Runs a job unless one is active; a close asked for during the job
  // follows when it has finished.
  void RunGuarded(const std::function<void()>& aJob);
  void ReportJobException(const std::string& aText);
  void DoCreateHash();
  void DoCreatePatch(bool aUsingHash);
  void DoCreateEXEPatch(const std::string& aRunner);
  void DoPatchFile();
  void DoCommandLine();
  // A name from its command-line field, else from a dialog; false when the
  // dialog was cancelled.
  bool GetName(std::string& aField, bool aSave, int aTitle, const std::string& aProposed, const std::string* aFolder,
               std::string& aName);
  bool AskFile(bool aSave, int aTitle, const std::string& aProposed, const std::string* aFolder, std::string& aName);
  // Two equal names (letters a to z folded): the message is shown, true.
  bool Clash(const std::string& a, const std::string& b, const char* aMessage);

  THelpPlaces FHelpPlaces;
  std::string FExeFileName;
  std::vector<std::string> FArgs;
  bool FAbort = false;
  std::string FSelfEXE32Patch;
  std::string FSelfEXE64Patch;
  std::string FCmdOriginal;
  std::string FCmdInput;
  std::string FCmdOutput;
  bool FCmdUsing = false;
  bool FCmdFailed = false;
  bool FCmdLineTaken = false;
  bool FJobActive = false;
  bool FCloseRequested = false;
};

// Runs the window as the program's main form until it closes and gives the
// process exit code: the command line's (0, or -1 for a failed job or a wrong
// command line), or -1 when the window could not be made or a command line
// never ran (its timer refused, the window closed before it fired).
int RunMainWindow(TfrmMain& aForm);

// The name with its extension replaced, or aExt appended when it has none.
std::string ZenChangeFileExt(const std::string& aName, const std::string& aExt);
