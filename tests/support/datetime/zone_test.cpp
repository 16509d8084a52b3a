/*
 * Checks how local wall-clock times are classified and how they convert to and from UTC. The
 * classification tests build their zone rules by hand, so the machine's own zone plays no part.
 * The conversion tests use the zone the process runs in and therefore compare results with each
 * other instead of expecting a particular local time. A bias is the number of minutes to add to
 * local time to get UTC, so zones east of Greenwich have negative ones.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/DateTimeUtils.h"

namespace {

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return CombineDateTime(EncodeDate(y, mo, d), EncodeTime(h, mi, s, ms));
}

// The result is a yearly rule, not a calendar date: Day holds which Sunday of the month is meant,
// 1 to 5, with 5 for the last one. Rule(3, 5, 2) falls on 31 March in 2024 and on 26 March in
// 2023.
TDateTimeFields Rule(uint16_t month, uint16_t week, uint16_t hour) {
  TDateTimeFields f;
  f.Month = month;
  f.DayOfWeek = 0;  // Sunday
  f.Day = week;
  f.Hour = hour;
  return f;
}

// Central Europe: daylight time from the last Sunday of March 02:00 to the
// last Sunday of October 03:00.
TTimeZoneRules CentralEurope() {
  TTimeZoneRules r;
  r.Bias = -60;
  // Added to Bias while daylight time runs: -60 + -60 gives the -120 expected in July.
  r.DaylightBias = -60;
  r.DaylightDate = Rule(3, 5, 2);
  r.StandardDate = Rule(10, 5, 3);
  return r;
}

// Sydney: daylight time from the first Sunday of October 02:00 to the first
// Sunday of April 03:00.
TTimeZoneRules Sydney() {
  TTimeZoneRules r;
  r.Bias = -600;
  r.DaylightBias = -60;
  // October comes after April, so daylight time runs across the new year; a plain start-before-end
  // comparison would get January and December wrong.
  r.DaylightDate = Rule(10, 1, 2);
  r.StandardDate = Rule(4, 1, 3);
  return r;
}

struct TZoneCase {
  TTimeZoneRules (*Rules)();
  TDateTime Local;
  TLocalTimeKind Kind;
  int32_t Bias;
};

// The skipped hour includes 02:00 and excludes 03:00. Times in it, like those in the repeated
// hour, must report the standard bias.
TEST(ZoneRules, ClassifiesLocalTimes) {
  const TZoneCase kCases[] = {
      {CentralEurope, At(2024, 1, 15, 12), ELTK_Standard, -60},
      {CentralEurope, At(2024, 7, 1, 12), ELTK_Daylight, -120},
      {CentralEurope, At(2024, 3, 31, 1, 59, 59, 999), ELTK_Standard, -60},
      {CentralEurope, At(2024, 3, 31, 2), ELTK_Invalid, -60},
      {CentralEurope, At(2024, 3, 31, 2, 30), ELTK_Invalid, -60},
      {CentralEurope, At(2024, 3, 31, 3), ELTK_Daylight, -120},
      {CentralEurope, At(2024, 10, 27, 1, 59), ELTK_Daylight, -120},
      {CentralEurope, At(2024, 10, 27, 2, 30), ELTK_Ambiguous, -60},
      {CentralEurope, At(2024, 10, 27, 3), ELTK_Standard, -60},
      {CentralEurope, At(2023, 3, 26, 2, 15), ELTK_Invalid, -60},  // last Sunday of March 2023
      {Sydney, At(2024, 1, 15, 12), ELTK_Daylight, -660},
      {Sydney, At(2024, 7, 1, 12), ELTK_Standard, -600},
      {Sydney, At(2024, 4, 7, 2, 30), ELTK_Ambiguous, -600},
      {Sydney, At(2024, 10, 6, 2, 30), ELTK_Invalid, -600},
      {Sydney, At(2024, 12, 31, 23), ELTK_Daylight, -660},
  };
  for (const TZoneCase& c : kCases) {
    // No case expects 12345, so a call that leaves bias unwritten fails.
    int32_t bias = 12345;
    EXPECT_EQ(TDateTimeUtils::ClassifyLocalTime(c.Rules(), c.Local, bias), c.Kind)
        << TDateTimeUtils::QXDateTimeToStrFixed(c.Local, "");
    EXPECT_EQ(bias, c.Bias) << TDateTimeUtils::QXDateTimeToStrFixed(c.Local, "");
  }
}

TEST(ZoneRules, NoDaylightTimeOrBrokenRulesMeanStandard) {
  TTimeZoneRules r;
  r.Bias = 300;
  int32_t bias = 0;
  EXPECT_EQ(TDateTimeUtils::ClassifyLocalTime(r, At(2024, 7, 1), bias), ELTK_Standard);
  EXPECT_EQ(bias, 300);
  TTimeZoneRules broken = CentralEurope();
  // Week 9 is beyond 5 and weekday 70 is beyond 6, so neither date can be resolved.
  broken.DaylightDate.Day = 9;
  broken.StandardDate.DayOfWeek = 70;
  EXPECT_EQ(TDateTimeUtils::ClassifyLocalTime(broken, At(2024, 7, 1), bias), ELTK_Standard);
  TTimeZoneRules badMonth = CentralEurope();
  badMonth.StandardDate.Month = 13;
  EXPECT_EQ(TDateTimeUtils::ClassifyLocalTime(badMonth, At(2024, 7, 1), bias), ELTK_Standard);
}

TEST(ZoneConversions, NoDateStaysNoDate) {
  EXPECT_EQ(TDateTimeUtils::GMTTimeToLocalTime(1.0), 1.0);
  EXPECT_EQ(TDateTimeUtils::LocalTimeToGMTTime(0.25), 1.0);
  EXPECT_EQ(TDateTimeUtils::LocalTimeToGMTTime(-100.0), 1.0);
}

TEST(ZoneConversions, RoundTripAwayFromTransitions) {
  for (TDateTime utc : {At(2024, 1, 15, 12, 0, 0, 123), At(2024, 7, 1, 9, 30, 15, 999), At(1999, 12, 31, 23, 59)}) {
    TDateTime local = TDateTimeUtils::GMTTimeToLocalTime(utc);
    EXPECT_TRUE(TDateTimeUtils::SameDateTime(TDateTimeUtils::LocalTimeToGMTTime(local), utc, false))
        << TDateTimeUtils::QXDateTimeToStrFixed(utc, "");
  }
  TDateTime now = TDateTimeUtils::NowAsGMTTime();
  // A day is 1.0, so 1.0 / 1440 is one minute, which absorbs the time between the two clock
  // readings.
  EXPECT_NEAR(now, TDateTimeUtils::LocalTimeToGMTTime(Now()), 1.0 / 1440);
  EXPECT_NEAR(TDateTimeUtils::GMTTimeToLocalTime(now) + TDateTimeUtils::GMTBias() / 1440.0, now, 1.0 / 1440);
}

TEST(ZoneConversions, ParallelCallersAgree) {
  const TDateTime utc = At(2024, 7, 1, 9, 30);
  const TDateTime expected = TDateTimeUtils::GMTTimeToLocalTime(utc);
  std::vector<std::thread> threads;
  // The workers only count mismatches; the check itself waits until all of them are joined.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        if (TDateTimeUtils::GMTTimeToLocalTime(utc) != expected) ++wrong;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
