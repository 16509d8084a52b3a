/*
 * Checks that without Windows the version lookup fails with zeroed numbers and the error mode
 * cannot be set.
 */
#include <gtest/gtest.h>

#include "support/WindowsInfo.h"

TEST(WindowsInfoPosix, NoVersionsAndNoErrorModes) {
  int32_t a = 7, b = 7, c = 7, d = 7;
  EXPECT_FALSE(FileVersionNumbers("", a, b, c, d));
  EXPECT_EQ(a + b + c + d, 0);
  uint32_t old = 7;
  EXPECT_FALSE(SetThreadErrorModeCompat(SEM_FAILCRITICALERRORS, old));
}
