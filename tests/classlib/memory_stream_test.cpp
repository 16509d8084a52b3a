/*
 * Checks that Read returns a short count where ReadBuffer throws.
 */
#include <gtest/gtest.h>

#include "classlib/Classes.h"

TEST(MemoryStream, ReadWriteSeek) {
  TMemoryStream m;
  EXPECT_EQ(m.Write("hello", 5), 5);
  EXPECT_EQ(m.Size(), 5);
  m.SetPosition(1);
  // The zeros end the string that EXPECT_STREQ compares.
  char buf[8] = {};
  EXPECT_EQ(m.Read(buf, 8), 4);
  EXPECT_STREQ(buf, "ello");
  EXPECT_EQ(m.Read(buf, 8), 0);
  m.SetPosition(3);
  // Only 2 of 5 bytes remain.
  EXPECT_THROW(m.ReadBuffer(buf, 3), EReadError);
}
