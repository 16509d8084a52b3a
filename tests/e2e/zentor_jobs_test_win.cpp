// The six jobs of Zentor's window driven from their buttons and file
// dialogs, as a person would: outputs checked against the engine and the
// console program. Cancellations and refusals are in
// zentor_refusals_test_win.cpp, Abort and Close mid-job in
// zentor_abort_test_win.cpp.
#include "engine/delta/DeltaCommon.h"
#include "tests/e2e/E2eFixture.h"
#include "tests/e2e/EngineHelpers.h"

namespace E2e {
namespace {

using namespace WinDriver;
namespace Z = ZentorIds;

// Adds nothing to FilesTest: it names the suite and is the base of the parameterized ZentorSelfExe
// further down.
class ZentorJobs : public FilesTest {};

TEST_F(ZentorJobs, IdleWindowAfterStart) {
  StartZentor();
  EXPECT_EQ(Text(App.MainWindow()), kCaption);
  EXPECT_EQ(Status(), kWaiting);
  for (int id : {Z::bCreatePatch, Z::bPatchFile, Z::bCreateHash, Z::bCreatePatchUsingHash, Z::bCreateEXEPatch,
                 Z::bCreate64EXEPatch, Z::cbV3, Z::bHelp, Z::bExit}) {
    EXPECT_TRUE(Visible(Ctl(id))) << id;
    EXPECT_TRUE(Enabled(Ctl(id))) << id;
  }
  EXPECT_FALSE(Visible(Ctl(Z::bAbort)));
  // The box starts checked, so the tests that leave cbV3 alone expect kMagicV3 in what they
  // create.
  EXPECT_EQ(CheckState(Ctl(Z::cbV3)), BST_CHECKED);
  EXPECT_EQ(Text(Ctl(Z::bCreatePatch)), "&Create a patch file");
  EXPECT_EQ(Text(Ctl(Z::bExit)), "E&xit");
  Click(Ctl(Z::bExit));
  EXPECT_EQ(App.WaitExit(), 0u);
}

TEST_F(ZentorJobs, WithoutRunnersBothSelfExecutingButtonsAreDisabled) {
  // The first flag leaves the runners out, the second keeps the help file; the help tests use the
  // opposite pair.
  StartZentor({}, false, true);
  EXPECT_FALSE(Enabled(Ctl(Z::bCreateEXEPatch)));
  EXPECT_FALSE(Enabled(Ctl(Z::bCreate64EXEPatch)));
  EXPECT_TRUE(Enabled(Ctl(Z::bCreateHash)));
  // A click posted to a disabled button does nothing.
  Click(Ctl(Z::bCreate64EXEPatch));
  ExpectNoDialogFor(1000);
}

TEST_F(ZentorJobs, CreateHashFileEqualsTheEnginesAndReportsTheChecksum) {
  StartZentor();
  Click(Ctl(Z::bCreateHash));
  ChooseFile("Original file", Original);
  // ChooseFile returns the name the dialog proposed before the test put in its own, here the
  // original's name with the hash file's extension: orig.bin gives orig.ztch.
  EXPECT_EQ(ChooseFile("Hash file", Path("orig_hash.ztch")), "orig.ztch");
  std::string text = AnswerBox();
  // The engine hashes the same file on its own, with true for the V3 form. Its checksum must be
  // the one in the box, and its file must match the window's byte for byte.
  std::string checksum = EngineHashFile(Original, Path("engine.ztch"), true);
  EXPECT_EQ(text, "Hash file created: \r\n\r\n" + Path("orig_hash.ztch") + "\r\n\r\nCRC128 hash of orig.bin:\r\n\r\n" +
                      checksum);
  WaitZentorIdle();
  std::string hash = LoadFile(Path("orig_hash.ztch"));
  EXPECT_EQ(Magic(hash), kMagicV3);
  EXPECT_TRUE(hash == LoadFile(Path("engine.ztch")));
}

TEST_F(ZentorJobs, V3OffWritesHeaderlessHashAndOldPatch) {
  StartZentor();
  Click(Ctl(Z::cbV3));
  // The click is only posted, so the new state has to be seen before a job starts; otherwise the
  // job could still run with V3 on.
  WaitUntil([&] { return CheckState(Ctl(Z::cbV3)) == BST_UNCHECKED; }, kDefaultWait, "cbV3 to be unchecked");

  Click(Ctl(Z::bCreateHash));
  ChooseFile("Original file", Original);
  ChooseFile("Hash file", Path("old.ztch"));
  // Only dismisses the result box, whose text the V3 test checks. The window must be idle again
  // before the next job's button is clicked.
  AnswerBox();
  WaitZentorIdle();
  EngineHashFile(Original, Path("engine_old.ztch"), false);
  std::string hash = LoadFile(Path("old.ztch"));
  EXPECT_NE(Magic(hash), kMagicV3);
  EXPECT_TRUE(hash == LoadFile(Path("engine_old.ztch"))) << "the headerless hash file differs from the engine's";

  // Same window, with cbV3 still off: the one switch governs the patch format as well as the hash
  // format.
  Click(Ctl(Z::bCreatePatch));
  ChooseFile("Original file", Original);
  ChooseFile("Modified file", Modified);
  ChooseFile("Patch file", Path("old.ztc"));
  // A patch job that succeeds shows no box, so its end is known from the file it wrote and not
  // from an answer.
  WaitJobWrote(Path("old.ztc"));
  EXPECT_EQ(Magic(LoadFile(Path("old.ztc"))), kMagicOld) << "first bytes: " << HexStart(LoadFile(Path("old.ztc")));
  ExpectRebuildsModified(Path("old.ztc"));
}

TEST_F(ZentorJobs, CreatePatchFileIsSilentAndRebuilds) {
  StartZentor();
  Click(Ctl(Z::bCreatePatch));
  EXPECT_EQ(ChooseFile("Original file", Original), "");
  ChooseFile("Modified file", Modified);
  // The proposal follows the original file, not the modified one: orig.bin gives orig.ztc.
  EXPECT_EQ(ChooseFile("Patch file", Path("p.ztc")), "orig.ztc");
  WaitJobWrote(Path("p.ztc"));
  ExpectNoDialogFor(1000);
  EXPECT_EQ(Magic(LoadFile(Path("p.ztc"))), kMagicV3);
  ExpectRebuildsModified(Path("p.ztc"));
}

TEST_F(ZentorJobs, CreatePatchViaHashFileRebuilds) {
  EngineHashFile(Original, Path("orig.ztch"), true);
  StartZentor();
  Click(Ctl(Z::bCreatePatchUsingHash));
  ChooseFile("Hash file", Path("orig.ztch"));
  ChooseFile("Modified file", Modified);
  // The original is never named in this job, so the proposal comes from the hash file: orig.ztch
  // gives orig.ztc.
  EXPECT_EQ(ChooseFile("Patch file", Path("via.ztc")), "orig.ztc");
  WaitJobWrote(Path("via.ztc"));
  ExpectNoDialogFor(1000);
  ExpectRebuildsModified(Path("via.ztc"));
}

// The temporary hash file cannot be made (no temporary folder): the
// exception is reported in a box of its own, the window returns to idle and
// nothing is written.
TEST_F(ZentorJobs, TemporaryFileFailureIsReportedAndCleanedUp) {
  // Set before the start, as a program gets its environment when it is created. Both variables are
  // needed: Windows tries TEMP when TMP is not set.
  ExtraEnv = {{"TMP", Path("no such folder")}, {"TEMP", Path("no such folder")}};
  StartZentor();
  Click(Ctl(Z::bCreatePatch));
  ChooseFile("Original file", Original);
  ChooseFile("Modified file", Modified);
  ChooseFile("Patch file", Path("p.ztc"));
  std::vector<int> buttons;
  // The wording is left open; what counts is that a box with some text and a single OK button
  // appears.
  EXPECT_FALSE(AnswerBox(0, &buttons).empty());
  EXPECT_EQ(buttons, std::vector<int>{IDOK});
  WaitZentorIdle();
  EXPECT_FALSE(FileExists(Path("p.ztc")));
}

TEST_F(ZentorJobs, PatchAFileRebuildsAndReports) {
  ASSERT_EQ(RunConsole(Built("ZTC.exe"), {"-c", Original, Modified, Path("orig.ztc")}), 0u);
  StartZentor();
  Click(Ctl(Z::bPatchFile));
  ChooseFile("File to patch", Original);
  EXPECT_EQ(ChooseFile("Patch file", Path("orig.ztc")), "orig.ztc");
  EXPECT_EQ(ChooseFile("File to create", Path("new.bin")), "Patched orig.bin");
  EXPECT_EQ(AnswerBox(), "New file created: \r\n\r\n" + Path("new.bin"));
  WaitZentorIdle();
  EXPECT_TRUE(LoadFile(Path("new.bin")) == LoadFile(Modified));
}

// Self-executing patches: runner bytes, then the patch, then its length.
struct SelfExeCase {
  const char* Name;
  // Control id of the button that starts the job.
  int Button;
  // File name of the runner in AppFolder; it also decides whether the finished patch is run at the
  // end.
  const char* Runner;
  // True answers No to the question about the original file and gives a hash file in its place.
  bool WithHashFile;
};

class ZentorSelfExe : public ZentorJobs, public ::testing::WithParamInterface<SelfExeCase> {};

TEST_P(ZentorSelfExe, LayoutIsRunnerPatchTrailer) {
  const SelfExeCase& c = GetParam();
  if (c.WithHashFile) EngineHashFile(Original, Path("orig.ztch"), true);
  StartZentor();
  Click(Ctl(c.Button));
  std::vector<int> buttons;
  HWND box = App.WaitMessageBox();
  EXPECT_EQ(MessageText(box), "Do you have the original file? If not, a hash file must be used.");
  EXPECT_EQ(DialogButtons(box), (std::vector<int>{IDABORT, IDYES, IDNO}));
  PressDialogButton(box, c.WithHashFile ? IDNO : IDYES);
  if (c.WithHashFile)
    ChooseFile("Hash file", Path("orig.ztch"));
  else
    ChooseFile("Original file", Original);
  ChooseFile("Modified file", Modified);
  // Here the proposal follows the modified file, unlike the plain patch jobs, which go by the
  // original or its hash file.
  EXPECT_EQ(ChooseFile("Self-executing patch file", Path("self.exe")), "mod.ztc.exe");
  WaitJobWrote(Path("self.exe"));
  ExpectNoDialogFor(500);

  std::string runner = LoadFile(AppFolder + "\\" + c.Runner);
  std::string self = LoadFile(Path("self.exe"));
  // The trailer takes 8 bytes, so at least one patch byte must remain: with a runner of 1000 bytes
  // the file needs 1009 or more. It is an ASSERT because the split below relies on these sizes.
  ASSERT_GT(self.size(), runner.size() + 8);
  TSelfExeParts parts = SplitSelfExe(self, runner.size());
  EXPECT_TRUE(parts.Runner == runner) << "the file does not begin with " << c.Runner;
  // The trailer counts the patch alone, neither the runner nor itself: 1000 runner bytes and 200
  // patch bytes make a file of 1208 whose trailer says 200.
  EXPECT_EQ(parts.Trailer, static_cast<int64_t>(parts.Patch.size()));
  EXPECT_EQ(Magic(parts.Patch), kMagicV3);
  // Cut out of the program, the middle part must work as an ordinary patch file.
  SaveFile(Path("inner.ztc"), parts.Patch);
  ExpectRebuildsModified(Path("inner.ztc"));
  // Compared as std::string, since == on two char pointers would compare addresses. The
  // ZentorRun.exe case ends with the layout checks.
  if (std::string(c.Runner) == "ZentorRun64.exe") {
    // The patch made by the window runs as a program of its own.
    App.Terminate();
    // From here App is the self-executing patch and no longer Zentor. It gets just the original
    // and the file to create, as it carries the patch itself.
    Start(Path("self.exe"), {Original, Path("rebuilt.bin")});
    App.WaitMainWindow();
    EXPECT_EQ(AnswerBox(), "New file created: \r\n\r\n" + Path("rebuilt.bin"));
    EXPECT_EQ(App.WaitExit(), 0u);
    EXPECT_TRUE(LoadFile(Path("rebuilt.bin")) == LoadFile(Modified));
  }
}

// Two cases take each button and each answer once, not all four combinations.
INSTANTIATE_TEST_SUITE_P(Kinds, ZentorSelfExe,
                         ::testing::Values(SelfExeCase{"Bit64Original", Z::bCreate64EXEPatch, "ZentorRun64.exe", false},
                                           SelfExeCase{"Bit32HashFile", Z::bCreateEXEPatch, "ZentorRun.exe", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace E2e
