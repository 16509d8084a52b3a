#include "tests/e2e/E2eFixture.h"

#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "classlib/WinText.h"
#include "tests/common/LinuxShell.h"
#include "tests/e2e/EngineHelpers.h"

#ifndef ZEN_BUILD_DIR
#error "ZEN_BUILD_DIR is set by tests/tools/CMakeLists.txt"
#endif

namespace fs = std::filesystem;

namespace E2e {

namespace {

// Both directions go through wide text, because a path built from a narrow string on Windows would
// be read in the process's code page.
fs::path P(const std::string& aName) { return fs::path(ToWide(aName)); }
std::string S(const fs::path& aPath) { return FromWide(aPath.wstring()); }

// Creates the key when it is missing and replaces the value when it is there. An empty aName sets
// the key's default value, which is how the command of a URL class is stored.
void SetRegString(HKEY aRoot, const std::string& aKey, const std::string& aName, const std::string& aValue) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(aRoot, ToWide(aKey).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    throw WinDriver::TDriverError("cannot create the registry key " + aKey);
  std::wstring v = ToWide(aValue);
  std::wstring n = ToWide(aName);
  // The size is in bytes and includes the closing zero: "N" is passed as (1 + 1) * 2 = 4 bytes.
  LONG r = RegSetValueExW(key, n.empty() ? nullptr : n.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                          static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
  // Closed before the result is looked at, so that the throw below does not leak the key.
  RegCloseKey(key);
  if (r != ERROR_SUCCESS) throw WinDriver::TDriverError("cannot set the registry value " + aKey + "\\" + aName);
}

// Asks the shell to open an https address as Zentor does, and tells whether
// the browser stand-in was the one that got it.
bool ShellReachesStandIn(const std::string& aLog) {
  DeleteFileW(ToWide(aLog).c_str());
  // Set in this process because a program started from here inherits its environment.
  SetEnvironmentVariableW(L"ZEN_BROWSER_LOG", ToWide(aLog).c_str());
  ShellExecuteW(nullptr, nullptr, L"https://zentor.example.org/tallyfold/help/", nullptr, nullptr, SW_SHOWNORMAL);
  bool reached = false;
  // The shell returns before the browser has written anything, so the log is polled: 150 times 20
  // ms, about 3 seconds, before the registration counts as not working.
  for (int i = 0; i < 150 && !reached; ++i) {
    Sleep(20);
    reached = FileExists(aLog);
  }
  // Taken out again so that programs started later do not inherit the probe's log name.
  SetEnvironmentVariableW(L"ZEN_BROWSER_LOG", nullptr);
  DeleteFileW(ToWide(aLog).c_str());
  return reached;
}

// Numbers the test folders within this process; together with the process id it keeps tests and
// parallel runs apart.
std::atomic<int> gFolderCount{0};

}  // namespace

// "/home/a" becomes "Z:\home\a". A name that does not start with a slash, the empty one included,
// comes back unchanged, so a name already in Windows form may be passed too.
std::string WinPath(const std::string& aPosixPath) {
  if (aPosixPath.empty() || aPosixPath[0] != '/') return aPosixPath;
  std::string s = "Z:" + aPosixPath;
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

std::string BuildDir() { return WinPath(ZEN_BUILD_DIR); }
std::string ToolsDir() { return WinPath(ZEN_TOOLS_DIR); }

std::string Built(const std::string& aName) {
  std::string name = BuildDir() + "\\" + aName;
  return FileExists(name) ? name : std::string();
}

// Tries this build's own runner before the configured one; callers must be ready for an empty
// result.
std::string Runner32() {
  if (std::string own = Built("ZentorRun.exe"); !own.empty()) return own;
  std::string other = WinPath(ZEN_RUNNER32);
  return FileExists(other) ? other : std::string();
}

// A folder of that name gives false, as does a name whose attributes cannot be read.
bool FileExists(const std::string& aName) {
  DWORD a = GetFileAttributesW(ToWide(aName).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// A file that cannot be opened gives an empty string and no error; LogLines relies on this for a
// log that was never written.
std::string LoadFile(const std::string& aName) {
  std::ifstream in(P(aName), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole content. Binary mode keeps line feeds as they are, so the file has exactly
// the bytes of aContent. The folder must exist already.
void SaveFile(const std::string& aName, const std::string& aContent) {
  std::ofstream out(P(aName), std::ios::binary | std::ios::trunc);
  out.write(aContent.data(), static_cast<std::streamsize>(aContent.size()));
  if (!out) throw WinDriver::TDriverError("cannot write " + aName);
}

// The names come in no promised order, so compare them as a set or sort them first. A folder that
// cannot be opened throws.
std::vector<std::string> FolderEntries(const std::string& aFolder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(P(aFolder))) names.push_back(S(e.path().filename()));
  return names;
}

std::string RandomData(size_t aSize, uint32_t aSeed) {
  std::string s(aSize, '\0');
  // The steps below would stay at zero forever from a zero state. The seed has 32 bits and so
  // cannot clear the upper half of the constant, which keeps the state nonzero for any seed.
  uint64_t x = 0x9E3779B97F4A7C15ull ^ aSeed;
  for (size_t i = 0; i < aSize; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // Each state gives eight bytes, lowest first, and the last block is cut: a size of 10 takes 8
    // bytes and then 2. With the same seed, a shorter result is therefore the beginning of a
    // longer one.
    for (size_t k = 0; k < 8 && i + k < aSize; ++k) s[i + k] = static_cast<char>(x >> (8 * k));
  }
  return s;
}

namespace {

// The process id gives parallel runs folders of their own. The name is worked out anew on each
// call, so the temporary folder must not change during the run.
std::string SharedFolder() {
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  return S((fs::path(tmp) / ("zen_e2e_shared_" + std::to_string(GetCurrentProcessId()))).make_preferred());
}

}  // namespace

namespace {

// A file of aSize zero bytes in the shared folder, made by setting its size.
std::string MakeSparseFile(const std::string& aName, int64_t aSize) {
  fs::create_directories(P(SharedFolder()));
  std::string n = SharedFolder() + "\\" + aName;
  HANDLE h = CreateFileW(ToWide(n).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw WinDriver::TDriverError("cannot create " + n);
  LARGE_INTEGER size;
  size.QuadPart = aSize;
  // Moving the file pointer past the end changes nothing by itself; SetEndOfFile then makes that
  // position the size.
  bool sized = SetFilePointerEx(h, size, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  CloseHandle(h);
  if (!sized) throw WinDriver::TDriverError("cannot set the size of " + n);
  return n;
}

}  // namespace

const std::string& SharedBigFile() {
  // Made once, at the first call. If making it throws, the static stays unset and the next caller
  // tries again.
  static const std::string name = MakeSparseFile("big.bin", kLongJobSize);
  return name;
}

const std::string& SharedRebuildFile() {
  static const std::string name = MakeSparseFile("rebuild.bin", kRebuildJobSize);
  return name;
}

const std::string& SharedRebuildSelfExe() {
  static const std::string name = [] {
    std::string n = SharedFolder() + "\\rebuild_self.exe";
    std::string runner = Built("ZentorRun64.exe");
    if (runner.empty()) throw WinDriver::TDriverError("ZentorRun64.exe has not been built");
    // The same file is both original and modified. The call for it also creates the shared folder,
    // and as an argument it is evaluated before the engine writes its patch and hash file there.
    EngineSelfExePatch(runner, SharedRebuildFile(), SharedRebuildFile(), n, SharedFolder() + "\\rebuild_self.ztch");
    return n;
  }();
  return name;
}

// Splits at line feeds and drops a carriage return before them: "a\r\nb" gives "a" and "b". Empty
// lines in between are kept, a closing line feed adds no empty line, and a last line without one
// still counts.
std::vector<std::string> LogLines(const std::string& aName) {
  std::vector<std::string> lines;
  std::string text = LoadFile(aName), line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

DWORD RunConsole(const std::string& aProgram, const std::vector<std::string>& aArgs, int aTimeoutMs) {
  // Kept in a string of our own because CreateProcessW may write into the command line it is
  // given.
  std::wstring cmd = ToWide(WinDriver::BuildCommandLine(aProgram, aArgs));
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
    throw WinDriver::TDriverError("cannot start " + aProgram);
  CloseHandle(pi.hThread);
  DWORD code = 0xDEAD;
  if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(aTimeoutMs)) != WAIT_OBJECT_0) {
    // A program left running could keep files of the test's folder open. The exit code 99 is not
    // returned to the caller, since the throw below follows.
    TerminateProcess(pi.hProcess, 99);
    CloseHandle(pi.hProcess);
    throw WinDriver::TDriverError(aProgram + " did not end in time");
  }
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  return code;
}

// Eight bytes, lowest first: 258 (0x0102) becomes 02 01 and six zero bytes. The shift is done on
// the unsigned value so that negative numbers give their two's complement bytes.
std::string Trailer(int64_t aValue) {
  std::string t(8, '\0');
  for (int i = 0; i < 8; ++i) t[static_cast<size_t>(i)] = static_cast<char>(static_cast<uint64_t>(aValue) >> (8 * i));
  return t;
}

TSelfExeParts SplitSelfExe(const std::string& aContent, size_t aRunnerSize) {
  TSelfExeParts parts;
  // Content too short for the runner and the eight trailer bytes gives empty parts and a trailer
  // of 0, so tests should check the parts and not only the trailer.
  if (aContent.size() < aRunnerSize + 8) return parts;
  parts.Runner = aContent.substr(0, aRunnerSize);
  // The patch is what lies between: with 1000 bytes and a runner of 600 it is the 392 bytes from
  // 600 on, and the trailer starts at 992.
  parts.Patch = aContent.substr(aRunnerSize, aContent.size() - aRunnerSize - 8);
  uint64_t v = 0;
  // Goes from the last byte to the first, which undoes the byte order of Trailer.
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(aContent[aContent.size() - 8 + static_cast<size_t>(i)]);
  parts.Trailer = static_cast<int64_t>(v);
  return parts;
}

void TStandInsEnvironment::SetUp() {
  // There is no window manager on the test's X screen: a window that a
  // manager should handle makes Wine wait 2 s for it on every hide (each
  // closed dialog). Unmanaged, Wine draws the frames itself and waits for
  // nothing. Read by the programs started after this.
  SetRegString(HKEY_CURRENT_USER, "Software\\Wine\\X11 Driver", "Managed", "N");
  // HTML Help: our logging library in the system folder, loaded natively by
  // Zentor.exe only.
  wchar_t sys[MAX_PATH];
  GetSystemDirectoryW(sys, MAX_PATH);
  std::string target = FromWide(sys) + "\\hhctrl.ocx";
  std::string standIn = ToolsDir() + "\\hhctrl.ocx";
  // FALSE lets the copy replace a library left in the prefix by an earlier run.
  if (!CopyFileW(ToWide(standIn).c_str(), ToWide(target).c_str(), FALSE))
    throw WinDriver::TDriverError("cannot copy " + standIn + " to " + target);
  SetRegString(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\Zentor.exe\\DllOverrides", "hhctrl.ocx", "native");

  // The browser: the https class of the user first; Wine may read only the
  // machine's classes, then those are set too (the prefix is the test's own).
  std::string browser = "\"";
  // The quotes around the program keep a path with spaces whole, and those around %1 hand over the
  // address as one argument.
  browser += ToolsDir() + "\\browser_standin.exe\" \"%1\"";
  std::string probeLog = ToolsDir() + "\\browser_probe.log";
  SetRegString(HKEY_CURRENT_USER, "Software\\Classes\\https\\shell\\open\\command", "", browser);
  // The user's class is tried by a real call and not just written, because only the call shows
  // which registration the shell reads.
  if (ShellReachesStandIn(probeLog)) {
    std::cout << "[ stand-in ] https opens through HKCU\\Software\\Classes\\https" << std::endl;
    return;
  }
  SetRegString(HKEY_LOCAL_MACHINE, "Software\\Classes\\https\\shell\\open\\command", "", browser);
  if (ShellReachesStandIn(probeLog)) {
    std::cout << "[ stand-in ] https opens only through HKLM\\Software\\Classes\\https" << std::endl;
    return;
  }
  throw WinDriver::TDriverError("ShellExecuteW of an https address does not reach the browser stand-in");
}

void TStandInsEnvironment::TearDown() {
  // With an error code, remove_all does not throw; a run that never used a shared file has no
  // folder here, which is no error either.
  std::error_code ec;
  fs::remove_all(P(SharedFolder()), ec);
}

int RunThroughLinuxShell(const std::string& aProgram, const std::vector<std::string>& aArgs, bool aScreen,
                         const std::string& aWorkDir, const std::string& aTemp) {
  const std::string missing = LinuxShellMissing();
  if (!missing.empty()) throw WinDriver::TDriverError(missing);
  const std::string dir = UnixName(P(aWorkDir)), code = UnixName(P(aWorkDir) / "shell-exit-code");
  // The program and the shell see the same exit code file under two names: the Linux one goes into
  // the script, the Windows one is polled below.
  if (dir.empty() || code.empty()) throw WinDriver::TDriverError("no Linux name for " + aWorkDir);
  // Wine takes no TMP or TEMP from the Linux side: the prefix's command
  // interpreter sets them and starts the program, waits for it and passes
  // its exit code on.
  std::string script = "cd " + ShellWord(dir) + " && " + (aScreen ? "" : "env -u DISPLAY ") + "wine cmd /c set " +
                       ShellWord("TMP=" + aTemp + "&&") + " set " + ShellWord("TEMP=" + aTemp + "&&") + ' ' +
                       ShellWord(aProgram);
  for (const auto& a : aArgs) script += ' ' + ShellWord(a);
  const std::string part = ShellWord(code + ".part");
  // The code is written under another name and then renamed, so the file polled below never shows
  // up without its content.
  script += " >/dev/null 2>&1; echo $? >" + part + " && mv " + part + ' ' + ShellWord(code);
  if (!StartLinuxShell(script)) throw WinDriver::TDriverError("cannot start /bin/sh for " + aProgram);
  // Wine does not wait for a Linux process: the shell's file tells the end.
  const fs::path done = P(aWorkDir) / "shell-exit-code";
  // 2400 times 50 ms are the two minutes of the message below. When the time runs out, the file is
  // missing, the stream fails to open and the read throws.
  for (int i = 0; i < 2400 && !fs::exists(done); ++i) Sleep(50);
  std::ifstream in(done);
  int result = 0;
  if (!(in >> result)) throw WinDriver::TDriverError(aProgram + " did not end in two minutes");
  // Closed first because Windows does not delete a file that is open here; it must go so that a
  // second run in the same folder does not read the old code.
  in.close();
  fs::remove(done);
  return result;
}

void E2eTest::SetUp() {
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  fs::path root = fs::path(tmp) / ("zen_e2e_" + std::to_string(GetCurrentProcessId()) + "_" +
                                   std::to_string(gFolderCount++));
  // Windows reuses process ids, so an earlier run may have left a folder of this name.
  fs::remove_all(root);
  fs::create_directories(root);
  // Path builds on Folder, so this must come before the log names, and a derived SetUp must call
  // this one before it makes files.
  Folder = S(root.make_preferred());
  HelpLog = Path("hhctrl.log");
  BrowserLog = Path("browser.log");
}

void E2eTest::TearDown() {
  // Leave no program behind: a test that failed midway may have left one.
  App.Terminate();
  std::error_code ec;
  // Files of a program that has just ended can stay locked for a moment, so removal is tried up to
  // 20 times, 100 ms apart. What is still left after that does not fail the test.
  for (int i = 0; i < 20; ++i) {
    fs::remove_all(P(Folder), ec);
    if (!ec) break;
    Sleep(100);
  }
}

std::string E2eTest::Path(const std::string& aRelative) const { return Folder + "\\" + aRelative; }

std::string E2eTest::MakeFile(const std::string& aRelative, const std::string& aContent) const {
  std::string name = Path(aRelative);
  SaveFile(name, aContent);
  return name;
}

std::string E2eTest::InstallZentor(bool aRunners, bool aHelpFile) {
  AppFolder = Path("app");
  fs::create_directories(P(AppFolder));
  auto copy = [&](const std::string& aFrom, const std::string& aName) {
    // Built gives an empty name for a missing file, and this turns it into a message that names
    // the file.
    if (aFrom.empty()) throw WinDriver::TDriverError(aName + " has not been built in " + BuildDir());
    if (!CopyFileW(ToWide(aFrom).c_str(), ToWide(AppFolder + "\\" + aName).c_str(), FALSE))
      throw WinDriver::TDriverError("cannot copy " + aFrom);
  };
  copy(Built("Zentor.exe"), "Zentor.exe");
  if (aRunners) {
    copy(Built("ZentorRun64.exe"), "ZentorRun64.exe");
    // The 32-bit runner cannot run here; where none was built, any Windows
    // program stands in for it (only its bytes are copied into the patch).
    std::string r32 = Runner32();
    copy(r32.empty() ? ToolsDir() + "\\window_probe.exe" : r32, "ZentorRun.exe");
  }
  if (aHelpFile) copy(Built("TallyfoldUtilities.chm"), "TallyfoldUtilities.chm");
  return AppFolder + "\\Zentor.exe";
}

void E2eTest::Start(const std::string& aProgram, const std::vector<std::string>& aArgs, const std::string& aWorkDir) {
  WinDriver::TStartOptions options;
  options.WorkDir = aWorkDir.empty() ? Folder : aWorkDir;
  options.Env = {{"ZEN_HHCTRL_LOG", HelpLog}, {"ZEN_BROWSER_LOG", BrowserLog}};
  // ExtraEnv is read only here, so a test must fill it before it calls Start or StartZentor.
  options.Env.insert(options.Env.end(), ExtraEnv.begin(), ExtraEnv.end());
  App.Start(aProgram, aArgs, options);
}

void E2eTest::StartZentor(const std::vector<std::string>& aArgs, bool aRunners, bool aHelpFile) {
  Start(InstallZentor(aRunners, aHelpFile), aArgs);
  App.WaitMainWindow("TfrmMain");
  // With arguments only the main window has been waited for, so the test itself must wait for the
  // state it expects.
  if (aArgs.empty()) WaitZentorIdle();
}

std::string E2eTest::Status() const { return WinDriver::QuickText(Ctl(ZentorIds::lProgress)); }

void E2eTest::WaitZentorIdle(int aTimeoutMs) {
  using namespace WinDriver;
  WaitUntil(
      [&] {
        // All four must hold in the same look, so a window caught halfway through its change does
        // not pass as idle.
        return Visible(Ctl(ZentorIds::pTopPanel)) && Visible(Ctl(ZentorIds::bExit)) &&
               !Visible(Ctl(ZentorIds::bAbort)) && Status() == kWaiting;
      },
      aTimeoutMs, "Zentor to be idle", [this] { return App.DescribeWindows(); });
}

void E2eTest::WaitZentorBusy(int aTimeoutMs) {
  using namespace WinDriver;
  // This is not the plain opposite of idle: while the panel and Abort are both showing, neither
  // wait ends.
  WaitUntil([&] { return Visible(Ctl(ZentorIds::bAbort)) && !Visible(Ctl(ZentorIds::pTopPanel)); }, aTimeoutMs,
            "Zentor to be busy", [this] { return App.DescribeWindows(); });
}

void E2eTest::WaitJobWrote(const std::string& aOutput, int aTimeoutMs) {
  WinDriver::WaitUntil(
      [&] {
        // Share mode 0 asks for the file alone, so the call fails while another program has it
        // open, and also while it does not exist. A file left from an earlier job would pass at
        // once, so aOutput must not exist before the job starts.
        HANDLE h = CreateFileW(ToWide(aOutput).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        CloseHandle(h);
        return true;
      },
      aTimeoutMs, "the job to write and close " + aOutput, [this] { return App.DescribeWindows(); });
  // The time limit applies to each of the two waits, so together they can take twice aTimeoutMs.
  WaitZentorIdle(aTimeoutMs);
}

std::string E2eTest::AnswerBox(int aPress, std::vector<int>* aButtons, int aTimeoutMs) {
  HWND box = App.WaitMessageBox(aTimeoutMs);
  // Text and buttons are read before the press, since the box is gone afterwards.
  std::string text = WinDriver::MessageText(box);
  std::vector<int> buttons = WinDriver::DialogButtons(box);
  if (aButtons) *aButtons = buttons;
  int press = aPress;
  if (press == 0) {
    // Refuses to guess: a Yes/No box with aPress 0 throws, and the box stays open until the test's
    // TearDown ends the program.
    if (buttons.size() != 1)
      throw WinDriver::TDriverError("the box \"" + text + "\" has " + std::to_string(buttons.size()) +
                                    " buttons; which one to press was not said");
    press = buttons[0];
  }
  WinDriver::PressDialogButton(box, press);
  // Without this wait, a following AnswerBox could find the same box again.
  App.WaitDialogGone(box);
  return text;
}

std::string E2eTest::ChooseFile(const std::string& aTitle, const std::string& aPath, bool aReplace) {
  HWND dialog = App.WaitFileDialog(aTitle);
  // Read before FileDialogEnter types aPath over it.
  std::string proposed = WinDriver::Text(WinDriver::FileNameEdit(dialog));
  App.FileDialogEnter(dialog, aPath, aReplace);
  return proposed;
}

void E2eTest::CancelFile(const std::string& aTitle) { App.FileDialogCancel(App.WaitFileDialog(aTitle)); }

void E2eTest::ExpectNoDialogFor(int aMs) {
  ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(aMs);
  while (GetTickCount64() < end) {
    // Accepts any dialog of the program. It looks every 20 ms, and the first one found fails the
    // test and ends the wait; the dialog is left open.
    HWND d = App.FindDialog([](HWND) { return true; });
    if (d) {
      ADD_FAILURE() << "unexpected dialog " << WinDriver::Describe(d)
                    << (GetDlgItem(d, 0xFFFF) ? ": " + WinDriver::MessageText(d) : std::string());
      return;
    }
    Sleep(20);
  }
}

uint32_t Magic(const std::string& aContent) {
  uint32_t v = 0;
  if (aContent.size() < 4) return 0;
  // The bytes 01 02 03 04 give 0x04030201.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(aContent[static_cast<size_t>(i)]);
  return v;
}

std::string HexStart(const std::string& aContent) {
  std::string s;
  // Two digits, a space and the closing zero fill the four places exactly. The cast to an unsigned
  // byte below is needed for that: a negative char would print as eight digits and be cut off.
  char b[4];
  for (size_t i = 0; i < aContent.size() && i < 16; ++i) {
    std::snprintf(b, sizeof b, "%02X ", static_cast<uint8_t>(aContent[i]));
    s += b;
  }
  return s;
}

std::string OtherCase(const std::string& aName) {
  std::string s = aName;
  // Only ASCII letters change, so the bytes of other UTF-8 characters stay as they are.
  for (char& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return s;
}

void FilesTest::SetUp() {
  E2eTest::SetUp();
  OriginalContent = RandomData(300000, 11);
  // Replaces the 20000 bytes from 100000 on by 5000 new ones: 100000 + 5000 + 180000 = 285000
  // bytes. The tail is the same but lies 15000 bytes earlier, so a patch has both equal and moved
  // data to deal with.
  ModifiedContent = OriginalContent.substr(0, 100000) + RandomData(5000, 12) + OriginalContent.substr(120000);
  Original = MakeFile("orig.bin", OriginalContent);
  Modified = MakeFile("mod.bin", ModifiedContent);
}

void FilesTest::ExpectRebuildsModified(const std::string& aPatch) {
  // The number gives each call an output of its own, so one test can check several patches and
  // never reads the result of an earlier one.
  std::string out = Path("rebuilt_" + std::to_string(++FRebuilt) + ".bin");
  ASSERT_FALSE(Built("ZTC.exe").empty());
  EXPECT_EQ(RunConsole(Built("ZTC.exe"), {"-p", Original, aPatch, out}), 0u) << aPatch;
  // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both contents on a failure.
  EXPECT_TRUE(LoadFile(out) == ModifiedContent) << "the patch " << aPatch << " does not rebuild the modified file";
}

}  // namespace E2e

namespace {

// Takes either slash, as the file name recorded with a test depends on how the source was named to
// the compiler.
std::string BaseName(const std::string& aPath) {
  size_t slash = aPath.find_last_of("/\\");
  return slash == std::string::npos ? aPath : aPath.substr(slash + 1);
}

bool EndsWith(const std::string& aText, const std::string& aEnd) {
  // The size is checked first; otherwise the subtraction would wrap around for a text shorter than
  // aEnd.
  return aText.size() >= aEnd.size() && aText.compare(aText.size() - aEnd.size(), aEnd.size(), aEnd) == 0;
}

// --source=FILE runs only the tests defined in FILE: ctest runs this long
// suite as one entry per file of tests (see CMakeLists.txt), each within its
// own time limit. Those entries hold every test only while every test lives
// in a file named *_test_win.cpp, so any other file is refused. Returns the
// exit code when the arguments end the run, or -1.
int SelectSource(int argc, char** argv) {
  std::string source;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // GoogleTest has already taken its own flags out of argv, so whatever is left must be
    // --source. When it is given twice, the last one counts.
    if (arg.rfind("--source=", 0) != 0) {
      std::cerr << "unknown argument: " << arg << std::endl;
      return 2;
    }
    source = arg.substr(9);
  }
  if (source.empty()) return -1;
  // "*" is the default filter; any other value means that a choice was already made, and setting
  // ours below would silently replace it.
  if (GTEST_FLAG_GET(filter) != "*") {
    std::cerr << "--source and --gtest_filter cannot be given together" << std::endl;
    return 2;
  }
  const ::testing::UnitTest& all = *::testing::UnitTest::GetInstance();
  std::string filter;
  for (int i = 0; i < all.total_test_suite_count(); ++i) {
    const ::testing::TestSuite& suite = *all.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const ::testing::TestInfo& test = *suite.GetTestInfo(j);
      std::string file = BaseName(test.file());
      // Checked before the test's file is compared with the wanted one, so a misplaced test stops
      // a --source run for any file.
      if (!EndsWith(file, "_test_win.cpp")) {
        std::cerr << suite.name() << "." << test.name() << " is defined in " << file
                  << ", which no ctest entry runs: tests belong in files named *_test_win.cpp" << std::endl;
        return 2;
      }
      if (file != source) continue;
      // Builds the form GoogleTest expects, names joined by colons, such as
      // "FilesTest.A:FilesTest.B".
      if (!filter.empty()) filter += ':';
      filter += suite.name();
      filter += '.';
      filter += test.name();
    }
  }
  // A mistyped file name ends with an error here and does not pass as a run without tests.
  if (filter.empty()) {
    std::cerr << "no test is defined in " << source << std::endl;
    return 2;
  }
  GTEST_FLAG_SET(filter, filter);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Must follow InitGoogleTest, which strips the flags and sets the filter that SelectSource looks
  // at. GoogleTest takes ownership of the environment added below and deletes it.
  if (int code = SelectSource(argc, argv); code >= 0) return code;
  ::testing::AddGlobalTestEnvironment(new E2e::TStandInsEnvironment);
  return RUN_ALL_TESTS();
}
