// Long jobs of Zentor's window: the busy state, Abort and Close while the
// engine runs, and how soon Abort is acted on.
#include <filesystem>
#include <functional>
#include <iostream>

#include "classlib/WinText.h"
#include "tests/e2e/E2eFixture.h"

namespace E2e {
namespace {

using namespace WinDriver;
namespace Z = ZentorIds;

class ZentorLongJob : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    Big = SharedBigFile();
  }

  // The job's progress loop runs (its first refresh has shown the text).
  std::string WaitProgressText(const std::string& aPart) {
    std::string seen;
    WaitUntil(
        [&] {
          seen = Status();
          return seen.find(aPart) != std::string::npos;
        },
        30000, "a status text with \"" + aPart + "\"", [this] { return App.DescribeWindows(); });
    return seen;
  }

  // Clicks Abort and gives the box's text; reports how long it took.
  // aWhileWaiting runs after the click was posted.
  std::string AbortAndTime(const char* aJob, const std::function<void()>& aWhileWaiting = {}) {
    ULONGLONG t0 = GetTickCount64();
    Click(Ctl(Z::bAbort));
    if (aWhileWaiting) aWhileWaiting();
    HWND box = App.WaitMessageBox(30000);
    ULONGLONG ms = GetTickCount64() - t0;
    std::cout << "[ measured ] " << aJob << ": Abort acted on after " << ms << " ms" << std::endl;
    RecordProperty(std::string("abort_ms_") + aJob, static_cast<int>(ms));
    EXPECT_LT(ms, 10000u) << "Abort took too long";
    std::string text = MessageText(box);
    PressDialogButton(box, IDOK);
    App.WaitDialogGone(box);
    return text;
  }

  // Temporary files made by Windows for the patch jobs.
  static std::vector<std::string> TempFiles() {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(tmp)) {
      std::string n = FromWide(e.path().filename().wstring());
      if (n.rfind("tmp", 0) == 0) names.push_back(n);
    }
    return names;
  }

  std::string Big;
};

TEST_F(ZentorLongJob, AbortHashJobDeletesTheHashFile) {
  StartZentor();
  Click(Ctl(Z::bCreateHash));
  ChooseFile("Original file", Big);
  ChooseFile("Hash file", Path("big.ztch"));
  WaitZentorBusy();
  for (int id : {Z::pTopPanel, Z::bHelp, Z::bExit}) EXPECT_FALSE(Visible(Ctl(id))) << id;
  EXPECT_TRUE(Enabled(Ctl(Z::bAbort)));
  // Clicks posted to hidden controls do nothing: no second job, no exit.
  Click(Ctl(Z::bCreatePatch));
  Click(Ctl(Z::bExit));
  // Posted at the stage's first text, the click is taken before the loop's
  // first step (the job is quick: hashing runs at gigabytes a second). The
  // bar is read after it: reading waits for the program to answer.
  WaitProgressText("Creating hash file...");
  EXPECT_EQ(AbortAndTime("hash",
                         [&] {
                           auto [low, high] = BarRange(Ctl(Z::pProgress));
                           EXPECT_EQ(low, 0);
                           EXPECT_GE(high, 1);
                           EXPECT_LE(BarPosition(Ctl(Z::pProgress)), high);
                         }),
            "User aborted");
  WaitZentorIdle();
  EXPECT_FALSE(FileExists(Path("big.ztch")));
  ExpectNoDialogFor(1000);
  EXPECT_TRUE(App.Running());
}

// Abort in the temporary hash stage of a patch job: only the temporary hash
// file existed, and it is gone.
TEST_F(ZentorLongJob, AbortPatchJobInItsHashStage) {
  auto tempBefore = TempFiles();
  StartZentor();
  Click(Ctl(Z::bCreatePatch));
  ChooseFile("Original file", Big);
  ChooseFile("Modified file", Modified);
  ChooseFile("Patch file", Path("big.ztc"));
  WaitZentorBusy();
  WaitProgressText("Creating hash file...");
  EXPECT_EQ(AbortAndTime("patch_hash_stage"), "User aborted");
  WaitZentorIdle();
  EXPECT_FALSE(FileExists(Path("big.ztc")));
  EXPECT_EQ(TempFiles(), tempBefore) << "the temporary hash file was left behind";
}

// Abort in the patch loop over dissimilar data (short steps).
TEST_F(ZentorLongJob, AbortPatchJobInItsPatchStage) {
  SaveFile(Path("small.bin"), RandomData(1 << 20, 77));
  StartZentor();
  Click(Ctl(Z::bCreatePatch));
  ChooseFile("Original file", Path("small.bin"));
  ChooseFile("Modified file", Big);
  ChooseFile("Patch file", Path("big.ztc"));
  WaitZentorBusy();
  WaitProgressText(" saved, ");
  EXPECT_EQ(AbortAndTime("patch_stage"), "User aborted");
  WaitZentorIdle();
  EXPECT_FALSE(FileExists(Path("big.ztc")));
}

// Closing the window (WM_CLOSE, or Close of the system menu) acts as Abort;
// the program ends once the job has cleaned up and reported.
class ZentorCloseDuringJob : public ZentorLongJob, public ::testing::WithParamInterface<bool> {};

TEST_P(ZentorCloseDuringJob, AbortsThenEnds) {
  StartZentor();
  Click(Ctl(Z::bCreateHash));
  ChooseFile("Original file", Big);
  ChooseFile("Hash file", Path("big.ztch"));
  WaitZentorBusy();
  WaitProgressText("Creating hash file...");
  if (GetParam())
    PostSysCommand(App.MainWindow(), SC_CLOSE);
  else
    PostClose(App.MainWindow());
  EXPECT_EQ(AnswerBox(0, nullptr, 30000), "User aborted");
  EXPECT_EQ(App.WaitExit(), 0u);
  EXPECT_FALSE(FileExists(Path("big.ztch")));
}

INSTANTIATE_TEST_SUITE_P(Ways, ZentorCloseDuringJob, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "SystemMenuClose" : "WmClose"); });

}  // namespace
}  // namespace E2e
