/*
 * Fills the settings from the C library's locale database. TLocaleTexts opens the locale that the
 * environment names and hands out its texts in UTF-8; LoadFormatSettings reads the strftime
 * formats through it and sends them to the translators of FormatSettings.cpp. The date and time
 * separators are taken from the raw formats, before translation. The locale and converter live
 * only for one load, and the program's global locale is left as it is.
 */
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cstring>

#include "classlib/FormatSettings.h"

namespace {

// The locale's texts in its own character set, made UTF-8.
class TLocaleTexts {
 public:
  TLocaleTexts() {
    // Only the categories read here: loading all of them took over a
    // millisecond at every start of the console program.
    FLocale = newlocale(LC_CTYPE_MASK | LC_NUMERIC_MASK | LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (!FLocale) FLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    const char* cs = FLocale ? nl_langinfo_l(CODESET, FLocale) : "UTF-8";
    // ANSI_X3.4-1968 is glibc's name for ASCII, which already is valid UTF-8. For other sets a
    // failed iconv_open returns -1, the same value as "no converter", and Get then hands out the
    // raw bytes.
    if (cs && std::strcmp(cs, "UTF-8") != 0 && std::strcmp(cs, "ANSI_X3.4-1968") != 0)
      FConv = iconv_open("UTF-8", cs);
  }
  ~TLocaleTexts() {
    if (FConv != reinterpret_cast<iconv_t>(-1)) iconv_close(FConv);
    if (FLocale) freelocale(FLocale);
  }
  TLocaleTexts(const TLocaleTexts&) = delete;
  TLocaleTexts& operator=(const TLocaleTexts&) = delete;

  std::string Get(nl_item item) const {
    if (!FLocale) return {};
    const char* s = nl_langinfo_l(item, FLocale);
    if (!s) return {};
    std::string raw(s);
    if (FConv == reinterpret_cast<iconv_t>(-1) || raw.empty()) return raw;
    // Four bytes of room per input byte, plus four: "März" in Latin-1 is 4 bytes, gets 20 and
    // fills 5, which the resize below keeps.
    std::string out(raw.size() * 4 + 4, '\0');
    char* in = raw.data();
    size_t inLeft = raw.size();
    char* dst = out.data();
    size_t outLeft = out.size();
    // Clears any shift state that an earlier text, perhaps a failed one, left in the shared
    // converter.
    iconv(FConv, nullptr, nullptr, nullptr, nullptr);
    if (iconv(FConv, &in, &inLeft, &dst, &outLeft) == static_cast<size_t>(-1)) return raw;
    out.resize(out.size() - outLeft);
    return out;
  }

 private:
  locale_t FLocale = static_cast<locale_t>(0);
  iconv_t FConv = reinterpret_cast<iconv_t>(-1);
};

// The first character between two conversions of a format ("%d.%m.%Y"
// gives "."), or aDefault.
std::string FirstSeparator(const std::string& f, const char* aDefault) {
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] == '%') {
      ++i;
      // Composite conversions hide their separators, so these are answered directly.
      if (i < f.size() && f[i] == 'D') return "/";
      if (i < f.size() && (f[i] == 'T' || f[i] == 'R' || f[i] == 'r')) return ":";
      continue;
    }
    if (f[i] != ' ') return std::string(1, f[i]);
  }
  return aDefault;
}

}  // namespace

TFormatSettings LoadFormatSettings(uint32_t) {
  TLocaleTexts lt;
  TFormatSettings fs;
  fs.ThousandSeparator = lt.Get(THOUSEP);
  fs.DecimalSeparator = lt.Get(RADIXCHAR);
  if (fs.DecimalSeparator.empty()) fs.DecimalSeparator.push_back('.');
  std::string dfmt = lt.Get(D_FMT), tfmt = lt.Get(T_FMT), ampm = lt.Get(T_FMT_AMPM), dtfmt = lt.Get(D_T_FMT);
  if (ampm.empty()) ampm = "%I:%M:%S %p";
  fs.DateSeparator = FirstSeparator(dfmt, "/");
  fs.TimeSeparator = FirstSeparator(tfmt, ":");
  fs.ShortDateFormat = StrftimePattern(dfmt, ampm);
  std::string longDate = StrftimeLongDate(dtfmt);
  // Without any date word in the date-and-time format, the short date serves as the long one too.
  fs.LongDateFormat = StrftimePattern(longDate.empty() ? dfmt : longDate, ampm);
  fs.LongTimeFormat = StrftimePattern(tfmt, ampm);
  fs.ShortTimeFormat = StrftimePattern(StrftimeShortTime(tfmt, ampm), ampm);
  fs.TimeAMString = lt.Get(AM_STR);
  fs.TimePMString = lt.Get(PM_STR);
  static const nl_item kMon[12] = {MON_1, MON_2, MON_3, MON_4, MON_5, MON_6,
                                   MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
  static const nl_item kAbMon[12] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4, ABMON_5, ABMON_6,
                                     ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
  // DAY_1 is Sunday, which matches index 0 of the names.
  static const nl_item kDay[7] = {DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7};
  static const nl_item kAbDay[7] = {ABDAY_1, ABDAY_2, ABDAY_3, ABDAY_4, ABDAY_5, ABDAY_6, ABDAY_7};
  for (int i = 0; i < 12; ++i) {
    fs.LongMonthNames[i] = lt.Get(kMon[i]);
    fs.ShortMonthNames[i] = lt.Get(kAbMon[i]);
  }
  for (int i = 0; i < 7; ++i) {
    fs.LongDayNames[i] = lt.Get(kDay[i]);
    fs.ShortDayNames[i] = lt.Get(kAbDay[i]);
  }
  return fs;
}
