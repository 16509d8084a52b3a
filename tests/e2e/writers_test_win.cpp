// Two writers of one name, one of them a job that fails: the window
// programs take a failed job's output away while they still hold the file,
// so a writer that takes the name once the failed job has closed it keeps
// its file, and they are such a writer themselves after a failed job of
// the console program. The failed job runs under Wine from a Linux shell,
// through tests/tools/stop-at-close.sh, which holds it right after it has
// closed its output.
#include <ostream>
#include <stdexcept>

#include "classlib/WinText.h"
#include "tests/common/LinuxShell.h"
#include "tests/e2e/E2eFixture.h"
#include "tests/e2e/EngineHelpers.h"

namespace E2e {
namespace {

using namespace WinDriver;

// A program of this build that a second wine runs under
// stop-at-close.sh, with its state in the folder aHold. It goes on at the
// latest when this object goes.
class THeldJob {
 public:
  THeldJob(const std::string& aHold, const std::string& aOutput, const std::string& aProgram,
           const std::vector<std::string>& aArgs)
      : FHold(aHold) {
    CreateDirectoryW(ToWide(aHold).c_str(), nullptr);
    std::string script = "exec " + ShellWord(std::string(ZEN_SOURCE_DIR) + "/tests/tools/stop-at-close.sh");
    for (const std::string& w : {UnixName(ToWide(aOutput)), UnixName(ToWide(aHold)), std::string("wine"),
                                 UnixName(ToWide(aProgram))})
      script += ' ' + ShellWord(w);
    for (const std::string& a : aArgs) script += ' ' + ShellWord(a);
    FStarted = StartLinuxShell(script);
  }
  ~THeldJob() {
    try {
      Release();
    } catch (const std::exception&) {
      // The folder is gone: so is the job.
    }
  }
  THeldJob(const THeldJob&) = delete;
  THeldJob& operator=(const THeldJob&) = delete;
  // Until it is held (true) or has ended (false); a second wine starts in
  // a few seconds, two minutes is a hang.
  bool WaitHeld() const {
    for (int i = 0; FStarted && i < 2400; ++i) {
      if (FileExists(FHold + "\\held")) return true;
      if (FileExists(FHold + "\\code")) return false;
      Sleep(50);
    }
    return false;
  }
  void Release() const { SaveFile(FHold + "\\go", ""); }
  // Its exit code as the shell gets it (modulo 256) once it has ended;
  // -1 when it did not end in time.
  int WaitCode() const {
    for (int i = 0; FStarted && i < 2400 && !FileExists(FHold + "\\code"); ++i) Sleep(50);
    try {
      return std::stoi(LoadFile(FHold + "\\code"));
    } catch (const std::exception&) {
      return -1;
    }
  }

 private:
  std::string FHold;
  bool FStarted = false;
};

// A message box of any program whose text begins with aStart.
struct TBoxSearch {
  const std::string* Start;
  HWND Found;
};

BOOL CALLBACK FindBoxStep(HWND aWnd, LPARAM aSearch) {
  auto* f = reinterpret_cast<TBoxSearch*>(aSearch);
  if (ClassOf(aWnd) != "#32770" || !Visible(aWnd) || !GetDlgItem(aWnd, 0xFFFF)) return TRUE;
  if (MessageText(aWnd).rfind(*f->Start, 0) != 0) return TRUE;
  f->Found = aWnd;
  return FALSE;
}

HWND FindBoxOfAnyProgram(const std::string& aStart) {
  TBoxSearch find{&aStart, nullptr};
  EnumWindows(FindBoxStep, reinterpret_cast<LPARAM>(&find));
  return find.Found;
}

enum class TProgram { Console, Window, Runner };

struct WritersCase {
  const char* Name;
  TProgram Failing;  // the job held after its close: it fails
  TProgram Second;   // the job that then writes the same name whole
};

void PrintTo(const WritersCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }

class Writers : public FilesTest, public ::testing::WithParamInterface<WritersCase> {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    Other = MakeFile("other.bin", RandomData(OriginalContent.size(), 99));
    Patch = Path("orig.ztc");
    ASSERT_EQ(RunConsole(Built("ZTC.exe"), {"-c", Original, Modified, Patch}), 0u);
    SelfExe = Path("update.exe");
    EngineSelfExePatch(Built("ZentorRun64.exe"), Original, Modified, SelfExe, Path("engine.ztch"));
  }

  // The program and its words for a job of aProgram that fails on aOutput:
  // the console program as the patch outgrows 100 bytes (15), the window
  // programs as the rebuilt file's checksum is wrong.
  std::vector<std::string> FailingJob(TProgram aProgram, const std::string& aOutput) const {
    switch (aProgram) {
      case TProgram::Console: return {Built("ZTC.exe"), "-m", "100", "-c", Original, Modified, aOutput};
      case TProgram::Window: return {Built("Zentor.exe"), "-p", Other, Patch, aOutput};
      case TProgram::Runner: break;
    }
    return {SelfExe, Other, aOutput};
  }

  std::string Other, Patch, SelfExe;
};

TEST_P(Writers, SecondWriterKeepsItsFile) {
  const WritersCase& c = GetParam();
  const std::string missing = LinuxShellMissing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  const std::string out = Path("out.bin");
  const std::vector<std::string> job = FailingJob(c.Failing, out);
  THeldJob failing(Path("hold"), out, job[0], {job.begin() + 1, job.end()});
  if (!failing.WaitHeld()) {
    const int code = failing.WaitCode();
    if (code == 125) GTEST_SKIP() << "strace cannot stop a program here";
    FAIL() << "the failing job was never stopped after the close of its output (exit code " << code << ")";
  }
  switch (c.Second) {
    case TProgram::Console:
      EXPECT_EQ(RunConsole(Built("ZTC.exe"), {"-p", Original, Patch, out}), 0u);
      break;
    case TProgram::Window:
      StartZentor({"-p", Original, Patch, out});
      EXPECT_EQ(App.WaitExit(30000), 0u);
      break;
    case TProgram::Runner:
      Start(SelfExe, {Original, out});
      App.WaitMainWindow("TfrmMain");
      EXPECT_EQ(AnswerBox(), "New file created: \r\n\r\n" + out);
      EXPECT_EQ(App.WaitExit(), 0u);
      break;
  }
  failing.Release();
  if (c.Failing == TProgram::Runner) {
    // The runner tells its failure in a box, once the output is gone.
    HWND box = nullptr;
    WaitUntil([&] { return (box = FindBoxOfAnyProgram("Failed to create new file: ")) != nullptr; }, 60000,
              "the runner's failure box");
    PressDialogButton(box, IDOK);
  }
  // Exit codes as the Linux shell gets them: Zentor's -1 is 255.
  const int expected = c.Failing == TProgram::Console ? 15 : c.Failing == TProgram::Window ? 255 : 0;
  EXPECT_EQ(failing.WaitCode(), expected);
  EXPECT_TRUE(FileExists(out) && LoadFile(out) == ModifiedContent) << "out.bin is gone or not whole";
}

INSTANTIATE_TEST_SUITE_P(Cases, Writers,
                         ::testing::Values(WritersCase{"FailedPatcherBeforeConsole", TProgram::Window,
                                                       TProgram::Console},
                                           WritersCase{"FailedRunnerBeforeConsole", TProgram::Runner,
                                                       TProgram::Console},
                                           WritersCase{"FailedConsoleBeforePatcher", TProgram::Console,
                                                       TProgram::Window},
                                           WritersCase{"FailedConsoleBeforeRunner", TProgram::Console,
                                                       TProgram::Runner}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace E2e
