/*
 * Fills the settings from the Windows locale database. The identifier is first turned into a
 * locale name, with which Info fetches each text; the date and time patterns also pass through
 * WindowsLocalePattern.
 */
#include <windows.h>

#include "classlib/FormatSettings.h"
#include "classlib/WinText.h"

namespace {

std::string Info(const wchar_t* aName, LCTYPE aType) {
  wchar_t buf[256];
  int n = ::GetLocaleInfoEx(aName, aType, buf, static_cast<int>(sizeof buf / sizeof buf[0]));
  // The count includes the closing NUL: "." gives 2 and one character is kept. 0 means failure and
  // 1 an empty text; both give an empty string.
  if (n <= 1) return {};
  return FromWide(std::wstring_view(buf, static_cast<size_t>(n - 1)));
}

}  // namespace

TFormatSettings LoadFormatSettings(uint32_t aLocale) {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (::LCIDToLocaleName(aLocale, name, LOCALE_NAME_MAX_LENGTH, 0) == 0) {
    // The user's default locale when the identifier names none.
    ::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
  }
  TFormatSettings fs;
  fs.ThousandSeparator = Info(name, LOCALE_STHOUSAND);
  fs.DecimalSeparator = Info(name, LOCALE_SDECIMAL);
  fs.DateSeparator = Info(name, LOCALE_SDATE);
  fs.TimeSeparator = Info(name, LOCALE_STIME);
  fs.ShortDateFormat = WindowsLocalePattern(Info(name, LOCALE_SSHORTDATE));
  fs.LongDateFormat = WindowsLocalePattern(Info(name, LOCALE_SLONGDATE));
  fs.LongTimeFormat = WindowsLocalePattern(Info(name, LOCALE_STIMEFORMAT));
  fs.ShortTimeFormat = WindowsLocalePattern(Info(name, LOCALE_SSHORTTIME));
  fs.TimeAMString = Info(name, LOCALE_S1159);
  fs.TimePMString = Info(name, LOCALE_S2359);
  for (int i = 0; i < 12; ++i) {
    fs.LongMonthNames[i] = Info(name, LOCALE_SMONTHNAME1 + i);
    fs.ShortMonthNames[i] = Info(name, LOCALE_SABBREVMONTHNAME1 + i);
  }
  // Windows counts the days from Monday (1) to Sunday (7).
  for (int i = 0; i < 7; ++i) {
    // Names start at Sunday here, so i = 0 takes offset 6 and i = 1 (Monday) offset 0.
    int w = i == 0 ? 6 : i - 1;
    fs.LongDayNames[i] = Info(name, LOCALE_SDAYNAME1 + w);
    fs.ShortDayNames[i] = Info(name, LOCALE_SABBREVDAYNAME1 + w);
  }
  return fs;
}
