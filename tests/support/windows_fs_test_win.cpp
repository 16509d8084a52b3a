/*
 * Checks the Windows side of TWindowsFS: names that plain Windows calls would alter, NTFS
 * compression, deletion at the next start, the download mark in an alternate data stream, and the
 * drive root. MakeLongFile and LongFileThere make and probe files with awkward names by direct
 * Windows calls, so the methods under test are measured against something other than themselves.
 * Where the outcome depends on Wine or on the user's rights, the tests branch on the result and
 * check the file state that belongs to it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "SupportFixture.h"
#include "classlib/WinText.h"
#include "support/FilenameUtils.h"
#include "support/SpecialFolders.h"
#include "support/WindowsFS.h"

namespace {

TEST(WindowsFSWin, ReadOnlyFileIsClearedThenDeleted) {
  TempFolder tmp;
  std::string name = tmp.MakeFile("ro.txt");
  ASSERT_EQ(TWindowsFS::SetFileAttr(name, FILE_ATTRIBUTE_READONLY), 0u);
  TReportLog log;
  EXPECT_EQ(TWindowsFS::DeleteFileEx(name, log.Callback()), 0u);
  EXPECT_FALSE(std::filesystem::exists(tmp.Root / "ro.txt"));
  ASSERT_FALSE(log.Reports.empty());
  // The refused attempt is reported although the whole call succeeds, so a report alone does not
  // mean that the file is still there.
  EXPECT_EQ(log.Reports[0].WinErr, uint32_t{ERROR_ACCESS_DENIED});
  EXPECT_EQ(log.Reports[0].Filename, name);
}

// Plain Windows names lose trailing dots and blanks, so these files are made
// and looked at under their long names.
void MakeLongFile(const std::string& aName, const std::string& aContent) {
  // CREATE_NEW fails if the name exists, so a name that was shortened to that of an earlier file
  // would be noticed instead of overwriting it.
  HANDLE h = ::CreateFileW(ToWide(TFilenameUtils::LongPathForm(aName)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           0, nullptr);
  // An ASSERT returns from the function it stands in, which is why this helper returns void. It
  // ends the helper only, not the test that called it.
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << aName << ": " << ::GetLastError();
  DWORD written = 0;
  ::WriteFile(h, aContent.data(), static_cast<DWORD>(aContent.size()), &written, nullptr);
  ::CloseHandle(h);
}

bool LongFileThere(const std::string& aName) {
  return ::GetFileAttributesW(ToWide(TFilenameUtils::LongPathForm(aName)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(WindowsFSWin, RelativeNamesReachTheFileAsWritten) {
  TempFolder tmp;
  // Each file holds its own name, so its size tells which file was reached: x has 1 byte, "x." has
  // 2, CON has 3 and "blank " has 6.
  for (const char* n : {"x", "x.", "blank ", "CON"}) MakeLongFile(tmp.Name(n), n);
  // Declared after tmp and so destroyed before it. Windows does not remove a folder that is the
  // current one of a process.
  TCurrentFolder here(tmp.Root);
  // A device name alone is the device; behind a folder it is the file.
  const std::pair<const char*, std::string> reached[] = {{"x.", "x."}, {"blank ", "blank "}, {".\\CON", "CON"}};
  for (const auto& [n, file] : reached) {
    EXPECT_TRUE(TWindowsFS::FileExists(n, {}, true)) << n;
    // If the dot of "x." were lost, the call would find the file x and give 1 instead of 2.
    EXPECT_EQ(TWindowsFS::GetFileSize(n), static_cast<int64_t>(file.size())) << n;
  }
  // Without its blank at the end the name belongs to no file, so it must not reach "blank " by
  // accident.
  EXPECT_FALSE(TWindowsFS::FileExists("blank", {}, true));
  EXPECT_EQ(TWindowsFS::DeleteFileEx("x."), 0u);
  EXPECT_FALSE(LongFileThere(tmp.Name("x.")));
  // The neighbour x must outlive the deletion of "x.", with its content unchanged.
  ASSERT_TRUE(LongFileThere(tmp.Name("x")));
  EXPECT_EQ(FileContent(tmp.Name("x")), "x");
  EXPECT_EQ(TWindowsFS::DeleteFileEx(".\\CON"), 0u);
  EXPECT_FALSE(LongFileThere(tmp.Name("CON")));
  // No folder sub exists here: the ".." has to be resolved in the text of the name, and the blank
  // at the end must survive that.
  EXPECT_EQ(TWindowsFS::DeleteFileEx("sub\\..\\blank "), 0u);
  EXPECT_FALSE(LongFileThere(tmp.Name("blank ")));
  EXPECT_TRUE(LongFileThere(tmp.Name("x")));
}

// Meant for names that exist: INVALID_FILE_ATTRIBUTES has every bit set, so a failed query would
// answer true.
bool ReadOnly(const std::string& aName) { return (TWindowsFS::GetFileAttr(aName) & FILE_ATTRIBUTE_READONLY) != 0; }

TEST(NTFSCompressionWin, ReadOnlyFileIsPutBackAroundTheSwitch) {
  TempFolder tmp;
  std::string f = tmp.MakeFile("ro.txt", std::string(4096, 'a'));
  ASSERT_EQ(TWindowsFS::SetFileAttr(f, FILE_ATTRIBUTE_READONLY), 0u);
  TReportLog log;
  uint32_t r = TWindowsFS::CompressNTFSFile(f, log.Callback());
  // Checked before the result is looked at, because the attribute must be back after a failed
  // switch as well.
  EXPECT_TRUE(ReadOnly(f));
  if (r != 0) {
    ASSERT_EQ(log.Reports.size(), 1u);
    EXPECT_EQ(log.Reports[0].WinErr, r);
    EXPECT_EQ(log.Reports[0].Filename, f);
    EXPECT_EQ(log.Reports[0].Msg1, "DeviceIoControl");
    if (RunningUnderWine() && r == ERROR_NOT_SUPPORTED)
      GTEST_SKIP() << "Wine compresses nothing (FSCTL_SET_COMPRESSION answers 50); shown: the read-only "
                      "attribute is cleared for the switch and put back";
    FAIL() << "CompressNTFSFile: " << r;
  }
  // The log has to be empty after a success, so clearing and restoring the read-only bit must not
  // produce reports.
  EXPECT_TRUE(log.Reports.empty());
  EXPECT_NE(TWindowsFS::GetFileAttr(f) & FILE_ATTRIBUTE_COMPRESSED, 0u);
  EXPECT_EQ(TWindowsFS::DecompressNTFSFile(f, log.Callback()), 0u);
  EXPECT_EQ(TWindowsFS::GetFileAttr(f) & FILE_ATTRIBUTE_COMPRESSED, 0u);
  EXPECT_TRUE(ReadOnly(f));
  EXPECT_EQ(FileContent(f), std::string(4096, 'a'));
  EXPECT_EQ(TWindowsFS::SetNTFSCompression(f, true), 0u);
  EXPECT_NE(TWindowsFS::GetFileAttr(f) & FILE_ATTRIBUTE_COMPRESSED, 0u);
}

TEST(NTFSCompressionWin, FoldersAndMissingNames) {
  TempFolder tmp;
  std::string dir = tmp.Name("ro");
  ASSERT_EQ(TWindowsFS::CreateDirectory(dir), 0u);
  ASSERT_EQ(TWindowsFS::SetFileAttr(dir, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY), 0u);
  // A folder's read-only bit is no obstacle: its attributes stay as they are.
  uint32_t before = TWindowsFS::GetFileAttr(dir) & ~FILE_ATTRIBUTE_COMPRESSED;
  uint32_t r = TWindowsFS::CompressNTFSFile(dir + "\\");
  EXPECT_TRUE(r == 0 || (RunningUnderWine() && r == ERROR_NOT_SUPPORTED)) << r;
  // The compressed bit is masked out on both sides, since it is the one bit that the call is meant
  // to change.
  EXPECT_EQ(TWindowsFS::GetFileAttr(dir) & ~FILE_ATTRIBUTE_COMPRESSED, before);
  // Compression is a wish of the folder creation, not its condition.
  EXPECT_EQ(TWindowsFS::CreateDirectory(tmp.Name("packed"), true), 0u);
  EXPECT_EQ(TWindowsFS::ForceDirectories(tmp.Name("p\\q"), true), 0u);
  EXPECT_TRUE(TWindowsFS::DirectoryExists(tmp.Name("p\\q")));

  std::string missing = tmp.Name("missing.txt");
  TReportLog log;
  EXPECT_EQ(TWindowsFS::DecompressNTFSFile(missing, log.Callback()), uint32_t{ERROR_FILE_NOT_FOUND});
  // Two steps fail one after the other. The first report has no message, like that of GetFileAttr
  // for a missing file, and the second names the failed CreateFileW.
  ASSERT_EQ(log.Reports.size(), 2u);
  EXPECT_EQ(log.Reports[0].WinErr, uint32_t{ERROR_FILE_NOT_FOUND});
  EXPECT_EQ(log.Reports[0].Msg1, "");
  EXPECT_EQ(log.Reports[1].WinErr, uint32_t{ERROR_FILE_NOT_FOUND});
  EXPECT_EQ(log.Reports[1].Filename, missing);
  EXPECT_EQ(log.Reports[1].Msg1, "CreateFileW");
}

TEST(DeleteFileOnRebootWin, ReadOnlyFileAndMissingFile) {
  TempFolder tmp;
  TReportLog log;
  std::string missing = tmp.Name("missing.txt");
  EXPECT_FALSE(TWindowsFS::DeleteFileOnReboot(missing, log.Callback()));
  ASSERT_EQ(log.Reports.size(), 1u);
  EXPECT_EQ(log.Reports[0].WinErr, uint32_t{ERROR_FILE_NOT_FOUND});
  EXPECT_EQ(log.Reports[0].Filename, missing);

  std::string f = tmp.MakeFile("later.txt");
  ASSERT_EQ(TWindowsFS::SetFileAttr(f, FILE_ATTRIBUTE_READONLY), 0u);
  // Drops the report about the missing file, so that the checks below see only those of the second
  // call.
  log.Reports.clear();
  if (TWindowsFS::DeleteFileOnReboot(f, log.Callback())) {
    // Registered: the file stays until the next start, without its read-only bit.
    std::printf("  registered for deletion at the next start\n");
    EXPECT_TRUE(log.Reports.empty());
    EXPECT_TRUE(std::filesystem::exists(TextPath(f)));
    EXPECT_FALSE(ReadOnly(f));
  } else {
    // Refused (the registration needs administrator rights): as it was.
    ASSERT_FALSE(log.Reports.empty());
    // Only the last report is checked, as others may come before it. The read-only bit cleared for
    // the attempt has to be set again.
    EXPECT_EQ(log.Reports.back().Msg1, "MoveFileExW");
    EXPECT_TRUE(ReadOnly(f));
  }
}

TEST(NTFSFileBlockedWin, ZoneOfTheDownloadMark) {
  TempFolder tmp;
  struct Case {
    const char* Stream;
    bool Blocked;
  };
  // Section and key are matched without regard to case, and blanks around the number are skipped.
  // Zones 0, 3 and 4 block, while 5 and -1 do not. A value that is empty or has other characters
  // after the digits, as in 3x, does not count as a zone.
  const Case cases[] = {
      {"[ZoneTransfer]\r\nZoneId=3\r\n", true},
      {"[ZoneTransfer]\r\nzoneid= 0 \r\n", true},
      {"[zonetransfer]\r\nZONEID=4\r\n", true},
      {"[ZoneTransfer]\r\nZoneId=5\r\n", false},
      {"[ZoneTransfer]\r\nZoneId=-1\r\n", false},
      {"[ZoneTransfer]\r\nZoneId=3x\r\n", false},
      {"[ZoneTransfer]\r\nZoneId=\r\n", false},
      {"[Other]\r\nZoneId=3\r\n", false},
  };
  std::string f = tmp.MakeFile("f.exe");
  for (const Case& c : cases) {
    // The mark is a stream of the file itself, reached by a colon and the stream's name.
    // CREATE_ALWAYS empties it, so nothing of a longer earlier case remains.
    HANDLE h = ::CreateFileW(ToWide(TFilenameUtils::LongPathForm(f + ":Zone.Identifier")).c_str(), GENERIC_WRITE, 0,
                             nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) GTEST_SKIP() << "this platform has no alternate data streams: " << ::GetLastError();
    DWORD written = 0;
    ::WriteFile(h, c.Stream, static_cast<DWORD>(std::strlen(c.Stream)), &written, nullptr);
    ::CloseHandle(h);
    EXPECT_EQ(TWindowsFS::NTFSFileBlocked(f), c.Blocked) << c.Stream;
  }
  // A file without the stream and a missing file both count as not blocked.
  EXPECT_FALSE(TWindowsFS::NTFSFileBlocked(tmp.MakeFile("unmarked.exe")));
  EXPECT_FALSE(TWindowsFS::NTFSFileBlocked(tmp.Name("missing.exe")));
}

TEST(WindowsFSWin, StartUpFindsTheWindowsFolder) {
  std::string folder = GetSpecialFolder(36, false);
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '\\');
  EXPECT_TRUE(TWindowsFS::DirectoryExists(folder));
  WindowsFS_Init();
  EXPECT_EQ(GWindowsFolder, folder);
  WindowsFS_Done();
}

TEST(WindowsFSWin, DriveRootNeedsNothing) {
  EXPECT_TRUE(TWindowsFS::DirectoryExists("C:\\"));
  // The drive without a backslash must be taken as a root too, not as a folder to be made.
  EXPECT_EQ(TWindowsFS::ForceDirectories("C:"), 0u);
  EXPECT_EQ(TWindowsFS::ForceDirectories("C:\\"), 0u);
}

}  // namespace
