// The six jobs from their buttons: main paths checked with the engines,
// cancelled dialogs, same-name refusals, Abort, failures, one job at a time
// and closing during a job.
#include <filesystem>
#include <system_error>

#include "classlib/SysUtils.h"
#include "engine/delta/DeltaCommon.h"
#include "gui_test_util.h"

namespace {

const char* const kAborted = "User aborted";

// Gives each test an original file, a modified one made from it, and their bytes in memory, so
// that results can be compared with what the engine calls give. A test queues the dialog and box
// answers first and then clicks; the recorded Dialogs, Boxes and Captions are checked after the
// click returns, when the job is over.
class GuiJobs : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    orig = File("orig.bin");
    mod = File("mod.bin");
    origBytes = RandomBytes(300000, 1);
    modBytes = Modify(origBytes);
    WriteFileBytes(orig, origBytes);
    WriteFileBytes(mod, modBytes);
  }
  // Clicks Abort once the job's loop shows its first progress text (the
  // text that contains aMarker).
  void AbortAt(TfrmMain* f, const std::string& aMarker) {
    // The hook keeps the bare form pointer and runs at each pump, so a test that goes on to
    // another form has to clear OnPump before this one is destroyed.
    OnPump = [f, aMarker] {
      if (f->lProgress->Caption().find(aMarker) != std::string::npos) f->bAbort->Click();
    };
  }
  // The panel of buttons is back and the waiting text shows again, which has to hold after
  // success, failure and abort alike.
  void ExpectIdle(TfrmMain* f) {
    EXPECT_FALSE(f->JobActive());
    EXPECT_TRUE(f->pTopPanel->Visible());
    EXPECT_EQ(f->lProgress->Caption(), "Waiting for button press...");
  }
  void ExpectNoTempFiles() { EXPECT_TRUE(FilesIn(FTempDir).empty()) << FilesIn(FTempDir).size(); }
  std::string orig, mod;
  Bytes origBytes, modBytes;
};

TEST_F(GuiJobs, HashFileWithAndWithoutV3Header) {
  for (bool v3 : {true, false}) {
    SCOPED_TRACE(v3);
    auto f = MakeForm();
    f->cbV3->SetChecked(v3);
    std::string hash = File(v3 ? "v3.ztch" : "old.ztch");
    Answer({orig, hash});
    // The fixture goes on recording across the loop, so the lists are emptied to keep the indexes
    // and counts below valid for this turn.
    Dialogs.clear();
    Boxes.clear();
    f->bCreateHash->Click();
    ASSERT_EQ(Dialogs.size(), 2u);
    EXPECT_EQ(Dialogs[0].Kind, TFileDialog::TKind::Open);
    EXPECT_EQ(Dialogs[0].Title, "Original file");
    EXPECT_EQ(Dialogs[0].FileName, "");
    EXPECT_EQ(Dialogs[1].Kind, TFileDialog::TKind::Save);
    EXPECT_EQ(Dialogs[1].Title, "Hash file");
    // Proposed from the first choice: orig.bin gives orig.ztch, in the folder of orig.bin.
    EXPECT_EQ(Dialogs[1].FileName, "orig.ztch");
    EXPECT_EQ(Dialogs[1].InitialDir, FDir + PathSep());
    Bytes h = ReadFileBytes(hash);
    EXPECT_EQ(h, MakeHashBytes(origBytes, v3));
    ASSERT_GE(h.size(), 6u);
    // Both sides are bool: the six leading bytes must match with the V3 header and must differ
    // without it. The inner parentheses keep the commas of the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(Bytes(h.begin(), h.begin() + 6) == (Bytes{0xEB, 0xEB, 0x1F, 0x00, 0x00, 0x01}), v3);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Type, TMsgDlgType::mtInformation);
    EXPECT_EQ(Boxes[0].Text, "Hash file created: \r\n\r\n" + hash + "\r\n\r\nCRC128 hash of orig.bin:\r\n\r\n" +
                                 HashTextOf(origBytes));
    EXPECT_NE(std::find(Captions.begin(), Captions.end(), "Creating hash file..."), Captions.end());
    ExpectIdle(f.get());
  }
}

TEST_F(GuiJobs, PatchFileFromOriginalAppliesAndFollowsV3) {
  for (bool v3 : {true, false}) {
    SCOPED_TRACE(v3);
    auto f = MakeForm();
    f->cbV3->SetChecked(v3);
    std::string patch = File("p.ztc");
    Answer({orig, mod, patch});
    Dialogs.clear();
    Boxes.clear();
    f->bCreatePatch->Click();
    ASSERT_EQ(Dialogs.size(), 3u);
    EXPECT_EQ(Dialogs[0].Title, "Original file");
    EXPECT_EQ(Dialogs[1].Title, "Modified file");
    EXPECT_EQ(Dialogs[1].FileName, "");
    EXPECT_EQ(Dialogs[2].Title, "Patch file");
    EXPECT_EQ(Dialogs[2].Kind, TFileDialog::TKind::Save);
    EXPECT_EQ(Dialogs[2].FileName, "orig.ztc");
    EXPECT_EQ(Dialogs[2].InitialDir, FDir + PathSep());
    EXPECT_TRUE(Boxes.empty());
    Bytes p = ReadFileBytes(patch);
    ASSERT_GE(p.size(), 4u);
    // The first four bytes tell the formats apart, so the effect of the check box is verified in
    // the file itself.
    EXPECT_EQ(U32At(p, 0), v3 ? kMagicV3 : kMagicOld);
    std::string out = File("out.bin");
    // The patch is proved by applying it with the engine: original plus patch has to give back the
    // modified bytes.
    ASSERT_EQ(ApplyPatchFile(orig, patch, out), EBD_Success);
    EXPECT_EQ(ReadFileBytes(out), modBytes);
    bool sawPatchProgress = false;
    // Progress texts replace each other, so the recorded captions are searched; one that contains
    // the marker is enough.
    for (const std::string& c : Captions) sawPatchProgress |= c.find(" saved, ") != std::string::npos;
    EXPECT_TRUE(sawPatchProgress);
    // The job makes its own hash file of the original in the temporary folder and has to remove it
    // again.
    ExpectNoTempFiles();
    ExpectIdle(f.get());
  }
}

TEST_F(GuiJobs, PatchFileViaHashFile) {
  std::string hash = File("orig.ztch"), patch = File("via.ztc"), out = File("out.bin");
  WriteFileBytes(hash, MakeHashBytes(origBytes, true));
  auto f = MakeForm();
  f->cbV3->SetChecked(false);  // no effect: the hash file sets the format
  Answer({hash, mod, patch});
  f->bCreatePatchUsingHash->Click();
  ASSERT_EQ(Dialogs.size(), 3u);
  EXPECT_EQ(Dialogs[0].Title, "Hash file");
  // The proposal follows the hash file's name here: orig.ztch gives orig.ztc.
  EXPECT_EQ(Dialogs[2].FileName, "orig.ztc");
  EXPECT_TRUE(Boxes.empty());
  EXPECT_EQ(U32At(ReadFileBytes(patch), 0), kMagicV3);
  ASSERT_EQ(ApplyPatchFile(orig, patch, out), EBD_Success);
  EXPECT_EQ(ReadFileBytes(out), modBytes);
  EXPECT_TRUE(FileExistsT(hash));  // a given hash file stays
}

TEST_F(GuiJobs, PatchAFile) {
  std::string patch = File("p.ztc"), out = File("Patched orig.bin");
  // The engine makes the patch directly, so a failure below points at applying it and not at the
  // patch job.
  ASSERT_TRUE(MakePatchFile(orig, mod, patch));
  auto f = MakeForm();
  Answer({orig, patch, out});
  f->bPatchFile->Click();
  ASSERT_EQ(Dialogs.size(), 3u);
  EXPECT_EQ(Dialogs[0].Title, "File to patch");
  EXPECT_EQ(Dialogs[1].Title, "Patch file");
  EXPECT_EQ(Dialogs[1].Kind, TFileDialog::TKind::Open);
  // The patch is proposed from the file to patch, orig.bin giving orig.ztc, and the new file gets
  // "Patched " in front of the whole name.
  EXPECT_EQ(Dialogs[1].FileName, "orig.ztc");
  EXPECT_EQ(Dialogs[1].InitialDir, FDir + PathSep());
  EXPECT_EQ(Dialogs[2].Title, "File to create");
  EXPECT_EQ(Dialogs[2].FileName, "Patched orig.bin");
  EXPECT_EQ(Dialogs[2].InitialDir, FDir + PathSep());
  EXPECT_EQ(ReadFileBytes(out), modBytes);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, "New file created: \r\n\r\n" + out);
  EXPECT_EQ(Boxes[0].Type, TMsgDlgType::mtInformation);
  ExpectNoTempFiles();
  ExpectIdle(f.get());
}

// Bytes that pass as a base program for the self-executing patches: random content that starts
// with MZ, the signature of Windows programs.
Bytes Runner() {
  Bytes r = RandomBytes(7000, 9);
  r[0] = 'M';
  r[1] = 'Z';
  return r;
}

TEST_F(GuiJobs, SelfExecutingPatchWithOriginalOrHashFile) {
  Bytes runner = Runner();
  // Both buttons get the same bytes, so the comparison of the patch's front part holds for either.
  WriteFileBytes(ExeFolder() + "ZentorRun64.exe", runner);
  WriteFileBytes(ExeFolder() + "ZentorRun.exe", runner);
  std::string hash = File("orig.ztch");
  WriteFileBytes(hash, MakeHashBytes(origBytes, true));
  for (bool withHash : {false, true}) {
    for (bool bits64 : {false, true}) {
      SCOPED_TRACE(std::to_string(withHash) + std::to_string(bits64));
      auto f = MakeForm();
      std::string patch = File("p.ztc.exe"), out = File("out.bin");
      // Yes means that the original is at hand, No that a hash file is chosen instead, which
      // decides what the first dialog asks for.
      AnswerBox(withHash ? mrNo : mrYes);
      Answer({withHash ? hash : orig, mod, patch});
      Dialogs.clear();
      Boxes.clear();
      (bits64 ? f->bCreate64EXEPatch : f->bCreateEXEPatch)->Click();
      ASSERT_EQ(Boxes.size(), 1u);
      EXPECT_EQ(Boxes[0].Text, "Do you have the original file? If not, a hash file must be used.");
      EXPECT_EQ(Boxes[0].Type, TMsgDlgType::mtConfirmation);
      EXPECT_EQ(Boxes[0].Buttons, unsigned(mbYes | mbNo | mbAbort));
      ASSERT_EQ(Dialogs.size(), 3u);
      EXPECT_EQ(Dialogs[0].Title, withHash ? "Hash file" : "Original file");
      EXPECT_EQ(Dialogs[1].Title, "Modified file");
      EXPECT_EQ(Dialogs[2].Title, "Self-executing patch file");
      // Proposed from the modified file, mod.bin giving mod.ztc.exe, where the plain patch jobs
      // use the first choice.
      EXPECT_EQ(Dialogs[2].FileName, "mod.ztc.exe");
      EXPECT_EQ(Dialogs[2].InitialDir, withHash ? "" : FDir + PathSep());
      Bytes sfx = ReadFileBytes(patch);
      // The result is the runner, then the patch, then an 8-byte length; the strict comparison
      // demands at least one byte of patch and keeps the reads below in range.
      ASSERT_GT(sfx.size(), runner.size() + 8);
      EXPECT_EQ(Bytes(sfx.begin(), sfx.begin() + static_cast<std::ptrdiff_t>(runner.size())), runner);
      int64_t trailer = 0;
      // Reads the length as little-endian, starting with the highest byte. With a patch of 500
      // bytes the file has 7000 + 500 + 8 = 7508 bytes, and the last eight are F4 01 and six
      // zeros, which gives 0x01F4 = 500.
      for (int i = 7; i >= 0; --i) trailer = (trailer << 8) | sfx[sfx.size() - 8 + static_cast<size_t>(i)];
      EXPECT_EQ(trailer, static_cast<int64_t>(sfx.size() - runner.size() - 8));
      // The runner's size is the offset of the patch and the trailer its length, so the engine
      // reads the patch from inside the program file.
      ASSERT_EQ(ApplyPatchFile(orig, patch, out, static_cast<int64_t>(runner.size()), trailer), EBD_Success);
      EXPECT_EQ(ReadFileBytes(out), modBytes);
      EXPECT_TRUE(FileExistsT(hash));
      ExpectNoTempFiles();
    }
  }
}

TEST_F(GuiJobs, SelfExecutingQuestionAnsweredAbortDoesNothing) {
  WriteFileBytes(ExeFolder() + "ZentorRun64.exe", Runner());
  auto f = MakeForm();
  AnswerBox(mrAbort);
  f->bCreate64EXEPatch->Click();
  EXPECT_EQ(Boxes.size(), 1u);
  EXPECT_TRUE(Dialogs.empty());
  ExpectIdle(f.get());
}

TEST_F(GuiJobs, RunnerThatIsNoProgramFailsAndLeavesNoPatch) {
  // Random bytes without the MZ that Runner() puts in front; the file can be read but is turned
  // down as a program.
  WriteFileBytes(ExeFolder() + "ZentorRun64.exe", RandomBytes(5000, 3));
  auto f = MakeForm();
  std::string patch = File("p.ztc.exe");
  AnswerBox(mrYes);
  Answer({orig, mod, patch});
  f->bCreate64EXEPatch->Click();
  ASSERT_EQ(Boxes.size(), 2u);
  EXPECT_EQ(Boxes[1].Text, "The base patch file is not a complete program file");
  EXPECT_EQ(Boxes[1].Type, TMsgDlgType::mtError);
  EXPECT_FALSE(FileExistsT(patch));
  ExpectNoTempFiles();
}

// Cancel in any dialog: nothing happens, no box, no file.
TEST_F(GuiJobs, CancelledDialogsDoNothing) {
  std::string hash = File("orig.ztch");
  WriteFileBytes(hash, MakeHashBytes(origBytes, true));
  WriteFileBytes(ExeFolder() + "ZentorRun64.exe", Runner());
  struct TCase {
    const char* Name;
    void (TfrmMain::*Click)();
    std::vector<std::string> Answers;  // the last one cancels
    int Box;                           // answer of the question, 0 none
  };
  const std::string out = File("out.x");
  // An empty answer cancels a dialog, so each row stops at its last one. The files chosen before
  // that need not suit the job: "apply 3" names a hash file as the patch, which does not matter
  // because the job ends at the third dialog.
  const TCase cases[] = {
      {"hash 1", &TfrmMain::bCreateHashClick, {""}, 0},
      {"hash 2", &TfrmMain::bCreateHashClick, {orig, ""}, 0},
      {"patch 1", &TfrmMain::bCreatePatchClick, {""}, 0},
      {"patch 2", &TfrmMain::bCreatePatchClick, {orig, ""}, 0},
      {"patch 3", &TfrmMain::bCreatePatchClick, {orig, mod, ""}, 0},
      {"via 3", &TfrmMain::bCreatePatchUsingHashClick, {hash, mod, ""}, 0},
      {"apply 2", &TfrmMain::bPatchFileClick, {orig, ""}, 0},
      {"apply 3", &TfrmMain::bPatchFileClick, {orig, hash, ""}, 0},
      {"sfx 1", &TfrmMain::bCreate64EXEPatchClick, {""}, mrYes},
      {"sfx 2", &TfrmMain::bCreate64EXEPatchClick, {orig, ""}, mrYes},
      {"sfx 3", &TfrmMain::bCreate64EXEPatchClick, {hash, mod, ""}, mrNo},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto f = MakeForm();
    Boxes.clear();
    Dialogs.clear();
    for (const std::string& a : c.Answers) FAnswers.push_back(a);
    if (c.Box) AnswerBox(c.Box);
    // Counted after the form and the input files exist, so a difference comes from the click.
    size_t before = FilesIn(FDir).size();
    ((*f).*c.Click)();
    // As many dialogs as answers means that none came after the cancelled one.
    EXPECT_EQ(Dialogs.size(), c.Answers.size());
    EXPECT_EQ(Boxes.size(), c.Box ? 1u : 0u);
    EXPECT_EQ(FilesIn(FDir).size(), before);
    EXPECT_EQ(Pumps, 0);  // never busy
    ExpectNoTempFiles();
  }
}

TEST_F(GuiJobs, SameNameRefusals) {
  WriteFileBytes(ExeFolder() + "ZentorRun64.exe", Runner());
  const std::string runner = ExeFolder() + "ZentorRun64.exe";
  // Only the letters a to z are folded: the same file in other capitals.
  std::string ORIG = orig;
  // Subtracting 32 turns a into A, 97 into 65. The whole path is changed, folder included, so the
  // comparison under test has to fold all of it.
  std::transform(ORIG.begin(), ORIG.end(), ORIG.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
  const std::string m = mod, o = orig, x = File("x.out");
  struct TCase {
    void (TfrmMain::*Click)();
    std::vector<std::string> Answers;
    int Box;
    const char* Message;
  };
  // Only the names matter, so orig and mod also take the part of hash or patch files. The last row
  // chooses the runner beside the program as the output: writing there would destroy the base that
  // the patch is built from.
  const TCase cases[] = {
      {&TfrmMain::bCreateHashClick, {o, ORIG}, 0, "The original file and hash file cannot be the same file"},
      {&TfrmMain::bCreatePatchClick, {o, ORIG}, 0, "The original file and modified file cannot be the same file"},
      {&TfrmMain::bCreatePatchClick, {o, m, ORIG}, 0, "The original file and patch file cannot be the same file"},
      {&TfrmMain::bCreatePatchClick, {o, m, m}, 0, "The modified file and patch file cannot be the same file"},
      {&TfrmMain::bCreatePatchUsingHashClick, {o, ORIG}, 0, "The hash file and modified file cannot be the same file"},
      {&TfrmMain::bCreatePatchUsingHashClick, {o, m, o}, 0, "The hash file and patch file cannot be the same file"},
      {&TfrmMain::bCreatePatchUsingHashClick, {o, m, m}, 0, "The modified file and patch file cannot be the same file"},
      {&TfrmMain::bPatchFileClick, {o, ORIG}, 0, "The file to patch and the patch file cannot be the same file"},
      {&TfrmMain::bPatchFileClick, {o, m, ORIG}, 0, "The file to patch and the file to create cannot be the same file"},
      {&TfrmMain::bPatchFileClick, {o, m, m}, 0, "The patch file and the file to create cannot be the same file"},
      {&TfrmMain::bCreate64EXEPatchClick, {o, ORIG}, mrYes,
       "The original file and modified file cannot be the same file"},
      {&TfrmMain::bCreate64EXEPatchClick, {o, ORIG}, mrNo, "The hash file and modified file cannot be the same file"},
      {&TfrmMain::bCreate64EXEPatchClick, {o, m, o}, mrYes, "The original file and patch file cannot be the same file"},
      {&TfrmMain::bCreate64EXEPatchClick, {m, o, m}, mrNo, "The hash file and patch file cannot be the same file"},
      {&TfrmMain::bCreate64EXEPatchClick, {o, m, m}, mrYes, "The modified file and patch file cannot be the same file"},
      {&TfrmMain::bCreate64EXEPatchClick, {o, m, runner}, mrYes,
       "The patch file and base patch file cannot be the same file"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message);
    auto f = MakeForm();
    Boxes.clear();
    Dialogs.clear();
    for (const std::string& a : c.Answers) FAnswers.push_back(a);
    if (c.Box) AnswerBox(c.Box);
    size_t before = FilesIn(FDir).size();
    ((*f).*c.Click)();
    // Refused as soon as both names are known: no later dialog.
    EXPECT_EQ(Dialogs.size(), c.Answers.size());
    // Rows with a question have its box in front of the refusal.
    ASSERT_EQ(Boxes.size(), c.Box ? 2u : 1u);
    EXPECT_EQ(Boxes.back().Text, c.Message);
    EXPECT_EQ(Boxes.back().Type, TMsgDlgType::mtError);
    EXPECT_EQ(FilesIn(FDir).size(), before);
    EXPECT_EQ(Pumps, 0);
  }
}

TEST_F(GuiJobs, AbortDeletesTheOutput) {
  std::string patchForApply = File("a.ztc");
  ASSERT_TRUE(MakePatchFile(orig, mod, patchForApply));
  struct TCase {
    const char* Name;
    void (TfrmMain::*Click)();
    std::vector<std::string> Answers;
    // Progress text that picks the stage the abort hits: " to go..." shows while hashing and while
    // applying, " saved, " while the patch is being made.
    const char* Marker;
    std::string Output;
    std::string Message;
  };
  const std::string out = File("out.file");
  // An abort while applying is reported inside the message about the new file, with the engine's
  // text and code; the other jobs show the bare text.
  const TCase cases[] = {
      {"hash", &TfrmMain::bCreateHashClick, {orig, out}, " to go...", out, kAborted},
      {"patch, hash stage", &TfrmMain::bCreatePatchClick, {orig, mod, out}, " to go...", out, kAborted},
      {"patch, patch stage", &TfrmMain::bCreatePatchClick, {orig, mod, out}, " saved, ", out, kAborted},
      {"apply", &TfrmMain::bPatchFileClick, {orig, patchForApply, out}, " to go...", out,
       "Failed to create new file: User aborted (User aborted, 1)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto f = MakeForm();
    Boxes.clear();
    for (const std::string& a : c.Answers) FAnswers.push_back(a);
    AbortAt(f.get(), c.Marker);
    ((*f).*c.Click)();
    // The hook still points at this turn's form, which is destroyed at the end of the turn, before
    // the next one is made.
    OnPump = nullptr;
    EXPECT_FALSE(FileExistsT(c.Output));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text, c.Message);
    EXPECT_EQ(Boxes[0].Type, TMsgDlgType::mtError);
    ExpectNoTempFiles();
    ExpectIdle(f.get());
  }
}

// An Abort clicked while the last step runs (the file is rebuilt in one
// step of data) ends the job as aborted once that step has finished. The
// read-only attribute that the output had must not be back by then, for a
// user who may not write a read-only file: the file, which another hard
// link keeps when its name goes, is emptied, and only then read-only again.
TEST_F(GuiJobs, AbortDuringTheLastStepLeavesNoBytes) {
  const std::string small = File("small.bin"), smallMod = File("small_mod.bin"), patch = File("small.ztc");
  WriteFileBytes(small, RandomBytes(100000, 5));
  // Calling RandomBytes again with the same arguments repeats the content of small.bin, which
  // Modify then changes.
  WriteFileBytes(smallMod, Modify(RandomBytes(100000, 5)));
  ASSERT_TRUE(MakePatchFile(small, smallMod, patch));
  const std::string out = File("out.bin"), other = File("other.bin");
  WriteFileBytes(out, Bytes{0});
  std::error_code ec;
  // Hands the name over as UTF-8, so the conversion does not depend on the code page of the
  // system.
  auto path = [](const std::string& aName) { return std::filesystem::path(std::u8string(aName.begin(), aName.end())); };
  // A second name for the same file: after out is deleted, other still shows what bytes and
  // attributes the job left behind.
  std::filesystem::create_hard_link(path(out), path(other), ec);
  ASSERT_FALSE(ec) << ec.message();
  // Set through one name and seen through the other, because the attribute belongs to the file.
  SetReadOnlyT(out, true);
  auto f = MakeForm();
  Answer({small, patch, out});
  AbortAt(f.get(), " to go...");
  f->bPatchFile->Click();
  OnPump = nullptr;
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, "Failed to create new file: User aborted (User aborted, 1)");
  EXPECT_FALSE(FileExistsT(out));
  EXPECT_EQ(ReadFileBytes(other), Bytes{});
  EXPECT_TRUE(IsReadOnlyT(other));
  SetReadOnlyT(other, false);
}

TEST_F(GuiJobs, AbortBeforePrepareSucceededReportsPrepare) {
  // A patch file that is none: Prepare fails; an Abort clicked while the
  // window became busy does not hide that.
  std::string bad = File("bad.ztc"), out = File("out.bin");
  WriteFileBytes(bad, RandomBytes(100, 4));
  auto f = MakeForm();
  Answer({orig, bad, out});
  OnPump = [&f] {
    if (f->bAbort->Enabled()) f->bAbort->Click();
  };
  f->bPatchFile->Click();
  ASSERT_EQ(Boxes.size(), 1u);
  const std::string& t = Boxes[0].Text;
  // rfind with position 0 asks whether the text starts with the prefix. What stands in the
  // parentheses is left open, so the code at the end is checked on its own.
  EXPECT_EQ(t.rfind("Failed to create new file: " + TDeltaBase::ErrorMessage(EBD_NotValidPatchFile) + " (", 0), 0u)
      << t;
  EXPECT_EQ(t.substr(t.size() - 5), ", 16)") << t;
  EXPECT_FALSE(FileExistsT(out));
}

TEST_F(GuiJobs, FailureAfterTheOutputWasCreatedDeletesIt) {
  // The patch belongs to another original: the rebuilt file does not prove.
  std::string patch = File("p.ztc"), other = File("other.bin"), out = File("out.bin");
  ASSERT_TRUE(MakePatchFile(orig, mod, patch));
  // Same length as the true original, so the size alone cannot give the mismatch away; the
  // contents have to.
  WriteFileBytes(other, RandomBytes(origBytes.size(), 99));
  auto f = MakeForm();
  Answer({other, patch, out});
  f->bPatchFile->Click();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text.rfind("Failed to create new file: " +
                                    TDeltaBase::ErrorMessage(EBD_SourceMayHaveChanged),
                                0),
            0u)
      << Boxes[0].Text;
  EXPECT_NE(Boxes[0].Text.find(", 18)"), std::string::npos);
  EXPECT_FALSE(FileExistsT(out));
  ExpectNoTempFiles();
}

TEST_F(GuiJobs, OpenFailuresNameTheFileAndCode) {
  std::string missing = File("missing.bin"), out = File("out.bin");
  // The first file that fails to open is the one reported: with {missing, mod, out} the message
  // names the original, although mod is no patch file either.
  const struct {
    void (TfrmMain::*Click)();
    std::vector<std::string> Answers;
    std::string Prefix;
  } cases[] = {
      {&TfrmMain::bCreateHashClick, {missing, out},
       "The original file cannot be opened: " + TDeltaBase::ErrorMessage(EBD_OpenSourceFailed) + " ("},
      {&TfrmMain::bCreatePatchClick, {missing, mod, out},
       "The original file cannot be opened: " + TDeltaBase::ErrorMessage(EBD_OpenSourceFailed) + " ("},
      {&TfrmMain::bCreatePatchClick, {orig, missing, out},
       "The modified cannot be opened: " + TDeltaBase::ErrorMessage(EBD_OpenNewFailed) + " ("},
      {&TfrmMain::bPatchFileClick, {missing, mod, out},
       "The original file cannot be opened: " + TDeltaBase::ErrorMessage(EBD_OpenSourceFailed) + " ("},
      {&TfrmMain::bPatchFileClick, {orig, missing, out},
       "The patch file cannot be opened: " + TDeltaBase::ErrorMessage(EBD_OpenDiffFile) + " ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Prefix);
    auto f = MakeForm();
    Boxes.clear();
    for (const std::string& a : c.Answers) FAnswers.push_back(a);
    ((*f).*c.Click)();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text.rfind(c.Prefix, 0), 0u) << Boxes[0].Text;
    // The code is picked by words in the prefix, in this order: "modified" gives 6, "patch file"
    // gives 10, anything else 2. The prefix includes the engine's message, so a change to that
    // wording can pick another code.
    std::string code = c.Prefix.find("modified") != std::string::npos ? ", 6)"
                       : c.Prefix.find("patch file") != std::string::npos ? ", 10)"
                                                                          : ", 2)";
    // Cut by the length of the code, as ", 10)" is one character longer than ", 6)".
    EXPECT_EQ(Boxes[0].Text.substr(Boxes[0].Text.size() - code.size()), code);
    EXPECT_FALSE(FileExistsT(out));
    ExpectNoTempFiles();
    ExpectIdle(f.get());
  }
}

TEST_F(GuiJobs, OneJobAtATime) {
  auto f = MakeForm();
  std::string hash = File("h.ztch");
  Answer({orig, hash});
  int tries = 0;
  // Calls the handlers directly, as a click on a button that is not showing has no effect and
  // would prove nothing. Each handler, the timer's included, has to see by itself that a job is
  // running and return before it shows a dialog.
  OnPump = [&] {
    if (!f->JobActive()) return;
    ++tries;
    f->bCreatePatchClick();
    f->bCreateHashClick();
    f->bPatchFileClick();
    f->bCreatePatchUsingHashClick();
    f->bCreate64EXEPatchClick();
    f->CmdLineTimerTimer();
  };
  f->bCreateHash->Click();
  // Without a pump during the job the checks below would hold for no reason.
  EXPECT_GT(tries, 0);
  EXPECT_EQ(Dialogs.size(), 2u);  // only the running job's own
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Type, TMsgDlgType::mtInformation);
  EXPECT_TRUE(FileExistsT(hash));
}

TEST_F(GuiJobs, ClosingDuringAJobAbortsThenCloses) {
  auto f = MakeForm();
  std::string patch = File("p.ztc");
  Answer({orig, mod, patch});
  bool closedDuringJob = false;
  OnPump = [&] {
    // Waits for the patch stage, so the close request arrives while the patch is being made.
    if (f->lProgress->Caption().find(" saved, ") == std::string::npos) return;
    f->Close();
    // Read straight after Close(): the request may only abort the job at this point, and the
    // window has to be closed by the time the click returns.
    closedDuringJob |= f->Closed();
  };
  f->bCreatePatch->Click();
  EXPECT_FALSE(closedDuringJob);
  EXPECT_TRUE(f->Closed());
  EXPECT_FALSE(FileExistsT(patch));
  // Closing ends the job as the Abort button does, with the same single message.
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, kAborted);
  ExpectNoTempFiles();
}

TEST_F(GuiJobs, ExceptionInAJobIsReportedAndTheWindowStaysUsable) {
  // No temporary folder: the temporary hash file cannot be made.
  SetTempFolderEnv(File("no such folder"));
  auto f = MakeForm();
  Answer({orig, mod, File("p.ztc")});
  f->bCreatePatch->Click();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Type, TMsgDlgType::mtError);
  EXPECT_FALSE(FileExistsT(File("p.ztc")));
  ExpectIdle(f.get());
  EXPECT_FALSE(f->Closed());
}

}  // namespace
