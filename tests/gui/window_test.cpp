// The window: controls as created, idle and busy states, status and bar,
// caption, runner buttons, scaling, the memory-manager mode.
#include "classlib/SysUtils.h"
#include "gui/FastMMUtils.h"
#include "gui/ZentorControls.h"
#include "gui/ZentorUnits.h"
#include "gui_test_util.h"
#include "tests/common/UnitOrder.h"

namespace {

using GuiWindow = GuiTest;

// Every literal here is a pixel count at scale 1, so the test holds only while the form is made
// unscaled. The form's own controls and the table's rows are compared by pointer, which proves
// that the id, the parent and the lookup all lead to the very same object.
TEST_F(GuiWindow, ControlsAsLaidOut) {
  auto f = MakeForm();
  EXPECT_EQ(f->ClassName(), "TfrmMain");
  EXPECT_EQ(f->ClientWidth(), 444);
  EXPECT_EQ(f->ClientHeight(), 416);
  EXPECT_EQ(f->FontName(), "Segoe UI");
  EXPECT_EQ(f->FontHeight(), -12);
  EXPECT_EQ(f->HelpKeyword, "WelcomeZentor");
  EXPECT_EQ(f->HelpContext, 1000);
  // One expected control. The pointers are borrowed from the form, so f has to outlive the rows.
  // Bounds count from the parent's corner, not the window's: bHelp at top 56 inside pBottom at top
  // 312 sits at 368 in the client area.
  struct TRow {
    TControl* Control;
    int Id;
    TControl* Parent;
    TBounds Bounds;
    unsigned Anchors;
    const char* Caption;
    const char* Hint;
  };
  const unsigned lt = akLeft | akTop;
  // The numbers depend on each other, so changing one usually means changing its neighbours. The
  // bottom panel ends at 312 + 104 = 416, the client height, and bPatchFile ends at 280 + 156 =
  // 436, which leaves the same 8 pixels on the right that bCreatePatch has on the left. bAbort and
  // bExit have equal bounds on purpose, since just one of them shows at a time, and their right
  // edge 320 + 113 = 433 is also that of the bar, 8 + 425.
  const TRow rows[] = {
      {f->bAbort.get(), ZentorIds::bAbort, f->pBottom.get(), {320, 56, 113, 41}, akRight | akBottom, "&Abort", ""},
      {f->pTopPanel.get(), ZentorIds::pTopPanel, f.get(), {0, 0, 444, 305}, lt | akRight, "", ""},
      {f->bCreatePatch.get(), ZentorIds::bCreatePatch, f->pTopPanel.get(), {8, 8, 257, 89}, lt,
       "&Create a patch file", "Create a patch file using the original file and the modified file"},
      {f->bPatchFile.get(), ZentorIds::bPatchFile, f->pTopPanel.get(), {280, 8, 156, 249}, akTop | akRight,
       "&Patch a file", "Convert an original file, using a patch file, into a modified file"},
      {f->pBottom.get(), ZentorIds::pBottom, f.get(), {0, 312, 444, 104}, akLeft | akRight | akBottom, "", ""},
      {f->bHelp.get(), ZentorIds::bHelp, f->pBottom.get(), {8, 56, 113, 41}, akLeft | akBottom, "&Help", ""},
      {f->bExit.get(), ZentorIds::bExit, f->pBottom.get(), {320, 56, 113, 41}, akRight | akBottom, "E&xit", ""},
      {f->bCreateHash.get(), ZentorIds::bCreateHash, f->pTopPanel.get(), {8, 184, 257, 33}, lt,
       "Create a h&ash file", "Create a hash file using the original file"},
      {f->bCreatePatchUsingHash.get(), ZentorIds::bCreatePatchUsingHash, f->pTopPanel.get(), {8, 224, 257, 33}, lt,
       "Create patch file &via hash file", "Create a patch file using a hash file and the modified file"},
      {f->bCreateEXEPatch.get(), ZentorIds::bCreateEXEPatch, f->pTopPanel.get(), {8, 104, 257, 33}, lt,
       "Create 32-bit s&elf-executing patch file",
       "Create a 32-bit self-executing patch file using the original file and the modified file"},
      {f->cbV3.get(), ZentorIds::cbV3, f->pTopPanel.get(), {8, 264, 393, 30}, lt,
       "Create &V3 files (cannot be used with earlier versions of Zentor)", ""},
      {f->bCreate64EXEPatch.get(), ZentorIds::bCreate64EXEPatch, f->pTopPanel.get(), {8, 144, 257, 33}, lt,
       "Create 64-bit sel&f-executing patch file",
       "Create a 64-bit self-executing patch file using the original file and the modified file"},
      {f->pProgress.get(), ZentorIds::pProgress, f->pBottom.get(), {8, 24, 425, 25}, lt, "", ""},
  };
  for (const TRow& r : rows) {
    // All rows run through the same checks, so a failure could not be placed without the id in its
    // message.
    SCOPED_TRACE(r.Id);
    EXPECT_EQ(r.Control->Id(), r.Id);
    EXPECT_EQ(r.Control->Parent(), r.Parent);
    EXPECT_EQ(r.Control->Bounds().Left, r.Bounds.Left);
    EXPECT_EQ(r.Control->Bounds().Top, r.Bounds.Top);
    EXPECT_EQ(r.Control->Bounds().Width, r.Bounds.Width);
    EXPECT_EQ(r.Control->Bounds().Height, r.Bounds.Height);
    EXPECT_EQ(r.Control->Anchors(), r.Anchors);
    EXPECT_EQ(r.Control->Caption(), r.Caption);
    EXPECT_EQ(r.Control->Hint(), r.Hint);
    // Most rows belong to a panel, so the form's lookup has to find more than its direct children.
    EXPECT_EQ(f->FindControl(r.Id), r.Control);
  }
  // The label is checked for its position alone and therefore stands outside the table. From top 8
  // it has 16 pixels before the bar begins at 24.
  EXPECT_EQ(f->lProgress->Bounds().Left, 8);
  EXPECT_EQ(f->lProgress->Bounds().Top, 8);
  // Pictures: two large, three small; glyphs on the three glyph buttons.
  EXPECT_EQ(f->bCreatePatch->Images(), &f->ImageList48x48);
  // The index is looked up in the list rather than compared with a number, so pictures may be
  // reordered as long as each button still ends up with its own.
  EXPECT_EQ(f->ImageList48x48.Picture(f->bCreatePatch->ImageIndex()), TPicture::CreatePatch);
  EXPECT_EQ(f->ImageList48x48.Picture(f->bPatchFile->ImageIndex()), TPicture::PatchFile);
  EXPECT_EQ(f->bPatchFile->Placement(), TImagePlacement::Above);
  EXPECT_EQ(f->ImageList16x16.Picture(f->bCreateHash->ImageIndex()), TPicture::CreateHash);
  EXPECT_EQ(f->ImageList16x16.Picture(f->bCreatePatchUsingHash->ImageIndex()), TPicture::CreateHashPatch);
  EXPECT_EQ(f->ImageList16x16.Picture(f->bCreateEXEPatch->ImageIndex()), TPicture::SelfExtracting);
  EXPECT_EQ(f->ImageList16x16.Picture(f->bCreate64EXEPatch->ImageIndex()), TPicture::SelfExtracting);
  EXPECT_EQ(f->bCreateHash->Placement(), TImagePlacement::Left);
  EXPECT_EQ(f->bAbort->Glyph(), TPicture::GlyphCancel);
  EXPECT_EQ(f->bHelp->Glyph(), TPicture::GlyphHelp);
  EXPECT_EQ(f->bExit->Glyph(), TPicture::GlyphExit);
  // The dialogs: three filters in order, and their options.
  ASSERT_EQ(f->dOpen->Filters.size(), 3u);
  // The outer parentheses are needed: without them the preprocessor would split the macro's
  // arguments at the commas inside the braces.
  EXPECT_EQ(f->dOpen->Filters[0], (std::pair<std::string, std::string>{"All files (*.*)", "*.*"}));
  EXPECT_EQ(f->dOpen->Filters[1], (std::pair<std::string, std::string>{"Patch files (*.ztc)", "*.ztc"}));
  EXPECT_EQ(f->dOpen->Filters[2], (std::pair<std::string, std::string>{"Hash files (*.ztch)", "*.ztch"}));
  EXPECT_EQ(f->dSave->Filters, f->dOpen->Filters);
  // Compared as a whole value, so an extra flag fails the test just as a missing one does.
  EXPECT_EQ(f->dOpen->Options, unsigned(fdoPathMustExist | fdoFileMustExist | fdoForceShowHidden));
  EXPECT_EQ(f->dSave->Options, unsigned(fdoOverwritePrompt | fdoNoReadOnlyReturn | fdoForceShowHidden));
  // The system menu's Help entry.
  ASSERT_EQ(f->SystemMenuItems().size(), 2u);
  EXPECT_EQ(f->SystemMenuItems()[0].first, 0u);
  EXPECT_EQ(f->SystemMenuItems()[1], (std::pair<unsigned, std::string>{1025u, "Help"}));
}

TEST_F(GuiWindow, IdleAfterShowingWithoutArguments) {
  auto f = MakeForm();
  // No version resource in the test program: the version text is empty.
  EXPECT_EQ(f->Caption(), "Zentor V - 64-bit");
  EXPECT_EQ(f->lProgress->Caption(), "Waiting for button press...");
  EXPECT_FALSE(f->CmdLineTimer->Enabled());
  // The interval is set even while the timer is off.
  EXPECT_EQ(f->CmdLineTimer->Interval(), 150u);
  EXPECT_TRUE(f->cbV3->Checked());
  EXPECT_TRUE(f->cbV3->Enabled());
  EXPECT_TRUE(f->pTopPanel->Visible());
  EXPECT_TRUE(f->bExit->Visible() && f->bExit->Enabled());
  EXPECT_TRUE(f->bHelp->Visible() && f->bHelp->Enabled());
  // Both have to be false: a hidden button that is still enabled fails too.
  EXPECT_FALSE(f->bAbort->Visible() || f->bAbort->Enabled());
  EXPECT_EQ(f->pProgress->Max(), 1);
  EXPECT_EQ(f->pProgress->Position(), 0);
  // Neither runner beside the program.
  EXPECT_FALSE(f->bCreateEXEPatch->Enabled());
  EXPECT_FALSE(f->bCreate64EXEPatch->Enabled());
  // An empty path stands for a runner that was not found, in step with the disabled button.
  EXPECT_EQ(f->SelfEXE32Patch(), "");
  EXPECT_EQ(f->SelfEXE64Patch(), "");
}

// The case with neither runner is left to the idle test above.
TEST_F(GuiWindow, RunnerFilesBesideTheProgramEnableTheirButtons) {
  const struct {
    bool Has32, Has64;
  } cases[] = {{true, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    // The cases share one folder, so each starts by clearing both names. Otherwise the second
    // case, which wants only the 64-bit runner, would still find the ZentorRun.exe written by the
    // first.
    RemoveFolder(ExeFolder() + "ZentorRun.exe");
    RemoveFolder(ExeFolder() + "ZentorRun64.exe");
    // Two bytes are enough, because the form enables the button without needing a complete
    // program. The files must be in place before MakeForm, and each case needs a new form.
    if (c.Has32) WriteFileBytes(ExeFolder() + "ZentorRun.exe", Bytes{'M', 'Z'});
    if (c.Has64) WriteFileBytes(ExeFolder() + "ZentorRun64.exe", Bytes{'M', 'Z'});
    auto f = MakeForm();
    EXPECT_EQ(f->bCreateEXEPatch->Enabled(), c.Has32);
    EXPECT_EQ(f->bCreate64EXEPatch->Enabled(), c.Has64);
    EXPECT_EQ(f->SelfEXE32Patch(), c.Has32 ? ExeFolder() + "ZentorRun.exe" : "");
    EXPECT_EQ(f->SelfEXE64Patch(), c.Has64 ? ExeFolder() + "ZentorRun64.exe" : "");
    // Busy and back: they keep their state.
    f->SetBusy(true);
    // Going idle must not simply enable every button: in the first case the 64-bit one has to come
    // back disabled.
    f->SetBusy(false);
    EXPECT_EQ(f->bCreateEXEPatch->Enabled(), c.Has32);
    EXPECT_EQ(f->bCreate64EXEPatch->Enabled(), c.Has64);
  }
}

TEST_F(GuiWindow, BusyAndIdleStates) {
  auto f = MakeForm();
  f->bAbortClick();  // an abort left over is cleared by every change
  // Gives the bar a position and maximum other than 0 and 1, so that the reset checked below can
  // be seen. The counter is cleared only afterwards, because this call runs the messages as well.
  f->SetProgress("x", 50, 20);
  Pumps = 0;
  f->SetBusy(true);
  EXPECT_FALSE(f->Aborting());
  EXPECT_FALSE(f->bCreatePatch->Enabled());
  EXPECT_FALSE(f->bPatchFile->Enabled());
  EXPECT_TRUE(f->bAbort->Visible() && f->bAbort->Enabled());
  EXPECT_FALSE(f->bHelp->Visible() || f->bHelp->Enabled());
  EXPECT_FALSE(f->bExit->Visible() || f->bExit->Enabled());
  EXPECT_FALSE(f->pTopPanel->Visible());
  EXPECT_TRUE(f->bCreateHash->Enabled());  // hidden with its panel, state kept
  EXPECT_EQ(f->pProgress->Position(), 0);
  EXPECT_EQ(f->pProgress->Max(), 1);
  EXPECT_EQ(Screen().Cursor(), TCursor::crHourGlass);
  // Going busy keeps the status text, while going idle puts the waiting text back.
  EXPECT_EQ(f->lProgress->Caption(), "x");
  EXPECT_EQ(Pumps, 1);
  // Abort: once, then disabled but still visible.
  f->bAbort->Click();
  EXPECT_TRUE(f->Aborting());
  EXPECT_FALSE(f->bAbort->Enabled());
  EXPECT_TRUE(f->bAbort->Visible());
  f->SetBusy(false);
  EXPECT_FALSE(f->Aborting());
  // The cursor belongs to the screen object and not to the form, so it has to be restored
  // explicitly.
  EXPECT_EQ(Screen().Cursor(), TCursor::crDefault);
  EXPECT_EQ(f->lProgress->Caption(), "Waiting for button press...");
  EXPECT_FALSE(f->bAbort->Visible());
  EXPECT_TRUE(f->pTopPanel->Visible());
  // One run for each SetBusy call; the click on Abort adds none.
  EXPECT_EQ(Pumps, 2);
}

TEST_F(GuiWindow, StatusAndBar) {
  auto f = MakeForm();
  f->SetProgress("Working", 0, 0);
  EXPECT_EQ(f->pProgress->Max(), 1);  // maximum 0 becomes 1
  EXPECT_EQ(f->lProgress->Caption(), "Working");
  // Values other than the defaults, so that the call with -1 can show that it leaves them alone.
  // Zero and negative differ: a maximum of 0 is taken and raised to 1, a negative one is ignored.
  f->SetProgress("", 40, 30);
  EXPECT_EQ(f->lProgress->Caption(), "Working");  // an empty text changes nothing
  EXPECT_EQ(f->pProgress->Max(), 40);
  EXPECT_EQ(f->pProgress->Position(), 30);
  f->SetProgress("", -1, -1);  // neither touched, messages still run
  EXPECT_EQ(f->pProgress->Max(), 40);
  EXPECT_EQ(f->pProgress->Position(), 30);
  // One run for each of the three SetProgress calls, even the one that changed nothing.
  EXPECT_EQ(Pumps, 3);
  // The status alone runs no messages and leaves the bar.
  f->StepProgress("Step");
  EXPECT_EQ(f->lProgress->Caption(), "Step");
  EXPECT_EQ(f->pProgress->Position(), 30);
  EXPECT_EQ(Pumps, 3);
  // Neither forgets an Abort.
  f->bAbortClick();
  f->SetProgress("", -1, -1);
  f->StepProgress("");
  // Only a change of the busy state clears the request. If a progress report did so too, an Abort
  // could be lost before the running work had asked for it.
  EXPECT_TRUE(f->Aborting());
}

TEST_F(GuiWindow, ResultBoxes) {
  auto f = MakeForm();
  // The code, not the text, decides the kind of box: EBD_Success gives information, this one an
  // error.
  f->ShowResult("Bad", EBD_OpenDiffFile);
  f->ShowResult("Good", EBD_Success);
  ASSERT_EQ(Boxes.size(), 2u);
  EXPECT_EQ(Boxes[0].Text, "Bad");
  EXPECT_EQ(Boxes[0].Type, TMsgDlgType::mtError);
  EXPECT_EQ(Boxes[0].Buttons, unsigned(mbOK));
  EXPECT_EQ(Boxes[1].Type, TMsgDlgType::mtInformation);
  // Showing an error box does not by itself mark a command-line run as failed.
  EXPECT_FALSE(f->CmdFailed());
}

TEST_F(GuiWindow, ExitClosesAndScalingRedrawsBothImageLists) {
  auto f = MakeForm();
  f->ChangeScale(1.5);
  // 16 * 1.5 = 24 and 48 * 1.5 = 72.
  EXPECT_EQ(f->ImageList16x16.Size(), 24);
  EXPECT_EQ(f->ImageList48x48.Size(), 72);
  f->bExit->Click();
  EXPECT_TRUE(f->Closed());
}

TEST(FastMMUtils, StandardAllocatorIsNotTheMemoryManager) {
  // Under the standard allocator both functions have to report false, whichever flag they are
  // given.
  EXPECT_FALSE(SetMemoryManagerMode(2, true));
  EXPECT_FALSE(TrySetMemoryManagerMode(4, false));
}

TEST(ZentorStartUp, UnitsStartInTheOrderTheyRelyOn) {
  TUnitTable units = ZentorUnits();
  // In the window programs the file system starts before the file names;
  // the help object comes last.
  ExpectStartOrder(units,
                   {"NVGenUtil", "NVSortUtil", "NVStreams", "WindowsInfo", "FixedCS", "DateTimeUtils", "WindowsFS",
                    "FilenameUtils", "NVCRC", "Help"});
  ExpectStartOrder(units, {"InitErr", "WindowsInfo"});
  ExpectStartOrder(units, {"InitErr", "FilenameUtils"});
  // The debug log ends before the date-time unit it uses.
  ExpectStartOrder(units, {"DateTimeUtils", "DebugLog"});
  // Each of the three is paired with NVCRC separately, so no order among them is demanded.
  for (const char* u : {"NVRSync", "NVMD5", "NVMD4"}) ExpectStartOrder(units, {"NVCRC", u});
  // Places count from 0, so the last is the size less one. A unit added to the table after Help
  // breaks this.
  EXPECT_EQ(UnitPlace(units, "Help"), static_cast<int>(units.size()) - 1);
}

TEST(NameHelpers, ExtensionAndFolder) {
  const std::string d = PathSep();
  // The names cover the edge cases. In "dir.x" + d + "name" the dot belongs to the folder, so the
  // extension is appended and nothing is cut. "two.dots.txt" loses only its last part, and the new
  // extension may hold a dot itself, giving "two.dots.ztc.exe". The folder keeps its closing
  // separator, so folder and file joined give the name again, and a bare name has an empty folder.
  const struct {
    std::string Name, Ext, Changed, File, Folder;
  } cases[] = {
      {"a" + d + "orig.bin", ".ztc", "a" + d + "orig.ztc", "orig.bin", "a" + d},
      {"dir.x" + d + "name", ".ztch", "dir.x" + d + "name.ztch", "name", "dir.x" + d},
      {"two.dots.txt", ".ztc.exe", "two.dots.ztc.exe", "two.dots.txt", ""},
      {"plain", ".ztc", "plain.ztc", "plain", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZenChangeFileExt(c.Name, c.Ext), c.Changed);
    EXPECT_EQ(ExtractFileName(c.Name), c.File);
    EXPECT_EQ(ExtractFilePath(c.Name), c.Folder);
  }
}

}  // namespace
