/*
 * Checks how lengths of time are split into units: durations written as text, the difference of
 * two dates, and the blocks of waiting that slow a transfer down. The text cases run from a table,
 * with the unit words passed in by the caller; units that are zero are left out, except that a
 * zero length still reads "0 seconds". The expected numbers are remainders after the larger units
 * are taken out.
 */
#include <gtest/gtest.h>

#include "support/DateTimeUtils.h"

namespace {

struct TDurationCase {
  int64_t Secs;
  // Drops the seconds once hours or days show: 3605 gives "1 hours" with it and "1 hours 5
  // seconds" without.
  bool NoSecsIfHours;
  const char* Text;
};

const TDurationCase kDurations[] = {
    {0, true, "0 seconds"},
    {-5, true, "0 seconds"},
    {1, true, "1 seconds"},
    {59, true, "59 seconds"},
    {60, true, "1 minutes"},
    {61, true, "1 minutes 1 seconds"},
    {3599, true, "59 minutes 59 seconds"},
    {3600, true, "1 hours"},
    {3661, true, "1 hours 1 minutes"},
    {3605, false, "1 hours 5 seconds"},
    {86399, true, "23 hours 59 minutes"},
    {86400, true, "1 days"},
    {90061, true, "1 days 1 hours 1 minutes"},
    {172805, true, "2 days"},
    {90061, false, "1 days 1 hours 1 minutes 1 seconds"},
    {INT64_MIN, true, "0 seconds"},
};

TEST(Durations, TextOfEachCase) {
  for (const TDurationCase& c : kDurations) {
    EXPECT_EQ(TDateTimeUtils::ToDaysHoursMinsSecs(c.Secs, "seconds", "minutes", "hours", "days", c.NoSecsIfHours),
              c.Text)
        << c.Secs;
  }
}

TEST(Durations, WordsAreUsedUnchangedAndTrailingBlanksGo) {
  EXPECT_EQ(TDateTimeUtils::ToDaysHoursMinsSecs(3725, "s", "min", "h", "d", false), "1 h 2 min 5 s");
  EXPECT_EQ(TDateTimeUtils::ToDaysHoursMinsSecs(0, "Sekunden", "Minuten", "Stunden", "Tage", true), "0 Sekunden");
  // A word ending in blanks loses them only at the very end.
  EXPECT_EQ(TDateTimeUtils::ToDaysHoursMinsSecs(61, "sec ", "min ", "h", "d", true), "1 min  1 sec");
}

TEST(Durations, LargestCountsStayExact) {
  // INT64_MAX is 106751991167300 * 86400 + 55807, and 55807 s are 15 h 30 min 7 s. Arithmetic in
  // double would lose the low digits.
  EXPECT_EQ(TDateTimeUtils::ToDaysHoursMinsSecs(INT64_MAX, "seconds", "minutes", "hours", "days", false),
            "106751991167300 days 15 hours 30 minutes 7 seconds");
}

TEST(Durations, UnknownBeyondTwoDays) {
  auto text = [](int64_t s) {
    return TDateTimeUtils::ToDaysHoursMinsSecs(s, "seconds", "minutes", "hours", "days", std::string("unknown"));
  };
  // 259200 is exactly three days, the first count too long to be told; one second less still gets
  // a text.
  EXPECT_EQ(text(259200), "unknown");
  EXPECT_EQ(text(2 * 86400 + 3600 + 30), "2 days 1 hours");
  EXPECT_EQ(text(3 * 86400 - 1), "2 days 23 hours 59 minutes");
  EXPECT_EQ(text(3605), "1 hours");  // seconds always dropped once hours show
  EXPECT_EQ(text(65), "1 minutes 5 seconds");
  EXPECT_EQ(text(0), "0 seconds");
}

TEST(BetweenDates, OrderDoesNotMatterAndUnitsAreRemainders) {
  TDateTime a = EncodeDate(2024, 3, 15) + EncodeTime(14, 5, 9, 123);
  TDateTime b = EncodeDate(2024, 3, 13) + EncodeTime(10, 1, 2, 500);
  int32_t d, h, m, s;
  // The difference is 2 days 4:04:06.623 whichever date comes first.
  TDateTimeUtils::BetweenDates(a, b, d, h, m, s);
  EXPECT_EQ(d, 2);
  EXPECT_EQ(h, 4);
  EXPECT_EQ(m, 4);
  EXPECT_EQ(s, 6);  // 6.623 s truncated
  int32_t d2, h2, m2, s2;
  TDateTimeUtils::BetweenDates(b, a, d2, h2, m2, s2);
  EXPECT_EQ(std::make_tuple(d, h, m, s), std::make_tuple(d2, h2, m2, s2));
}

TEST(ThrottleSleep, BlocksAndRest) {
  int32_t rest = -1;
  // 1048576 bytes at 512 KiB/s take 2000 ms, which is two blocks of 1000 ms with nothing left
  // over.
  EXPECT_EQ(TDateTimeUtils::ThrottleSleep(1048576, 512, 1000, rest), 2);
  EXPECT_EQ(rest, 0);
  rest = -1;
  // A rate of 0 means no limit, so there is no wait; it must not become a divisor.
  EXPECT_EQ(TDateTimeUtils::ThrottleSleep(1048576, 0, 1000, rest), 0);
  EXPECT_EQ(rest, 0);
  // 1.5 MiB at 1 MiB/s in 400 ms blocks: 3.75 blocks.
  EXPECT_EQ(TDateTimeUtils::ThrottleSleep(1572864, 1024, 400, rest), 3);
  // The transfer takes 1500 ms: three blocks of 400 ms and a rest of 300 ms.
  EXPECT_EQ(rest, 300);
  // A huge transfer at the slowest rate stays a large positive count.
  EXPECT_GT(TDateTimeUtils::ThrottleSleep(INT64_MAX, 1, 1, rest), int64_t(1) << 40);
  EXPECT_GE(rest, 0);
}

}  // namespace
