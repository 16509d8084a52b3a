// What the end-to-end tests of the window programs share: the programs of
// this build, a private folder per test with small generated files, the
// stand-ins for HTML Help and the browser, and the driven program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gui/ZentorControls.h"
#include "runner/RunnerControls.h"
#include "tests/e2e/WinDriver.h"

namespace E2e {

// Texts of the programs, exactly as the user sees them.
inline constexpr const char* kWaiting = "Waiting for button press...";
inline constexpr const char* kCaption = "Zentor V1.2.0.0 - 64-bit";

// Big enough that a window's job on it runs for many seconds even where
// hashing runs at gigabytes a second: Abort, Close and help during a job
// need a job that is still running.
inline constexpr int64_t kLongJobSize = 32LL << 30;
// The file that a self-executing patch rebuilds from itself: the runner
// writes every byte of it, which takes seconds at this size.
inline constexpr int64_t kRebuildJobSize = 2LL << 30;

// The Windows form of a name of the build tree (Z:\... under Wine).
std::string WinPath(const std::string& aPosixPath);
std::string BuildDir();
std::string ToolsDir();
// A program or file of this build; empty when it has not been built.
std::string Built(const std::string& aName);
// The 32-bit runner: this build's, the one the build names (ZEN_RUNNER32),
// or empty.
std::string Runner32();

bool FileExists(const std::string& aName);
std::string LoadFile(const std::string& aName);
void SaveFile(const std::string& aName, const std::string& aContent);
// The names of the entries of a folder.
std::vector<std::string> FolderEntries(const std::string& aFolder);
// Repeatable pseudo-random bytes.
std::string RandomData(size_t aSize, uint32_t aSeed);
// One file of kLongJobSize zero bytes for the whole run, made on first use
// and removed at the end of the run. Only its size is set, so the file system
// keeps it sparse: making it writes nothing and takes no room. The jobs still
// read, sum and compress every byte of it (none treats zeros apart).
const std::string& SharedBigFile();
// The same for kRebuildJobSize zero bytes.
const std::string& SharedRebuildFile();
// A self-executing patch on this build's ZentorRun64.exe that rebuilds the
// shared rebuild file from itself: applying it takes seconds.
const std::string& SharedRebuildSelfExe();

// Lines of a log file of a stand-in; empty when there is none.
std::vector<std::string> LogLines(const std::string& aName);

// Runs a console program of the build (ZTC.exe) and gives its exit code.
DWORD RunConsole(const std::string& aProgram, const std::vector<std::string>& aArgs, int aTimeoutMs = 60000);

// Runs a window program through a wine of its own, started by a Linux shell
// with the X display of the test run (aScreen) or with none, so that no
// window can be made. The program's temporary folder is aTemp, its working
// folder aWorkDir. Gives the exit code as the shell saw it (-1 arrives as
// 255); throws when the program cannot be started or does not end in time.
int RunThroughLinuxShell(const std::string& aProgram, const std::vector<std::string>& aArgs, bool aScreen,
                         const std::string& aWorkDir, const std::string& aTemp);

// A self-executing patch split into its parts: runner, patch, trailer value.
struct TSelfExeParts {
  std::string Runner;
  std::string Patch;
  int64_t Trailer = 0;
};
TSelfExeParts SplitSelfExe(const std::string& aContent, size_t aRunnerSize);
std::string Trailer(int64_t aValue);

// Installs the stand-ins into the Wine prefix once (the hhctrl.ocx override
// for Zentor.exe, the browser for https addresses).
class TStandInsEnvironment : public ::testing::Environment {
 public:
  // Prints which registration of the browser Wine's shell takes.
  void SetUp() override;
  void TearDown() override;
};

class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A name inside the test's folder.
  std::string Path(const std::string& aRelative) const;
  std::string MakeFile(const std::string& aRelative, const std::string& aContent) const;

  // A folder "app" of the test holding a copy of Zentor.exe, with the two
  // runners and the help file when asked for; returns Zentor.exe's path.
  std::string InstallZentor(bool aRunners, bool aHelpFile);
  // Starts a program of the test with the stand-ins' logs set; the working
  // folder is the test's folder unless given.
  void Start(const std::string& aProgram, const std::vector<std::string>& aArgs, const std::string& aWorkDir = "");
  // Starts Zentor and waits for its window; with no arguments also for the
  // idle state.
  void StartZentor(const std::vector<std::string>& aArgs = {}, bool aRunners = true, bool aHelpFile = true);

  HWND Ctl(int aId) const { return App.Control(aId); }
  std::string Status() const;  // the caption of lProgress (QuickText: also mid-step)
  // Zentor's idle state: job panel and Exit showing, Abort hidden.
  void WaitZentorIdle(int aTimeoutMs = WinDriver::kDefaultWait);
  void WaitZentorBusy(int aTimeoutMs = WinDriver::kDefaultWait);
  // A job that reports nothing has ended: its output exists, no program
  // holds it open any more, and the window is idle again.
  void WaitJobWrote(const std::string& aOutput, int aTimeoutMs = WinDriver::kDefaultWait);
  // Waits for a message box, reads it, presses aPress (0: the only button)
  // and waits for it to go; returns its text.
  std::string AnswerBox(int aPress = 0, std::vector<int>* aButtons = nullptr,
                        int aTimeoutMs = WinDriver::kDefaultWait);
  // The file dialog titled aTitle: types aPath and presses OK (answering
  // Yes when asked whether to replace a file); returns the name the dialog
  // proposed.
  std::string ChooseFile(const std::string& aTitle, const std::string& aPath, bool aReplace = false);
  void CancelFile(const std::string& aTitle);
  // No dialog of the program shows for aMs (a cancelled job stays silent).
  void ExpectNoDialogFor(int aMs);

  std::string Folder;      // the test's own folder (Windows path, no trailing backslash)
  std::string AppFolder;   // where InstallZentor put the program
  std::string HelpLog;     // the hhctrl.ocx stand-in's log
  std::string BrowserLog;  // the browser stand-in's log
  std::vector<std::pair<std::string, std::string>> ExtraEnv;
  WinDriver::TProgram App;
};

// The first four bytes as a little-endian number (0 when shorter), and the
// first bytes in hex for failure messages.
uint32_t Magic(const std::string& aContent);
std::string HexStart(const std::string& aContent);

// A test with an original and a modified file (small, similar).
class FilesTest : public E2eTest {
 protected:
  void SetUp() override;
  // The console program applies aPatch to the original: it must rebuild the
  // modified file.
  void ExpectRebuildsModified(const std::string& aPatch);

  std::string Original, Modified, OriginalContent, ModifiedContent;

 private:
  int FRebuilt = 0;
};

// The name with the letters a to z in capitals.
std::string OtherCase(const std::string& aName);

}  // namespace E2e
