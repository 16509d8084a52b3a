/*
 * Drives another process's windows from outside with Win32 calls. The free functions read or act
 * on one window handle; TProgram owns the process handle and finds the windows that belong to its
 * process ID. Reads are messages with a time limit, clicks and commands are posted, and waits for
 * windows go through WaitUntil, which polls a condition and throws on a timeout. Start must come
 * first, and WaitMainWindow before FindControl or Control, since it sets the handle they search
 * from.
 */
#include "tests/e2e/WinDriver.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "classlib/WinText.h"

namespace WinDriver {

namespace {

// How long a read may wait for the program to answer: during a job it
// processes messages about once a second.
constexpr UINT kReadTimeout = 3000;

// The return value says only whether the window answered; the answer is in aResult, so an answer
// of 0 (an unchecked box) is not taken for a failure. The two flags end the wait early when the
// window hangs or is destroyed.
bool SendTimeout(HWND aWnd, UINT aMsg, WPARAM aW, LPARAM aL, DWORD_PTR& aResult) {
  aResult = 0;
  return SendMessageTimeoutW(aWnd, aMsg, aW, aL, SMTO_ABORTIFHUNG | SMTO_ERRORONEXIT, kReadTimeout, &aResult) != 0;
}

DWORD_PTR SendOrThrow(HWND aWnd, UINT aMsg, WPARAM aW, LPARAM aL, const char* aWhat) {
  DWORD_PTR r = 0;
  if (!SendTimeout(aWnd, aMsg, aW, aL, r))
    throw TDriverError(std::string(aWhat) + ": no answer within " + std::to_string(kReadTimeout) + " ms from " +
                       Describe(aWnd));
  return r;
}

void PostOrThrow(HWND aWnd, UINT aMsg, WPARAM aW, LPARAM aL, const char* aWhat) {
  // PostMessageW with a null window posts to the calling thread's own queue and succeeds, so a
  // missing window would go unnoticed without this check.
  if (!aWnd) throw TDriverError(std::string(aWhat) + ": no window");
  if (!PostMessageW(aWnd, aMsg, aW, aL))
    throw TDriverError(std::string(aWhat) + ": PostMessageW failed (" + std::to_string(GetLastError()) + ") for " +
                       Describe(aWnd));
}

std::string Quote(const std::string& s) {
  std::string q = "\"";
  q += s;
  q += '"';
  return q;
}

// Enumeration callbacks are WINAPI functions (stdcall on 32-bit Windows),
// which a lambda cannot be.
BOOL CALLBACK AddChild(HWND w, LPARAM p) {
  reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
  return TRUE;
}

struct TTopWindows {
  DWORD Pid;
  std::vector<HWND> Found;
};

// EnumWindows passes the top-level windows of other processes too, so the owner is compared here.
// Returning TRUE after a match keeps the enumeration going, as a process may have several.
BOOL CALLBACK AddTopWindowOfProcess(HWND w, LPARAM p) {
  auto* c = reinterpret_cast<TTopWindows*>(p);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid == c->Pid) c->Found.push_back(w);
  return TRUE;
}

// EnumChildWindows descends through all levels. FindControl and FileNameEdit rely on that;
// DialogButtons has to filter the deeper ones out.
void CollectChildren(HWND aParent, std::vector<HWND>& aOut) {
  EnumChildWindows(aParent, AddChild, reinterpret_cast<LPARAM>(&aOut));
}

bool IsDialog(HWND aWnd) { return ClassOf(aWnd) == "#32770"; }

}  // namespace

std::string ClassOf(HWND aWnd) {
  wchar_t name[256] = {};
  int n = GetClassNameW(aWnd, name, 256);
  return n > 0 ? FromWide(std::wstring_view(name, static_cast<size_t>(n))) : std::string();
}

std::string Describe(HWND aWnd) {
  if (!aWnd) return "(no window)";
  // Failure messages are built with this, often for a window that has just closed, so a stale
  // handle gives a placeholder and no exception.
  if (!IsWindow(aWnd)) return "(a window that no longer exists)";
  wchar_t text[512] = {};
  int n = InternalGetWindowText(aWnd, text, 512);
  char id[32];
  std::snprintf(id, sizeof id, "0x%lX", static_cast<unsigned long>(GetDlgCtrlID(aWnd)));
  std::string s = "[";
  s += ClassOf(aWnd) + " id " + id + " \"" + FromWide(std::wstring_view(text, static_cast<size_t>(n))) + "\"";
  s += IsWindowVisible(aWnd) ? " visible" : " hidden";
  s += IsWindowEnabled(aWnd) ? "]" : " disabled]";
  return s;
}

std::string Text(HWND aWnd) {
  if (!aWnd) throw TDriverError("Text: no window");
  DWORD_PTR len = 0;
  if (SendTimeout(aWnd, WM_GETTEXTLENGTH, 0, 0, len)) {
    // One character more than the length, for the terminating null that WM_GETTEXT counts in its
    // buffer size: "abc" has length 3 and needs a buffer of 4.
    std::wstring buf(len + 1, L'\0');
    DWORD_PTR got = 0;
    if (SendTimeout(aWnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()), got)) {
      // The text may change between the two messages. If 10 characters were announced and 4
      // copied, 4 are kept; the terminating null is never part of the result.
      buf.resize(std::min<size_t>(got, len));
      return FromWide(buf);
    }
  }
  // The program is inside a step: what the system keeps is the same text
  // for the standard controls.
  return QuickText(aWnd);
}

std::string QuickText(HWND aWnd) {
  if (!aWnd) throw TDriverError("QuickText: no window");
  // Room for 32767 characters and the null; a longer text is cut there.
  std::wstring buf(32768, L'\0');
  int n = InternalGetWindowText(aWnd, buf.data(), static_cast<int>(buf.size()));
  buf.resize(static_cast<size_t>(std::max(n, 0)));
  return FromWide(buf);
}

bool Visible(HWND aWnd) { return aWnd && IsWindowVisible(aWnd); }
bool Enabled(HWND aWnd) { return aWnd && IsWindowEnabled(aWnd); }

int CheckState(HWND aWnd) { return static_cast<int>(SendOrThrow(aWnd, BM_GETCHECK, 0, 0, "BM_GETCHECK")); }

int BarPosition(HWND aWnd) { return static_cast<int>(SendOrThrow(aWnd, PBM_GETPOS, 0, 0, "PBM_GETPOS")); }

std::pair<int, int> BarRange(HWND aWnd) {
  // The limits come back as two return values, because a PBRANGE pointer would mean nothing in the
  // other process: the system does not marshal control messages from WM_USER upwards.
  int low = static_cast<int>(SendOrThrow(aWnd, PBM_GETRANGE, TRUE, 0, "PBM_GETRANGE"));
  int high = static_cast<int>(SendOrThrow(aWnd, PBM_GETRANGE, FALSE, 0, "PBM_GETRANGE"));
  return {low, high};
}

void Click(HWND aButton) { PostOrThrow(aButton, BM_CLICK, 0, 0, "Click"); }
void PostSysCommand(HWND aWnd, WPARAM aCommand) { PostOrThrow(aWnd, WM_SYSCOMMAND, aCommand, 0, "WM_SYSCOMMAND"); }

void PressKey(HWND aWnd, WORD aVirtualKey) {
  if (!aWnd) throw TDriverError("PressKey: no window");
  SetForegroundWindow(aWnd);
  // SendInput types into whatever window is in front, and SetForegroundWindow may be refused or
  // take effect late, so no key is sent before the switch is seen.
  WaitUntil([&] { return GetForegroundWindow() == aWnd; }, kDefaultWait, "the window to come to the front",
            [&] { return Describe(aWnd); });
  INPUT keys[2] = {};
  keys[0].type = keys[1].type = INPUT_KEYBOARD;
  keys[0].ki.wVk = keys[1].ki.wVk = aVirtualKey;
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  if (SendInput(2, keys, sizeof(INPUT)) != 2)
    throw TDriverError("PressKey: SendInput failed (" + std::to_string(GetLastError()) + ")");
}
void PostClose(HWND aWnd) { PostOrThrow(aWnd, WM_CLOSE, 0, 0, "WM_CLOSE"); }

void PressDialogButton(HWND aDialog, int aId) {
  // When the dialog has no control of this ID, the command is still posted, with a null control
  // handle.
  HWND button = GetDlgItem(aDialog, aId);
  PostOrThrow(aDialog, WM_COMMAND, MAKEWPARAM(aId, BN_CLICKED), reinterpret_cast<LPARAM>(button),
              "PressDialogButton");
}

std::string MessageText(HWND aBox) {
  HWND text = GetDlgItem(aBox, 0xFFFF);
  if (!text) throw TDriverError("MessageText: no static 0xFFFF in " + Describe(aBox));
  return Text(text);
}

std::vector<int> DialogButtons(HWND aBox) {
  std::vector<HWND> children;
  CollectChildren(aBox, children);
  std::vector<int> ids;
  for (HWND c : children) {
    // Nested controls are skipped: only visible buttons directly in the box count.
    if (GetParent(c) != aBox || ClassOf(c) != "Button" || !IsWindowVisible(c)) continue;
    ids.push_back(GetDlgCtrlID(c));
  }
  // Enumeration follows the Z order, so sorting makes results comparable: Yes, No and Cancel come
  // out as 2, 6, 7.
  std::sort(ids.begin(), ids.end());
  return ids;
}

void WaitUntil(const std::function<bool()>& aCondition, int aTimeoutMs, const std::string& aWhat,
               const std::function<std::string()>& aContext) {
  // The condition is tested before the clock, so even a timeout of 0 tests it once. With 50 ms the
  // tests fall at about 0, 20, 40 and 60 ms, and the last still counts. An exception from
  // aCondition passes through and ends the wait at once.
  ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(aTimeoutMs);
  while (true) {
    if (aCondition()) return;
    if (GetTickCount64() >= end) break;
    Sleep(20);
  }
  std::string msg = "timed out after ";
  msg += std::to_string(aTimeoutMs) + " ms waiting for " + aWhat;
  if (aContext) {
    msg += "\n";
    msg += aContext();
  }
  throw TDriverError(msg);
}

std::string BuildCommandLine(const std::string& aProgram, const std::vector<std::string>& aArgs) {
  // An empty argument stays a word of its own: a.exe with "x y" and "" gives "a.exe" "x y" "".
  std::string line = Quote(aProgram);
  for (const auto& a : aArgs) {
    line += ' ';
    line += Quote(a);
  }
  return line;
}

TProgram::~TProgram() { Terminate(); }

void TProgram::Terminate() {
  if (!FProcess) return;
  // A wait of 0 ms only asks whether the process still runs. TerminateProcess returns before the
  // process is gone, hence the second wait, limited to 10 seconds.
  if (WaitForSingleObject(FProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(FProcess, 99);
    WaitForSingleObject(FProcess, 10000);
  }
  CloseHandle(FProcess);
  // Clearing the members makes a second call do nothing and lets Start be used again.
  FProcess = nullptr;
  FPid = 0;
  FMain = nullptr;
}

void TProgram::Start(const std::string& aProgram, const std::vector<std::string>& aArgs,
                     const TStartOptions& aOptions) {
  // An ended program still holds its handle, so Terminate must come before another Start;
  // overwriting the handle would leak it.
  if (FProcess) throw TDriverError("Start: a program was started already");
  // Kept in a writable string, because CreateProcessW may modify the command line it is given.
  std::wstring cmd = ToWide(BuildCommandLine(aProgram, aArgs));

  // The environment block: ours, with the test's names set or replaced.
  std::map<std::wstring, std::wstring> vars;  // keyed upper-case, value "Name=value"
  if (wchar_t* env = GetEnvironmentStringsW()) {
    for (const wchar_t* p = env; *p; p += wcslen(p) + 1) {
      std::wstring entry(p);
      // The search starts at index 1 because Windows keeps each drive's current folder in entries
      // that begin with an equals sign: "=C:=C:\work" has the key "=C:".
      size_t eq = entry.find(L'=', 1);
      std::wstring key = entry.substr(0, eq);
      // Variable names ignore case, so an Env name "Path" replaces an inherited "PATH" instead of
      // standing beside it.
      CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
      vars[key] = entry;
    }
    FreeEnvironmentStringsW(env);
  }
  for (const auto& [name, value] : aOptions.Env) {
    std::wstring key = ToWide(name);
    CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    vars[key] = ToWide(name) + L"=" + ToWide(value);
  }
  std::wstring block;
  // Each entry ends in a null and one more null ends the block: A=1, null, B=2, null, null. The
  // map supplies the entries sorted by upper-case name.
  for (const auto& kv : vars) block += kv.second + L'\0';
  block += L'\0';

  std::wstring dir = ToWide(aOptions.WorkDir);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  // Under Wine, a start on a loaded machine now and then ends in
  // ERROR_INTERNAL_ERROR (the new process went before it was set up, as seen
  // once starting a self-executing patch right after its writer was ended);
  // the same start then works. Any other failure, or a third one, is final.
  for (int attempt = 1;; ++attempt) {
    // With no application name, the program is taken from the first quoted word. The Unicode flag
    // is required, since the block would otherwise be read as ANSI text.
    if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                       dir.empty() ? nullptr : dir.c_str(), &si, &pi))
      break;
    const DWORD error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR || attempt == 3)
      throw TDriverError("CreateProcessW failed (" + std::to_string(error) + ") for " + FromWide(cmd));
    Sleep(300);
  }
  CloseHandle(pi.hThread);
  // While this handle is open the system does not reuse the process ID, so TopWindows cannot pick
  // up another program's windows.
  FProcess = pi.hProcess;
  FPid = pi.dwProcessId;
}

bool TProgram::Running() const { return FProcess && WaitForSingleObject(FProcess, 0) == WAIT_TIMEOUT; }

std::vector<HWND> TProgram::TopWindows() const {
  TTopWindows ctx{FPid, {}};
  EnumWindows(AddTopWindowOfProcess, reinterpret_cast<LPARAM>(&ctx));
  return ctx.Found;
}

std::string TProgram::DescribeWindows() const {
  std::string s = "windows of process " + std::to_string(FPid) + (Running() ? " (running)" : " (ended)") + ":";
  auto tops = TopWindows();
  if (tops.empty()) s += " none";
  for (HWND w : tops) {
    // Hidden top-level windows are left out, except dialogs, which may be the cause of a failure.
    if (!IsWindowVisible(w) && !IsDialog(w)) continue;
    s += "\n  ";
    s += Describe(w);
    std::vector<HWND> children;
    CollectChildren(w, children);
    for (HWND c : children)
      if (IsWindowVisible(c)) {
        s += "\n    ";
        s += Describe(c);
      }
  }
  return s;
}

HWND TProgram::WaitMainWindow(const std::string& aClassName, int aTimeoutMs) {
  WaitUntil(
      [&] {
        for (HWND w : TopWindows())
          if (IsWindowVisible(w) && ClassOf(w) == aClassName) {
            FMain = w;
            return true;
          }
        // Thrown from inside the condition, so a program that ended early is reported at once and
        // not after the full timeout.
        if (!Running()) throw TDriverError("the program ended before its window \"" + aClassName + "\" appeared");
        return false;
      },
      aTimeoutMs, "the main window of class \"" + aClassName + "\"", [this] { return DescribeWindows(); });
  return FMain;
}

HWND TProgram::FindControl(int aId) const {
  if (!FMain) throw TDriverError("FindControl: no main window yet");
  // GetDlgItem sees direct children only, and such a child wins over a deeper control with the
  // same ID.
  if (HWND direct = GetDlgItem(FMain, aId)) return direct;
  std::vector<HWND> children;
  CollectChildren(FMain, children);
  for (HWND c : children)
    if (GetDlgCtrlID(c) == aId) return c;
  return nullptr;
}

HWND TProgram::Control(int aId) const {
  HWND w = FindControl(aId);
  if (!w) throw TDriverError("no control of ID " + std::to_string(aId) + "\n" + DescribeWindows());
  return w;
}

HWND TProgram::FindDialog(const std::function<bool(HWND)>& aMatch) const {
  for (HWND w : TopWindows())
    if (IsWindowVisible(w) && IsDialog(w) && aMatch(w)) return w;
  return nullptr;
}

HWND TProgram::FindMessageBox() const {
  return FindDialog([](HWND w) { return GetDlgItem(w, 0xFFFF) != nullptr; });
}

HWND TProgram::WaitDialog(const std::function<bool(HWND)>& aMatch, const std::string& aWhat, int aTimeoutMs) {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        found = FindDialog(aMatch);
        if (found) return true;
        if (!Running()) throw TDriverError("the program ended while waiting for " + aWhat);
        return false;
      },
      aTimeoutMs, aWhat, [this] { return DescribeWindows(); });
  return found;
}

HWND TProgram::WaitFileDialog(const std::string& aTitle, int aTimeoutMs) {
  // The name field is tested first because that needs no answer from the program, while Text may
  // wait for one.
  return WaitDialog([&](HWND w) { return FileNameEdit(w) != nullptr && Text(w) == aTitle; },
                    "a file dialog titled \"" + aTitle + "\"", aTimeoutMs);
}

HWND TProgram::WaitMessageBox(int aTimeoutMs) {
  return WaitDialog([](HWND w) { return GetDlgItem(w, 0xFFFF) != nullptr; }, "a message box", aTimeoutMs);
}

void TProgram::WaitDialogGone(HWND aDialog, int aTimeoutMs) {
  // A hidden dialog counts as gone too. Its description is made before the wait, while the window
  // can still be described.
  WaitUntil([&] { return !IsWindow(aDialog) || !IsWindowVisible(aDialog); }, aTimeoutMs,
            "the dialog " + Describe(aDialog) + " to close", [this] { return DescribeWindows(); });
}

HWND FileNameEdit(HWND aDialog) {
  if (HWND edit = GetDlgItem(aDialog, 0x480)) return edit;
  if (HWND combo = GetDlgItem(aDialog, 0x47C)) {
    // Wine: a ComboBoxEx32 holding a ComboBox holding the Edit.
    std::vector<HWND> inside;
    CollectChildren(combo, inside);
    for (HWND w : inside)
      if (ClassOf(w) == "Edit") return w;
    // Without an inner edit the combo box itself is returned, so null means that neither field
    // exists.
    return combo;
  }
  return nullptr;
}

void TProgram::FileDialogEnter(HWND aDialog, const std::string& aPath, bool aConfirmReplace) {
  HWND edit = FileNameEdit(aDialog);
  if (!edit) throw TDriverError("no file-name field in " + Describe(aDialog) + "\n" + DescribeWindows());
  std::wstring w = ToWide(aPath);
  // Sent and not posted: the system copies the string to the other process only for a sent
  // message, and the text must be in place before OK is pressed.
  SendOrThrow(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(w.c_str()), "WM_SETTEXT");
  // SendOrThrow checks only that the field answered, so the text is read back to see that it was
  // accepted.
  if (Text(edit) != aPath) throw TDriverError("the file-name field did not take \"" + aPath + "\"");
  PressDialogButton(aDialog, IDOK);
  WaitUntil(
      [&] {
        if (!IsWindow(aDialog) || !IsWindowVisible(aDialog)) return true;
        if (aConfirmReplace) {
          // Searched for at each poll, because the question appears only after the dialog has
          // handled OK, and only if the file exists.
          HWND question = FindDialog([&](HWND d) { return d != aDialog && GetDlgItem(d, IDYES) != nullptr; });
          if (question) PressDialogButton(question, IDYES);
        }
        return false;
      },
      kDefaultWait, "the file dialog " + Describe(aDialog) + " to take \"" + aPath + "\"",
      [this] { return DescribeWindows(); });
}

void TProgram::FileDialogCancel(HWND aDialog) {
  PressDialogButton(aDialog, IDCANCEL);
  WaitDialogGone(aDialog);
}

bool TProgram::TryWaitExit(int aTimeoutMs, DWORD& aCode) {
  if (!FProcess) throw TDriverError("TryWaitExit: no program");
  // On a timeout aCode is left untouched. A timeout of -1 converts to INFINITE and waits without
  // limit.
  if (WaitForSingleObject(FProcess, static_cast<DWORD>(aTimeoutMs)) != WAIT_OBJECT_0) return false;
  aCode = 0;
  // Asked only after the process has ended; a running one would report STILL_ACTIVE (259). The
  // handle stays open, so the code can be read again.
  GetExitCodeProcess(FProcess, &aCode);
  return true;
}

DWORD TProgram::WaitExit(int aTimeoutMs) {
  DWORD code = 0;
  if (!TryWaitExit(aTimeoutMs, code))
    throw TDriverError("timed out after " + std::to_string(aTimeoutMs) + " ms waiting for the program to end\n" +
                       DescribeWindows());
  return code;
}

}  // namespace WinDriver
