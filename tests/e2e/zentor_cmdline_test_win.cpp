// Zentor's command line through the real program: the four switches, the
// usage box, the single-file forms, and the exit codes (-1 reaches a Windows
// parent as 0xFFFFFFFF) with no result boxes.
#include <algorithm>
#include <iostream>

#include "classlib/WinText.h"
#include "tests/e2e/E2eFixture.h"
#include "tests/e2e/EngineHelpers.h"

namespace E2e {
namespace {

using namespace WinDriver;

constexpr DWORD kFailed = 0xFFFFFFFFu;

const char* const kUsage =
    "The command line parameters are incorrect:\r\n"
    "\r\n"
    "Create a patch file:  Zentor.exe -c \"original filename\" \"modified filename\" \"output patch filename\"\r\n"
    "Create a hash file:  Zentor.exe -h \"original filename\" \"output hash filename\"\r\n"
    "Create a patch file using a hash file:  Zentor.exe -a \"hash filename\" \"modified filename\" \"output patch "
    "filename\"\r\n"
    "Patch a file:  Zentor.exe -p \"original filename\" \"patch filename\" \"output filename\"";

class ZentorCmdLine : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    Hash = Path("orig.ztch");
    EngineHashFile(Original, Hash, true);
    Patch = Path("orig.ztc");
    ASSERT_EQ(RunConsole(Built("ZTC.exe"), {"-c", Original, Modified, Patch}), 0u);
    Zeroed = Path("zeroed.ztc");
  }

  // Waits for the program to end; any dialog on the way is a fault.
  DWORD ExitWithoutBoxes(int aTimeoutMs = 30000) {
    ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(aTimeoutMs);
    DWORD code = 0;
    while (!App.TryWaitExit(20, code)) {
      if (HWND d = App.FindDialog([](HWND) { return true; })) {
        ADD_FAILURE() << "command-line mode showed " << Describe(d)
                      << (GetDlgItem(d, 0xFFFF) ? ": " + MessageText(d) : std::string());
        PressDialogButton(d, GetDlgItem(d, IDOK) ? IDOK : IDCANCEL);
        App.WaitDialogGone(d);
      }
      if (GetTickCount64() > end) throw TDriverError("Zentor did not end\n" + App.DescribeWindows());
    }
    return code;
  }

  // Names in the tables: O original, M modified, H hash file, P patch, Z the
  // zeroed patch, X a file that does not exist, D the test's folder,
  // anything else a new file of the test's folder ("" stays empty).
  std::string Name(const std::string& aKey) const {
    if (aKey == "O") return Original;
    if (aKey == "M") return Modified;
    if (aKey == "H") return Hash;
    if (aKey == "P") return Patch;
    if (aKey == "Z") return Zeroed;
    if (aKey == "X") return Path("missing.bin");
    if (aKey == "D") return Folder;
    if (aKey.empty() || aKey[0] == '-') return aKey;
    return Path(aKey);
  }
  std::vector<std::string> Args(const std::vector<std::string>& aKeys) const {
    std::vector<std::string> args;
    for (const auto& k : aKeys) args.push_back(Name(k));
    return args;
  }

  std::string Hash, Patch, Zeroed;
};

// A job that succeeds: exit code 0, no box, the output as the engine or the
// console program makes it.
struct SuccessCase {
  const char* Name;
  std::vector<std::string> Args;
  const char* Output;
  enum { kPatch, kHash, kRebuilt } Kind;
};

class ZentorCmdLineSuccess : public ZentorCmdLine, public ::testing::WithParamInterface<SuccessCase> {};

TEST_P(ZentorCmdLineSuccess, ExitsZeroSilently) {
  const SuccessCase& c = GetParam();
  StartZentor(Args(c.Args));
  EXPECT_EQ(ExitWithoutBoxes(), 0u);
  std::string out = Name(c.Output);
  ASSERT_TRUE(FileExists(out));
  if (c.Kind == SuccessCase::kPatch) ExpectRebuildsModified(out);
  if (c.Kind == SuccessCase::kRebuilt) {
    EXPECT_TRUE(LoadFile(out) == ModifiedContent);
  }
  if (c.Kind == SuccessCase::kHash) {
    EngineHashFile(Original, Path("engine.ztch"), true);
    EXPECT_TRUE(LoadFile(out) == LoadFile(Path("engine.ztch")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Switches, ZentorCmdLineSuccess,
    ::testing::Values(SuccessCase{"CreatePatch", {"-c", "O", "M", "new.ztc"}, "new.ztc", SuccessCase::kPatch},
                      SuccessCase{"CreatePatchCapital", {"-C", "O", "M", "new.ztc"}, "new.ztc", SuccessCase::kPatch},
                      SuccessCase{"PatchAFile", {"-p", "O", "P", "new.bin"}, "new.bin", SuccessCase::kRebuilt},
                      SuccessCase{"PatchAFileCapital", {"-P", "O", "P", "new.bin"}, "new.bin", SuccessCase::kRebuilt},
                      SuccessCase{"HashFile", {"-h", "O", "new.ztch"}, "new.ztch", SuccessCase::kHash},
                      SuccessCase{"HashFileCapital", {"-H", "O", "new.ztch"}, "new.ztch", SuccessCase::kHash},
                      SuccessCase{"ViaHash", {"-a", "H", "M", "new.ztc"}, "new.ztc", SuccessCase::kPatch},
                      SuccessCase{"ViaHashCapital", {"-A", "H", "M", "new.ztc"}, "new.ztc", SuccessCase::kPatch}),
    [](const auto& info) { return std::string(info.param.Name); });

// A job that fails: -1, and still no box.
class ZentorCmdLineFailure : public ZentorCmdLine,
                             public ::testing::WithParamInterface<std::pair<const char*, std::vector<std::string>>> {};

TEST_P(ZentorCmdLineFailure, ExitsMinusOneSilently) {
  // The patch's header kept as an uncompressed patch's, its body zeros: they
  // read as the end record of an empty file.
  std::string zeroed = LoadFile(Patch);
  zeroed[14] = '\0';
  std::fill(zeroed.begin() + 15, zeroed.end(), '\0');
  SaveFile(Zeroed, zeroed);
  StartZentor(Args(GetParam().second));
  EXPECT_EQ(ExitWithoutBoxes(), kFailed);
  EXPECT_TRUE(LoadFile(Original) == OriginalContent);
  EXPECT_FALSE(FileExists(Path("new.bin")));
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, ZentorCmdLineFailure,
    ::testing::Values(std::make_pair("OriginalIsPatchFile", std::vector<std::string>{"-c", "O", "M", "O"}),
                      std::make_pair("MissingPatchFile", std::vector<std::string>{"-p", "O", "X", "new.bin"}),
                      std::make_pair("MissingOriginal", std::vector<std::string>{"-h", "X", "new.ztch"}),
                      std::make_pair("WrongOriginal", std::vector<std::string>{"-p", "M", "P", "new.bin"}),
                      std::make_pair("ZeroedPatch", std::vector<std::string>{"-p", "O", "Z", "new.bin"})),
    [](const auto& info) { return std::string(info.param.first); });

// A failed job whose output another program holds open, sharing reading
// and writing but not deletion (as a viewer does): the file cannot go while
// it is held, and keeps no byte of the job.
TEST_F(ZentorCmdLine, FailedPatchLeavesNoBytesInAHeldOutput) {
  const std::string output = MakeFile("held.bin", "before");
  HANDLE held = CreateFileW(ToWide(output).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // Of the original's size, other bytes: the rebuilt file's checksum tells,
  // once it is written.
  MakeFile("other.bin", RandomData(OriginalContent.size(), 99));
  StartZentor(Args({"-p", "other.bin", "P", "held.bin"}));
  EXPECT_EQ(ExitWithoutBoxes(), kFailed);
  LARGE_INTEGER size{};
  EXPECT_TRUE(GetFileSizeEx(held, &size));
  CloseHandle(held);
  EXPECT_EQ(size.QuadPart, 0);
}

// Where no window can be made (here: Wine without an X display) no job of
// the command line can run: the run ends with -1 and leaves nothing behind,
// no output and no temporary file. A start without a command line, which
// could not show its window either, ends with -1 too. With the screen the
// same start runs its job.
TEST_F(ZentorCmdLine, WithoutADisplayEndsWithMinusOneAndLeavesNothing) {
  const std::string zentor = InstallZentor(true, true);
  const std::string temp = Path("temp");
  ASSERT_TRUE(CreateDirectoryW(ToWide(temp).c_str(), nullptr));
  ASSERT_EQ(RunThroughLinuxShell(zentor, Args({"-h", "O", "shown.ztch"}), true, Folder, temp), 0);
  ASSERT_TRUE(FileExists(Path("shown.ztch")));
  ASSERT_TRUE(DeleteFileW(ToWide(Path("shown.ztch")).c_str()));
  const std::vector<std::string> before = FolderEntries(Folder);
  const std::vector<std::vector<std::string>> commandLines = {
      {"-p", "O", "P", "new.bin"},
      {"-c", "O", "M", "new.ztc"},
      {"-h", "O", "new.ztch"},
      {"-a", "H", "M", "new.ztc"},
      {"P"},  // a single file: patch a file, asking for the rest
      {},
  };
  for (const auto& keys : commandLines) {
    SCOPED_TRACE(keys.empty() ? std::string("no arguments") : keys[0]);
    EXPECT_EQ(RunThroughLinuxShell(zentor, Args(keys), false, Folder, temp), 255);
    EXPECT_EQ(FolderEntries(Folder), before);
    EXPECT_TRUE(FolderEntries(temp).empty());
  }
}

// A wrong command line: the usage box, exactly, then -1.
class ZentorCmdLineUsage : public ZentorCmdLine,
                           public ::testing::WithParamInterface<std::pair<const char*, std::vector<std::string>>> {};

TEST_P(ZentorCmdLineUsage, ShowsUsageAndExitsMinusOne) {
  StartZentor(Args(GetParam().second));
  std::vector<int> buttons;
  EXPECT_EQ(AnswerBox(0, &buttons), kUsage);
  EXPECT_EQ(buttons, std::vector<int>{IDOK});
  EXPECT_EQ(App.WaitExit(), kFailed);
  EXPECT_EQ(FolderEntries(Folder).size(), 5u) << "a file was written";  // app, orig, mod, hash, patch
}

INSTANTIATE_TEST_SUITE_P(
    Wrong, ZentorCmdLineUsage,
    ::testing::Values(std::make_pair("CreateWithTwoNames", std::vector<std::string>{"-c", "O", "M"}),
                      std::make_pair("CreateWithFourNames", std::vector<std::string>{"-c", "O", "M", "a.ztc", "b"}),
                      std::make_pair("HashWithThreeNames", std::vector<std::string>{"-h", "O", "a.ztch", "b"}),
                      std::make_pair("UnknownSwitch", std::vector<std::string>{"-x", "O", "M", "a.ztc"}),
                      std::make_pair("SingleFolder", std::vector<std::string>{"D"}),
                      std::make_pair("SingleMissingFile", std::vector<std::string>{"X"})),
    [](const auto& info) { return std::string(info.param.first); });

// One existing ".ztch" file (in capitals here): the job via a hash file,
// asking for the modified file and the patch file; its success is silent.
TEST_F(ZentorCmdLine, SingleHashFileAsksForTheOtherNames) {
  std::string upper = Path("ORIG.ZTCH");
  ASSERT_TRUE(MoveFileW(ToWide(Hash).c_str(), ToWide(upper).c_str()));
  StartZentor({upper});
  ChooseFile("Modified file", Modified);
  ChooseFile("Patch file", Path("single.ztc"));
  EXPECT_EQ(ExitWithoutBoxes(), 0u);
  ExpectRebuildsModified(Path("single.ztc"));
}

// Any other existing file is the patch of the patch-a-file job; a person is
// at the window, so its result box shows.
TEST_F(ZentorCmdLine, SinglePatchFileAsksAndReports) {
  StartZentor({Patch});
  ChooseFile("File to patch", Original);
  ChooseFile("File to create", Path("single.bin"));
  EXPECT_EQ(AnswerBox(), "New file created: \r\n\r\n" + Path("single.bin"));
  EXPECT_EQ(App.WaitExit(), 0u);
  EXPECT_TRUE(LoadFile(Path("single.bin")) == ModifiedContent);
}

TEST_F(ZentorCmdLine, SinglePatchFileCancelledExitsZero) {
  StartZentor({Patch});
  CancelFile("File to patch");
  EXPECT_EQ(ExitWithoutBoxes(), 0u);
}

// The temporary hash file cannot be made (no temporary folder): the job's
// exception ends the run with -1 and the window closes.
TEST_F(ZentorCmdLine, EscapingExceptionExitsMinusOne) {
  ExtraEnv = {{"TMP", Path("no such folder")}, {"TEMP", Path("no such folder")}};
  StartZentor({"-c", Original, Modified, Path("new.ztc")});
  DWORD code = 0;
  std::vector<std::string> boxes;
  ULONGLONG end = GetTickCount64() + 30000;
  while (!App.TryWaitExit(20, code)) {
    if (HWND box = App.FindMessageBox()) {
      boxes.push_back(MessageText(box));
      PressDialogButton(box, IDOK);
      App.WaitDialogGone(box);
    }
    ASSERT_LT(GetTickCount64(), end) << "Zentor did not end\n" << App.DescribeWindows();
  }
  EXPECT_EQ(code, kFailed);
  EXPECT_LE(boxes.size(), 1u);
  for (const auto& b : boxes) std::cout << "[ seen ] exception box: " << b << std::endl;
  EXPECT_FALSE(FileExists(Path("new.ztc")));
}

// An empty name counts as missing: its dialog is shown.
TEST_F(ZentorCmdLine, EmptyHashNameAsksForIt) {
  StartZentor({"-h", Original, ""});
  ChooseFile("Hash file", Path("asked.ztch"));
  EXPECT_EQ(ExitWithoutBoxes(), 0u);
  EXPECT_TRUE(FileExists(Path("asked.ztch")));
}

}  // namespace
}  // namespace E2e
