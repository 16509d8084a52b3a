/*
 * Tests the texts that depend on a locale, from loading the settings to the finished date. The
 * fixture installs German-like settings as the unit's source and English-like ones process-wide,
 * so a result shows which of the two a method used. Other tests call FormatDateTime with explicit
 * settings, or the converters that turn Windows and C library patterns into the unit's own pattern
 * letters. Both kinds of settings are global state, which is why the fixture restores them after a
 * test.
 */
#include <gtest/gtest.h>

#include "support/DateTimeUtils.h"

namespace {

TFormatSettings GermanLike() {
  TFormatSettings fs;
  fs.ThousandSeparator = ".";
  fs.DecimalSeparator = ",";
  fs.DateSeparator = ".";
  fs.TimeSeparator = ":";
  // The slash stands for DateSeparator, so this pattern prints 05.03.2024 with the point set
  // above.
  fs.ShortDateFormat = "dd/mm/yyyy";
  fs.LongDateFormat = "dddd, d. mmmm yyyy";
  fs.ShortTimeFormat = "hh:nn";
  fs.LongTimeFormat = "hh:nn:ss";
  fs.TimeAMString = "vorm.";
  fs.TimePMString = "nachm.";
  fs.LongMonthNames = {"Januar", "Februar", "März", "April", "Mai", "Juni",
                       "Juli", "August", "September", "Oktober", "November", "Dezember"};
  fs.ShortMonthNames = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
  // The names start with Sunday, matching DayOfWeek, where Sunday is 1.
  fs.LongDayNames = {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};
  fs.ShortDayNames = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  return fs;
}

TFormatSettings EnglishLike() {
  TFormatSettings fs;
  fs.ThousandSeparator = ",";
  fs.DecimalSeparator = ".";
  fs.DateSeparator = "/";
  fs.TimeSeparator = ":";
  fs.ShortDateFormat = "m/d/yyyy";
  fs.LongDateFormat = "dddd, mmmm d, yyyy";
  // AMPM prints TimeAMString or TimePMString and also switches the hour to the 12-hour clock.
  fs.ShortTimeFormat = "h:nn AMPM";
  fs.LongTimeFormat = "h:nn:ss AMPM";
  fs.TimeAMString = "AM";
  fs.TimePMString = "PM";
  fs.LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                       "July",    "August",   "September", "October", "November", "December"};
  fs.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  fs.LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  fs.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  return fs;
}

// Runs the unit on built settings; the process-wide settings are English.
class LocaleTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    FSaved = FormatSettings();
    FormatSettings() = EnglishLike();
    // Loads the unit's settings once, so that a test starts from a known state; the reload test
    // relies on it for its first comparison.
    Use(GermanLike(), 0x407);
  }
  void TearDown() override {
    // The source must be cleared before the reload, or the reload would read the test's settings
    // once more and leave them to later tests.
    TDateTimeUtils::SetLocaleSource({});
    TDateTimeUtils::ReloadLocaleSetttings();
    FormatSettings() = FSaved;
  }
  // Returns whether the reload changed anything. The lambda holds its own copies of the settings
  // and the id because it stays installed after this method returns.
  static bool Use(const TFormatSettings& fs, uint32_t id) {
    TDateTimeUtils::SetLocaleSource([fs, id](uint32_t& aId) {
      aId = id;
      return fs;
    });
    return TDateTimeUtils::ReloadLocaleSetttings();
  }
  TFormatSettings FSaved;
};

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return CombineDateTime(EncodeDate(y, mo, d), EncodeTime(h, mi, s, ms));
}

TEST_F(LocaleTexts, GeneralFormAndTheMidnightRule) {
  TDateTime v = At(2024, 3, 5, 14, 5, 9, 123);
  TDateTime midnight = EncodeDate(2024, 3, 5);
  EXPECT_EQ(TDateTimeUtils::QXDateTimeToStr(v, "-", false, false), "05.03.2024 14:05:09");
  EXPECT_EQ(TDateTimeUtils::QXDateTimeToStr(v, "-", true, false), "05.03.2024 14:05:09");
  // At exactly midnight the time is left out unless the third argument asks for it.
  EXPECT_EQ(TDateTimeUtils::QXDateTimeToStr(midnight, "-", false, false), "05.03.2024");
  EXPECT_EQ(TDateTimeUtils::QXDateTimeToStr(midnight, "-", true, false), "05.03.2024 00:00:00");
  // A millisecond past midnight is not midnight.
  EXPECT_EQ(TDateTimeUtils::QXDateTimeToStr(midnight + EncodeTime(0, 0, 0, 1), "-", true, false),
            "05.03.2024 00:00:00");
  EXPECT_EQ(TDateTimeUtils::QXDateTimeToStr(1.0, "-", true, false), "-");
  // 1e9 days is past year 9999, so it gets the same replacement text as no date.
  EXPECT_EQ(TDateTimeUtils::QXDateTimeToStr(1e9, "-", true, false), "-");
}

TEST_F(LocaleTexts, LongFormatUsesTheUnitPatternsWithProcessWideNames) {
  TDateTime v = At(2024, 3, 5, 14, 5, 9);
  // The order and the points come from the German pattern, but the names Tuesday and March from
  // the process-wide settings. QXDateToStrLong differs: it takes its names from the unit's
  // settings too.
  EXPECT_EQ(TDateTimeUtils::QXDateTimeToStr(v, "-", false, true), "Tuesday, 5. March 2024 14:05:09");
}

TEST_F(LocaleTexts, DateAndTimeTexts) {
  TDateTime v = At(2024, 3, 5, 14, 5, 9);
  EXPECT_EQ(TDateTimeUtils::QXTimeToStr(v, "-"), "14:05:09");
  EXPECT_EQ(TDateTimeUtils::QXDateToStr(v, "-"), "05.03.2024");
  EXPECT_EQ(TDateTimeUtils::QXDateToStrLong(v, "-"), "Dienstag, 5. März 2024");
  EXPECT_EQ(TDateTimeUtils::QXDateToStrLong(0.5, "-"), "-");
  EXPECT_EQ(TDateTimeUtils::ShortDateFormat(), "dd/mm/yyyy");
  EXPECT_EQ(TDateTimeUtils::LongDateFormat(), "dddd, d. mmmm yyyy");
  EXPECT_EQ(TDateTimeUtils::ShortTimeFormat(), "hh:nn");
  EXPECT_EQ(TDateTimeUtils::LongTimeFormat(), "hh:nn:ss");
  EXPECT_EQ(TDateTimeUtils::ThousandSeparator(), ".");
}

TEST_F(LocaleTexts, FileTimeTextShowsMilliseconds) {
  // The milliseconds are added in brackets when they are not zero. Midnight is written out here,
  // unlike in the short general form.
  EXPECT_EQ(TDateTimeUtils::FileTimeStr(At(2024, 3, 5, 14, 5, 9, 7)), "05.03.2024 14:05:09 (7ms)");
  EXPECT_EQ(TDateTimeUtils::FileTimeStr(EncodeDate(2024, 3, 5)), "05.03.2024 00:00:00");
  EXPECT_EQ(TDateTimeUtils::FileTimeStr(1.0), "");
}

TEST_F(LocaleTexts, ReloadTellsWhetherTheTextsChange) {
  // The same settings and id as loaded by SetUp, so nothing changes.
  EXPECT_FALSE(Use(GermanLike(), 0x407));
  // The id alone is enough to report a change, even with identical texts.
  EXPECT_TRUE(Use(GermanLike(), 0x807));  // another locale
  TFormatSettings fs = GermanLike();
  fs.LongMonthNames[0] = "Jänner";  // names are not among the compared fields
  EXPECT_FALSE(Use(fs, 0x807));
  fs.TimeSeparator = ".";
  EXPECT_TRUE(Use(fs, 0x807));
  fs.LongTimeFormat = "hh.nn.ss";
  EXPECT_TRUE(Use(fs, 0x807));
  // Shows that the last reload took effect; a result of true by itself would not prove that the
  // new pattern is in use.
  EXPECT_EQ(TDateTimeUtils::QXTimeToStr(At(2024, 3, 5, 14, 5, 9), "-"), "14.05.09");
}

struct TPatternCase {
  const char* Pattern;
  const char* Text;
};

// Letters depend on their surroundings: mm means minutes right after an hour and the month
// elsewhere, and an AM/PM marker turns an hour written before it into the 12-hour form. Formatting
// therefore has to look both back and ahead in the pattern.
TEST(FormatDateTime, PatternSyntax) {
  const TFormatSettings fs = EnglishLike();
  const TDateTime v = At(2024, 3, 5, 14, 5, 9, 7);
  const TPatternCase kCases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", "2024-03-05 14:05:09.007"},
      {"d/m/yy", "5/3/24"},
      {"ddd dddd mmm mmmm", "Tue Tuesday Mar March"},
      {"h:mm", "14:05"},  // minutes right after the hour
      {"h:mm am/pm", "2:05 pm"},
      {"hh:nn AM/PM", "02:05 PM"},
      {"h a/p", "2 p"},
      {"h:nn ampm", "2:05 PM"},
      {"c", "3/5/2024 2:05:09 PM"},
      {"ddddd | dddddd", "3/5/2024 | Tuesday, March 5, 2024"},
      {"t | tt", "2:05 PM | 2:05:09 PM"},
      {"'at' h \"o'clock\"", "at 14 o'clock"},
      {"YYYY MM DD", "2024 03 05"},
      {"s.z", "9.7"},
  };
  for (const TPatternCase& c : kCases) EXPECT_EQ(FormatDateTime(c.Pattern, v, fs), c.Text) << c.Pattern;
  // The general form leaves the time out at midnight.
  EXPECT_EQ(FormatDateTime("c", EncodeDate(2024, 3, 5), fs), "3/5/2024");
  // Hour 0 is 12 on the 12-hour clock.
  EXPECT_EQ(FormatDateTime("hh am/pm", EncodeDate(2024, 3, 5), fs), "12 am");
}

TEST(FormatDateTime, PatternsNamingEachOtherEnd) {
  TFormatSettings fs = EnglishLike();
  // Builds a loop: c uses the short date format, which is c again, and the long time format names
  // ddddd and tt, which lead back to both. Expansion has to stop by itself instead of recursing
  // until the stack is gone.
  fs.ShortDateFormat = std::string(1, 'c');
  fs.LongTimeFormat = std::string("ddddd tt");
  EXPECT_NO_THROW(FormatDateTime("c", At(2024, 3, 5, 1), fs));
}

TEST(LocalePatterns, WindowsPatterns) {
  const TPatternCase kCases[] = {
      {"M/d/yyyy", "m/d/yyyy"},
      {"dddd, MMMM d, yyyy", "dddd, mmmm d, yyyy"},
      {"h:mm:ss tt", "h:nn:ss AMPM"},
      {"HH:mm", "hh:nn"},
      {"dd.MM.yy", "dd.mm.yy"},
      {"yyyy'年'M'月'd'日'", "yyyy年m月d日"},
      {"d 'de' MMMM 'de' yyyy", "d\" de \"mmmm\" de \"yyyy"},
      {"'It''s' H", "\"It's \"h"},
      {"gg yyyy/MM/dd", " yyyy/mm/dd"},
  };
  // Windows tells months from minutes by case, M and m, while the unit's patterns ignore case, so
  // minutes must become n. Quoted words change to double quotes and take in the blanks beside
  // them, a doubled quote becomes a single apostrophe, and the era mark gg vanishes.
  for (const TPatternCase& c : kCases) EXPECT_EQ(WindowsLocalePattern(c.Pattern), c.Text) << c.Pattern;
  const TFormatSettings fs = EnglishLike();
  EXPECT_EQ(FormatDateTime(WindowsLocalePattern("d 'de' MMMM 'de' yyyy"), At(2024, 3, 5), fs), "5 de March de 2024");
}

TEST(LocalePatterns, CLibraryFormats) {
  const TPatternCase kCases[] = {
      {"%m/%d/%y", "mm/dd/yy"},
      {"%d.%m.%Y", "dd.mm.yyyy"},
      {"%H:%M:%S", "hh:nn:ss"},
      {"%r", "hh:nn:ss AMPM"},
      {"%T", "hh:nn:ss"},
      {"%D", "mm/dd/yy"},
      {"%-d %B %Y", "d mmmm yyyy"},
      {"%e %b", "d mmm"},
      {"%Y年%m月%d日", "yyyy年mm月dd日"},
      {"%A at %Hh", "dddd\" at \"hh\"h\""},
  };
  // Composite codes such as %r and %T are spelled out. Literal letters must be quoted, or the h
  // after %H would print the hour again; characters such as 年 are no pattern letters and stay
  // bare.
  for (const TPatternCase& c : kCases) EXPECT_EQ(StrftimePattern(c.Pattern), c.Text) << c.Pattern;
  // Removes the time and zone fields and widens the short names %a and %b to %A and %B.
  EXPECT_EQ(StrftimeLongDate("%a %b %e %H:%M:%S %Y"), "%A %B %e %Y");
  EXPECT_EQ(StrftimeLongDate("%a %d %b %Y %r %Z"), "%A %d %B %Y");
  EXPECT_EQ(StrftimeLongDate("%Y年%m月%d日 %H時%M分%S秒"), "%Y年%m月%d日");
  EXPECT_EQ(StrftimeShortTime("%H:%M:%S"), "%H:%M");
  // %r is a 12-hour time, so dropping its seconds must keep the %p.
  EXPECT_EQ(StrftimeShortTime("%r"), "%I:%M %p");
  // The character after the seconds goes with them, while the one after the minutes stays.
  EXPECT_EQ(StrftimeShortTime("%H時%M分%S秒"), "%H時%M分");
  // The second argument, a 12-hour format, has no effect on %T, which stays a 24-hour time.
  EXPECT_EQ(StrftimeShortTime("%T", "%I.%M.%S %p"), "%H:%M");
}

TEST(LocalePatterns, UserLocaleLoads) {
  // Whatever the user's locale, its patterns format a date.
  TFormatSettings fs = LoadFormatSettings(LOCALE_USER_DEFAULT_ID);
  EXPECT_FALSE(fs.ShortDateFormat.empty());
  EXPECT_FALSE(fs.LongTimeFormat.empty());
  EXPECT_FALSE(fs.DecimalSeparator.empty());
  // Index 11 is December, so the month names must have been filled to the end.
  EXPECT_FALSE(fs.LongMonthNames[11].empty());
  EXPECT_FALSE(FormatDateTime(fs.ShortDateFormat, At(2024, 12, 31), fs).empty());
}

}  // namespace
