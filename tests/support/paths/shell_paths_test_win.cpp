/*
 * Tests the path functions whose results are tied to Windows: relative paths, visual ordering,
 * hashing and base folder removal. It also holds the program's own upper case table and hash
 * against what the system gives, so that both agree on which names are equal.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "classlib/SysUtils.h"
#include "support/FilenameUtils.h"

namespace {

using F = TFilenameUtils;

TEST(ShellPathsWin, RelativeAndAbsolute) {
  EXPECT_EQ(F::RelativeToAbsolute("..\\x", "C:\\a\\b"), "C:\\a\\x");
  EXPECT_EQ(F::RelativeToAbsolute(".\\y\\..\\z", "C:\\a\\"), "C:\\a\\z");
  // 300 characters exceed MAX_PATH, and the result is then empty rather than cut.
  EXPECT_EQ(F::RelativeToAbsolute(std::string(300, 'n'), "C:\\a"), "");
  EXPECT_EQ(F::AbsoluteToRelative("C:\\a\\x\\f.txt", "C:\\a\\b"), "..\\x\\f.txt");
  // No relative path leads from one drive to another.
  EXPECT_EQ(F::AbsoluteToRelative("D:\\a\\f.txt", "C:\\a"), "");
  EXPECT_EQ(F::AbsoluteToRelative("C:\\" + std::string(300, 'n'), "C:\\a"), "");
}

TEST(ShellPathsWin, VisualOrder) {
  // Digits compare as numbers, so 2 comes before 10; plain text order would put "file10" first.
  EXPECT_LT(F::CompareFilenameVisual("file2", "file10"), 0);
  EXPECT_GT(F::CompareFilenameVisual("File10", "file9"), 0);
  EXPECT_EQ(F::CompareFilenameVisual("ABC", "abc"), 0);
}

TEST(ShellPathsWin, SystemHashMatchesOurFold) {
  // Windows hashes and folds itself here; the rule our own fold implements
  // must give the same value.
  const std::u16string names[] = {u"file.TXT", u"\u00C4rger\u00E9", u"\u0416\u0436\u03A9\u03C9", u""};
  for (const std::u16string& n : names) {
    std::string s = Utf16ToUtf8(n);
    EXPECT_EQ(F::HashFilename(s, true), FilenameUtilsDetail::HashUnits(n, true)) << s;
    EXPECT_EQ(F::HashFilename(s, false), FilenameUtilsDetail::HashUnits(n, false)) << s;
  }
  // 32,768 units take 65,536 bytes, one more than the 16-bit byte length of a counted string can
  // hold, so the hash is 0.
  EXPECT_EQ(F::HashFilename(std::string(32768, 'a'), false), 0u);
}

TEST(ShellPathsWin, OurUpperCaseTableIsTheSystems) {
  // Every code unit of the plane, lone surrogates included, against the
  // system's own upper case of one unit.
  using TUpcase = WCHAR(NTAPI*)(WCHAR);
  const auto up = reinterpret_cast<TUpcase>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlUpcaseUnicodeChar")));
  ASSERT_NE(up, nullptr);
  // Mismatches are collected into one string, so a single failure lists them all.
  std::string differences;
  for (uint32_t u = 0; u < 0x10000; ++u) {
    const uint32_t system = up(static_cast<WCHAR>(u));
    const uint32_t ours = FilenameUtilsDetail::UpcaseUnit(static_cast<char16_t>(u));
    if (system != ours) differences += Format(" U+%04X:%04X/%04X", u, system, ours);
  }
  EXPECT_EQ(differences, "");
}

TEST(ShellPathsWin, RemoveBaseFolder) {
  EXPECT_EQ(F::RemoveBaseFolder("C:\\Base", "c:\\base\\sub\\f.txt"), "sub\\f.txt");
  EXPECT_EQ(F::RemoveBaseFolder("C:\\Base\\", "C:\\Other\\f.txt"), "");
  EXPECT_EQ(F::RemoveBaseFolder("C:\\\xC3\x84", "C:\\\xC3\xA4\\f"), "f");
}

}  // namespace
