// Runs the real ZTC program in a private folder and reads what it printed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct TZtcRun {
  int Code = -1;
  std::string Out;  // standard output, line ends as written
  // The lines of Out, split at the platform line end (which is checked).
  std::vector<std::string> Lines() const;
};

// How standard output is given to the program.
enum class TOutMode {
  Pipe,        // read by the test
  Full,        // a device that refuses every write (POSIX: /dev/full)
  ClosedPipe,  // a pipe whose reading end is already closed
  File,        // the file OutFile, emptied first as a shell's > does; Out is what it holds after the run
  // The same file as a Linux shell's > opens it. Under Wine the program is
  // started by /bin/sh through a wine of its own, so its standard output
  // is a handle that Wine made from a Unix descriptor (File gives it one
  // that Windows opened); natively the same as File.
  ShellFile,
  // Windows only: a console of the program's own (a new one), which its
  // lines go to; Out stays empty.
  Console,
};

inline bool IsFileOut(TOutMode aMode) { return aMode == TOutMode::File || aMode == TOutMode::ShellFile; }
// Why TOutMode::ShellFile cannot run here (Windows without Wine); empty
// when it can.
std::string ShellFileMissing();

struct TZtcOptions {
  std::string Program;              // empty: the ZTC of this build
  std::vector<std::string> Prefix;  // words in front of the program (e.g. a runner)
  TOutMode Out = TOutMode::Pipe;
  std::string OutFile;  // for TOutMode::File and ShellFile: a name in the run's folder, or a whole path
  // When set, the output pipe is made to hold only BlockAfter bytes (on
  // Windows: is not read past them); once the program has written them (and
  // so waits on its next write) Action runs with the program's process id,
  // then the run goes on (or, when Action returns false, the reading end is
  // closed). On Windows the program then runs in a process group of its own.
  int64_t BlockAfter = -1;
  std::function<bool(long aPid)> Action;
  // POSIX only: the largest file the program may write (RLIMIT_FSIZE).
  int64_t FileSizeLimit = -1;
  // POSIX only: variables set for the program after the fixture's own (which
  // give it the C locale), as name and value.
  std::vector<std::pair<std::string, std::string>> Env;
  // POSIX only: runs on a thread of its own with the program's process id
  // while the program runs (the run waits for it to return).
  std::function<void(long aPid)> WhileRunning;
  // POSIX only: the user and group the program runs as (-1: the test's own).
  long RunAs = -1;
};

// The program's own words are aArgs (without the program name); it runs in
// aFolder with its temporary folder set to aTemp.
TZtcRun RunZtc(const std::vector<std::string>& aArgs, const std::filesystem::path& aFolder,
               const std::filesystem::path& aTemp, const TZtcOptions& aOptions = {});

// POSIX only: the Windows program for runs under Wine (ZEN_WINDOWS_ZTC, else
// the windows-x64 build of this source tree), empty when it or Wine is not
// here; such a run gives aOptions the Prefix and Program of cmake/wine-run.sh.
std::string WindowsZtc();
void RunUnderWine(TZtcOptions& aOptions, const std::string& aExe);

// The platform line end of the program under test.
const char* ZtcLineEnd();
// Whether the program takes names that differ only in the case of ASCII
// letters for one name (Windows).
bool ZtcFoldsNameCase();

// A user for runs whose permissions must bite (as root they do not) who may
// read aFile: the RunAs value for it (-1: the test's own user), or none
// (always on Windows, where the runs keep the test's user).
std::optional<long> UnprivilegedUser(const std::filesystem::path& aFile);
// Why the system makes no temporary file in aFolder for the user aRunAs
// (-1: the test's own), in the system's words; empty when it makes one.
std::string TempFileFailureIn(const std::filesystem::path& aFolder, long aRunAs = -1);

inline std::string PathUtf8(const std::filesystem::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

inline std::filesystem::path Utf8Path(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

// A private folder for one test, with a temporary folder of its own inside.
class ZtcTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  TZtcRun Run(const std::vector<std::string>& aArgs, const TZtcOptions& aOptions = {}) {
    return RunZtc(aArgs, Dir, Temp, aOptions);
  }
  void Write(const std::string& aName, const std::string& aContent);
  std::string Read(const std::string& aName) const;
  bool Exists(const std::string& aName) const;
  // The bytes that a run of aArgs prints up to and with the line
  // aLineBefore (which opens the last row of marks).
  size_t PrefixBeforeLastRow(const std::vector<std::string>& aArgs, const std::string& aLineBefore);
  // Entries left in the private temporary folder.
  std::vector<std::string> TempEntries() const;
  std::filesystem::path P(const std::string& aName) const { return Dir / Utf8Path(aName); }

  std::filesystem::path Dir;
  std::filesystem::path Temp;
};

// Reproducible content: n bytes from a seed (incompressible).
std::string RandomBytes(size_t n, uint32_t aSeed);
// n bytes that compress well.
std::string TextBytes(size_t n);
