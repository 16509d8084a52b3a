#include <gtest/gtest.h>

#include <filesystem>

#include "TempFolder.h"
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
  EXPECT_EQ(log.Reports[0].WinErr, uint32_t{ERROR_ACCESS_DENIED});
  EXPECT_EQ(log.Reports[0].Filename, name);
}

// Plain Windows names lose trailing dots and blanks, so these files are made
// and looked at under their long names.
void MakeLongFile(const std::string& aName, const std::string& aContent) {
  HANDLE h = ::CreateFileW(ToWide(TFilenameUtils::LongPathForm(aName)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           0, nullptr);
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
  for (const char* n : {"x", "x.", "blank ", "CON"}) MakeLongFile(tmp.Name(n), n);
  TCurrentFolder here(tmp.Root);
  for (const char* n : {"x.", "blank ", "CON"}) {
    EXPECT_TRUE(TWindowsFS::FileExists(n, {}, true)) << n;
    EXPECT_EQ(TWindowsFS::GetFileSize(n), static_cast<int64_t>(std::string(n).size())) << n;
  }
  EXPECT_FALSE(TWindowsFS::FileExists("blank", {}, true));
  EXPECT_EQ(TWindowsFS::DeleteFileEx("x."), 0u);
  EXPECT_FALSE(LongFileThere(tmp.Name("x.")));
  ASSERT_TRUE(LongFileThere(tmp.Name("x")));
  EXPECT_EQ(FileContent(tmp.Name("x")), "x");
  EXPECT_EQ(TWindowsFS::DeleteFileEx("CON"), 0u);
  EXPECT_FALSE(LongFileThere(tmp.Name("CON")));
  EXPECT_EQ(TWindowsFS::DeleteFileEx("sub\\..\\blank "), 0u);
  EXPECT_FALSE(LongFileThere(tmp.Name("blank ")));
  EXPECT_TRUE(LongFileThere(tmp.Name("x")));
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
  EXPECT_EQ(TWindowsFS::ForceDirectories("C:"), 0u);
  EXPECT_EQ(TWindowsFS::ForceDirectories("C:\\"), 0u);
}

}  // namespace
