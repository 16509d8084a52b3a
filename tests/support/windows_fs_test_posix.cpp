#include <gtest/gtest.h>
#include <sys/stat.h>

#include "SupportFixture.h"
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
