/*
 * Pins exact results of the conversions by running them in a fixed Central European zone. The
 * fixture sets the TZ variable before each test body and restores it afterwards, so the expected
 * texts do not depend on the machine. TZ belongs to the whole process, so other threads must not
 * be using local time meanwhile.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "support/DateTimeUtils.h"

namespace {

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return CombineDateTime(EncodeDate(y, mo, d), EncodeTime(h, mi, s, ms));
}

// Runs a test in a zone given by a POSIX TZ rule (no time-zone database
// needed), putting the caller's zone back afterwards.
class InZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // Keeps an unset TZ apart from an empty one. The value is copied because setenv may invalidate
    // the pointer from getenv.
    FHad = tz != nullptr;
    if (tz) FSaved = tz;
    // POSIX offsets count westward, so -1 means one hour ahead of UTC. M3.5.0 is the last Sunday
    // of March, at the default 02:00.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    if (FHad) setenv("TZ", FSaved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  bool FHad = false;
  std::string FSaved;
};

// Eight date digits, six time digits, then milliseconds padded to five: 123 ms ends in 00123.
std::string Fixed(TDateTime v) { return TDateTimeUtils::QXDateTimeToStrFixed(v, "invalid"); }

TEST_F(InZone, LocalToUTC) {
  EXPECT_EQ(Fixed(TDateTimeUtils::LocalTimeToGMTTime(At(2024, 1, 15, 12, 0, 0, 123))), "2024011511000000123");
  EXPECT_EQ(Fixed(TDateTimeUtils::LocalTimeToGMTTime(At(2024, 7, 1, 12))), "2024070110000000000");
  // Ambiguous: taken as standard time.
  EXPECT_EQ(Fixed(TDateTimeUtils::LocalTimeToGMTTime(At(2024, 10, 27, 2, 30))), "2024102701300000000");
  // Inside the skipped hour: shifted by the bias in force now.
  TDateTime skipped = At(2024, 3, 31, 2, 30);
  // The result varies with the season of the run: 02:30 becomes 01:30 or 00:30 UTC.
  EXPECT_TRUE(TDateTimeUtils::SameDateTime(TDateTimeUtils::LocalTimeToGMTTime(skipped),
                                           skipped + TDateTimeUtils::GMTBias() / 1440.0, false));
  int32_t bias = TDateTimeUtils::GMTBias();
  EXPECT_TRUE(bias == -60 || bias == -120) << bias;
}

TEST_F(InZone, UTCToLocal) {
  EXPECT_EQ(Fixed(TDateTimeUtils::GMTTimeToLocalTime(At(2024, 1, 15, 11, 0, 0, 123))), "2024011512000000123");
  EXPECT_EQ(Fixed(TDateTimeUtils::GMTTimeToLocalTime(At(2024, 7, 1, 10))), "2024070112000000000");
  EXPECT_EQ(Fixed(TDateTimeUtils::GMTTimeToLocalTime(At(2024, 10, 27, 0, 30))), "2024102702300000000");
  // The same local time as an hour earlier: 00:30 + 2 h and 01:30 + 1 h both give 02:30.
  EXPECT_EQ(Fixed(TDateTimeUtils::GMTTimeToLocalTime(At(2024, 10, 27, 1, 30))), "2024102702300000000");
  EXPECT_EQ(Fixed(TDateTimeUtils::ISO8601ToLocalDateTime("2024-07-01T10:00:00Z")), "2024070112000000000");
}

TEST_F(InZone, FileTimesInLocalTime) {
  // 2024-07-01 10:00:01.500 UTC
  uint64_t ticks = static_cast<uint64_t>(DateTimeToMilliseconds(At(2024, 7, 1, 10, 0, 1, 500)) -
                                         DateTimeToMilliseconds(EncodeDate(1601, 1, 1))) *
                   10000;
  // A FILETIME counts 100 ns steps since 1601, 10000 to the millisecond, with the low half first.
  FILETIME ft{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
  EXPECT_EQ(Fixed(TDateTimeUtils::FileTimeAsSystem(ft, false, true)), "2024070112000100500");
  // DOS times have two-second steps, so 12:00:01.500 drops to 12:00:00.
  EXPECT_EQ(Fixed(TDateTimeUtils::FileTimeAsDOS(ft, false, true)), "2024070112000000000");
}

}  // namespace
