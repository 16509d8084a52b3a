#include <gtest/gtest.h>

#include <filesystem>

#include "TempFolder.h"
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
