// A small window test driver: starts a Windows program, finds its main
// window and controls, reads their state, clicks them and answers its file
// dialogs and message boxes from outside, as a person at the window would.
//
// The program processes no window messages during a step of a job, so every
// action is posted, never sent; reads use SendMessageTimeoutW and give up
// after a while. Every wait has a timeout and fails with a TDriverError that
// says what was waited for and which windows the program had.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace WinDriver {

class TDriverError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Timeouts in milliseconds.
inline constexpr int kDefaultWait = 15000;

// The Windows class name of a window, its text, control ID and state, for
// failure messages.
std::string ClassOf(HWND aWnd);
std::string Describe(HWND aWnd);

// Text of a window (WM_GETTEXT; when the program does not answer in time,
// the text the system keeps for the window).
std::string Text(HWND aWnd);
// The text the system keeps for the window (InternalGetWindowText): no
// message, so it shows a label's new text even while the program is inside
// a step and answers nothing.
std::string QuickText(HWND aWnd);
bool Visible(HWND aWnd);
bool Enabled(HWND aWnd);
// BM_GETCHECK: BST_UNCHECKED 0, BST_CHECKED 1.
int CheckState(HWND aWnd);
// PBM_GETPOS, and PBM_GETRANGE as {low, high}.
int BarPosition(HWND aWnd);
std::pair<int, int> BarRange(HWND aWnd);

// Posted actions.
void Click(HWND aButton);                         // BM_CLICK
void PostSysCommand(HWND aWnd, WPARAM aCommand);  // WM_SYSCOMMAND
void PostClose(HWND aWnd);                        // WM_CLOSE
// A key pressed and released at the keyboard (SendInput), after aWnd was
// brought to the front, so that the program's focused control gets it as
// from a person: keys such as F1 are turned into help requests only then.
void PressKey(HWND aWnd, WORD aVirtualKey);
// A button of a dialog (message box or file dialog) by its ID: WM_COMMAND
// as the button itself sends it.
void PressDialogButton(HWND aDialog, int aId);

// Message boxes (the system's and the programs' own Yes/No/Abort box): the
// text of the static 0xFFFF and the IDs of the buttons present, ascending.
std::string MessageText(HWND aBox);
std::vector<int> DialogButtons(HWND aBox);

// Polls aCondition every 20 ms until it holds or aTimeoutMs passed; then
// throws with aWhat and aContext() (when given).
void WaitUntil(const std::function<bool()>& aCondition, int aTimeoutMs, const std::string& aWhat,
               const std::function<std::string()>& aContext = {});

struct TStartOptions {
  std::string WorkDir;                                       // empty: the test's own
  std::vector<std::pair<std::string, std::string>> Env;      // set or replaced
};

// Quotes every word in double quotes (the programs' own splitting rule: a
// quote toggles grouping; words contain no quotes).
std::string BuildCommandLine(const std::string& aProgram, const std::vector<std::string>& aArgs);

class TProgram {
 public:
  TProgram() = default;
  TProgram(const TProgram&) = delete;
  TProgram& operator=(const TProgram&) = delete;
  // A program still running is ended (TerminateProcess) and waited for.
  ~TProgram();

  // CreateProcessW with the words quoted; throws when it cannot start.
  void Start(const std::string& aProgram, const std::vector<std::string>& aArgs, const TStartOptions& aOptions = {});
  DWORD Pid() const { return FPid; }
  bool Running() const;

  // The visible top-level window of aClassName of this process.
  HWND WaitMainWindow(const std::string& aClassName = "TfrmMain", int aTimeoutMs = kDefaultWait);
  HWND MainWindow() const { return FMain; }
  // A control of the main window by its ID, searched through all levels of
  // child windows; nullptr when none. Control() of an ID that must exist
  // throws when it does not.
  HWND FindControl(int aId) const;
  HWND Control(int aId) const;

  // Top-level windows of the process, and a description of them and their
  // children for failure messages.
  std::vector<HWND> TopWindows() const;
  std::string DescribeWindows() const;

  // A visible dialog (class "#32770") of this process for which aMatch holds.
  HWND WaitDialog(const std::function<bool(HWND)>& aMatch, const std::string& aWhat, int aTimeoutMs = kDefaultWait);
  // A file dialog by its title.
  HWND WaitFileDialog(const std::string& aTitle, int aTimeoutMs = kDefaultWait);
  // A message box (a dialog with the static 0xFFFF).
  HWND WaitMessageBox(int aTimeoutMs = kDefaultWait);
  // The first visible dialog of the process, or nullptr.
  HWND FindDialog(const std::function<bool(HWND)>& aMatch) const;
  HWND FindMessageBox() const;
  // Waits until the dialog has gone.
  void WaitDialogGone(HWND aDialog, int aTimeoutMs = kDefaultWait);

  // Types a full path into a file dialog's name field and presses OK, then
  // waits for the dialog to go; with aConfirmReplace the dialog's question
  // whether to replace an existing file is answered Yes.
  void FileDialogEnter(HWND aDialog, const std::string& aPath, bool aConfirmReplace = false);
  void FileDialogCancel(HWND aDialog);

  // Waits for the process to end; its exit code. WaitExit throws on a
  // timeout, TryWaitExit returns false.
  DWORD WaitExit(int aTimeoutMs = kDefaultWait);
  bool TryWaitExit(int aTimeoutMs, DWORD& aCode);
  // Ends a program still running (TerminateProcess) and forgets it.
  void Terminate();

 private:
  HANDLE FProcess = nullptr;
  DWORD FPid = 0;
  HWND FMain = nullptr;
};

// The name field of an explorer-style file dialog: the edit edt1 (0x480),
// or the edit inside the combo box cmb13 (0x47C, Wine's choice); nullptr
// when neither.
HWND FileNameEdit(HWND aDialog);

}  // namespace WinDriver
