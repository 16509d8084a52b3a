/*
 * Checks the text rules of TFilenameUtils for Windows names: adding and removing the long-path
 * prefix, telling kinds of names apart, and comparing names. The calls get plain strings, many of
 * them in tables, and no file is created, so the names need not exist.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/FilenameUtils.h"

namespace {

struct TextCase {
  std::string Input, Expected;
};

TEST(LongPathForm, PrefixRuleTable) {
  const TextCase cases[] = {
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
      {"file.txt", "\\\\?\\file.txt"},
      {"C:/dir/file", "\\\\?\\C:/dir/file"},
      {"C:\\dir\\name. ", "\\\\?\\C:\\dir\\name. "},
  };
  for (const TextCase& c : cases) {
    std::string once = TFilenameUtils::LongPathForm(c.Input);
    EXPECT_EQ(once, c.Expected) << c.Input;
    // Applying it twice must change nothing, so callers may pass a name that has the prefix
    // already.
    EXPECT_EQ(TFilenameUtils::LongPathForm(once), once) << c.Input;
  }
}

TEST(UnWideFilename, Table) {
  struct Case {
    std::string Input;
    // When Safe is true the prefix goes only if a usable name remains, as with C:\x or a share.
    // Volume and GLOBALROOT names mean nothing without it, so they keep it; with false it is cut
    // off regardless.
    bool Safe;
    std::string Expected;
  };
  const Case cases[] = {
      {"\\\\?\\UNC\\server\\share", true, "\\\\server\\share"},
      {"\\\\?\\UNC\\server\\share", false, "\\\\server\\share"},
      {"\\\\?\\unc\\server\\share", false, "\\\\server\\share"},
      {"\\\\?\\C:\\x", true, "C:\\x"},
      {"\\\\?\\C:\\x", false, "C:\\x"},
      {"C:\\x", true, "C:\\x"},
      {"", true, ""},
      {"\\\\?\\Volume{1234}\\x", true, "\\\\?\\Volume{1234}\\x"},
      {"\\\\?\\Volume{1234}\\x", false, "Volume{1234}\\x"},
      {"\\\\?\\GLOBALROOT\\Device\\X", true, "\\\\?\\GLOBALROOT\\Device\\X"},
      {"\\\\?\\GLOBALROOT\\Device\\X", false, "GLOBALROOT\\Device\\X"},
  };
  for (const Case& c : cases) EXPECT_EQ(TFilenameUtils::UnWideFilename(c.Input, c.Safe), c.Expected) << c.Input;
}

TEST(IsNetworkShare, Table) {
  // Longer than four characters is the rule: \\abc has five.
  const std::string yes[] = {"\\\\server\\share", "\\\\?\\UNC\\server", "\\\\?\\unc\\server", "\\\\.\\C:",
                             "\\\\abc"};
  const std::string no[] = {"\\\\?\\C:\\",
                            "\\\\.\\pipe\\x",
                            "\\\\?\\GLOBALROOT\\Device\\X",
                            "\\\\?\\Volume{x}\\",
                            "\\\\ab",
                            "C:\\",
                            "",
                            // Four UTF-16 code units in five bytes: still too short.
                            "\\\\\xC3\xA9x"};
  for (const std::string& s : yes) EXPECT_TRUE(TFilenameUtils::IsNetworkShare(s)) << s;
  for (const std::string& s : no) EXPECT_FALSE(TFilenameUtils::IsNetworkShare(s)) << s;
}

TEST(NameKinds, OnlyTheVolumeTestTrims) {
  EXPECT_TRUE(TFilenameUtils::IsVolumeGUID("\\\\?\\Volume{1234}\\"));
  // Leading blanks and tabs are skipped here, while IsDevicePath below refuses a single leading
  // blank.
  EXPECT_TRUE(TFilenameUtils::IsVolumeGUID("  \t\\\\?\\volume{1234}\\"));
  EXPECT_FALSE(TFilenameUtils::IsVolumeGUID("\\\\?\\C:\\"));
  EXPECT_TRUE(TFilenameUtils::IsDevicePath("\\\\?\\globalroot\\Device\\X"));
  EXPECT_FALSE(TFilenameUtils::IsDevicePath(" \\\\?\\GLOBALROOT\\Device\\X"));
  // IsVSSPath accepts a GLOBALROOT name with no shadow copy in it; IsReallyVSSPath wants the
  // shadow copy device itself.
  EXPECT_TRUE(TFilenameUtils::IsVSSPath("\\\\?\\GLOBALROOT\\Device\\X"));
  EXPECT_TRUE(TFilenameUtils::IsReallyVSSPath("\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy3\\x"));
  EXPECT_FALSE(TFilenameUtils::IsReallyVSSPath("\\\\?\\GLOBALROOT\\Device\\HarddiskVolume3\\x"));
  EXPECT_TRUE(TFilenameUtils::IsPipe("\\\\.\\Pipe\\x"));
  EXPECT_TRUE(TFilenameUtils::IsPipe("\\\\.\\pipe"));
  // The word pipe must end the name or be followed by a backslash.
  EXPECT_FALSE(TFilenameUtils::IsPipe("\\\\.\\pipex"));
}

TEST(SameFilename, CaseAndLength) {
  EXPECT_TRUE(TFilenameUtils::SameFilename("C:\\Dir", "c:\\dir", false));
  EXPECT_FALSE(TFilenameUtils::SameFilename("C:\\Dir", "c:\\dir", true));
  EXPECT_TRUE(TFilenameUtils::SameFilename("a.txt", "a.txt", true));
  EXPECT_FALSE(TFilenameUtils::SameFilename("a.txt", "a.txt ", false));
  // The third argument limits the comparison to that many characters: the first three, C:\, agree,
  // and the fourth is D against O.
  EXPECT_TRUE(TFilenameUtils::SameFilename("C:\\Dir", "C:\\Other", 3, false));
  EXPECT_FALSE(TFilenameUtils::SameFilename("C:\\Dir", "C:\\Other", 4, false));
  // A name shorter than the limit doesn't match a longer one that merely begins with it.
  EXPECT_FALSE(TFilenameUtils::SameFilename("ab", "abc", 3, false));
  // Letters beyond ASCII: Ä / ä and Ж / ж.
  EXPECT_TRUE(TFilenameUtils::SameFilename("\xC3\x84\xD0\x96", "\xC3\xA4\xD0\xB6", false));
  EXPECT_FALSE(TFilenameUtils::SameFilename("\xC3\x84", "\xC3\xA4", true));
}

}  // namespace
