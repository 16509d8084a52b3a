/*
 * Pins down the result codes, error reports and disk effects of TWindowsFS, along with the
 * one-entry search of TFindingFiles and the counted start-up of WindowsFS. The tests that touch
 * the disk work in a TempFolder, call a static method and then look at the outcome through
 * std::filesystem or a second call. Errors come back two ways: as a returned Windows code, with 0
 * for success, and through a callback, whose calls TReportLog collects in a list. The start-up
 * test works on the shared global GWindowsFolder, so it needs a start-up count of zero when it
 * begins.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SupportFixture.h"
#include "classlib/SysUtils.h"
#include "support/FindingFiles.h"
#include "support/StreamUtils.h"
#include "support/WindowsFS.h"

namespace fs = std::filesystem;

namespace {

TEST(FileAttrToStr, Letters) {
  struct Case {
    int64_t Attrs;
    bool Brackets, Pad, ShowUnknown;
    std::string Expected;
  };
  // Padding puts a dash in the place of each clear attribute: 0x21 is 0x01 and 0x20, so R and A
  // with the three dashes of H, S and D between them. Bits without a letter are printed in hex:
  // 0xABC00000 less the known 0x400000 leaves AB800000. Attrs is 64 bits wide, so 0xFFFFFFFF and
  // -1 are different values here, and both must count as invalid.
  const Case cases[] = {
      {0x21, false, false, false, "RA"},
      {0x21, false, true, false, "R---A-------------"},
      {0x21, true, true, false, "(R---A-------------)"},
      {0x40, false, false, true, " (Unknown: 40)"},
      {0x40, false, false, false, ""},
      {0x1A0029, false, false, true, "RAXpu (Unknown: 8)"},
      {0x400000 | 0xABC00000, false, false, true, "a (Unknown: AB800000)"},
      {0xFFFFFFFF, false, false, true, "inv"},
      {-1, true, false, false, "(inv)"},
      {0, false, false, false, "none"},
      {0, true, true, true, "(none)"},
      {0x5AFFB7, false, false, false, "RHSDANTCOPJIEVXapu"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TWindowsFS::FileAttrToStr(c.Attrs, "inv", "none", c.Brackets, c.Pad, c.ShowUnknown), c.Expected)
        << std::hex << c.Attrs;
}

TEST(NetworkIsDown, ExactlyTheNetworkErrors) {
  const uint32_t down[] = {53, 54, 55, 57, 59, 64, 88, 117, 121, 123, 1222, 1225, 1226, 1231, 1232, 1236, 1326, 2250};
  // Codes such as 52, 56, 122, 1223 and 1227 sit right beside codes of the other list, so a check
  // by ranges instead of single codes would fail here.
  const uint32_t notDown[] = {0, 1, 2, 3, 5, 32, 52, 56, 122, 1223, 1227, 2249, 2251};
  for (uint32_t code : down) {
    // A new log for each code, so that a size of 1 means one report from this very call.
    TReportLog log;
    EXPECT_TRUE(TWindowsFS::NetworkIsDown(code, log.Callback())) << code;
    ASSERT_EQ(log.Reports.size(), 1u) << code;
    EXPECT_EQ(log.Reports[0].WinErr, code);
    // The function is given no file name, so the report carries this fixed word in its place.
    EXPECT_EQ(log.Reports[0].Filename, "NetDown");
    EXPECT_EQ(log.Reports[0].Msg1, "");
    EXPECT_EQ(log.Reports[0].Msg2, "");
    EXPECT_TRUE(TWindowsFS::NetworkIsDown(code));
  }
  for (uint32_t code : notDown) {
    TReportLog log;
    EXPECT_FALSE(TWindowsFS::NetworkIsDown(code, log.Callback())) << code;
    EXPECT_TRUE(log.Reports.empty()) << code;
  }
}

TEST(Attributes, MissingFileSetsLastErrorBack) {
  TempFolder tmp;
  std::string name = tmp.Name("missing.bin");
  int calls = 0;
  TWinFileErrCallback cb = [&](void*, uint32_t aWinErr, const std::string& aFilename, const std::string& aMsg1,
                               const std::string&) {
    ++calls;
    EXPECT_EQ(aWinErr, uint32_t{ERROR_FILE_NOT_FOUND});
    EXPECT_EQ(aFilename, name);
    EXPECT_EQ(aMsg1, "");
    SetLastOSError(0);  // a callback that makes calls of its own
  };
  EXPECT_EQ(TWindowsFS::GetFileAttr(name, cb), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(calls, 1);
  // The callback has just set the last error to 0, so this holds only if GetFileAttr sets the code
  // again after the callback returns.
  EXPECT_EQ(LastWinError(), uint32_t{ERROR_FILE_NOT_FOUND});
  // INVALID_FILE_ATTRIBUTES is 0xFFFFFFFF, which is -1 as a signed 32-bit number.
  EXPECT_EQ(TWindowsFS::QXWideFileGetAttr(name), -1);
}

TEST(Attributes, ReadOnlyRoundTripAndSkippedWrites) {
  TempFolder tmp;
  std::string name = tmp.MakeFile("f.txt");
  EXPECT_EQ(TWindowsFS::GetFileAttr(name) & FILE_ATTRIBUTE_READONLY, 0u);
  ASSERT_EQ(TWindowsFS::SetFileAttr(name, FILE_ATTRIBUTE_READONLY), 0u);
  uint32_t ro = TWindowsFS::GetFileAttr(name);
  EXPECT_NE(ro & FILE_ATTRIBUTE_READONLY, 0u);
  // The invalid value and negative numbers are skipped: the call answers 0 and the attributes stay
  // equal to ro. So the result of a failed query can be passed back without changing the file. A
  // plain 0 is different: it is written and clears the read-only bit.
  EXPECT_EQ(TWindowsFS::SetFileAttr(name, INVALID_FILE_ATTRIBUTES), 0u);
  EXPECT_EQ(TWindowsFS::QXWideFileSetAttr(name, -5), 0u);
  EXPECT_EQ(TWindowsFS::GetFileAttr(name), ro);
  ASSERT_EQ(TWindowsFS::QXWideFileSetAttr(name, 0), 0u);
  EXPECT_EQ(TWindowsFS::QXWideFileGetAttr(name) & static_cast<int32_t>(FILE_ATTRIBUTE_READONLY), 0);
  EXPECT_NE(TWindowsFS::GetFileAttr(tmp.Name("")) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST(DeleteFileEx, EmptyNameDoesNotExist) {
  TReportLog log;
  // Nothing to delete counts as success. The report has no Windows code either, only the text.
  EXPECT_EQ(TWindowsFS::DeleteFileEx("", log.Callback(), false), 0u);
  ASSERT_EQ(log.Reports.size(), 1u);
  EXPECT_EQ(log.Reports[0].WinErr, 0u);
  EXPECT_EQ(log.Reports[0].Filename, "");
  EXPECT_EQ(log.Reports[0].Msg1, "Does not exist");
}

TEST(DeleteFileEx, MissingFileKnownToExistHearsNotFoundTwice) {
  TempFolder tmp;
  std::string name = tmp.Name("gone.bin");
  TReportLog log;
  EXPECT_EQ(TWindowsFS::DeleteFileEx(name, log.Callback(), true), 0u);
  // A file that is already gone counts as deleted, so the result is 0 although both reports carry
  // an error code.
  ASSERT_EQ(log.Reports.size(), 2u);
  for (const TReport& r : log.Reports) {
    EXPECT_EQ(r.WinErr, uint32_t{ERROR_FILE_NOT_FOUND});
    EXPECT_EQ(r.Filename, name);
    EXPECT_EQ(r.Msg1, "");
  }
}

// Each case runs with and without a callback: the result and the files left
// behind must be the same.
TEST(DeleteFileEx, CallbackChangesNothing) {
  enum Kind { Plain, ReadOnly, Folder, Missing };
  struct Case {
    Kind What;
    uint32_t Result;
    bool Remains;
  };
  // Only the folder is refused, and it must still be there afterwards. A read-only file is deleted
  // all the same, and a missing one gives 0.
  const Case cases[] = {
      {Plain, 0, false}, {ReadOnly, 0, false}, {Folder, ERROR_ACCESS_DENIED, true}, {Missing, 0, false}};
  for (const Case& c : cases) {
    for (bool withCallback : {false, true}) {
      // A new folder for each run, because the entry has the same name each time and the refused
      // folder would be in the way of the next run.
      TempFolder tmp;
      std::string name = tmp.Name("entry");
      if (c.What == Plain || c.What == ReadOnly) tmp.MakeFile("entry");
      if (c.What == ReadOnly) {
        ASSERT_EQ(TWindowsFS::SetFileAttr(name, FILE_ATTRIBUTE_READONLY), 0u);
      }
      if (c.What == Folder) fs::create_directory(tmp.Root / "entry");
      TReportLog log;
      uint32_t r = TWindowsFS::DeleteFileEx(name, withCallback ? log.Callback() : TWinFileErrCallback(), false);
      EXPECT_EQ(r, c.Result) << c.What << " " << withCallback;
      EXPECT_EQ(fs::exists(tmp.Root / "entry"), c.Remains) << c.What << " " << withCallback;
      if (c.What == Folder) {
        EXPECT_TRUE(fs::is_directory(tmp.Root / "entry"));
      }
    }
  }
}

TEST(FileExists, FolderCountsOnlyWhenDirsAreNotIgnored) {
  TempFolder tmp;
  fs::create_directory(tmp.Root / "sub");
  std::string folder = tmp.Name("sub");
  TReportLog log;
  EXPECT_TRUE(TWindowsFS::FileExists(folder, log.Callback(), false));
  EXPECT_TRUE(log.Reports.empty());
  EXPECT_FALSE(TWindowsFS::FileExists(folder, log.Callback(), true));
  ASSERT_EQ(log.Reports.size(), 1u);
  EXPECT_EQ(log.Reports[0].WinErr, 0u);
  EXPECT_EQ(log.Reports[0].Filename, folder);
  EXPECT_EQ(log.Reports[0].Msg1, "Is folder, not file");

  std::string file = tmp.MakeFile("f.txt");
  // Preset to true, so that the false below proves that the call writes the flag itself, for a
  // file that is found as well as for a missing one.
  bool networkDown = true;
  EXPECT_TRUE(TWindowsFS::FileExists(file, networkDown, log.Callback(), true));
  EXPECT_FALSE(networkDown);
  networkDown = true;
  EXPECT_FALSE(TWindowsFS::FileExists(tmp.Name("none.txt"), networkDown, log.Callback(), true));
  EXPECT_FALSE(networkDown);
  EXPECT_EQ(log.Reports.size(), 1u);  // plainly missing: no report
}

TEST(FindingFiles, OneEntryProbe) {
  TempFolder tmp;
  std::string file = tmp.MakeFile("probe.txt");
  TFindingFilesRec rec;
  ASSERT_TRUE(TFindingFiles::FindFirstLegacy(file, rec, false, true, true));
  TFindingFiles::FindClose(rec);
  EXPECT_EQ(rec.Details.Name, "probe.txt");  // still readable after closing
  EXPECT_EQ(rec.Details.Attr & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(rec.Details.LastError, 0u);

  // The record is used again after closing. The failed search must replace the LastError of 0 that
  // the first one left, and closing after a failure must be possible too.
  EXPECT_FALSE(TFindingFiles::FindFirstLegacy(tmp.Name("nothing.txt"), rec, false, true, true));
  EXPECT_EQ(rec.Details.LastError, uint32_t{ERROR_FILE_NOT_FOUND});
  TFindingFiles::FindClose(rec);
}

TEST(ForceDirectories, CreatesEveryMissingParent) {
  TempFolder tmp;
  std::string deep = tmp.Name("a/b/c/d");
  EXPECT_EQ(TWindowsFS::ForceDirectories(deep), 0u);
  EXPECT_TRUE(fs::is_directory(TextPath(deep)));
  EXPECT_TRUE(TWindowsFS::DirectoryExists(deep));
  EXPECT_EQ(TWindowsFS::ForceDirectories(deep), 0u);  // already there
  EXPECT_EQ(TWindowsFS::ForceDirectories(""), 0u);
  EXPECT_EQ(TWindowsFS::CreateDirectory(deep), 0u);

  // Beyond the 260 characters of a plain Windows name.
  std::string longName = tmp.Name("");
  // The length is built up from many short folders, since a single name of 300 characters would
  // break the limit for one component. How many are needed depends on the length of the temporary
  // folder's own name.
  for (int i = 0; longName.size() <= 300; ++i) longName = PathText(TextPath(longName) / ("component_" + std::to_string(i)));
  // The separator at the end must not be taken for one more folder without a name.
  EXPECT_EQ(TWindowsFS::ForceDirectories(longName + PathText(fs::path("/").make_preferred())), 0u);
  EXPECT_TRUE(TWindowsFS::DirectoryExists(longName));
}

// One- and two-character folders are folders like any other, relative to
// the current folder or not.
TEST(ForceDirectories, ShortFolderNames) {
  TempFolder tmp;
  auto native = [](const std::string& aRelative) { return PathText(TextPath(aRelative).make_preferred()); };
  for (const char* rel : {"x/y", "ab/c", "q", "a1/b/c2"}) {
    {
      // Relative names are resolved against the current folder of the process, so the call has to
      // stand inside the block in which this object lives.
      TCurrentFolder here(tmp.Root);
      EXPECT_EQ(TWindowsFS::ForceDirectories(native(rel)), 0u) << rel;
    }
    EXPECT_TRUE(fs::is_directory(tmp.Root / rel)) << rel;
  }
  for (const char* rel : {"m/n", "cd/e"}) {
    EXPECT_EQ(TWindowsFS::ForceDirectories(tmp.Name(rel)), 0u) << rel;
    EXPECT_TRUE(fs::is_directory(tmp.Root / rel)) << rel;
  }
  // A file created in a folder that does not exist yet, under a relative name.
  {
    TCurrentFolder here(tmp.Root);
    // The folder z has to be made by this call. The stream is destroyed at the end of the block,
    // before FileContent opens the file.
    auto s = TStreamUtils::CreateFileStreamForWriting(native("z/new.log"), fmCreate | fmShareDenyWrite, 1, false);
    s->WriteBuffer("ok", 2);
  }
  EXPECT_EQ(FileContent(PathText(tmp.Root / "z" / "new.log")), "ok");
}

// Two jobs that make one new folder at once: the one whose mkdir finds the
// folder there already did not make it, so it must not take it away again.
// The report that a folder cannot be compressed comes between its creation
// and that of the next one: there the other job makes the next one.
TEST(ForceDirectories, AFolderThatAnotherMadeFirstIsNotCountedAsMade) {
  TempFolder tmp;
  const std::string a = tmp.Name("a"), b = tmp.Name("a/b"), c = tmp.Name("a/b/c");
  bool raced = false;
  TWinFileErrCallback meanwhile = [&](void*, uint32_t, const std::string&, const std::string&, const std::string&) {
    // Acts once, at the first report that comes when a exists. create_directory answers true only
    // if it made the folder itself, so raced stays false when ForceDirectories had already made
    // a/b.
    if (!raced && fs::is_directory(TextPath(a))) raced = fs::create_directory(TextPath(b));
  };
  std::vector<std::string> made;
  EXPECT_EQ(TWindowsFS::ForceDirectories(c, true, meanwhile, &made), 0u);
  if (!raced) GTEST_SKIP() << "folders are compressed here without a report, so no other job can come between";
  EXPECT_TRUE(fs::is_directory(TextPath(c)));
  // a was made by the call, a/b by the callback and a/b/c by the call again. The list therefore
  // skips the middle folder, although the whole path exists.
  EXPECT_EQ(made, (std::vector<std::string>{a, c}));
}

TEST(RenameFile, SameNameAndExistingTarget) {
  TempFolder tmp;
  std::string name = tmp.MakeFile("a.txt", "data");
  // A rename to the very same name must not trip over the existing target, which is the file
  // itself.
  EXPECT_EQ(TWindowsFS::RenameFile(name, name), 0u);
  EXPECT_TRUE(fs::exists(tmp.Root / "a.txt"));

  std::string other = tmp.MakeFile("other.txt");
  TReportLog log;
  EXPECT_EQ(TWindowsFS::RenameFile(name, other, log.Callback()), uint32_t{ERROR_ALREADY_EXISTS});
  ASSERT_EQ(log.Reports.size(), 1u);
  // The source name comes as the file name of the report and the target as its first message.
  EXPECT_EQ(log.Reports[0].Filename, name);
  EXPECT_EQ(log.Reports[0].Msg1, other);
  EXPECT_TRUE(fs::exists(tmp.Root / "a.txt"));
  EXPECT_EQ(FileContent(other), "x");
}

TEST(RenameFile, CaseOnlyIsMoved) {
  if (RunningUnderWine()) GTEST_SKIP() << "Wine keeps the old case of a name in a case-only move";
  TempFolder tmp;
  std::string lower = tmp.MakeFile("a.txt", "data");
  ASSERT_EQ(TWindowsFS::RenameFile(lower, tmp.Name("A.txt")), 0u);
  // The listing shows the stored spelling. A test with fs::exists would prove nothing, since a
  // file system that ignores case finds the file under either name.
  EXPECT_EQ(FolderListing(tmp.Root), std::vector<std::string>{"A.txt"});
}

TEST(RenameFile2Step, CaseOnlyLeavesNoIntermediateName) {
  TempFolder tmp;
  std::string from = tmp.MakeFile("Name", "data");
  ASSERT_EQ(TWindowsFS::RenameFile2Step(from, tmp.Name("NAME")), 0u);
  // The listing must hold exactly one entry, so a leftover from the step in between would show up
  // here.
  EXPECT_EQ(FolderListing(tmp.Root), std::vector<std::string>{"NAME"});
  EXPECT_EQ(FileContent(tmp.Name("NAME")), "data");
}

TEST(Requires2StepCaseRename, OnlyTheFATFamily) {
  EXPECT_TRUE(TWindowsFS::Requires2StepCaseRename(EFST_FAT));
  EXPECT_TRUE(TWindowsFS::Requires2StepCaseRename(EFST_FAT32));
  EXPECT_TRUE(TWindowsFS::Requires2StepCaseRename(EFST_EXFAT));
  for (TFileSystemType t : {EFST_Unknown, EFST_NTFS, EFST_ReFS, EFST_UDF, EFST_CDFS, EFST_Pipe})
    EXPECT_FALSE(TWindowsFS::Requires2StepCaseRename(t)) << int(t);
}

TEST(WindowsFSStartUp, CountedAndReleasedAtTheLastDone) {
  WindowsFS_Init();
  WindowsFS_Init();
  // A copy, because the global itself is emptied by the last Done and has to be compared before
  // that.
  std::string folder = GWindowsFolder;
  EXPECT_FALSE(folder.empty());
  // The first Done only lowers the count from 2 to 1, so the folder must still be set. The second
  // one brings it to 0 and clears it.
  WindowsFS_Done();
  EXPECT_EQ(GWindowsFolder, folder);
  WindowsFS_Done();
  EXPECT_TRUE(GWindowsFolder.empty());
  WindowsFS_Done();  // one too many does no harm
}

}  // namespace
