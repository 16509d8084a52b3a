// POSIX: only regular files keep share modes; a device given twice as an
// output is no conflict.
#include <gtest/gtest.h>

#include "classlib/Classes.h"

TEST(ShareLockPosix, DevicesAreNeverLocked) {
  TFileStream first("/dev/null", fmCreate | fmShareDenyWrite);
  TFileStream second("/dev/null", fmCreate | fmShareDenyWrite);
  first.WriteBuffer("a", 1);
  second.WriteBuffer("b", 1);
}
