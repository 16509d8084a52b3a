#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "classlib/DateUtils.h"
#include "classlib/SysUtils.h"
#include "support/WindowsFS.h"

namespace {

using WindowsFSDetail::FileTimeToLocal;
using WindowsFSDetail::LocalToFileTime;

TDateTimeFields Transition(int aMonth, int aWeek, int aHour) {
  TDateTimeFields f;
  f.Month = static_cast<uint16_t>(aMonth);
  f.DayOfWeek = 0;  // Sunday
  f.Day = static_cast<uint16_t>(aWeek);
  f.Hour = static_cast<uint16_t>(aHour);
  return f;
}

// US Eastern time, whose daylight-saving dates changed in 2007: first
// Sunday of April to last Sunday of October before, second Sunday of March
// to first Sunday of November since.
bool EasternRules(int aYear, TTimeZoneRules& aRules) {
  aRules.Bias = 300;
  aRules.StandardBias = 0;
  aRules.DaylightBias = -60;
  if (aYear < 2007) {
    aRules.DaylightDate = Transition(4, 1, 2);
    aRules.StandardDate = Transition(10, 5, 2);
  } else {
    aRules.DaylightDate = Transition(3, 2, 2);
    aRules.StandardDate = Transition(11, 1, 2);
  }
  return true;
}

TDateTime At(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
  return CombineDateTime(EncodeDate(y, mo, d), EncodeTime(h, mi, s, ms));
}

int64_t FileTimeOfUTC(TDateTime aUTC) { return (DateTimeToMilliseconds(aUTC) + 109205LL * 86400000LL) * 10000; }

TEST(FileDateZones, LocalDatesUseTheRulesOfTheirYear) {
  struct Case {
    TDateTime Local, UTC;
  };
  const Case cases[] = {
      // Standard time under the old rules, daylight time under the new.
      {At(2006, 3, 20, 12, 0), At(2006, 3, 20, 17, 0)},
      {At(2020, 3, 20, 12, 0), At(2020, 3, 20, 16, 0)},
      {At(2006, 10, 30, 12, 0), At(2006, 10, 30, 17, 0)},
      {At(2020, 10, 30, 12, 0), At(2020, 10, 30, 16, 0)},
      {At(2019, 1, 15, 23, 59, 59, 999), At(2019, 1, 16, 4, 59, 59, 999)},
      // The repeated hour is taken as standard time.
      {At(2020, 11, 1, 1, 30), At(2020, 11, 1, 6, 30)},
  };
  for (const Case& c : cases) {
    int64_t ft = 0;
    ASSERT_TRUE(LocalToFileTime(c.Local, EasternRules, ft)) << c.Local;
    EXPECT_EQ(ft, FileTimeOfUTC(c.UTC)) << c.Local;
    EXPECT_EQ(DateTimeToMilliseconds(FileTimeToLocal(ft, EasternRules)), DateTimeToMilliseconds(c.Local)) << c.Local;
  }
}

TEST(FileDateZones, ReadingUsesTheRulesOfTheDate) {
  EXPECT_EQ(DateTimeToMilliseconds(FileTimeToLocal(FileTimeOfUTC(At(2006, 3, 20, 17, 0)), EasternRules)),
            DateTimeToMilliseconds(At(2006, 3, 20, 12, 0)));
  // Both passes of the repeated hour read as 01:30.
  EXPECT_EQ(DateTimeToMilliseconds(FileTimeToLocal(FileTimeOfUTC(At(2020, 11, 1, 5, 30)), EasternRules)),
            DateTimeToMilliseconds(At(2020, 11, 1, 1, 30)));
  EXPECT_EQ(DateTimeToMilliseconds(FileTimeToLocal(FileTimeOfUTC(At(2020, 11, 1, 6, 30)), EasternRules)),
            DateTimeToMilliseconds(At(2020, 11, 1, 1, 30)));
  // Around the skipped hour.
  EXPECT_EQ(DateTimeToMilliseconds(FileTimeToLocal(FileTimeOfUTC(At(2020, 3, 8, 6, 59)), EasternRules)),
            DateTimeToMilliseconds(At(2020, 3, 8, 1, 59)));
  EXPECT_EQ(DateTimeToMilliseconds(FileTimeToLocal(FileTimeOfUTC(At(2020, 3, 8, 7, 0)), EasternRules)),
            DateTimeToMilliseconds(At(2020, 3, 8, 3, 0)));
  // Below a millisecond is dropped.
  EXPECT_EQ(DateTimeToMilliseconds(FileTimeToLocal(FileTimeOfUTC(At(2019, 1, 1, 5, 0, 0, 7)) + 9999, EasternRules)),
            DateTimeToMilliseconds(At(2019, 1, 1, 0, 0, 0, 7)));
}

TEST(FileDateZones, SkippedHourRaises) {
  int64_t ft = 0;
  EXPECT_THROW(LocalToFileTime(At(2020, 3, 8, 2, 30), EasternRules, ft), Exception);
  EXPECT_THROW(LocalToFileTime(At(2006, 4, 2, 2, 0), EasternRules, ft), Exception);
  // The same date under the rules of another year is no transition.
  EXPECT_TRUE(LocalToFileTime(At(2006, 3, 12, 2, 30), EasternRules, ft));
}

TEST(FileDateZones, NoDateAndOutOfRange) {
  EXPECT_EQ(FileTimeToLocal(0, EasternRules), 1.0);
  EXPECT_EQ(FileTimeToLocal(-5, EasternRules), 1.0);
  // 1601 lies before the no-date limit of local dates.
  EXPECT_EQ(FileTimeToLocal(10000, EasternRules), 1.0);
  EXPECT_EQ(FileTimeToLocal(FileTimeOfUTC(At(2019, 1, 1, 0, 0)), nullptr), 1.0);
  auto none = [](int, TTimeZoneRules&) { return false; };
  EXPECT_EQ(FileTimeToLocal(FileTimeOfUTC(At(2019, 1, 1, 0, 0)), none), 1.0);
  int64_t ft = 0;
  EXPECT_FALSE(LocalToFileTime(At(2019, 1, 1, 0, 0), none, ft));
  EXPECT_FALSE(LocalToFileTime(EncodeDate(1600, 12, 31), EasternRules, ft));
  EXPECT_TRUE(LocalToFileTime(EncodeDate(1601, 1, 2), EasternRules, ft));
  EXPECT_FALSE(LocalToFileTime(1e300, EasternRules, ft));
  EXPECT_FALSE(LocalToFileTime(std::nan(""), EasternRules, ft));
}

}  // namespace
