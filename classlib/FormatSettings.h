// The locale's number and date-time texts: separators, patterns (in the
// date-time pattern syntax of classlib/DateUtils.h) and names, loaded from
// the user's locale.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct TFormatSettings {
  // Each separator is one character, in UTF-8 (some locales use a
  // non-breaking space); empty where the locale has none.
  std::string ThousandSeparator;
  std::string DecimalSeparator;
  std::string DateSeparator;
  std::string TimeSeparator;
  std::string ShortDateFormat;
  std::string LongDateFormat;
  std::string ShortTimeFormat;
  std::string LongTimeFormat;
  std::string TimeAMString;
  std::string TimePMString;
  std::array<std::string, 12> ShortMonthNames;  // [0] = January
  std::array<std::string, 12> LongMonthNames;
  std::array<std::string, 7> ShortDayNames;  // [0] = Sunday
  std::array<std::string, 7> LongDayNames;
};

// The user-default locale identifier of Windows.
inline constexpr uint32_t LOCALE_USER_DEFAULT_ID = 0x400;

// Settings of a locale. On Windows aLocale is a locale identifier; on other
// systems the user's environment (LC_ALL, LC_TIME, LC_NUMERIC, LANG)
// decides and aLocale is not used.
TFormatSettings LoadFormatSettings(uint32_t aLocale);

// The process-wide settings, loaded from the user's locale on first use.
TFormatSettings& FormatSettings();

// Pattern translations into the date-time pattern syntax.
// A Windows locale pattern ("dddd, MMMM d, yyyy", "h:mm:ss tt").
std::string WindowsLocalePattern(const std::string& aPattern);
// A C library strftime format ("%d.%m.%Y", "%I:%M:%S %p"); %r, %T, %R,
// %D and %F are expanded, with aAmPmTime standing for %r.
std::string StrftimePattern(const std::string& aFormat, const std::string& aAmPmTime = "%I:%M:%S %p");
// The date part of a C library date-and-time format, words that hold a
// time or zone left out, day and month names in full ("%a %d %b %Y %T %Z"
// gives "%A %d %B %Y").
std::string StrftimeLongDate(const std::string& aDateTimeFormat);
// A time format without its seconds ("%H:%M:%S" gives "%H:%M").
std::string StrftimeShortTime(const std::string& aTimeFormat, const std::string& aAmPmTime = "%I:%M:%S %p");
