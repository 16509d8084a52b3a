/*
 * Checks that widening leaves names untouched on POSIX, backslashes included, while the directory
 * forms end in exactly one slash and unwidening still removes a Windows prefix.
 */
#include <gtest/gtest.h>

#include "support/FilenameUtils.h"

TEST(WideFilenamePosix, NameIsItsOwnLongForm) {
  for (const char* s : {"", "file.txt", "/tmp/a/../b", "C:\\dir\\file", "\\\\server\\share"})
    EXPECT_EQ(TFilenameUtils::WideFilename(s), s);
}

TEST(WideFilenamePosix, DirectoriesEndInSlash) {
  EXPECT_EQ(TFilenameUtils::WideDirectory("/tmp/dir"), "/tmp/dir/");
  EXPECT_EQ(TFilenameUtils::WideDirectory("/tmp/dir/"), "/tmp/dir/");
  EXPECT_EQ(TFilenameUtils::WideDirectory(""), "/");
  EXPECT_EQ(TFilenameUtils::UnWideDirectory("\\\\?\\x", false), "x/");
}
