// The command line: the job table, the usage box, exit codes, silence of
// the result boxes, the single-file forms.
#include "gui_test_util.h"
#include "tests/common/CraftedPatch.h"

namespace {

const char* const kUsage =
    "The command line parameters are incorrect:\r\n"
    "\r\n"
    "Create a patch file:  Zentor.exe -c \"original filename\" \"modified filename\" \"output patch filename\"\r\n"
    "Create a hash file:  Zentor.exe -h \"original filename\" \"output hash filename\"\r\n"
    "Create a patch file using a hash file:  Zentor.exe -a \"hash filename\" \"modified filename\" \"output patch "
    "filename\"\r\n"
    "Patch a file:  Zentor.exe -p \"original filename\" \"patch filename\" \"output filename\"";

class GuiCmdLine : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    orig = File("orig.bin");
    mod = File("mod.bin");
    origBytes = RandomBytes(200000, 5);
    modBytes = Modify(origBytes);
    WriteFileBytes(orig, origBytes);
    WriteFileBytes(mod, modBytes);
  }
  // Starts the form with these arguments after the program's name and lets
  // the command-line timer fire.
  std::unique_ptr<TfrmMain> Run(std::vector<std::string> aArgs) {
    aArgs.insert(aArgs.begin(), ExeFolder() + "Zentor.exe");
    auto f = MakeForm(aArgs);
    EXPECT_TRUE(f->CmdLineTimer->Enabled());
    f->CmdLineTimer->Fire();
    EXPECT_FALSE(f->CmdLineTimer->Enabled());
    return f;
  }
  std::string orig, mod;
  Bytes origBytes, modBytes;
};

TEST_F(GuiCmdLine, NoArgumentsNoTimer) {
  auto f = MakeForm();
  EXPECT_FALSE(f->CmdLineTimer->Enabled());
  f->CmdLineTimer->Fire();
  EXPECT_FALSE(f->Closed());
  EXPECT_EQ(f->lProgress->Caption(), "Waiting for button press...");
}

TEST_F(GuiCmdLine, WrongCommandLinesShowTheUsage) {
  MakeFolder(File("folder"));
  const std::string m = mod;
  const std::vector<std::vector<std::string>> cases = {
      {"-c", orig, m},
      {"-c", orig, m, File("p"), File("q")},
      {"-h", orig, File("a"), File("b")},
      {"-a", orig},
      {"-p", orig, m},
      {"-x", orig, m, File("p")},
      {File("folder")},
      {File("missing.ztc")},
      {"-c"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + std::to_string(args.size()));
    Boxes.clear();
    Application().ExitCode = 0;
    auto f = Run(args);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text, kUsage);
    EXPECT_EQ(Boxes[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(Boxes[0].Buttons, unsigned(mbOK));
    EXPECT_EQ(Application().ExitCode, -1);
    EXPECT_TRUE(f->Closed());
    EXPECT_TRUE(Dialogs.empty());
  }
}

TEST_F(GuiCmdLine, UsageTextNamesTheProgramFileWithoutFolder) {
  EXPECT_EQ(TfrmMain::UsageText("Zentor.exe"), kUsage);
}

TEST_F(GuiCmdLine, EachSwitchInCapitalsRunsSilently) {
  std::string hash = File("o.ztch"), patch = File("o.ztc"), viaPatch = File("v.ztc"), out = File("out.bin");
  struct TCase {
    std::vector<std::string> Args;
    std::string Output;
  };
  const TCase cases[] = {
      {{"-H", orig, hash}, hash},
      {{"-C", orig, mod, patch}, patch},
      {{"-A", hash, mod, viaPatch}, viaPatch},
      {{"-P", orig, patch, out}, out},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args[0]);
    Application().ExitCode = 7;
    auto f = Run(c.Args);
    EXPECT_TRUE(Boxes.empty());
    EXPECT_TRUE(Dialogs.empty());
    EXPECT_EQ(Application().ExitCode, 0);
    EXPECT_TRUE(f->Closed());
    EXPECT_TRUE(f->CmdUsing());
    EXPECT_TRUE(FileExistsT(c.Output));
  }
  EXPECT_EQ(ReadFileBytes(hash), MakeHashBytes(origBytes, true));
  EXPECT_EQ(ReadFileBytes(out), modBytes);
  ASSERT_EQ(ApplyPatchFile(orig, viaPatch, File("out2.bin")), EBD_Success);
  EXPECT_EQ(ReadFileBytes(File("out2.bin")), modBytes);
}

TEST_F(GuiCmdLine, FailuresAreSilentAndExitWithMinusOne) {
  std::string bad = File("bad.ztc");
  WriteFileBytes(bad, RandomBytes(64, 1));
  // The header of an uncompressed patch of the modified file, then zeros:
  // they read as the end record of an empty file.
  std::string zeroed = File("zeroed.ztc");
  Bytes zeroedBytes = crafted::PatchHeader(static_cast<int64_t>(modBytes.size()), false);
  zeroedBytes.resize(zeroedBytes.size() + 4096, 0);
  WriteFileBytes(zeroed, zeroedBytes);
  const std::vector<std::vector<std::string>> cases = {
      {"-c", orig, mod, orig},                     // same names
      {"-p", orig, bad, File("out.bin")},          // not a patch
      {"-p", orig, zeroed, File("new.bin")},       // rebuilds less than its header says
      {"-h", File("missing.bin"), File("h.ztch")}, // cannot be opened
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + args[2]);
    auto f = Run(args);
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(Application().ExitCode, -1);
    EXPECT_TRUE(f->Closed());
    EXPECT_TRUE(f->CmdFailed());
  }
  EXPECT_FALSE(FileExistsT(File("out.bin")));
  EXPECT_FALSE(FileExistsT(File("new.bin")));
}

TEST_F(GuiCmdLine, EmptyNameAsksWithItsDialog) {
  std::string hash = File("asked.ztch");
  Answer({hash});
  auto f = Run({"-h", orig, ""});
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0].Title, "Hash file");
  EXPECT_EQ(Dialogs[0].FileName, "orig.ztch");
  EXPECT_TRUE(FileExistsT(hash));
  EXPECT_TRUE(Boxes.empty());
  EXPECT_EQ(Application().ExitCode, 0);
}

TEST_F(GuiCmdLine, SingleHashFileStartsThePatchViaHashFile) {
  std::string hash = File("orig.ZTCH"), patch = File("p.ztc");
  WriteFileBytes(hash, MakeHashBytes(origBytes, true));
  Answer({mod, patch});
  auto f = Run({hash});
  ASSERT_EQ(Dialogs.size(), 2u);
  EXPECT_EQ(Dialogs[0].Title, "Modified file");
  EXPECT_EQ(Dialogs[1].Title, "Patch file");
  EXPECT_EQ(Dialogs[1].FileName, "orig.ztc");
  EXPECT_EQ(Application().ExitCode, 0);
  EXPECT_TRUE(f->Closed());
  ASSERT_EQ(ApplyPatchFile(orig, patch, File("out.bin")), EBD_Success);

  // Cancelling a dialog ends the run with 0.
  Dialogs.clear();
  Answer({""});
  auto g = Run({hash});
  EXPECT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Application().ExitCode, 0);
  EXPECT_TRUE(g->Closed());
}

TEST_F(GuiCmdLine, SingleOtherFilePatchesWithItAndShowsTheResult) {
  std::string patch = File("p.ztc"), out = File("new.bin");
  ASSERT_TRUE(MakePatchFile(orig, mod, patch));
  Answer({orig, out});
  auto f = Run({patch});
  ASSERT_EQ(Dialogs.size(), 2u);
  EXPECT_EQ(Dialogs[0].Title, "File to patch");
  EXPECT_EQ(Dialogs[1].Title, "File to create");
  EXPECT_EQ(Dialogs[1].FileName, "Patched orig.bin");
  EXPECT_EQ(ReadFileBytes(out), modBytes);
  // A person is at the window: the result is shown.
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, "New file created: \r\n\r\n" + out);
  EXPECT_EQ(Application().ExitCode, 0);
  EXPECT_TRUE(f->Closed());

  // A failure is shown too, and exits with -1.
  Boxes.clear();
  Dialogs.clear();
  std::string bad = File("bad.zip");
  WriteFileBytes(bad, RandomBytes(64, 2));
  Answer({orig, File("new2.bin")});
  auto g = Run({bad});
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Type, TMsgDlgType::mtError);
  EXPECT_EQ(Application().ExitCode, -1);
  EXPECT_TRUE(g->Closed());

  // Cancel: exit 0.
  Boxes.clear();
  Dialogs.clear();
  Answer({""});
  auto h = Run({patch});
  EXPECT_TRUE(Boxes.empty());
  EXPECT_EQ(Application().ExitCode, 0);
}

// Where the system refuses the window or its timer, no job can run: the run
// ends with -1 and leaves nothing, whatever the command line asked for, and
// shows nothing (a box would be a window too).
TEST_F(GuiCmdLine, NoWindowOrNoTimerEndsWithMinusOneAndLeavesNothing) {
  const std::string patch = File("p.ztc"), hash = File("h.ztch");
  ASSERT_TRUE(MakePatchFile(orig, mod, patch));
  WriteFileBytes(hash, MakeHashBytes(origBytes, true));
  const std::vector<std::vector<std::string>> commandLines = {
      {"-p", orig, patch, File("out.bin")},
      {"-c", orig, mod, File("new.ztc")},
      {"-h", orig, File("new.ztch")},
      {"-a", hash, mod, File("new.ztc")},
      {patch},  // a single file: patch a file, asking for the rest
      {hash},
      {"-x"},  // wrong: not even the usage box can be shown
      {},
  };
  const std::vector<std::string> before = FilesIn(FDir);
  for (TSystemObject refused : {TSystemObject::FormWindow, TSystemObject::Timer}) {
    for (const auto& args : commandLines) {
      // Without a command line no timer is needed.
      if (args.empty() && refused == TSystemObject::Timer) continue;
      SCOPED_TRACE((args.empty() ? std::string("no arguments") : args[0]) +
                   (refused == TSystemObject::Timer ? ", no timer" : ", no window"));
      Application().ExitCode = 0;
      SetRefuseHook([refused](TSystemObject aWhat) { return aWhat == refused; });
      std::vector<std::string> words = args;
      words.insert(words.begin(), ExeFolder() + "Zentor.exe");
      auto f = NewForm(words);
      EXPECT_EQ(RunMainWindow(*f), -1);
      SetRefuseHook(nullptr);
      EXPECT_EQ(Application().ExitCode, -1);
      // Without its timer the window closes at once rather than wait.
      EXPECT_EQ(f->Shown(), refused == TSystemObject::Timer);
      EXPECT_EQ(f->Closed(), refused == TSystemObject::Timer);
      EXPECT_TRUE(Boxes.empty());
      EXPECT_TRUE(Dialogs.empty());
      EXPECT_EQ(FilesIn(FDir), before);
      EXPECT_TRUE(FilesIn(FTempDir).empty());
    }
  }
}

TEST_F(GuiCmdLine, AnEscapingExceptionEndsTheRunWithMinusOne) {
  SetTempFolderEnv(File("no such folder"));
  auto f = Run({"-c", orig, mod, File("p.ztc")});
  EXPECT_TRUE(Boxes.empty());
  EXPECT_EQ(Application().ExitCode, -1);
  EXPECT_TRUE(f->Closed());
  EXPECT_FALSE(FileExistsT(File("p.ztc")));
}

}  // namespace
