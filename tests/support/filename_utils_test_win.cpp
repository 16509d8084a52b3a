#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/FilenameUtils.h"
#include "TempFolder.h"

namespace {

std::string CurrentFolder() { return PathText(std::filesystem::current_path()); }

TEST(WideFilenameWin, TableWithResolvedNames) {
  struct Case {
    std::string Input, Expected;
  };
  std::string cwd = CurrentFolder();
  if (!cwd.empty() && cwd.back() == '\\') cwd.pop_back();
  const Case cases[] = {
      {"", ""},
      {"C:\\dir\\file.txt", "\\\\?\\C:\\dir\\file.txt"},
      {"\\\\server\\share\\f", "\\\\?\\UNC\\server\\share\\f"},
      {"\\\\\\server\\share", "\\\\?\\UNC\\server\\share"},
      {"\\\\?\\C:\\x", "\\\\?\\C:\\x"},
      {"\\\\?\\unc\\s", "\\\\?\\unc\\s"},
      {"\\\\.\\pipe\\name", "\\\\.\\pipe\\name"},
      {"\\\\.\\PIPE", "\\\\.\\PIPE"},
      {"\\\\.\\C:", "\\\\.\\C:"},
      {"\\\\ab", "\\\\?\\\\\\ab"},
      {"file.txt", "\\\\?\\" + cwd + "\\file.txt"},
      {"C:/dir/file", "\\\\?\\C:\\dir\\file"},
      {"C:\\dir\\..\\other\\.\\f", "\\\\?\\C:\\other\\f"},
      // Trailing dots and blanks are what the long form keeps.
      {"C:\\dir\\name. ", "\\\\?\\C:\\dir\\name. "},
  };
  for (const Case& c : cases) {
    std::string once = TFilenameUtils::WideFilename(c.Input);
    EXPECT_EQ(once, c.Expected) << c.Input;
    EXPECT_EQ(TFilenameUtils::WideFilename(once), once) << c.Input;
  }
}

TEST(WideFilenameWin, Directories) {
  EXPECT_EQ(TFilenameUtils::WideDirectory("C:\\dir"), "\\\\?\\C:\\dir\\");
  EXPECT_EQ(TFilenameUtils::WideDirectory("C:\\dir\\"), "\\\\?\\C:\\dir\\");
  EXPECT_EQ(TFilenameUtils::WideDirectory("C:"), "\\\\?\\C:\\");
  EXPECT_EQ(TFilenameUtils::WideDirectory(""), "\\");
  EXPECT_EQ(TFilenameUtils::UnWideDirectory("\\\\?\\C:\\dir", false), "C:\\dir\\");
  EXPECT_EQ(TFilenameUtils::UnWideDirectory("", false), "\\");
}

}  // namespace
