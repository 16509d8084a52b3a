// The self-executing patch runner end to end: patches made by the engine
// run with two, one or no names; the refusals and failures of a damaged
// program file, a wrong or missing original; Abort and Close mid-job. The
// exit code is 0 whatever becomes of the job, -1 where it cannot start (no
// display).
#include <algorithm>
#include <iostream>

#include "classlib/WinText.h"
#include "tests/e2e/E2eFixture.h"
#include "tests/e2e/EngineHelpers.h"

namespace E2e {
namespace {

using namespace WinDriver;
namespace R = RunnerIds;

const char* const kCorrupted = "The EXE may be corrupted (failed to extract patch file size)";

class RunnerTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    Runner = Built("ZentorRun64.exe");
    ASSERT_FALSE(Runner.empty()) << "ZentorRun64.exe has not been built";
    SelfExe = Path("update.exe");
    EngineSelfExePatch(Runner, Original, Modified, SelfExe, Path("engine.ztch"));
  }

  void StartRunner(const std::string& aProgram, const std::vector<std::string>& aArgs) {
    Start(aProgram, aArgs);
    App.WaitMainWindow("TfrmMain");
  }
  std::string RStatus() const { return QuickText(App.Control(R::lProgress)); }

  std::string Runner, SelfExe;
};

TEST_F(RunnerTest, BothNamesOnTheCommandLine) {
  StartRunner(SelfExe, {Original, Path("new.bin")});
  WaitUntil([&] { return QuickText(App.MainWindow()) == "Zentor (64-bit)"; }, 5000, "the caption \"Zentor (64-bit)\"",
            [this] { return App.DescribeWindows(); });
  std::vector<int> buttons;
  EXPECT_EQ(AnswerBox(0, &buttons), "New file created: \r\n\r\n" + Path("new.bin"));
  EXPECT_EQ(buttons, std::vector<int>{IDOK});
  EXPECT_EQ(App.WaitExit(), 0u);
  EXPECT_TRUE(LoadFile(Path("new.bin")) == ModifiedContent);
}

// One name: the save dialog proposes "Patched " + the name, in the folder
// of the file to patch (not the working folder): taking the proposal as it
// stands puts the new file there.
TEST_F(RunnerTest, OneNameProposesPatchedNameBesideTheOriginal) {
  ASSERT_TRUE(CreateDirectoryW(ToWide(Path("data")).c_str(), nullptr));
  std::string original = Path("data\\orig.bin");
  SaveFile(original, OriginalContent);
  StartRunner(SelfExe, {original});
  HWND dialog = App.WaitFileDialog("File to create");
  std::string proposed = Text(FileNameEdit(dialog));
  EXPECT_EQ(proposed, "Patched orig.bin");
  App.FileDialogEnter(dialog, proposed);
  std::string created = Path("data\\Patched orig.bin");
  EXPECT_EQ(AnswerBox(), "New file created: \r\n\r\n" + created);
  EXPECT_EQ(App.WaitExit(), 0u);
  EXPECT_TRUE(LoadFile(created) == ModifiedContent);
}

TEST_F(RunnerTest, NoNamesAsksForBoth) {
  StartRunner(SelfExe, {});
  ChooseFile("File to patch", Original);
  ChooseFile("File to create", Path("asked.bin"));
  EXPECT_EQ(AnswerBox(), "New file created: \r\n\r\n" + Path("asked.bin"));
  EXPECT_EQ(App.WaitExit(), 0u);
  EXPECT_TRUE(LoadFile(Path("asked.bin")) == ModifiedContent);
}

TEST_F(RunnerTest, CancelledDialogEndsWithoutABox) {
  StartRunner(SelfExe, {});
  CancelFile("File to patch");
  DWORD code = 1;
  while (!App.TryWaitExit(20, code)) {
    ASSERT_EQ(App.FindMessageBox(), nullptr) << "a box after Cancel";
  }
  EXPECT_EQ(code, 0u);
}

// Where no window can be made (here: Wine without an X display) the job
// cannot start: that is no success, the exit code is -1, and nothing is left
// behind.
TEST_F(RunnerTest, WithoutADisplayEndsWithMinusOneAndLeavesNothing) {
  const std::string temp = Path("temp");
  ASSERT_TRUE(CreateDirectoryW(ToWide(temp).c_str(), nullptr));
  const std::vector<std::string> before = FolderEntries(Folder);
  for (const auto& args : {std::vector<std::string>{Original, Path("new.bin")}, std::vector<std::string>{}}) {
    SCOPED_TRACE(std::to_string(args.size()) + " names");
    EXPECT_EQ(RunThroughLinuxShell(SelfExe, args, false, Folder, temp), 255);
    EXPECT_EQ(FolderEntries(Folder), before);
    EXPECT_TRUE(FolderEntries(temp).empty());
  }
}

// Each failure: its box (text and buttons), no new file, exit code 0.
struct FailureCase {
  const char* Name;
  enum { kSameName, kPlainRunner, kTrailer, kMissing, kWrong, kZeroedBody } Kind;
  int64_t TrailerValue;  // kTrailer: the value written; -2 for "too large"
};

class RunnerFailure : public RunnerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RunnerFailure, ShowsItsBoxAndExitsZero) {
  const FailureCase& c = GetParam();
  std::string program = SelfExe;
  std::string target = Original;
  std::string output = Path("new.bin");
  std::string expected;
  int button = IDOK;
  switch (c.Kind) {
    case FailureCase::kSameName:
      output = OtherCase(Original);
      expected = "The file to patch and the file to create cannot be the same file: " + output;
      break;
    case FailureCase::kPlainRunner:
      program = Path("ZentorRun64.exe");
      SaveFile(program, LoadFile(Runner));
      expected = kCorrupted;
      button = IDABORT;
      break;
    case FailureCase::kTrailer: {
      std::string self = LoadFile(SelfExe);
      int64_t value = c.TrailerValue == -2 ? static_cast<int64_t>(self.size()) - 8 + 1 : c.TrailerValue;
      program = Path("damaged.exe");
      SaveFile(program, self.substr(0, self.size() - 8) + Trailer(value));
      expected = kCorrupted;
      button = IDABORT;
      break;
    }
    case FailureCase::kMissing:
      target = Path("missing.bin");
      break;
    case FailureCase::kWrong:
      // Of the original's size, other bytes: the rebuilt file's checksum
      // tells.
      target = MakeFile("other.bin", RandomData(OriginalContent.size(), 99));
      expected = "Failed to create new file: " + ResultMessage(18) + " (, 18)";
      break;
    case FailureCase::kZeroedBody: {
      // The header kept as an uncompressed patch's, the body zeros: they
      // read as the end record of an empty file.
      TSelfExeParts parts = SplitSelfExe(LoadFile(SelfExe), LoadFile(Runner).size());
      parts.Patch[14] = '\0';
      std::fill(parts.Patch.begin() + 15, parts.Patch.end(), '\0');
      program = Path("zeroed.exe");
      SaveFile(program, parts.Runner + parts.Patch + Trailer(parts.Trailer));
      expected = "Failed to create new file: " + ResultMessage(16) + " (" + ResultMessage(16) + ", 16)";
      break;
    }
  }
  StartRunner(program, {target, output});
  std::vector<int> buttons;
  std::string text = AnswerBox(button, &buttons);
  EXPECT_EQ(buttons, std::vector<int>{button});
  if (c.Kind == FailureCase::kMissing) {
    std::string head = "The original file cannot be opened: " + ResultMessage(2) + " (";
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    EXPECT_GT(text.size(), head.size() + 5) << "no system text: " << text;
    EXPECT_EQ(text.substr(text.size() - 4), ", 2)") << text;
  } else {
    EXPECT_EQ(text, expected);
  }
  EXPECT_EQ(App.WaitExit(), 0u);
  EXPECT_FALSE(FileExists(Path("new.bin"))) << "a file was left behind";
  EXPECT_TRUE(LoadFile(Original) == OriginalContent);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunnerFailure,
                         ::testing::Values(FailureCase{"SameNameOtherCase", FailureCase::kSameName, 0},
                                           FailureCase{"PlainRunner", FailureCase::kPlainRunner, 0},
                                           FailureCase{"TrailerZero", FailureCase::kTrailer, 0},
                                           FailureCase{"TrailerMinusOne", FailureCase::kTrailer, -1},
                                           FailureCase{"TrailerTooLarge", FailureCase::kTrailer, -2},
                                           FailureCase{"MissingOriginal", FailureCase::kMissing, 0},
                                           FailureCase{"WrongOriginal", FailureCase::kWrong, 0},
                                           FailureCase{"ZeroedPatchBody", FailureCase::kZeroedBody, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A failed job whose output another program holds open, sharing reading
// and writing but not deletion (as a viewer does): the file cannot go while
// it is held, and keeps no byte of the job.
TEST_F(RunnerTest, FailedJobLeavesNoBytesInAHeldOutput) {
  const std::string output = MakeFile("held.bin", "before");
  HANDLE held = CreateFileW(ToWide(output).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  StartRunner(SelfExe, {MakeFile("other.bin", RandomData(OriginalContent.size(), 99)), output});
  EXPECT_EQ(AnswerBox(), "Failed to create new file: " + ResultMessage(18) + " (, 18)");
  EXPECT_EQ(App.WaitExit(), 0u);
  LARGE_INTEGER size{};
  EXPECT_TRUE(GetFileSizeEx(held, &size));
  CloseHandle(held);
  EXPECT_EQ(size.QuadPart, 0);
}

// A self-executing patch that rebuilds a file of gigabytes: long enough to
// stop it midway.
class RunnerLongJob : public E2eTest {
 protected:
  void StartBig() {
    Output = Path("big_new.bin");
    Start(SharedRebuildSelfExe(), {SharedRebuildFile(), Output});
    App.WaitMainWindow("TfrmMain");
    WaitUntil([&] { return Visible(App.Control(R::bAbort)) && Enabled(App.Control(R::bAbort)); }, kDefaultWait,
              "the runner to be busy", [this] { return App.DescribeWindows(); });
    WaitUntil([&] { return QuickText(App.Control(R::lProgress)).find(" written, ") != std::string::npos; }, 30000,
              "the runner's progress text", [this] { return App.DescribeWindows(); });
  }
  std::string Output;
};

TEST_F(RunnerLongJob, AbortDeletesTheNewFile) {
  StartBig();
  ULONGLONG t0 = GetTickCount64();
  Click(App.Control(R::bAbort));
  HWND box = App.WaitMessageBox(30000);
  std::cout << "[ measured ] runner: Abort acted on after " << GetTickCount64() - t0 << " ms" << std::endl;
  EXPECT_EQ(MessageText(box), "Failed to create new file: User aborted (User aborted, 1)");
  EXPECT_FALSE(Visible(App.Control(R::bAbort))) << "the window is not idle behind the result box";
  PressDialogButton(box, IDOK);
  EXPECT_EQ(App.WaitExit(), 0u);
  EXPECT_FALSE(FileExists(Output));
}

TEST_F(RunnerLongJob, CloseActsAsAbort) {
  StartBig();
  PostClose(App.MainWindow());
  EXPECT_EQ(AnswerBox(0, nullptr, 30000), "Failed to create new file: User aborted (User aborted, 1)");
  EXPECT_EQ(App.WaitExit(), 0u);
  EXPECT_FALSE(FileExists(Output));
}

}  // namespace
}  // namespace E2e
