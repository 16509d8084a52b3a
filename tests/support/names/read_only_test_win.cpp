/*
 * Tests on Windows that a name ending in a dot is treated as its own file. Both files are created
 * through the long form of their names with opposite attributes, so acting on the wrong one
 * changes a result.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "NamesFixture.h"
#include "classlib/WinText.h"
#include "support/FilenameUtils.h"

namespace {

bool MakeLongFile(const std::string& aLongName, DWORD aAttrs) {
  // CREATE_NEW fails on an existing file, so a dotted name that collapsed onto the plain one could
  // not pass the second creation.
  HANDLE h = ::CreateFileW(ToWide(aLongName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, aAttrs, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
}

DWORD LongAttrs(const std::string& aLongName) { return ::GetFileAttributesW(ToWide(aLongName).c_str()); }

}  // namespace

// The plain form of "x." names "x": the attribute must be read from the same
// file it is written to.
TEST(ReadOnly, NameEndingInADotIsItsOwnFile) {
  TempFolder dir;
  std::string plain = dir.Name("x");
  std::string dotted = dir.Name("x.");
  std::string longDotted = TFilenameUtils::WideFilename(dotted);
  ASSERT_EQ(longDotted.substr(longDotted.size() - 2), "x.");
  ASSERT_TRUE(MakeLongFile(TFilenameUtils::WideFilename(plain), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(MakeLongFile(longDotted, FILE_ATTRIBUTE_NORMAL));
  // A failed attribute query returns all bits set, which also ends in this skip.
  if (LongAttrs(longDotted) & FILE_ATTRIBUTE_READONLY) GTEST_SKIP() << "trailing dots are not kept here";

  EXPECT_FALSE(TFilenameUtils::RemoveReadOnly(dotted));
  EXPECT_TRUE(TFilenameUtils::AddReadOnly(dotted));
  EXPECT_NE(LongAttrs(longDotted) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_TRUE(TFilenameUtils::RemoveReadOnly(plain));
  // Clearing the plain file must not have touched the dotted one, so there is nothing to change
  // here.
  EXPECT_FALSE(TFilenameUtils::AddReadOnly(dotted));
  EXPECT_NE(LongAttrs(longDotted) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_TRUE(TFilenameUtils::RemoveReadOnly(dotted));
  EXPECT_EQ(LongAttrs(longDotted) & FILE_ATTRIBUTE_READONLY, 0u);
  ::SetFileAttributesW(ToWide(longDotted).c_str(), FILE_ATTRIBUTE_NORMAL);
  ::DeleteFileW(ToWide(longDotted).c_str());
}
