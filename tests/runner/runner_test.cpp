/*
 * Checks the runner window from its layout to whole patch jobs, then the platform helpers and the
 * start order of the units. A job test writes a program file with a patch in it, sets dialog
 * answers or a message callback, calls Run, and then compares the recorded boxes and dialogs and
 * the files on disk. The program file ends in an 8-byte little-endian length that counts back from
 * the trailer to the start of the patch, and several tests forge that length or the bytes it
 * points to. Failed jobs are also checked for what they leave in the folder.
 */
#include <algorithm>
#include <filesystem>

#include "classlib/ByteOrder.h"
#include "classlib/FormatSettings.h"
#include "classlib/SysUtils.h"
#include "engine/delta/DeltaCommon.h"
#include "runner/RunnerControls.h"
#include "runner/RunnerPlatform.h"
#include "runner/RunnerUnits.h"
#include "runner_fixture.h"
#include "support/FilenameUtils.h"
#include "tests/common/UnitOrder.h"

namespace {

const std::string kCorrupt = "The EXE may be corrupted (failed to extract patch file size)";
// Follows the pointer size of the test build, so the same expectations hold for 32-bit and 64-bit
// builds.
const std::string kSuffix = sizeof(void*) == 8 ? " (64-bit)" : " (32-bit)";

std::string Failed(int aCode, const std::string& aText) {
  // The code appears twice, as its message and as a number. The text between them is the detail of
  // the failure; where there is none the box reads "(, " and the number.
  return Format("Failed to create new file: %s (%s, %d)", TDeltaBase::ErrorMessage(aCode).c_str(), aText.c_str(),
                aCode);
}

}  // namespace

TEST_F(RunnerTest, WindowAsBuilt) {
  // This window is built but not shown, so its caption has no bitness suffix yet.
  TfrmMain form(TRunnerEnvironment{});
  EXPECT_EQ(form.ClassName(), "TfrmMain");
  EXPECT_EQ(form.Caption(), "Zentor");
  EXPECT_EQ(form.ClientWidth(), 416);
  EXPECT_EQ(form.ClientHeight(), 104);
  EXPECT_EQ(form.FontName(), "Segoe UI");
  EXPECT_EQ(form.FontHeight(), -12);
  EXPECT_EQ(form.HelpKeyword, "WelcomeZentor");
  EXPECT_EQ(form.HelpContext, 1000);

  EXPECT_EQ(form.FindControl(RunnerIds::pBottom), &form.pBottom);
  EXPECT_EQ(form.FindControl(RunnerIds::bAbort), &form.bAbort);
  EXPECT_EQ(form.FindControl(RunnerIds::lProgress), &form.lProgress);
  EXPECT_EQ(form.FindControl(RunnerIds::pProgress), &form.pProgress);
  // Turns the four values into one vector, so that a single comparison covers them and a mismatch
  // prints them all.
  auto bounds = [](const TControl& c) {
    const TBounds& b = c.Bounds();
    return std::vector<int>{b.Left, b.Top, b.Width, b.Height};
  };
  EXPECT_EQ(bounds(form.pBottom), (std::vector<int>{0, 0, 416, 104}));
  // The button ends at 296 + 113 = 409 and the bar below at 8 + 401 = 409, so their right edges
  // line up. The bar's bottom, 24 + 25 = 49, stays above the button's top at 56.
  EXPECT_EQ(bounds(form.bAbort), (std::vector<int>{296, 56, 113, 35}));
  EXPECT_EQ(bounds(form.pProgress), (std::vector<int>{8, 24, 401, 25}));
  EXPECT_EQ(form.lProgress.Bounds().Left, 8);
  EXPECT_EQ(form.lProgress.Bounds().Top, 6);
  EXPECT_EQ(form.bAbort.Parent(), &form.pBottom);
  EXPECT_EQ(form.bAbort.Caption(), "&Abort");
  EXPECT_EQ(form.bAbort.Glyph(), TPicture::GlyphCancel);
  EXPECT_EQ(form.bAbort.Anchors(), unsigned(akRight | akBottom));
  EXPECT_FALSE(form.bAbort.Enabled());
  EXPECT_EQ(form.lProgress.Caption(), "Progress");
  EXPECT_EQ(form.pProgress.Anchors(), unsigned(akLeft | akTop | akRight));
  EXPECT_EQ(form.RunTimer.Interval(), 250u);
  EXPECT_TRUE(form.RunTimer.Enabled());

  const std::vector<std::pair<std::string, std::string>> filters = {
      {"All files (*.*)", "*.*"}, {"Patch files (*.ztc)", "*.ztc"}, {"Hash files (*.ztch)", "*.ztch"}};
  EXPECT_EQ(form.dOpen.Kind(), TFileDialog::TKind::Open);
  EXPECT_EQ(form.dSave.Kind(), TFileDialog::TKind::Save);
  EXPECT_EQ(form.dOpen.Filters, filters);
  EXPECT_EQ(form.dSave.Filters, filters);
  // No default extension: a name typed without one stays as typed.
  EXPECT_EQ(form.dOpen.DefaultExt, "");
  EXPECT_EQ(form.dSave.DefaultExt, "");
  EXPECT_EQ(form.dOpen.Options, unsigned(fdoPathMustExist | fdoFileMustExist | fdoForceShowHidden));
  EXPECT_EQ(form.dSave.Options, unsigned(fdoOverwritePrompt | fdoNoReadOnlyReturn | fdoForceShowHidden));
}

TEST_F(RunnerTest, ShowAddsTheSuffixAndGoesIdle) {
  TfrmMain form(TRunnerEnvironment{});
  form.Show();
  EXPECT_EQ(Application().Title, "Zentor" + kSuffix);
  EXPECT_EQ(form.Caption(), "Zentor" + kSuffix);
  EXPECT_FALSE(form.bAbort.Visible());
  EXPECT_TRUE(form.RunTimer.Enabled());
}

TEST_F(RunnerTest, BusyIdleAndProgress) {
  TfrmMain form(TRunnerEnvironment{});
  form.Show();
  form.SetBusy(true);
  EXPECT_TRUE(form.bAbort.Visible());
  EXPECT_TRUE(form.bAbort.Enabled());
  EXPECT_EQ(Screen().Cursor(), TCursor::crHourGlass);
  EXPECT_EQ(form.pProgress.Max(), 0);

  // The result tells whether the user has asked to stop, which is false until Abort is clicked.
  EXPECT_FALSE(form.SetProgress("step", 10, 4));
  EXPECT_EQ(form.lProgress.Caption(), "step");
  EXPECT_EQ(form.pProgress.Max(), 10);
  EXPECT_EQ(form.pProgress.Position(), 4);
  // A smaller maximum pulls the position down; the same position given
  // again after a larger maximum is taken again.
  form.SetProgress("step", 2, 4);
  EXPECT_EQ(form.pProgress.Max(), 2);
  EXPECT_EQ(form.pProgress.Position(), 2);
  form.SetProgress("step", 10, 4);
  EXPECT_EQ(form.pProgress.Max(), 10);
  EXPECT_EQ(form.pProgress.Position(), 4);
  // Negative values and an empty text leave things as they are.
  form.SetProgress("", -1, -1);
  EXPECT_EQ(form.lProgress.Caption(), "step");
  EXPECT_EQ(form.pProgress.Max(), 10);
  EXPECT_EQ(form.pProgress.Position(), 4);
  // A maximum of 0 draws empty, whatever position follows.
  form.SetProgress("", 0, 7);
  EXPECT_EQ(form.pProgress.Max(), 0);
  EXPECT_EQ(form.pProgress.Position(), 0);

  form.bAbort.Click();
  EXPECT_FALSE(form.bAbort.Enabled());
  // An empty text and two negative values change nothing, so this call only asks for the abort
  // state. Clicking also disabled the button, which keeps a second click out.
  EXPECT_TRUE(form.SetProgress("", -1, -1));

  form.SetBusy(false);
  // Leaving the busy state clears the abort request; otherwise the next job would stop at its
  // first step.
  EXPECT_FALSE(form.SetProgress("", -1, -1));
  EXPECT_FALSE(form.bAbort.Visible());
  EXPECT_FALSE(form.bAbort.Enabled());
  EXPECT_EQ(Screen().Cursor(), TCursor::crDefault);
  EXPECT_EQ(form.pProgress.Position(), 0);
}

TEST_F(RunnerTest, BothNamesOnTheCommandLine) {
  TBytes modified = MakeSelfPatch();
  std::string out = File("new.bin");
  Run({FOriginal, out}, FRunner);
  EXPECT_TRUE(FDialogs.empty());
  ASSERT_EQ(FBoxes.size(), 1u);
  EXPECT_EQ(FBoxes[0].Text, "New file created: \r\n\r\n" + out);
  EXPECT_EQ(FBoxes[0].Type, TMsgDlgType::mtInformation);
  EXPECT_EQ(FBoxes[0].Buttons, unsigned(mbOK));
  // The box comes up while the window is still open; the window closes after it.
  EXPECT_FALSE(FBoxes[0].FormClosed);
  EXPECT_EQ(ReadAll(out), modified);
  EXPECT_TRUE(FForm->Closed());
  EXPECT_FALSE(FForm->bAbort.Visible());
  EXPECT_EQ(Screen().Cursor(), TCursor::crDefault);
}

TEST_F(RunnerTest, OneNameAsksForTheFileToCreate) {
  TBytes modified = MakeSelfPatch();
  std::string out = File("chosen");
  FAnswers = {out};
  Run({FOriginal}, FRunner);
  ASSERT_EQ(FDialogs.size(), 1u);
  const TFileDialog& save = FDialogs[0];
  EXPECT_EQ(save.Kind(), TFileDialog::TKind::Save);
  EXPECT_EQ(save.Title, "File to create");
  EXPECT_EQ(save.FileName, "Patched original.bin");
  // The dialog starts in the folder of the file to patch. Cutting the 12 characters of
  // "original.bin" leaves that folder with its trailing separator.
  EXPECT_EQ(save.InitialDir, FOriginal.substr(0, FOriginal.size() - std::string("original.bin").size()));
  ASSERT_EQ(FBoxes.size(), 1u);
  // The name stays as chosen: no extension is added.
  EXPECT_EQ(FBoxes[0].Text, "New file created: \r\n\r\n" + out);
  EXPECT_EQ(ReadAll(out), modified);
}

TEST_F(RunnerTest, NoNamesAsksForBoth) {
  TBytes modified = MakeSelfPatch();
  std::string out = File("new.bin");
  // Answers are used up in order: the first goes to the open dialog, the second to the save
  // dialog.
  FAnswers = {FOriginal, out};
  Run({}, FRunner);
  ASSERT_EQ(FDialogs.size(), 2u);
  EXPECT_EQ(FDialogs[0].Kind(), TFileDialog::TKind::Open);
  EXPECT_EQ(FDialogs[0].Title, "File to patch");
  EXPECT_EQ(FDialogs[0].FileName, "");
  EXPECT_EQ(FDialogs[1].Title, "File to create");
  EXPECT_EQ(FDialogs[1].FileName, "Patched original.bin");
  ASSERT_EQ(FBoxes.size(), 1u);
  EXPECT_EQ(FBoxes[0].Text, "New file created: \r\n\r\n" + out);
  EXPECT_EQ(ReadAll(out), modified);
  EXPECT_TRUE(FForm->Closed());
}

TEST_F(RunnerTest, CancelledDialogEndsQuietly) {
  MakeSelfPatch(5000);
  // The first round cancels the open dialog, so one dialog is seen; the second names the original
  // and cancels the save dialog, so two are seen. The number of answers is thus the number of
  // dialogs expected.
  for (std::vector<std::string> answers : {std::vector<std::string>{""}, std::vector<std::string>{FOriginal, ""}}) {
    size_t asked = answers.size();
    FDialogs.clear();
    FAnswers = answers;
    Run({}, FRunner);
    EXPECT_EQ(FDialogs.size(), asked);
    // FBoxes is not cleared between the rounds, as it has to stay empty through both.
    EXPECT_TRUE(FBoxes.empty());
    EXPECT_TRUE(FForm->Closed());
  }
  // The name proposed in the save dialog must not turn into a file when that dialog is cancelled.
  EXPECT_FALSE(Exists(File("Patched original.bin")));
}

TEST_F(RunnerTest, SameNameInOtherCase) {
  MakeSelfPatch(5000);
  std::string upper = File("ORIGINAL.BIN");
  TBytes before = ReadAll(FOriginal);
  // The names are refused for their text alone, even where the file system would take them for two
  // files.
  Run({FOriginal, upper}, FRunner);
  ASSERT_EQ(FBoxes.size(), 1u);
  EXPECT_EQ(FBoxes[0].Text, "The file to patch and the file to create cannot be the same file: " + upper);
  EXPECT_EQ(FBoxes[0].Type, TMsgDlgType::mtError);
  EXPECT_EQ(FBoxes[0].Buttons, unsigned(mbOK));
  EXPECT_EQ(ReadAll(FOriginal), before);
  EXPECT_TRUE(FForm->Closed());
}

TEST_F(RunnerTest, TrailerThatHoldsNoPatch) {
  TBytes stub = {'M', 'Z'};
  TBytes body = Pattern(4000, 5);
  stub.insert(stub.end(), body.begin(), body.end());
  // The whole file has 4002 + 8 = 4010 bytes. The longest patch that fits before the trailer is
  // 4002, so size - 7 = 4003 is the first length too large.
  const int64_t size = static_cast<int64_t>(stub.size()) + 8;
  struct TCase {
    const char* Name;
    TBytes Bytes;
  };
  TBytes plain = stub;
  const char kTail[] = "no patch";
  // Takes the 8 characters without the closing zero, so ordinary text stands where the length
  // would be.
  plain.insert(plain.end(), kTail, kTail + 8);
  // The short file has 4 bytes, fewer than the trailer itself needs.
  std::vector<TCase> cases = {{"plain program", plain}, {"short file", {'M', 'Z', 1, 0}}};
  // Zero and negative lengths point at no patch, and the two extremes would overflow careless
  // arithmetic on the start position.
  for (int64_t value : {int64_t{0}, int64_t{-1}, size - 7, INT64_MAX, INT64_MIN}) {
    TBytes b = stub;
    TBytes t = Int64LE(value);
    b.insert(b.end(), t.begin(), t.end());
    cases.push_back({"trailer value", b});
  }
  WriteAll(FOriginal, Pattern(1000, 1));
  std::string out = File("new.bin");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteAll(FRunner, c.Bytes);
    // Run makes a new window each time but leaves the records alone, so the boxes of the last case
    // must go first.
    FBoxes.clear();
    Run({FOriginal, out}, FRunner);
    ASSERT_EQ(FBoxes.size(), 1u);
    EXPECT_EQ(FBoxes[0].Text, kCorrupt);
    EXPECT_EQ(FBoxes[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(FBoxes[0].Buttons, unsigned(mbAbort));
    EXPECT_FALSE(Exists(out));
    EXPECT_TRUE(FForm->Closed());
  }
}

TEST_F(RunnerTest, OwnFileThatCannotBeOpened) {
  WriteAll(FOriginal, Pattern(1000, 1));
  std::string missing = File("gone.exe");
  Run({FOriginal, File("new.bin")}, missing);
  ASSERT_EQ(FBoxes.size(), 1u);
  // Error 2 means "file not found" on Windows and on POSIX systems alike; only its wording
  // differs, so the text is asked from the system.
  EXPECT_EQ(FBoxes[0].Text, Format("The EXE may be corrupted (failed to open file: Cannot open file \"%s\". %s)",
                                   missing.c_str(), SysErrorMessage(2).c_str()));
  EXPECT_EQ(FBoxes[0].Buttons, unsigned(mbAbort));
}

TEST_F(RunnerTest, PatchRightBehindTheStartIsFound) {
  // The largest valid length: the patch starts at the first byte.
  TBytes original = Pattern(30000, 2);
  TBytes modified = Modified(original);
  // Without a stub name MakePatch gives the bare patch, so the length is added by hand. It equals
  // everything before the trailer, which puts the start at 0, one byte inside the limit that
  // TrailerThatHoldsNoPatch oversteps.
  TBytes exe = MakePatch(Dir(), original, modified);
  TBytes t = Int64LE(static_cast<int64_t>(exe.size()));
  exe.insert(exe.end(), t.begin(), t.end());
  WriteAll(FRunner, exe);
  WriteAll(FOriginal, original);
  std::string out = File("new.bin");
  Run({FOriginal, out}, FRunner);
  ASSERT_EQ(FBoxes.size(), 1u);
  EXPECT_EQ(FBoxes[0].Text, "New file created: \r\n\r\n" + out);
  EXPECT_EQ(ReadAll(out), modified);
}

TEST_F(RunnerTest, MissingFileToPatch) {
  MakeSelfPatch(5000);
  std::string missing = File("nothere.bin");
  std::string out = File("new.bin");
  Run({missing, out}, FRunner);
  ASSERT_EQ(FBoxes.size(), 1u);
  // The system's error text and its number sit inside the runner's own message, after the engine's
  // wording for the failed open.
  EXPECT_EQ(FBoxes[0].Text, Format("The original file cannot be opened: %s (Cannot open file \"%s\". %s, 2)",
                                   TDeltaBase::ErrorMessage(EBD_OpenSourceFailed).c_str(), missing.c_str(),
                                   SysErrorMessage(2).c_str()));
  EXPECT_EQ(FBoxes[0].Type, TMsgDlgType::mtError);
  EXPECT_EQ(FBoxes[0].Buttons, unsigned(mbOK));
  EXPECT_FALSE(Exists(out));
}

TEST_F(RunnerTest, WrongOriginalLeavesNoFileBehind) {
  MakeSelfPatch(300000);
  TBytes other = ReadAll(FOriginal);
  // Flips one bit at offset 100000 of 300000. The size stays the same, so only the content can
  // give the wrong original away.
  other[other.size() / 3] ^= 1;
  WriteAll(FOriginal, other);
  std::string out = File("new.bin");
  Run({FOriginal, out}, FRunner);
  ASSERT_EQ(FBoxes.size(), 1u);
  EXPECT_EQ(FBoxes[0].Text, Failed(EBD_SourceMayHaveChanged, ""));
  EXPECT_EQ(FBoxes[0].Type, TMsgDlgType::mtError);
  EXPECT_FALSE(Exists(out));
}

// A patch body of zeros reads as the end record of an empty file; the size
// in the header tells that it is no patch of the modified file.
TEST_F(RunnerTest, ZeroedPatchBodyIsCorruptAndLeavesNoFileBehind) {
  MakeSelfPatch(300000);
  TBytes exe = ReadAll(FRunner);
  const size_t trailer = exe.size() - 8;
  // The stored length counts back from the trailer: in AbortBeforePrepareKeepsAnExistingFile the
  // trailer is at 16 and holds 12, so the patch starts at 4.
  const size_t start = trailer - static_cast<size_t>(GetI64LE(exe.data() + trailer));
  exe[start + 14] = 0;  // kept as the header of an uncompressed patch
  // The fill stops at the trailer, so the patch is still found and the failure comes from its
  // body.
  std::fill(exe.begin() + static_cast<std::ptrdiff_t>(start + 15), exe.begin() + static_cast<std::ptrdiff_t>(trailer),
            0);
  WriteAll(FRunner, exe);
  std::string out = File("new.bin");
  Run({FOriginal, out}, FRunner);
  ASSERT_EQ(FBoxes.size(), 1u);
  // Here the detail repeats the message. The same code for a bad header, in
  // AbortBeforePrepareKeepsAnExistingFile, comes with an empty detail.
  EXPECT_EQ(FBoxes[0].Text, Failed(EBD_NotValidPatchFile, TDeltaBase::ErrorMessage(EBD_NotValidPatchFile)));
  EXPECT_EQ(FBoxes[0].Type, TMsgDlgType::mtError);
  EXPECT_FALSE(Exists(out));
}

// Abort, and closing the window, during a job of several steps.
class RunnerAbortTest : public RunnerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RunnerAbortTest, StopsAndDeletesTheNewFile) {
  const bool byClose = GetParam();
  // The first progress step is 256 KiB, as ProgressShowsBytesAndTimeLeft checks; at that pace 2
  // MiB leaves several steps after the second, where the job is stopped.
  MakeSelfPatch(2 * 1024 * 1024);
  std::string out = File("new.bin");
  int steps = 0;
  bool existedDuringJob = false;
  FOnMessages = [&](TfrmMain& aForm) {
    // Busy, and Abort not yet clicked: one round per step.
    if (!aForm.bAbort.Enabled() || aForm.lProgress.Caption().find(" written, ") == std::string::npos) return;
    // Shows that the new file was really there, so that its absence at the end means it was
    // deleted and not that it was never made.
    existedDuringJob = Exists(out);
    if (++steps != 2) return;
    if (byClose) {
      aForm.Close();
      // Closing during a job only asks it to stop; the window has to live until the job has
      // unwound and shown its box.
      EXPECT_FALSE(aForm.Closed());
    } else {
      aForm.bAbort.Click();
    }
  };
  Run({FOriginal, out}, FRunner);
  EXPECT_TRUE(existedDuringJob);
  EXPECT_EQ(steps, 2);
  ASSERT_EQ(FBoxes.size(), 1u);
  EXPECT_EQ(FBoxes[0].Text, "Failed to create new file: User aborted (User aborted, 1)");
  EXPECT_EQ(FBoxes[0].Type, TMsgDlgType::mtError);
  // The window goes only after the result box.
  EXPECT_FALSE(FBoxes[0].FormClosed);
  EXPECT_FALSE(Exists(out));
  EXPECT_TRUE(FForm->Closed());
}

// Gives the two runs readable names: false becomes "Abort" and true becomes "Close".
INSTANTIATE_TEST_SUITE_P(AbortOrClose, RunnerAbortTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Close" : "Abort"; });

TEST_F(RunnerTest, AbortBeforePrepareKeepsAnExistingFile) {
  // A patch whose header is no patch: the engine fails before it creates
  // the file to create, so a file of that name is not this job's.
  TBytes exe = {'M', 'Z', 0, 0, 'j', 'u', 'n', 'k', 'j', 'u', 'n', 'k', 'j', 'u', 'n', 'k'};
  // The 16 bytes above are a 4-byte stub and 12 bytes of junk, so 12 is a valid length that starts
  // the patch at offset 4. The trailer passes and the header is what fails.
  TBytes t = Int64LE(12);
  exe.insert(exe.end(), t.begin(), t.end());
  WriteAll(FRunner, exe);
  WriteAll(FOriginal, Pattern(1000, 1));
  std::string out = File("keep.bin");
  TBytes keep = Pattern(500, 4);
  WriteAll(out, keep);
  FOnMessages = [](TfrmMain& aForm) {
    // The click comes while the patch is still being looked for, before the engine gets to the
    // header.
    if (aForm.lProgress.Caption() == "Finding patch file...") aForm.bAbort.Click();
  };
  Run({FOriginal, out}, FRunner);
  ASSERT_EQ(FBoxes.size(), 1u);
  // The invalid patch is reported although Abort was clicked first.
  EXPECT_EQ(FBoxes[0].Text, Failed(EBD_NotValidPatchFile, ""));
  EXPECT_EQ(ReadAll(out), keep);
}

TEST_F(RunnerTest, UnexpectedFailureIsNoSuccess) {
  MakeSelfPatch(1024 * 1024);
  std::string out = File("new.bin");
  bool thrown = false;
  FOnMessages = [&](TfrmMain& aForm) {
    if (thrown || aForm.lProgress.Caption().find(" written, ") == std::string::npos) return;
    // Set before the throw, so that message rounds during the clean-up and the result box do not
    // throw again.
    thrown = true;
    throw Exception("display gone");
  };
  Run({FOriginal, out}, FRunner);
  ASSERT_EQ(FBoxes.size(), 1u);
  // The text of the exception ends up as the detail in the box, under the code for an unknown
  // error.
  EXPECT_EQ(FBoxes[0].Text, Failed(EBD_UnknownError, "display gone"));
  EXPECT_FALSE(Exists(out));
  EXPECT_TRUE(FForm->Closed());
}

// Where the system refuses the window or its timer the job cannot start: not
// a success. The exit code is -1, nothing is shown or written.
TEST_F(RunnerTest, NoWindowOrNoTimerEndsWithMinusOneAndLeavesNothing) {
  MakeSelfPatch();
  const std::string out = File("new.bin");
  // Two names, one and none: the last two would ask for a file if the job ran, so an empty
  // FDialogs shows that it never got that far.
  const std::vector<std::vector<std::string>> commandLines = {{FOriginal, out}, {FOriginal}, {}};
  auto entries = [this] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Dir())) names.push_back(ToUtf8(e.path()));
    // A directory iterator gives no fixed order, so the names are sorted before lists are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = entries();
  for (TSystemObject refused : {TSystemObject::FormWindow, TSystemObject::Timer}) {
    for (const auto& args : commandLines) {
      SCOPED_TRACE(std::to_string(args.size()) +
                   (refused == TSystemObject::Timer ? " names, no timer" : " names, no window"));
      SetRefuseHook([refused](TSystemObject aWhat) { return aWhat == refused; });
      TRunnerEnvironment env;
      env.Args = args;
      env.OwnFile = [this] { return FRunner; };
      FForm = std::make_unique<TfrmMain>(env);
      // The fixture's Run cannot serve here, as it requires an enabled timer and fires it by hand.
      // RunMainWindow goes through the real start and returns the exit code.
      EXPECT_EQ(RunMainWindow(*FForm), -1);
      // Lifted at once, so the refusal covers this start only and not the next window to be built.
      SetRefuseHook(nullptr);
      EXPECT_FALSE(FForm->JobStarted());
      // Without its timer the window closes at once rather than wait.
      EXPECT_EQ(FForm->Closed(), refused == TSystemObject::Timer);
      FForm.reset();
      EXPECT_TRUE(FBoxes.empty());
      EXPECT_TRUE(FDialogs.empty());
      EXPECT_EQ(entries(), before);
    }
  }
}

TEST_F(RunnerTest, ProgressShowsBytesAndTimeLeft) {
  MakeSelfPatch(1024 * 1024);
  std::vector<std::string> texts;
  std::vector<std::pair<int, int>> bars;
  FOnMessages = [&](TfrmMain& aForm) {
    if (!aForm.InJob()) return;
    const std::string& c = aForm.lProgress.Caption();
    // Keeps a text only when it differs from the last one, so texts holds the sequence of captions
    // however many rounds each was shown.
    if (texts.empty() || texts.back() != c) texts.push_back(c);
    bars.emplace_back(aForm.pProgress.Max(), aForm.pProgress.Position());
  };
  Run({FOriginal, File("new.bin")}, FRunner);
  // The busy window still shows the idle caption at first.
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0], "Progress");
  texts.erase(texts.begin());
  // At least the two opening texts and one progress text must follow.
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[0], "Finding patch file...");
  EXPECT_EQ(texts[1], "Creating file...");
  // The first step's text: 256 KiB written (the byte-size text of the
  // console program), and a duration in the fixed words.
  EXPECT_EQ(texts[2].rfind("256" + FormatSettings().DecimalSeparator + "00KB written, ", 0), 0u) << texts[2];
  EXPECT_NE(texts[2].find(" seconds to go..."), std::string::npos) << texts[2];
  for (auto [max, pos] : bars) EXPECT_LE(pos, max);
}

TEST(RunnerPlatform, OwnFileOpenName) {
  std::string shortName = "C:\\folder\\setup.ztc.exe";
  EXPECT_EQ(RunnerOpenName(shortName), shortName);
  // This name has 3 + 300 + 14 = 317 characters, above the 260 of the Windows plain-name limit, so
  // it needs the wide form. Both names are only text here; no file is made.
  std::string longName = "C:\\" + std::string(300, 'd') + "\\setup.ztc.exe";
  EXPECT_EQ(RunnerOpenName(longName), TFilenameUtils::WideFilename(longName));
}

TEST(RunnerPlatform, DefaultOwnFileIsThisProgram) {
  std::string own = RunnerOwnFile();
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(std::u8string(own.begin(), own.end())))) << own;
  // The test program's file name has to contain "test_runner", so renaming the target breaks this
  // check.
  EXPECT_NE(own.find("test_runner"), std::string::npos) << own;
}

TEST(RunnerPlatform, SameTextIgnoresCaseOnly) {
  EXPECT_TRUE(RunnerSameText("C:\\Dir\\File.BIN", "c:\\dir\\file.bin"));
  // A trailing space still counts, and so does the kind of slash in the line below: names are
  // compared as text and not resolved as paths.
  EXPECT_FALSE(RunnerSameText("C:\\Dir\\File.bin", "C:\\Dir\\File.bin "));
  EXPECT_FALSE(RunnerSameText("a/b", "a\\b"));
}

TEST(RunnerUnitsTest, StartAndEndInOrder) {
  TUnitTable units = RunnerUnits();
  ASSERT_FALSE(units.empty());
  // The order the units rely on; in the window programs the file system
  // starts before the file names.
  ExpectStartOrder(units,
                   {"NVGenUtil", "NVSortUtil", "NVStreams", "WindowsInfo", "FixedCS", "DateTimeUtils", "WindowsFS",
                    "FilenameUtils", "NVCRC"});
  ExpectStartOrder(units, {"InitErr", "WindowsInfo"});
  ExpectStartOrder(units, {"InitErr", "FilenameUtils"});
  // Each of the three is checked against NVCRC alone; their order among themselves stays open.
  for (const char* u : {"NVRSync", "NVMD5", "NVMD4"}) ExpectStartOrder(units, {"NVCRC", u});
  // A place of -1 means that the table does not hold the unit.
  EXPECT_EQ(UnitPlace(units, "DebugLog"), -1);
  // Also runs the table for real, start and then end, on the same object.
  UnitsInit(units);
  UnitsDone(units);
}

TEST_F(RunnerTest, OwnFileOnAPathBeyondThePlainNameLimit) {
  TBytes modified = MakeSelfPatch(20000);
  // File joins the folder and the name, so the character just behind the folder is the separator
  // of this platform.
  const char sep = File("x")[Dir().size()];
  std::string deep = Dir();
  // Each folder name is 100 characters, fine by itself. Three with separators add 303, and the
  // file name with its separator 16 more, so the path passes 260 wherever the temporary folder
  // lies.
  for (int i = 0; i < 3; ++i) deep += sep + std::string(100, char('a' + i));
  ForceLongFolder(deep);
  std::string own = deep + sep + "rebuild.ztc.exe";
  ASSERT_GT(own.size(), 260u);
  WriteLongFile(own, ReadAll(FRunner));
  std::string out = File("new.bin");
  Run({FOriginal, out}, own);
  ASSERT_EQ(FBoxes.size(), 1u);
  EXPECT_EQ(FBoxes[0].Text, "New file created: \r\n\r\n" + out);
  EXPECT_EQ(ReadAll(out), modified);
  // Done here with the long-path helpers, since TearDown uses the plain path and ignores a failed
  // removal.
  RemoveLongFileAndFolders(own, Dir());
}
