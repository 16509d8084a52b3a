/*
 * Pins the date-time arithmetic of the support unit to exact values: day numbers, fixed-width
 * digit texts, ISO 8601 texts, Unix milliseconds and FILETIME conversions. A date-time is a double
 * that counts days from 1899-12-30 and carries the time of day in its fraction. Many tests build
 * their input with At and compare through Fixed, so that a failure prints readable digits and a
 * difference in the last bits of the double does not matter. The value 1.0 keeps coming back as
 * the mark for "no date". Where local time is involved, the expected value is computed with
 * GMTTimeToLocalTime, so the checks do not depend on the machine's time zone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/DateTimeUtils.h"

namespace {

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return CombineDateTime(EncodeDate(y, mo, d), EncodeTime(h, mi, s, ms));
}

// Gives 19 digits: year, month, day, hour, minute and second in 14, then the milliseconds in five.
// A value that cannot be written as a date comes back as "invalid", which no digit text can equal.
std::string Fixed(TDateTime v) { return TDateTimeUtils::QXDateTimeToStrFixed(v, "invalid"); }

TEST(ClassLibDates, EncodeDecodeAndKnownDays) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1899, 12, 31), 1.0);
  // 25569 days lie between 1899-12-30 and 1970-01-01; the Unix conversions below rest on this
  // distance.
  EXPECT_EQ(EncodeDate(1970, 1, 1), 25569.0);
  EXPECT_EQ(EncodeDate(2000, 2, 29), 36585.0);
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  int y, m, d;
  DecodeDate(-1.25, y, m, d);  // before 1899-12-30 the fraction still counts forward
  EXPECT_EQ(std::make_tuple(y, m, d), std::make_tuple(1899, 12, 29));
  EXPECT_EQ(At(1899, 12, 29, 6), -1.25);
  // Days are numbered from Sunday as 1, so Friday is 6.
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 15)), 6);  // a Friday
  // Neither NaN nor 1e300 fits an integer day number, and converting such a double to an integer
  // is undefined in C++, so an exception is expected before any day is computed.
  EXPECT_THROW(DecodeDate(std::numeric_limits<double>::quiet_NaN(), y, m, d), EConvertError);
  EXPECT_THROW(DecodeDate(1e300, y, m, d), EConvertError);
}

// DOS time stamps hold seconds in steps of two. The result moves up to the next even second as
// soon as anything lies past the current one, even a single millisecond: 10:00:02.001 becomes
// 10:00:04.
TEST(MakeDOSDateTime, RoundsUpToTheTwoSecondGrid) {
  TDateTime day = EncodeDate(2024, 3, 15);
  EXPECT_EQ(Fixed(TDateTimeUtils::MakeDOSDateTime(day + EncodeTime(10, 0, 1, 0))), "2024031510000200000");
  TDateTime even = day + EncodeTime(10, 0, 2, 0);
  EXPECT_EQ(TDateTimeUtils::MakeDOSDateTime(even), even);  // returned as it came
  EXPECT_EQ(Fixed(TDateTimeUtils::MakeDOSDateTime(day + EncodeTime(10, 0, 2, 1))), "2024031510000400000");
  EXPECT_EQ(Fixed(TDateTimeUtils::MakeDOSDateTime(day + EncodeTime(10, 0, 0, 500))), "2024031510000200000");
  // The carry runs through the whole date: 23:59:59.500 rounds to 24:00:00, which is midnight of
  // the next day. The case after it carries into the next year as well.
  EXPECT_EQ(Fixed(TDateTimeUtils::MakeDOSDateTime(day + EncodeTime(23, 59, 59, 500))), "2024031600000000000");
  EXPECT_EQ(Fixed(TDateTimeUtils::MakeDOSDateTime(EncodeDate(2024, 12, 31) + EncodeTime(23, 59, 58, 1))),
            "2025010100000000000");
  EXPECT_EQ(TDateTimeUtils::MakeDOSDateTime(1.0), 1.0);
  // Anything below 1.0 counts as no date and is brought to the one value 1.0.
  EXPECT_EQ(TDateTimeUtils::MakeDOSDateTime(-3.5), 1.0);
}

TEST(FixedWidth, DateTimeTextAndBack) {
  TDateTime v = At(2024, 3, 15, 14, 5, 9, 123);
  EXPECT_EQ(Fixed(v), "2024031514050900123");
  EXPECT_EQ(Fixed(TDateTimeUtils::QXDateTimeStrToDateTime(Fixed(v), 1.0)), Fixed(v));
  // Covers both ends of the year range and a time one millisecond after midnight. Year 1 has a
  // negative day number, so the fraction's direction is tested too. SameDateTime is used because
  // reading back may differ from the original in the last bits.
  for (TDateTime w : {At(1, 1, 1), At(9999, 12, 31, 23, 59, 59, 999), At(1980, 2, 29, 0, 0, 0, 1)})
    EXPECT_TRUE(TDateTimeUtils::SameDateTime(TDateTimeUtils::QXDateTimeStrToDateTime(Fixed(w), 1.0), w, false))
        << Fixed(w);
  EXPECT_EQ(Fixed(std::numeric_limits<double>::quiet_NaN()), "invalid");
  // 1e12 days is finite but lies far beyond year 9999, the last year four digits can hold.
  EXPECT_EQ(Fixed(1e12), "invalid");
}

TEST(FixedWidth, ShortAndBadTextsGiveTheDefault) {
  const double kDefault = 42.0;
  // The default 42.0 is a valid date but not the no-date value 1.0, so a result of 42.0 can come
  // from nowhere but the default argument.
  auto read = [&](const char* s) { return TDateTimeUtils::QXDateTimeStrToDateTime(s, kDefault); };
  EXPECT_EQ(read(""), kDefault);
  EXPECT_EQ(read("20240315140509"), kDefault);  // 14 characters: no millisecond field
  EXPECT_EQ(read("2024031514"), kDefault);
  // The single digit left for the milliseconds is read as the number 1, giving 1 ms; it is not
  // padded on the right to 10000. Four digits work the same way below: "0012" is 12 ms.
  EXPECT_EQ(Fixed(read("202403151405091")), "2024031514050900001");  // 15: the digits that are there
  EXPECT_EQ(Fixed(read("202403151405090012")), "2024031514050900012");
  // Reading stops after 19 characters, so whatever follows them does not spoil the text.
  EXPECT_EQ(Fixed(read("2024031514050900123trailing")), "2024031514050900123");
  EXPECT_EQ(read("2024021314050900123x"), At(2024, 2, 13, 14, 5, 9, 123));
  EXPECT_EQ(read("2024023014050900123"), kDefault);  // 30 February
  EXPECT_EQ(read("2024031525050900123"), kDefault);  // hour 25
  // Five digits leave room for values up to 99999, so the range of the milliseconds needs its own
  // check; 999 is the largest one accepted.
  EXPECT_EQ(read("2024031514050901000"), kDefault);  // 1000 ms
  EXPECT_EQ(read("2024x31514050900123"), kDefault);
}

TEST(FixedWidth, TimeTextAndBack) {
  TTime t = EncodeTime(14, 5, 9, 123);
  // The time alone takes 11 digits: six for hour, minute and second, five for the milliseconds.
  EXPECT_EQ(TDateTimeUtils::QXTimeToStrFixed(t, "?"), "14050900123");
  EXPECT_EQ(TDateTimeUtils::QXTimeToStrFixed(std::numeric_limits<double>::infinity(), "?"), "?");
  EXPECT_EQ(TDateTimeUtils::QXTimeToStrFixedToTime("14050900123", -1), t);
  EXPECT_EQ(TDateTimeUtils::QXTimeToStrFixedToTime("", -1), -1);
  // Six digits without a millisecond field are too short, just as 14 are for the full date-time.
  EXPECT_EQ(TDateTimeUtils::QXTimeToStrFixedToTime("140509", -1), -1);
  EXPECT_EQ(TDateTimeUtils::QXTimeToStrFixedToTime("24000000000", -1), -1);
}

// A value of 1.0 or less is no date and loses against a real one, even though it is numerically
// smaller. The smaller value wins once both are real dates.
TEST(Calendar, EarliestValidTime) {
  EXPECT_EQ(TDateTimeUtils::EarliestValidTime(1.0, 1.0), 1.0);
  EXPECT_EQ(TDateTimeUtils::EarliestValidTime(0.5, -2.0), -2.0);  // two no-dates: the second
  EXPECT_EQ(TDateTimeUtils::EarliestValidTime(45000.5, 1.0), 45000.5);
  EXPECT_EQ(TDateTimeUtils::EarliestValidTime(45000.5, 44000.0), 44000.0);
  EXPECT_EQ(TDateTimeUtils::EarliestValidTime(1.0, 44000.0), 44000.0);
}

// The expected weeks agree with blocks of seven days from the quarter's first day: day 7 is in
// week 1, day 8 in week 2, and day 92 gives (92 - 1) / 7 + 1 = 14 in whole numbers.
TEST(Calendar, DayAndWeekOfQuarter) {
  EXPECT_EQ(TDateTimeUtils::WeekOfQuarter(EncodeDate(2023, 1, 7)), 1);
  EXPECT_EQ(TDateTimeUtils::WeekOfQuarter(EncodeDate(2023, 1, 8)), 2);
  EXPECT_EQ(TDateTimeUtils::WeekOfQuarter(EncodeDate(2023, 4, 1)), 1);
  // The leap day shows here: 31 + 29 + 1 = 61 in 2024, against 31 + 28 + 1 = 60 in 2023.
  EXPECT_EQ(TDateTimeUtils::DayOfQuarter(EncodeDate(2024, 3, 1)), 61);
  EXPECT_EQ(TDateTimeUtils::DayOfQuarter(EncodeDate(2023, 3, 1)), 60);
  EXPECT_EQ(TDateTimeUtils::DayOfQuarter(EncodeDate(2023, 12, 31)), 92);
  EXPECT_EQ(TDateTimeUtils::WeekOfQuarter(EncodeDate(2023, 12, 31)), 14);
}

TEST(Calendar, StripAndCompare) {
  TDateTime a = At(2024, 3, 15, 14, 5, 9, 123), b = At(2024, 3, 15, 14, 5, 9, 999);
  EXPECT_EQ(TDateTimeUtils::StripMilliseconds(a), At(2024, 3, 15, 14, 5, 9));
  // A value below 1.0 and an infinite one both end as the no-date value instead of raising.
  EXPECT_EQ(TDateTimeUtils::StripMilliseconds(0.75), 1.0);
  EXPECT_EQ(TDateTimeUtils::StripMilliseconds(std::numeric_limits<double>::infinity()), 1.0);
  // The last argument tells whether milliseconds are ignored: .123 and .999 of the same second
  // differ without it and match with it.
  EXPECT_FALSE(TDateTimeUtils::SameDateTime(a, b, false));
  EXPECT_TRUE(TDateTimeUtils::SameDateTime(a, b, true));
  // Values a rounding error apart are the same time stamp.
  EXPECT_TRUE(TDateTimeUtils::SameDateTime(a, a + 1e-12, false));
}

TEST(Iso8601, UTCText) {
  TDateTime v = At(2024, 3, 15, 14, 5, 9, 123);
  EXPECT_EQ(TDateTimeUtils::UTCDateTimeToISO8601(v, true), "2024-03-15T14:05:09Z");
  EXPECT_EQ(TDateTimeUtils::UTCDateTimeToISO8601(v, false), "2024-03-15T14:05:09.123Z");
  // With milliseconds asked for, the three digits are written even when they are zero.
  EXPECT_EQ(TDateTimeUtils::UTCDateTimeToISO8601(At(2024, 3, 15, 14, 5, 9), false), "2024-03-15T14:05:09.000Z");
}

TEST(Iso8601, ReadBackAsLocalTime) {
  TDateTime utc = At(2024, 3, 15, 14, 5, 9, 123);
  TDateTime local = TDateTimeUtils::GMTTimeToLocalTime(utc);
  // Four spellings of one instant: 15:05 at +01:00 and 09:05 at -0500 are both 14:05 UTC, the
  // basic form does without separators, and digits after the third decimal place leave the
  // millisecond unchanged.
  for (const char* s : {"2024-03-15T14:05:09.123Z", "2024-03-15T15:05:09.123+01:00", "20240315T090509.123-0500",
                        "2024-03-15T14:05:09.1234567Z"})
    EXPECT_TRUE(TDateTimeUtils::SameDateTime(TDateTimeUtils::ISO8601ToLocalDateTime(s), local, false)) << s;
  // Without a zone designator the text is local time already.
  EXPECT_TRUE(TDateTimeUtils::SameDateTime(TDateTimeUtils::ISO8601ToLocalDateTime("2024-03-15T14:05:09.123"), utc,
                                           false));
  // A date alone has no zone designator either, so it is taken as local midnight without a shift.
  EXPECT_EQ(TDateTimeUtils::ISO8601ToLocalDateTime("2024-03-15"), EncodeDate(2024, 3, 15));
  // An empty text means no date, while an unreadable one raises, as the next test shows.
  EXPECT_EQ(TDateTimeUtils::ISO8601ToLocalDateTime(""), 1.0);
  // 24:00:00 is only an XML Schema form: the end of the day.
  EXPECT_TRUE(TDateTimeUtils::SameDateTime(TDateTimeUtils::ISO8601ToLocalDateTime("2024-03-15T24:00:00Z"),
                                           TDateTimeUtils::GMTTimeToLocalTime(EncodeDate(2024, 3, 16)), false));
}

// The texts fail for different reasons, among them month 13, an offset of 25 hours, a second past
// 24:00:00, a negative or five-digit year, trailing characters, a decimal point without digits and
// a blank in place of the T.
TEST(Iso8601, TextsNeitherParserTakesRaise) {
  for (const char* s : {"yesterday", "2024-13-01T00:00:00Z", "2024-03-15T14:05:09+25:00", "2024-03-15T24:00:01Z",
                        "-0001-01-01T00:00:00Z", "2024-03-15T14:05:09Zjunk", "2024-02-30", "10000-01-01T00:00:00Z",
                        "2024-03-15T14:05:09.", "2024-03-15 14:05:09"})
    EXPECT_THROW(TDateTimeUtils::ISO8601ToLocalDateTime(s), EConvertError) << s;
}

TEST(UnixMS, CountsFrom1970WithoutZoneShift) {
  EXPECT_EQ(TDateTimeUtils::DateTimeToUnixMS(EncodeDate(1970, 1, 1)), 0);
  // Day 45366 less 25569 is 19797 days, or 1710460800000 ms; 14:05:09.123 adds 50709123 ms.
  EXPECT_EQ(TDateTimeUtils::DateTimeToUnixMS(At(2024, 3, 15, 14, 5, 9, 123)), 1710511509123LL);
  EXPECT_EQ(TDateTimeUtils::DateTimeToUnixMS(At(1969, 12, 31, 23, 59, 59)), -1000);
  // No date stands for now.
  int64_t now = TDateTimeUtils::DateTimeToUnixMS(1.0);
  // The two sides read the clock at different moments, hence the tolerance of 60000 ms.
  EXPECT_NEAR(static_cast<double>(now), static_cast<double>(TDateTimeUtils::DateTimeToUnixMS(Now())), 60000.0);
}

// Splits the 64-bit count into the two halves of a FILETIME; the first cast keeps the low 32 bits.
FILETIME FileTimeOf(uint64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<uint32_t>(ticks);
  ft.dwHighDateTime = static_cast<uint32_t>(ticks >> 32);
  return ft;
}

// 100-ns ticks since 1601 of a date-time given as UTC.
uint64_t TicksOf(TDateTime v) {
  // Subtracts whole milliseconds before scaling by 10000, so no rounding of the double reaches the
  // ticks. The date must not lie before 1601, or the unsigned result wraps.
  return static_cast<uint64_t>(DateTimeToMilliseconds(v) - DateTimeToMilliseconds(EncodeDate(1601, 1, 1))) * 10000;
}

TEST(FileTimes, SystemAndDOSConversions) {
  // The extra 4567 ticks are 0.4567 ms, less than a date-time text shows, and must leave the
  // result at .123.
  FILETIME ft = FileTimeOf(TicksOf(At(2024, 3, 15, 14, 5, 9, 123)) + 4567);
  EXPECT_EQ(Fixed(TDateTimeUtils::FileTimeAsSystem(ft, false, false)), "2024031514050900123");
  // The DOS form goes down to the even second, 9.123 to 8, whereas MakeDOSDateTime goes up.
  EXPECT_EQ(Fixed(TDateTimeUtils::FileTimeAsDOS(ft, false, false)), "2024031514050800000");
  // Before the DOS range: the DOS conversion fails, its fallback is the system one.
  FILETIME y1970 = FileTimeOf(TicksOf(At(1970, 6, 1, 12, 0, 1, 5)));
  EXPECT_EQ(TDateTimeUtils::FileTimeAsDOS(y1970, false, false), 1.0);
  // The second argument permits the fallback. The odd second and the 5 ms survive, which proves
  // that the value did not pass through the DOS form.
  EXPECT_EQ(Fixed(TDateTimeUtils::FileTimeAsDOS(y1970, true, false)), "1970060112000100005");
  // 1601-01-01 lies below the no-date limit and the DOS form fails as well.
  EXPECT_EQ(TDateTimeUtils::FileTimeAsSystem(FileTimeOf(0), true, false), 1.0);
  EXPECT_EQ(TDateTimeUtils::FileTimeAsSystem(FileTimeOf(0), true, true), 1.0);
  // With the top bit set the count exceeds a signed 64-bit number, and both forms give up.
  EXPECT_EQ(TDateTimeUtils::FileTimeAsSystem(FileTimeOf(~uint64_t(0)), true, false), 1.0);
  // After the years a date-time holds, the system form fails; the DOS form too.
  EXPECT_EQ(TDateTimeUtils::FileTimeAsSystem(FileTimeOf(0x7FFFFFFFFFFFFFFFULL), true, false), 1.0);
}

TEST(FileTimes, UTCFileTimeIsShownInLocalTime) {
  TDateTime utc = At(2024, 7, 1, 10, 30, 0, 250);
  FILETIME ft = FileTimeOf(TicksOf(utc));
  TDateTime local = TDateTimeUtils::GMTTimeToLocalTime(utc);
  EXPECT_EQ(Fixed(TDateTimeUtils::FileTimeAsSystem(ft, false, true)), Fixed(local));
  // The seconds are 0 and thus even already, so the DOS form loses just the 250 ms.
  EXPECT_EQ(Fixed(TDateTimeUtils::FileTimeAsDOS(ft, false, true)), Fixed(TDateTimeUtils::StripMilliseconds(local)));
}

}  // namespace
