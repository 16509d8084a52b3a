#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "SupportFixture.h"
#include "support/WinErrors.h"
#include "support/WindowsFS.h"

TEST(WindowsFSPosix, StartUpFindsNoWindowsFolder) {
  WindowsFS_Init();
  EXPECT_EQ(GWindowsFolder, "*NOTVALID*");
  EXPECT_TRUE(GPlaceHolderApiMissing);
  WindowsFS_Done();
}

TEST(WindowsFSPosix, ReadOnlyIsTheOwnersWritePermission) {
  TempFolder tmp;
  std::string name = tmp.MakeFile("f");
  ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
  EXPECT_EQ(TWindowsFS::GetFileAttr(name), FILE_ATTRIBUTE_READONLY);
  ASSERT_EQ(TWindowsFS::SetFileAttr(name, FILE_ATTRIBUTE_NORMAL), 0u);
  struct stat st;
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(TWindowsFS::GetFileAttr(name), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(TWindowsFS::SetNTFSCompression(name, true), uint32_t{ERROR_NOT_SUPPORTED});
}

// A file in the path stops the deeper folders, for the reason that the
// system gives for a path through a file (as mkdir -p does), not "File
// exists". (Windows: folders_test_win.cpp.)
TEST(WindowsFSPosix, FileInTheWayStopsTheDeeperFolders) {
  TempFolder tmp;
  std::filesystem::create_directory(tmp.Root / "a");
  tmp.MakeFile("a/b");
  TReportLog log;
  EXPECT_EQ(TWindowsFS::ForceDirectories(tmp.Name("a/b/c"), false, log.Callback()), uint32_t{ERROR_PATH_NOT_FOUND});
  EXPECT_EQ(WinErrorText(ERROR_PATH_NOT_FOUND), "Not a directory");
  EXPECT_TRUE(std::filesystem::is_regular_file(tmp.Root / "a" / "b"));
  ASSERT_FALSE(log.Reports.empty());
  EXPECT_EQ(log.Reports.back().WinErr, uint32_t{ERROR_PATH_NOT_FOUND});
  EXPECT_EQ(log.Reports.back().Filename, tmp.Name("a/b"));
  EXPECT_FALSE(TWindowsFS::DirectoryExists(tmp.Name("a/b")));
}
