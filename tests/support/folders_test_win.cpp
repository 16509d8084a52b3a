/*
 * Runs the folder functions of TWindowsFS and GetSpecialFolder against the real file system. Each
 * test of the first group works in its own temporary folder, and most pass a TReportLog callback
 * to see which failures are reported besides the returned Windows error code, where 0 is success.
 * Results are confirmed through IsFolderOnDisk, which asks Windows directly. The special folder
 * tests read the folders of the current user and compare them with each other or with the system's
 * answer.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "SupportFixture.h"
#include "classlib/WinText.h"
#include "support/FilenameUtils.h"
#include "support/SpecialFolders.h"
#include "support/WindowsFS.h"

namespace {

// Goes round the tested DirectoryExists on purpose, so that its checks do not depend on the class
// under test. A missing entry and a plain file both give false.
bool IsFolderOnDisk(const std::string& aName) {
  DWORD a = ::GetFileAttributesW(ToWide(TFilenameUtils::WideFilename(aName)).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

TEST(FoldersWin, ForceDirectoriesCreatesDeepLongPathsAndTheyAreRemoved) {
  TempFolder tmp;
  // Forty levels well beyond the plain length limit.
  std::vector<std::string> levels;
  std::string name = PathText(tmp.Root);
  for (int i = 0; i < 40; ++i) {
    // The two escaped bytes are one umlaut in UTF-8. Each level adds 29 or 30 UTF-16 units, in all
    // 1190 for forty levels, which is why the length is measured after conversion below.
    name += "\\level" + std::to_string(i) + "_\xC3\xA4" + std::string(20, 'x');
    levels.push_back(name);
  }
  ASSERT_GT(Utf8ToUtf16(name).size(), 1000u);
  TReportLog log;
  // The trailing backslash must not count as a further, empty level.
  EXPECT_EQ(TWindowsFS::ForceDirectories(name + "\\", false, log.Callback()), 0u);
  for (const std::string& l : levels) EXPECT_TRUE(IsFolderOnDisk(l)) << l;
  EXPECT_TRUE(TWindowsFS::DirectoryExists(name));
  // A path that already exists is a success, not an error.
  EXPECT_EQ(TWindowsFS::ForceDirectories(name), 0u);

  // Removal from the deepest up; a folder that still holds one fails.
  EXPECT_EQ(TWindowsFS::RemoveDirectory(levels[0], log.Callback()), uint32_t{ERROR_DIR_NOT_EMPTY});
  ASSERT_FALSE(log.Reports.empty());
  EXPECT_EQ(log.Reports.back().WinErr, uint32_t{ERROR_DIR_NOT_EMPTY});
  EXPECT_EQ(log.Reports.back().Filename, levels[0]);
  // Deepest first, as each folder is empty only after its child has gone. The added backslash must
  // be accepted here as well.
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) EXPECT_EQ(TWindowsFS::RemoveDirectory(*it + "\\"), 0u);
  EXPECT_FALSE(IsFolderOnDisk(levels[0]));
}

// The returned code and the report differ: the call answers that the path was not found, while the
// last report names the file a\b and says that it exists.
TEST(FoldersWin, AFileInTheWayStopsTheCreation) {
  TempFolder tmp;
  std::string a = tmp.Name("a");
  ASSERT_EQ(TWindowsFS::CreateDirectory(a), 0u);
  tmp.MakeFile("a\\b");
  TReportLog log;
  // The path goes through a file; the file itself is told as what it is.
  EXPECT_EQ(TWindowsFS::ForceDirectories(tmp.Name("a\\b\\c\\d"), false, log.Callback()),
            uint32_t{ERROR_PATH_NOT_FOUND});
  // The file must still be a file, not replaced by a folder, and nothing may appear beneath it.
  EXPECT_FALSE(IsFolderOnDisk(tmp.Name("a\\b")));
  EXPECT_FALSE(IsFolderOnDisk(tmp.Name("a\\b\\c")));
  ASSERT_FALSE(log.Reports.empty());
  EXPECT_EQ(log.Reports.back().WinErr, uint32_t{ERROR_FILE_EXISTS});
  EXPECT_EQ(log.Reports.back().Filename, tmp.Name("a\\b"));
  // The same with a file at the very name.
  EXPECT_EQ(TWindowsFS::CreateDirectory(tmp.Name("a\\b")), uint32_t{ERROR_FILE_EXISTS});
  // An existing folder counts as success, whereas the file above gave an error.
  EXPECT_EQ(TWindowsFS::CreateDirectory(a), 0u);
}

TEST(FoldersWin, RootsAndEmptyNamesNeedNothing) {
  TReportLog log;
  // Each name is empty or just a root, in plain, long or network form, so there is no level left
  // to create.
  for (const char* n : {"", "C:", "C:\\", "\\", "\\\\?\\", "\\\\?\\C:\\", "\\\\server\\share", "\\\\?\\UNC\\server\\share\\"})
    EXPECT_EQ(TWindowsFS::ForceDirectories(n, false, log.Callback()), 0u) << n;
  EXPECT_TRUE(log.Reports.empty());
  EXPECT_TRUE(TWindowsFS::DirectoryExists("C:\\"));
  EXPECT_TRUE(TWindowsFS::DirectoryExists("C:"));
}

// Short folder names in every form a name can take on Windows.
TEST(FoldersWin, ShortFoldersInEveryForm) {
  TempFolder tmp;
  std::string root = PathText(tmp.Root);
  // The cases cut root after two characters, which only works for a path that starts with a drive,
  // such as C:\.
  ASSERT_EQ(root.compare(1, 2, ":\\"), 0) << root;
  // The first three forms are resolved against the current folder. Declared after tmp, this object
  // is destroyed before it, which matters because Windows does not remove a folder that is still a
  // process's current one.
  TCurrentFolder here(tmp.Root);
  struct Case {
    std::string Name, Created;
  };
  // With root C:\T, the third name becomes C:k\l, relative to the current folder of drive C, and
  // the fourth \T\r\s, which starts at the root of the current drive. Each case uses names of its
  // own, so none finds a folder made by another.
  const Case cases[] = {
      {"x\\y", "x\\y"},
      {"ab\\c\\", "ab\\c"},
      {root.substr(0, 2) + "k\\l", "k\\l"},          // on the drive's current folder
      {root.substr(2) + "\\r\\s", "r\\s"},          // on the current drive's root
      {"\\\\?\\" + root + "\\u\\v", "u\\v"},  // long form
      {root + "\\e\\f", "e\\f"},
  };
  for (const Case& c : cases) {
    TReportLog log;
    EXPECT_EQ(TWindowsFS::ForceDirectories(c.Name, false, log.Callback()), 0u) << c.Name;
    EXPECT_TRUE(IsFolderOnDisk(root + "\\" + c.Created)) << c.Name;
    EXPECT_TRUE(log.Reports.empty()) << c.Name;
  }
}

TEST(FoldersWin, DirectoryExistsOfAFile) {
  TempFolder tmp;
  std::string f = tmp.MakeFile("plain.txt");
  // Asked as a folder name (with its trailing backslash) a file is no entry
  // at all, so nothing is reported either.
  TReportLog log;
  EXPECT_FALSE(TWindowsFS::DirectoryExists(f, log.Callback()));
  EXPECT_FALSE(TWindowsFS::DirectoryExists(tmp.Name("none"), log.Callback()));
  EXPECT_TRUE(log.Reports.empty());
}

TEST(FoldersWin, ReadOnlyEmptyFolderIsRemoved) {
  TempFolder tmp;
  std::string dir = tmp.Name("ro");
  ASSERT_EQ(TWindowsFS::CreateDirectory(dir), 0u);
  // Windows can refuse to remove a folder with this attribute, so the plain RemoveDirectory below
  // has to cope with it.
  ASSERT_EQ(TWindowsFS::SetFileAttr(dir, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY), 0u);
  EXPECT_EQ(TWindowsFS::RemoveDirectory(dir), 0u);
  EXPECT_FALSE(IsFolderOnDisk(dir));
  TReportLog log;
  // The folder is gone by now: a second removal must return an error and report it, even with the
  // last argument set.
  EXPECT_NE(TWindowsFS::RemoveDirectory(dir, log.Callback(), true), 0u);
  EXPECT_FALSE(log.Reports.empty());
}

TEST(FoldersWin, LinkedFolderIsLeftAloneWhenAsked) {
  TempFolder tmp;
  std::string target = tmp.Name("target"), link = tmp.Name("link");
  ASSERT_EQ(TWindowsFS::CreateDirectory(target), 0u);
  std::error_code ec;
  std::filesystem::create_directory_symlink(TextPath(target), TextPath(link), ec);
  uint32_t attrs = TWindowsFS::GetFileAttr(link);
  // Making a symbolic link needs a privilege or a system setting, so its absence skips the test
  // instead of failing it.
  if (ec || attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    GTEST_SKIP() << "no linked folder could be made here";
  TReportLog log;
  // With the last argument true, a link is passed over and still counts as success. The checks
  // below confirm that both the link and its target remain.
  EXPECT_EQ(TWindowsFS::RemoveDirectory(link + "\\", log.Callback(), true), 0u);
  EXPECT_TRUE(log.Reports.empty());
  EXPECT_NE(TWindowsFS::GetFileAttr(link), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(IsFolderOnDisk(target));
}

std::string Lower(std::string s) {
  // The parameter is unsigned char because tolower is undefined for negative values, which bytes
  // of non-ASCII names can be.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

TEST(SpecialFoldersWin, ShellAndKnownFolders) {
  std::string windows = GetSpecialFolder(36, false);
  ASSERT_FALSE(windows.empty());
  EXPECT_EQ(windows.back(), '\\');
  EXPECT_TRUE(TWindowsFS::DirectoryExists(windows));
  wchar_t buf[MAX_PATH + 1] = {};
  UINT n = ::GetWindowsDirectoryW(buf, MAX_PATH);
  ASSERT_GT(n, 0u);
  // GetWindowsDirectoryW gives the name without a closing backslash, while GetSpecialFolder ends
  // its names with one. Case is ignored, since the two sources may spell the name differently.
  EXPECT_EQ(Lower(windows), Lower(FromWide(buf) + "\\"));

  std::string local = GetSpecialFolder(0x1C, false);
  ASSERT_FALSE(local.empty());
  // 0xF000 is another number for the folder of 0x1C. 0xF001 and 0xF003 append "Profiles Backup" to
  // the folders of 0x1C and 0x1A.
  EXPECT_EQ(GetSpecialFolder(0xF000, false), local);
  EXPECT_EQ(GetSpecialFolder(0xF001, false), local + "Profiles Backup\\");
  EXPECT_EQ(GetSpecialFolder(0xF003, false), GetSpecialFolder(0x1A, false) + "Profiles Backup\\");
  // Known folders that have CSIDL values too: Documents, Music, Local AppData.
  EXPECT_EQ(Lower(GetSpecialFolder(0xF047, false)), Lower(GetSpecialFolder(5, false)));
  EXPECT_EQ(Lower(GetSpecialFolder(0xF04A, false)), Lower(GetSpecialFolder(13, false)));
  EXPECT_FALSE(GetSpecialFolder(0xF00F, false).empty());  // Downloads
  EXPECT_FALSE(GetSpecialFolder(38, false).empty());
  // A number with no folder behind it gives an empty string; 0xF04B is the one right after the
  // Music value above.
  EXPECT_EQ(GetSpecialFolder(0xF01A, false), "");
  EXPECT_EQ(GetSpecialFolder(0xF04B, false), "");
}

TEST(SpecialFoldersWin, ForceCreateMakesTheMissingFolder) {
  // With false the name is returned whether or not the folder exists.
  std::string backup = GetSpecialFolder(0xF001, false);
  ASSERT_FALSE(backup.empty());
  bool existed = TWindowsFS::DirectoryExists(backup);
  EXPECT_EQ(GetSpecialFolder(0xF001, true), backup);
  EXPECT_TRUE(TWindowsFS::DirectoryExists(backup));
  // This is a real folder of the user, so it is removed only if this test made it.
  if (!existed) {
    EXPECT_EQ(TWindowsFS::RemoveDirectory(backup), 0u);
  }
}

}  // namespace
