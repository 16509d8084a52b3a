/*
 * Tests the path functions that work on text alone, so the paths named here need not exist.
 * One-argument functions share a single table and run through a common callable, while functions
 * with more arguments or other result types have their own tests. The cases cover drive, UNC,
 * volume and device forms, both kinds of slash, and lengths counted in UTF-16 units.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/FilenameUtils.h"

namespace {

using F = TFilenameUtils;

// A row pairs a function with one input and its expected text. Name is there only for the failure
// message, since a std::function cannot be printed.
struct TextCase {
  const char* Name;
  std::function<std::string(const std::string&)> Op;
  std::string Input, Expected;
};

// ExtractParentDirectory can also be called with a level, so this wrapper fixes the one-argument
// call and gives the table a function of the right signature.
std::string Parent(const std::string& s) { return F::ExtractParentDirectory(s); }

TEST(PathForms, TextTable) {
  const TextCase cases[] = {
      {"WrapDirectory", F::WrapDirectory, "", "\\"},
      {"WrapDirectory", F::WrapDirectory, "dir", "\\dir\\"},
      {"WrapDirectory", F::WrapDirectory, "C:\\dir", "C:\\dir\\"},
      {"WrapDirectory", F::WrapDirectory, "/dir", "\\/dir\\"},
      {"WrapDirectory", F::WrapDirectory, "\\dir\\", "\\dir\\"},
      {"UnWrapDirectory", F::UnWrapDirectory, "\\dir\\", "dir"},
      {"IncludeLeadingPathDelimiter", F::IncludeLeadingPathDelimiter, "", ""},
      {"IncludeLeadingPathDelimiter", F::IncludeLeadingPathDelimiter, "a", "\\a"},
      {"IncludeLeadingPathDelimiter", F::IncludeLeadingPathDelimiter, "/a", "/a"},
      {"ExcludeLeadingPathDelimiter", F::ExcludeLeadingPathDelimiter, "\\", "\\"},
      {"ExcludeLeadingPathDelimiter", F::ExcludeLeadingPathDelimiter, "\\\\server", "\\server"},
      {"ExcludeLeadingPathDelimiter", F::ExcludeLeadingPathDelimiter, "/a", "a"},
      {"ExcludeTrailingPathDelimiter", F::ExcludeTrailingPathDelimiter, "C:\\dir/", "C:\\dir"},
      {"ExcludeTrailingPathDelimiter", F::ExcludeTrailingPathDelimiter, "\\", ""},
      {"ExcludeTrailingPathDelimiter", F::ExcludeTrailingPathDelimiter, "a\\\\", "a\\"},
      {"IncludeTrailingForwardSlash", F::IncludeTrailingForwardSlash, "", "/"},
      {"IncludeTrailingForwardSlash", F::IncludeTrailingForwardSlash, "a\\", "a\\"},
      {"IncludeTrailingForwardSlash", F::IncludeTrailingForwardSlash, "a", "a/"},
      {"DosPathToUnixPath", F::DosPathToUnixPath, "\\a\\b/c", "/a/b/c"},
      {"UnixPathToDosPath", F::UnixPathToDosPath, "/a/b\\c", "\\a\\b\\c"},
      {"RemoveDoubleForwardSlashes", F::RemoveDoubleForwardSlashes, "FTP://srv//a///b", "FTP://srv/a/b"},
      {"RemoveDoubleForwardSlashes", F::RemoveDoubleForwardSlashes, "//a//b", "/a/b"},
      {"RemoveDoubleForwardSlashes", F::RemoveDoubleForwardSlashes, "https:///x//y", "https:///x/y"},
      {"RemoveDoubleForwardSlashes", F::RemoveDoubleForwardSlashes, "sftp://h//p", "sftp://h/p"},
      {"RemoveDoubleForwardSlashes", F::RemoveDoubleForwardSlashes, "a\\\\b", "a\\\\b"},
      {"ExtractDrive", F::ExtractDrive, "\\\\?\\UNC\\server\\share\\dir", "\\\\?\\UNC\\server\\share"},
      {"ExtractDrive", F::ExtractDrive, "C:\\dir", "C:"},
      {"ExtractDrive", F::ExtractDrive, "  C:\\dir", "C:"},
      {"ExtractDrive", F::ExtractDrive, "\\\\server\\share\\dir", "\\\\server\\share"},
      {"ExtractDrive", F::ExtractDrive, "\\\\server\\share", "\\\\server\\share"},
      {"ExtractDrive", F::ExtractDrive, "\\\\?\\C:\\dir", "\\\\?\\C:"},
      {"ExtractDrive", F::ExtractDrive, "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy1\\dir\\f",
       "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy1"},
      {"ExtractDrive", F::ExtractDrive, "\\\\?\\GLOBALROOT\\Device\\X", "\\\\?\\GLOBALROOT\\Device\\X"},
      {"ExtractDrive", F::ExtractDrive, "\\\\?\\GLOBALROOT\\Device", ""},
      {"ExtractDrive", F::ExtractDrive, "dir\\f", ""},
      {"RemoveDrive", F::RemoveDrive, "\\\\?\\C:\\dir\\f", "\\dir\\f"},
      {"RemoveDrive", F::RemoveDrive, "\\\\server\\share\\dir", "\\dir"},
      {"RemoveDrive", F::RemoveDrive, "dir\\f", "dir\\f"},
      {"RemoveDrive", F::RemoveDrive, "\\\\?\\UNC\\server\\share\\dir", "\\dir"},
      {"RemoveDrive", F::RemoveDrive, "\\\\?\\Volume{12-34}\\dir", "\\dir"},
      {"RemoveDrive", F::RemoveDrive, "\\\\?\\GLOBALROOT\\Device\\Vol1\\dir\\f", "\\dir\\f"},
      {"RemoveDrive", F::RemoveDrive, "\\\\?\\GLOBALROOT\\Device\\Vol1", "\\\\?\\GLOBALROOT\\Device\\Vol1"},
      {"RemoveDrive", F::RemoveDrive, "\\\\.\\pipe\\name", "\\name"},
      {"ExtractUNCServer", F::ExtractUNCServer, "\\\\?\\UNC\\srv\\share", "srv"},
      {"ExtractUNCServer", F::ExtractUNCServer, "\\\\srv\\share", "srv"},
      {"ExtractUNCServer", F::ExtractUNCServer, "\\\\srv", "srv"},
      {"ExtractUNCServer", F::ExtractUNCServer, "C:\\srv", ""},
      {"ExtractParentDirectory", Parent, "C:\\a\\b\\", "C:\\a\\"},
      {"ExtractParentDirectory", Parent, "C:\\a\\b", "C:\\a\\"},
      {"ExtractParentDirectory", Parent, "C:\\", ""},
      {"ExtractParentDirectory", Parent, "dir", ""},
      {"ExtractChildDirectory", F::ExtractChildDirectory, "C:\\a\\b", "\\b\\"},
      {"ExtractChildDirectory", F::ExtractChildDirectory, "C:\\a\\b\\", "\\b\\"},
      {"ExtractChildDirectory", F::ExtractChildDirectory, "b", ""},
      {"ExtractFilenameEx", F::ExtractFilenameEx, "C:\\a\\b\\", "b"},
      {"ExtractFilenameEx", F::ExtractFilenameEx, "C:b", "b"},
      {"IMAPFolderToDos", F::IMAPFolderToDos, "a/b", "\\a\\b\\"},
  };
  // The brackets make empty inputs and outer blanks visible in a failure message.
  for (const TextCase& c : cases) EXPECT_EQ(c.Op(c.Input), c.Expected) << c.Name << " of [" << c.Input << "]";
}

TEST(PathForms, RemoveDoubleBackslashes) {
  struct Case {
    std::string Input;
    bool NotUNC;
    std::string Expected;
  };
  // Unless NotUNC is set, two leading backslashes are kept, so four before "server" shrink to two.
  // With it set, the leading pair is reduced to one as well. Forward slashes come out as
  // backslashes, and outer blanks are trimmed before anything else can be left of a blank input.
  const Case cases[] = {
      {"\\\\server\\\\share//dir", false, "\\\\server\\share\\dir"},
      {"\\\\server\\share", true, "\\server\\share"},
      {"\\\\?\\C:\\\\x", false, "\\\\?\\C:\\x"},
      {"\\\\\\\\server", false, "\\\\server"},
      {" a\\\\\\b ", false, "a\\b"},
      {"   ", false, ""},
      {"", true, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(F::RemoveDoubleBackslashes(c.Input, c.NotUNC), c.Expected) << c.Input << " " << c.NotUNC;
}

TEST(PathForms, DrivesAndVolumes) {
  EXPECT_EQ(F::ChangeFilenameDrive("D:", "C:\\dir\\f"), "D:\\dir\\f");
  // A name without a drive gets the new one put directly in front, with no delimiter added.
  EXPECT_EQ(F::ChangeFilenameDrive("D:", "dir\\f"), "D:dir\\f");
  EXPECT_EQ(F::ChangeFilenameDrive("\\\\srv\\sh", "\\\\old\\x\\f"), "\\\\srv\\sh\\f");
  EXPECT_EQ(F::ChangeFilenameDrive("D:", "\\\\?\\GLOBALROOT\\Device\\V1\\d\\f"), "D:\\d\\f");
  // No device name follows here, so there is no drive part to replace and the name comes back
  // unchanged.
  EXPECT_EQ(F::ChangeFilenameDrive("D:", "\\\\?\\GLOBALROOT\\Device"), "\\\\?\\GLOBALROOT\\Device");

  // The stale text proves that the output is written; the later call on a path without a volume
  // must empty it again.
  std::string guid = "stale";
  EXPECT_EQ(F::RemoveVolumeGUID(" \\\\?\\Volume{ab-cd}\\dir\\f", guid), "\\dir\\f");
  EXPECT_EQ(guid, "\\\\?\\Volume{ab-cd}");
  EXPECT_EQ(F::RemoveVolumeGUID("C:\\{x}\\f", guid), "C:\\{x}\\f");
  EXPECT_EQ(guid, "");

  // Outer blanks and one closing backslash are accepted, but a second backslash or any further
  // text is not.
  EXPECT_TRUE(F::IsDrive(" C:\\ "));
  EXPECT_TRUE(F::IsDrive("z:"));
  EXPECT_FALSE(F::IsDrive("C:\\\\"));
  EXPECT_FALSE(F::IsDrive("1:"));
  EXPECT_FALSE(F::IsDrive("C:\\a"));
  EXPECT_TRUE(F::IsDriveLetter(u'a'));
  EXPECT_FALSE(F::IsDriveLetter(u'\u00C4'));
  // "@" is the character just before "A", so this checks the lower edge of the letter range.
  EXPECT_FALSE(F::IsDriveLetter(u'@'));
  EXPECT_TRUE(F::IsUsingDriveLetter("\\\\?\\C:\\x"));
  EXPECT_TRUE(F::IsUsingDriveLetter("c:x"));
  // A colon later in a UNC path does not count; the letter must come first or directly after the
  // "\\?\" prefix.
  EXPECT_FALSE(F::IsUsingDriveLetter("\\\\srv\\C:"));
  EXPECT_FALSE(F::IsUsingDriveLetter("\\\\?\\Volume{1}\\"));
  EXPECT_FALSE(F::IsUsingDriveLetter("x"));
}

TEST(PathForms, ParentLevels) {
  // The level says how many leading components are kept, the drive being the first. For "C:\a\b",
  // 1 gives "C:\", 2 gives "C:\a\" and 3 gives the whole path with a closing backslash. Level 0
  // acts like 1, and a level beyond the last component gives an empty string.
  EXPECT_EQ(F::ExtractParentDirectory("C:\\a\\b", 1), "C:\\");
  EXPECT_EQ(F::ExtractParentDirectory("C:\\a\\b", 0), "C:\\");
  EXPECT_EQ(F::ExtractParentDirectory("C:\\a\\b", 2), "C:\\a\\");
  EXPECT_EQ(F::ExtractParentDirectory("C:\\a\\b", 3), "C:\\a\\b\\");
  EXPECT_EQ(F::ExtractParentDirectory("C:\\a\\b", 4), "");
  EXPECT_EQ(F::ExtractParentDirectory("a", 1), "\\");

  // The expected 4 equals the number of backslashes in the name: two leading, one after "srv" and
  // one at the end.
  EXPECT_EQ(F::DirectoryCount("\\\\srv\\a\\"), 4);
  // IsFolder accepts only a backslash at the end, while HasTrailingSlash accepts either slash.
  EXPECT_TRUE(F::IsFolder("C:\\a\\"));
  EXPECT_FALSE(F::IsFolder("C:\\a/"));
  EXPECT_TRUE(F::HasTrailingSlash("C:\\a/"));
  EXPECT_FALSE(F::HasTrailingSlash(""));
}

TEST(PathForms, ChangeFilename) {
  struct Case {
    std::string Name, NewName, Expected;
  };
  // The text after the last folder is replaced, and a closing backslash is kept. A name without
  // any backslash is kept whole and the new name is appended, so "C:x" with "y" gives "C:xy". An
  // empty new name changes nothing. Where the new name is the same full path in another case, it
  // is returned as given rather than joined to the old folder.
  const Case cases[] = {
      {"C:\\a\\old.txt", "new.txt", "C:\\a\\new.txt"},
      {"C:\\a\\old\\", "new", "C:\\a\\new\\"},
      {"C:", "x", "C:x"},
      {"old.txt", "new.txt", "old.txtnew.txt"},
      {"C:\\a\\old.txt", "", "C:\\a\\old.txt"},
      {"C:\\A\\x", "c:\\a\\X", "c:\\a\\X"},
      {"C:x", "y", "C:xy"},
  };
  for (const Case& c : cases) EXPECT_EQ(F::ChangeFilename(c.Name, c.NewName), c.Expected) << c.Name;
}

TEST(PathForms, SubFoldersAndBlankComponents) {
  EXPECT_TRUE(F::IsSubFolder("C:\\A", "c:\\a\\b"));
  EXPECT_TRUE(F::IsSubFolder("C:\\dir", "C:\\directory"));
  EXPECT_FALSE(F::IsSubFolder("C:\\dir\\x", "C:\\dir"));
  // An empty parent matches only an empty name; it does not stand for a root above everything.
  EXPECT_FALSE(F::IsSubFolder("", "C:\\a"));
  EXPECT_TRUE(F::IsSubFolder("", ""));
  // The parent's length counts UTF-16 code units: Ä is one, two bytes.
  EXPECT_TRUE(F::IsSubFolder("C:\\\xC3\x84", "c:\\\xC3\xA4\\b"));
  // Ignoring case must not go as far as ignoring accents.
  EXPECT_FALSE(F::IsSubFolder("C:\\\xC3\x84", "c:\\a\\b"));

  EXPECT_TRUE(F::FolderNamesAreSpaces("C:\\a\\   \\b"));
  EXPECT_TRUE(F::FolderNamesAreSpaces("C:\\a\\\t"));
  EXPECT_FALSE(F::FolderNamesAreSpaces("C:\\a\\b"));
  // An empty component between doubled backslashes is not a blank one; at least one space or tab
  // is needed.
  EXPECT_FALSE(F::FolderNamesAreSpaces("C:\\a\\\\b"));
  EXPECT_FALSE(F::FolderNamesAreSpaces(""));
}

TEST(PathForms, RemoveBaseFolderRefusesOtherKinds) {
  // An empty result means that nothing was removed. An empty base, a UNC base and a device base
  // all give it, even though the last two are true prefixes of the name.
  EXPECT_EQ(F::RemoveBaseFolder("", "C:\\a\\b"), "");
  EXPECT_EQ(F::RemoveBaseFolder("\\\\srv\\share", "\\\\srv\\share\\b"), "");
  EXPECT_EQ(F::RemoveBaseFolder("\\\\?\\GLOBALROOT\\Device\\V", "\\\\?\\GLOBALROOT\\Device\\V\\b"), "");
}

}  // namespace
