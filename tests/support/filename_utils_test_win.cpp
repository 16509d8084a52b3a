/*
 * Checks how WideFilename turns names into absolute long-path names on Windows, where relative
 * names are resolved against the current folder. The tables therefore build their expected values
 * from that folder at run time. Each result is also widened a second time and must stay the same.
 * Device names and the directory forms have tests of their own.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/FilenameUtils.h"
#include "SupportFixture.h"

namespace {

std::string CurrentFolder() { return PathText(std::filesystem::current_path()); }

TEST(WideFilenameWin, TableWithResolvedNames) {
  struct Case {
    std::string Input, Expected;
  };
  std::string cwd = CurrentFolder();
  // The current folder ends in a backslash when it is a drive root. Removing it keeps the joins
  // below from doubling the separator.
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
      {"C:\\dir\\\\sub\\f", "\\\\?\\C:\\dir\\sub\\f"},
      {"\\\\server\\share\\\\d", "\\\\?\\UNC\\server\\share\\d"},
      // Trailing dots and blanks are what the long form keeps.
      {"C:\\dir\\name. ", "\\\\?\\C:\\dir\\name. "},
  };
  for (const Case& c : cases) {
    std::string once = TFilenameUtils::WideFilename(c.Input);
    EXPECT_EQ(once, c.Expected) << c.Input;
    EXPECT_EQ(TFilenameUtils::WideFilename(once), once) << c.Input;
  }
}

// Names are made absolute as text: every segment but "." and ".." stays as
// written, as it does in a fully qualified name.
TEST(WideFilenameWin, RelativeNamesKeepTheirSegments) {
  TempFolder tmp;
  std::filesystem::create_directory(tmp.Root / "here");
  // Declared after tmp and so destroyed before it, which matters because Windows doesn't remove a
  // folder while it is a current folder.
  TCurrentFolder here(tmp.Root / "here");
  std::string parent = PathText(tmp.Root);
  std::string cwd = parent + "\\here";
  // The drive letter with its colon. A name such as C:x. starts from the current folder of that
  // drive, and one with a leading backslash from the drive's root.
  std::string drive = cwd.substr(0, 2);
  struct Case {
    std::string Input, Expected;
  };
  // In ./a/../b. the first dot is dropped and the two dots take away a, while the dot and blank at
  // the end of the last name stay. Going up stops at the drive root or at the share.
  const Case cases[] = {
      {"x.", cwd + "\\x."},
      {"blank ", cwd + "\\blank "},
      {"dots...", cwd + "\\dots..."},
      {".\\CON", cwd + "\\CON"},
      {"sub/NUL.txt", cwd + "\\sub\\NUL.txt"},
      {"./a/../b. ", cwd + "\\b. "},
      {"..\\up.", parent + "\\up."},
      {"a\\\\b\\", cwd + "\\a\\b\\"},
      {".", cwd},
      {"..", parent},
      {drive + "x. ", cwd + "\\x. "},
      {"\\a\\.\\b.", drive + "\\a\\b."},
      {"C:\\a\\..\\b.", "C:\\b."},
      {"C:/a/./b /", "C:\\a\\b \\"},
      {"C:\\..\\..", "C:\\"},
      {"C:\\a\\AUX", "C:\\a\\AUX"},
      {"\\\\server\\share\\a\\..\\b.", "\\\\server\\share\\b."},
      {"//server/share/../x", "\\\\server\\share\\x"},
  };
  for (const Case& c : cases) {
    std::string once = TFilenameUtils::WideFilename(c.Input);
    // Expected is written in plain form, and LongPathForm adds the prefix, UNC or not, that
    // belongs to it.
    EXPECT_EQ(once, TFilenameUtils::LongPathForm(c.Expected)) << c.Input;
    EXPECT_EQ(TFilenameUtils::WideFilename(once), once) << c.Input;
  }
}

// A device name alone, however spelled, names the device; with a folder, a
// drive or an extension it stays a name in the folder.
TEST(WideFilenameWin, DeviceNameAloneIsTheDevice) {
  struct Case {
    std::string Input, Expected;
  };
  std::string cwd = CurrentFolder();
  if (!cwd.empty() && cwd.back() == '\\') cwd.pop_back();
  const std::string drive = cwd.substr(0, 2);
  // Dots, blanks and a colon at the end are taken off before the name is compared, so nul. :..
  // comes down to nul. The letters keep their case, and the numbers run from 1 to 9, which is why
  // COM0 and COM10 are ordinary files.
  const Case cases[] = {
      {"NUL", "\\\\.\\NUL"},           {"nul", "\\\\.\\nul"},
      {"Nul.", "\\\\.\\Nul"},          {"nul ", "\\\\.\\nul"},
      {"NUL:", "\\\\.\\NUL"},          {"nul. :..", "\\\\.\\nul"},
      {"CON", "\\\\.\\CON"},           {"aux", "\\\\.\\aux"},
      {"PRN", "\\\\.\\PRN"},           {"COM1", "\\\\.\\COM1"},
      {"com9:", "\\\\.\\com9"},        {"LPT1", "\\\\.\\LPT1"},
      {"lpt9", "\\\\.\\lpt9"},         {"CONIN$", "\\\\.\\CONIN$"},
      {"conout$.", "\\\\.\\conout$"},
      // Not a device name alone.
      {"COM0", "\\\\?\\" + cwd + "\\COM0"},     {"COM10", "\\\\?\\" + cwd + "\\COM10"},
      {"LPT", "\\\\?\\" + cwd + "\\LPT"},       {"nul.ztc", "\\\\?\\" + cwd + "\\nul.ztc"},
      {" NUL", "\\\\?\\" + cwd + "\\ NUL"},     {"NULL", "\\\\?\\" + cwd + "\\NULL"},
      {"NUL:x", "\\\\?\\" + cwd + "\\NUL:x"},   {"CONOUT", "\\\\?\\" + cwd + "\\CONOUT"},
      {"dir\\NUL", "\\\\?\\" + cwd + "\\dir\\NUL"}, {".\\nul", "\\\\?\\" + cwd + "\\nul"},
      {drive + "NUL", "\\\\?\\" + cwd + "\\NUL"}, {"C:\\NUL", "\\\\?\\C:\\NUL"},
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
  // A bare drive means its root here and not the current folder on that drive.
  EXPECT_EQ(TFilenameUtils::WideDirectory("C:"), "\\\\?\\C:\\");
  // An empty name gives a lone backslash without any prefix, so callers must not take the result
  // for a long path.
  EXPECT_EQ(TFilenameUtils::WideDirectory(""), "\\");
  EXPECT_EQ(TFilenameUtils::UnWideDirectory("\\\\?\\C:\\dir", false), "C:\\dir\\");
  EXPECT_EQ(TFilenameUtils::UnWideDirectory("", false), "\\");
}

}  // namespace
