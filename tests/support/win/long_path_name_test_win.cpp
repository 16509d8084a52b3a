// The on-disk form of names: short names become long, letter case comes
// from the disk, a missing last component stays as written.
#include <gtest/gtest.h>
#include <windows.h>

#include "classlib/WinText.h"
#include "support/FilenameUtils.h"
#include "win_fixture_win.h"

namespace {

std::string ShortNameOf(const std::string& aName) {
  std::wstring w = ToWide(aName);
  wchar_t buf[MAX_PATH];
  DWORD n = GetShortPathNameW(w.c_str(), buf, MAX_PATH);
  return n > 0 && n < MAX_PATH ? FromWide(std::wstring(buf, n)) : std::string();
}

}  // namespace

TEST(LongPathName, RootsAndNetworkNames) {
  EXPECT_EQ(TFilenameUtils::GetLongPathName("C:"), "C:\\");
  EXPECT_EQ(TFilenameUtils::GetLongPathName("C:\\"), "C:\\");
  EXPECT_EQ(TFilenameUtils::GetLongPathName("\\\\server\\share\\x"), "");
  EXPECT_EQ(TFilenameUtils::GetLongPathName(""), "");
}

TEST(LongPathName, ShortNamesAndCaseFromDisk) {
  TempFolder dir;
  std::string longFolder = dir.Name("A rather long folder name");
  MakeDirLong(longFolder);
  MakeFileLong(longFolder + "\\Some Long File.Text", 3);
  std::string shortFolder = ShortNameOf(longFolder);
  if (!Support().ShortNames || shortFolder.empty() || shortFolder == longFolder)
    GTEST_SKIP() << "this system gives no 8.3 names";
  // The temporary folder itself may be given in its short form: compare with
  // the long form of the whole expected name.
  std::string expected = TFilenameUtils::GetLongPathName(longFolder) + "\\Some Long File.Text";
  EXPECT_EQ(TFilenameUtils::GetLongPathName(shortFolder + "\\SOME LONG FILE.TEXT"), expected);
  EXPECT_NE(expected.find("A rather long folder name\\Some Long File.Text"), std::string::npos) << expected;
  // A last component that does not exist stays as written.
  EXPECT_EQ(TFilenameUtils::GetLongPathName(shortFolder + "\\missing.BIN"),
            TFilenameUtils::GetLongPathName(longFolder) + "\\missing.BIN");
  // A folder on the way that does not exist keeps its name too (the search
  // finds nothing and the written component is used).
  EXPECT_EQ(TFilenameUtils::GetLongPathName(shortFolder + "\\nofolder\\x"),
            TFilenameUtils::GetLongPathName(longFolder) + "\\nofolder\\x");
}
