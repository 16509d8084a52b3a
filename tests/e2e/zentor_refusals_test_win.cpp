// Zentor's window when a job is not to run: a dialog or question cancelled
// midway leaves everything as it was, and two names for the same file are
// refused before any work.
#include "tests/e2e/E2eFixture.h"
#include "tests/e2e/EngineHelpers.h"

namespace E2e {
namespace {

using namespace WinDriver;
namespace Z = ZentorIds;

// Cancel in a later dialog: nothing happens and nothing is written.
struct CancelCase {
  // GoogleTest builds the test's name from this, so it must be unique in the list below and hold
  // only letters, digits or underscores.
  const char* Name;
  int Button;
  // Entries that start with "?" stand for message boxes, not file dialogs: "?yes" presses Yes and
  // goes on, "?abort" presses Abort and is looked for only in the last place. The list needs at
  // least one entry, because back() is called on it.
  std::vector<std::string> Titles;  // the dialogs answered, then the one cancelled
};

class ZentorCancel : public FilesTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(ZentorCancel, NothingHappens) {
  const CancelCase& c = GetParam();
  // The hash and the patch are made before the window starts, so the cases that take them as input
  // find real files and the folder already holds the five entries counted at the end.
  EngineHashFile(Original, Path("orig.ztch"), true);
  ASSERT_EQ(RunConsole(Built("ZTC.exe"), {"-c", Original, Modified, Path("orig.ztc")}), 0u);
  auto before = LoadFile(Path("orig.ztch")).size() + LoadFile(Path("orig.ztc")).size();
  StartZentor();
  Click(Ctl(c.Button));
  // The loop stops one short of the end and leaves the last title for the cancel step. With a
  // single title, as in SelfExeQuestion, it does not run at all.
  for (size_t i = 0; i + 1 < c.Titles.size(); ++i) {
    const std::string& t = c.Titles[i];
    if (t == "?yes") {
      PressDialogButton(App.WaitMessageBox(), IDYES);
      continue;
    }
    // A title not named here gets the original, which serves both "Original file" and "File to
    // patch".
    std::string name = t == "Hash file" ? Path("orig.ztch") : t == "Patch file" ? Path("orig.ztc")
                       : t == "Modified file"                 ? Modified
                                                              : Original;
    ChooseFile(t, name);
  }
  // The handle is kept so that the test waits for this very box to go; otherwise ExpectNoDialogFor
  // could still meet it while it closes.
  if (c.Titles.back() == "?abort") {
    HWND box = App.WaitMessageBox();
    PressDialogButton(box, IDABORT);
    App.WaitDialogGone(box);
  } else {
    CancelFile(c.Titles.back());
  }
  // A further dialog or a late write may take a moment, so the folder is examined only after a
  // quiet spell and once the window is idle.
  ExpectNoDialogFor(1000);
  WaitZentorIdle();
  EXPECT_EQ(FolderEntries(Folder).size(), 5u) << "a file was written";  // app, orig, mod, .ztch, .ztc
  // The entry count does not show a write into a file that was there before, such as orig.ztch; a
  // change in the total size does.
  EXPECT_EQ(LoadFile(Path("orig.ztch")).size() + LoadFile(Path("orig.ztc")).size(), before);
}

// The two SelfExe cases press the same button: one backs out at the opening question, the other
// answers it and two file dialogs, then cancels the save.
INSTANTIATE_TEST_SUITE_P(
    Jobs, ZentorCancel,
    ::testing::Values(CancelCase{"HashSecond", Z::bCreateHash, {"Original file", "Hash file"}},
                      CancelCase{"PatchSecond", Z::bCreatePatch, {"Original file", "Modified file"}},
                      CancelCase{"ViaHashThird", Z::bCreatePatchUsingHash, {"Hash file", "Modified file", "Patch file"}},
                      CancelCase{"PatchAFileThird", Z::bPatchFile, {"File to patch", "Patch file", "File to create"}},
                      CancelCase{"SelfExeQuestion", Z::bCreate64EXEPatch, {"?abort"}},
                      CancelCase{"SelfExeSave",
                                 Z::bCreate64EXEPatch,
                                 {"?yes", "Original file", "Modified file", "Self-executing patch file"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The same file under two spellings: refused with the pair's message while
// the window stays idle; later names are not asked for.
struct SameNameCase {
  const char* Name;
  int Button;
  // Dialog title and the name typed ("O" the original, "o" it in other
  // case, "M"/"m" the modified file, "H"/"h" the hash file, "P"/"p" a patch).
  std::vector<std::pair<std::string, std::string>> Steps;
  const char* Message;
};

class ZentorSameName : public FilesTest, public ::testing::WithParamInterface<SameNameCase> {};

TEST_P(ZentorSameName, Refused) {
  const SameNameCase& c = GetParam();
  std::string hash = Path("orig.ztch");
  EngineHashFile(Original, hash, true);
  std::string patch = Path("orig.ztc");
  ASSERT_EQ(RunConsole(Built("ZTC.exe"), {"-c", Original, Modified, patch}), 0u);
  StartZentor();
  Click(Ctl(c.Button));
  // The steps follow the order in which the window asks. The clash has to come with the last one,
  // since the refusal is expected right after the loop.
  for (const auto& [title, what] : c.Steps) {
    if (title == "?yes") {
      PressDialogButton(App.WaitMessageBox(), IDYES);
      continue;
    }
    // The lower-case codes rely on Windows file names ignoring case: the text differs but the file
    // is the same, so a plain string comparison would miss the clash. "R" is the runner program in
    // the application folder, again in other case, and a text that is no code is taken as a name
    // for Path().
    std::string name = what == "O" ? Original : what == "o" ? OtherCase(Original)
                     : what == "M" ? Modified : what == "m" ? OtherCase(Modified)
                     : what == "H" ? hash : what == "h" ? OtherCase(hash)
                     : what == "P" ? patch : what == "p" ? OtherCase(patch)
                     : what == "R" ? OtherCase(AppFolder + "\\ZentorRun64.exe") : Path(what);
    ChooseFile(title, name, true);
  }
  EXPECT_EQ(AnswerBox(), c.Message);
  WaitZentorIdle();
  // PatchOriginalModified is refused at its second name; a window that carried on would now ask
  // for the patch file, and this wait would notice it.
  ExpectNoDialogFor(500);
  // In HashOriginalHash and PatchAFileCreateTarget the refused output is the original itself, so a
  // job that ran anyway would overwrite it.
  EXPECT_TRUE(LoadFile(Original) == OriginalContent) << "the original was touched";
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, ZentorSameName,
    ::testing::Values(
        SameNameCase{"HashOriginalHash", Z::bCreateHash, {{"Original file", "O"}, {"Hash file", "o"}},
                     "The original file and hash file cannot be the same file"},
        SameNameCase{"PatchOriginalModified", Z::bCreatePatch, {{"Original file", "O"}, {"Modified file", "o"}},
                     "The original file and modified file cannot be the same file"},
        SameNameCase{"PatchModifiedPatch", Z::bCreatePatch,
                     {{"Original file", "O"}, {"Modified file", "M"}, {"Patch file", "m"}},
                     "The modified file and patch file cannot be the same file"},
        SameNameCase{"ViaHashHashPatch", Z::bCreatePatchUsingHash,
                     {{"Hash file", "H"}, {"Modified file", "M"}, {"Patch file", "h"}},
                     "The hash file and patch file cannot be the same file"},
        SameNameCase{"PatchAFileTargetPatch", Z::bPatchFile, {{"File to patch", "P"}, {"Patch file", "p"}},
                     "The file to patch and the patch file cannot be the same file"},
        SameNameCase{"PatchAFileCreateTarget", Z::bPatchFile,
                     {{"File to patch", "O"}, {"Patch file", "P"}, {"File to create", "o"}},
                     "The file to patch and the file to create cannot be the same file"},
        SameNameCase{"SelfExePatchRunner", Z::bCreate64EXEPatch,
                     {{"?yes", ""}, {"Original file", "O"}, {"Modified file", "M"}, {"Self-executing patch file", "R"}},
                     "The patch file and base patch file cannot be the same file"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace E2e
