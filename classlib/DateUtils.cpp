/*
 * Converts between calendar fields, text and date-time values, which count days since 1899-12-30
 * in a double whose fraction is the time of day. The fraction counts forward on negative days too,
 * so -1.25 is 1899-12-29 06:00. Decoding and formatting a value go through SplitDateTime, which
 * checks the range and rounds to milliseconds, and then CivilFromDays. The text parsers check
 * their fields with TryEncodeDate and TryEncodeTime, then shift by the zone in whole milliseconds
 * and come back through MillisecondsToDateTime. Formatting walks a pattern and may recurse into
 * the patterns held in the settings.
 */
#include "classlib/DateUtils.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace {

// 0001-01-01 and the day after 9999-12-31, in days since 1899-12-30.
constexpr int64_t kMinDays = -693593;
constexpr int64_t kMaxDaysExcl = 2958466;

// The width is a minimum: a longer number is written in full, not cut.
std::string Pad(int64_t v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(v));
  return buf;
}

// The cast matters: tolower is undefined for a negative char, which bytes above 127 may be.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Only s is lowered, so word must be given in lower case.
bool StartsWithNoCase(const std::string& s, size_t i, const char* word) {
  for (size_t k = 0; word[k]; ++k)
    if (i + k >= s.size() || Lower(s[i + k]) != word[k]) return false;
  return true;
}

// Length of the run of the same letter (in either case) at i.
size_t RunLength(const std::string& p, size_t i) {
  // Needs i to be inside p, as p[i] is the letter to compare with.
  size_t n = 1;
  while (i + n < p.size() && Lower(p[i + n]) == Lower(p[i])) ++n;
  return n;
}

// True when an am/pm specifier stands after position i, outside quotes.
bool AmPmFollows(const std::string& p, size_t i) {
  // Quotes are tracked as FormatInto reads them, so an unclosed quote hides the rest of the
  // pattern here too.
  char quote = 0;
  for (; i < p.size(); ++i) {
    char c = p[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (Lower(c) == 'a' &&
               (StartsWithNoCase(p, i, "am/pm") || StartsWithNoCase(p, i, "a/p") || StartsWithNoCase(p, i, "ampm"))) {
      return true;
    }
  }
  return false;
}

struct TDecodedValue {
  int Year, Month, Day, DayOfWeek, Hour, Min, Sec, MSec;
  // Judged after rounding to milliseconds, so a value less than half a millisecond past midnight
  // counts as midnight.
  bool Midnight;
};

TDecodedValue DecodeAll(TDateTime v) {
  TDateTimeParts p = SplitDateTime(v);
  TDecodedValue d{};
  CivilFromDays(p.Days, d.Year, d.Month, d.Day);
  // Makes Sunday 1 and Saturday 7: day 0 gives 6, then 7. Days before 1899-12-30 can leave a
  // negative remainder, which the next line lifts: day -8 gives -2, then 5, so 6, a Friday.
  int64_t dow = (p.Days + 6) % 7;  // 1899-12-30 was a Saturday
  if (dow < 0) dow += 7;
  d.DayOfWeek = static_cast<int>(dow) + 1;
  d.Hour = p.MSecs / 3600000;
  d.Min = p.MSecs / 60000 % 60;
  d.Sec = p.MSecs / 1000 % 60;
  d.MSec = p.MSecs % 1000;
  d.Midnight = p.MSecs == 0;
  return d;
}

// Patterns may name other patterns (c, ddddd, t); a locale whose patterns
// name each other must not recurse without end.
constexpr int kMaxPatternDepth = 3;

void FormatInto(std::string& out, const std::string& p, const TDecodedValue& d, const TFormatSettings& fs,
                int depth) {
  // The caller's pattern runs at depth 0, so two levels of nested patterns are written and a third
  // adds nothing.
  if (depth >= kMaxPatternDepth) return;
  // Decides what m means: minutes straight after an hour, else the month. Separators, quoted text,
  // other literals and am/pm marks leave it set, so hh:mm gives minutes, while hh:nn mm ends with
  // the month.
  bool afterHour = false;
  size_t i = 0;
  while (i < p.size()) {
    char c = p[i];
    char lc = Lower(c);
    if (c == '\'' || c == '"') {
      size_t end = p.find(c, i + 1);
      // An unclosed quote takes the rest of the pattern as literal text.
      if (end == std::string::npos) end = p.size();
      out.append(p, i + 1, end - i - 1);
      i = end < p.size() ? end + 1 : end;
      continue;
    }
    switch (lc) {
      case 'c': {
        FormatInto(out, fs.ShortDateFormat, d, fs, depth + 1);
        if (!d.Midnight) {
          out += ' ';
          FormatInto(out, fs.LongTimeFormat, d, fs, depth + 1);
        }
        ++i;
        afterHour = false;
        continue;
      }
      case 'd': {
        size_t n = RunLength(p, i);
        // A longer run is read as six letters and then a new specifier: ddddddd is dddddd followed
        // by d.
        if (n > 6) n = 6;
        switch (n) {
          case 1: out += std::to_string(d.Day); break;
          case 2: out += Pad(d.Day, 2); break;
          case 3: out += fs.ShortDayNames[d.DayOfWeek - 1]; break;
          case 4: out += fs.LongDayNames[d.DayOfWeek - 1]; break;
          case 5: FormatInto(out, fs.ShortDateFormat, d, fs, depth + 1); break;
          default: FormatInto(out, fs.LongDateFormat, d, fs, depth + 1); break;
        }
        i += n;
        afterHour = false;
        continue;
      }
      case 'm': {
        size_t n = RunLength(p, i);
        if (afterHour) {
          out += n == 1 ? std::to_string(d.Min) : Pad(d.Min, 2);
        } else if (n == 1) {
          out += std::to_string(d.Month);
        } else if (n == 2) {
          out += Pad(d.Month, 2);
        } else if (n == 3) {
          out += fs.ShortMonthNames[d.Month - 1];
        } else {
          out += fs.LongMonthNames[d.Month - 1];
        }
        i += n;
        afterHour = false;
        continue;
      }
      case 'y': {
        size_t n = RunLength(p, i);
        // One or two letters give two digits, three or more give four: 2005 becomes 05 or 2005.
        out += n <= 2 ? Pad(d.Year % 100, 2) : Pad(d.Year, 4);
        i += n;
        afterHour = false;
        continue;
      }
      case 'h': {
        size_t n = RunLength(p, i);
        int h = d.Hour;
        // The 12-hour clock depends on a mark later in this same pattern; one in an enclosing or
        // nested pattern does not count. Hour 0 becomes 12 and hour 13 becomes 1.
        if (AmPmFollows(p, i + n)) {
          h %= 12;
          if (h == 0) h = 12;
        }
        out += n == 1 ? std::to_string(h) : Pad(h, 2);
        i += n;
        afterHour = true;
        continue;
      }
      case 'n':
      case 's':
      case 'z': {
        size_t n = RunLength(p, i);
        if (lc == 'n') out += n == 1 ? std::to_string(d.Min) : Pad(d.Min, 2);
        if (lc == 's') out += n == 1 ? std::to_string(d.Sec) : Pad(d.Sec, 2);
        // Two letters already pad to three digits: 7 ms is 7 for z and 007 for zz.
        if (lc == 'z') out += n == 1 ? std::to_string(d.MSec) : Pad(d.MSec, 3);
        i += n;
        afterHour = false;
        continue;
      }
      case 't': {
        // Takes at most two letters, so ttt is the long time followed by the short one.
        size_t n = RunLength(p, i) >= 2 ? 2 : 1;
        FormatInto(out, n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, d, fs, depth + 1);
        i += n;
        afterHour = false;
        continue;
      }
      case 'a': {
        bool pm = d.Hour >= 12;
        if (StartsWithNoCase(p, i, "am/pm")) {
          // The text is copied from the pattern and so keeps its letter case: AM/PM writes PM
          // where am/pm writes pm. Only ampm takes its text from the settings.
          out.append(p, pm ? i + 3 : i, 2);
          i += 5;
        } else if (StartsWithNoCase(p, i, "a/p")) {
          out += p[pm ? i + 2 : i];
          i += 3;
        } else if (StartsWithNoCase(p, i, "ampm")) {
          out += pm ? fs.TimePMString : fs.TimeAMString;
          i += 4;
        } else {
          out += c;
          ++i;
        }
        continue;
      }
      case '/':
        out += fs.DateSeparator;
        ++i;
        continue;
      case ':':
        out += fs.TimeSeparator;
        ++i;
        continue;
      default:
        out += c;
        ++i;
        continue;
    }
  }
}

// Reads exactly n decimal digits at s[i].
bool Digits(const std::string& s, size_t& i, size_t n, int& v) {
  // On failure i stays where it was, but v may already hold part of the number.
  if (i + n > s.size()) return false;
  v = 0;
  for (size_t k = 0; k < n; ++k) {
    char c = s[i + k];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  i += n;
  return true;
}

// Fraction digits after a decimal mark, as milliseconds (rounded down).
bool Fraction(const std::string& s, size_t& i, int& ms) {
  size_t start = i;
  ms = 0;
  // The scale goes 100, 10, 1, 0, so digits after the third are read over but add nothing, and a
  // long fraction cannot overflow: .1239 gives 123.
  int scale = 100;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    ms += (s[i] - '0') * scale;
    scale /= 10;
    ++i;
  }
  return i > start;
}

// False at the end of the text, so the parsers need no length test of their own before it.
bool Peek(const std::string& s, size_t i, char c) { return i < s.size() && s[i] == c; }

// Zone designator at s[i] to the end: Z, +hh, +hh:mm or +hhmm (and -).
bool ZoneDesignator(const std::string& s, size_t& i, bool extendedOnly, int& offsetMin) {
  if (Peek(s, i, 'Z')) {
    offsetMin = 0;
    ++i;
    return true;
  }
  if (!Peek(s, i, '+') && !Peek(s, i, '-')) return false;
  int sign = s[i] == '-' ? -1 : 1;
  ++i;
  int hh = 0, mm = 0;
  if (!Digits(s, i, 2, hh)) return false;
  if (Peek(s, i, ':')) {
    ++i;
    if (!Digits(s, i, 2, mm)) return false;
  } else if (extendedOnly) {
    // With extendedOnly the colon and minutes are required, so +02 is refused.
    return false;
  } else if (i < s.size()) {
    if (!Digits(s, i, 2, mm)) return false;
  }
  // Offsets reach 14:00 at most, in either direction.
  if (hh > 14 || mm > 59 || (hh == 14 && mm != 0)) return false;
  // The sign is kept apart from the hours so that -00:30 gives -30. Callers subtract the result to
  // reach UTC, and they also check that no text is left.
  offsetMin = sign * (hh * 60 + mm);
  return true;
}

}  // namespace

TDateTimeParts SplitDateTime(TDateTime aValue) {
  // The lower bound lies a day below kMinDays because times on that day extend downwards:
  // -693593.75 is 0001-01-01 18:00. NaN and infinities must go before the cast to an integer.
  if (!std::isfinite(aValue) || aValue <= static_cast<double>(kMinDays - 1) ||
      aValue >= static_cast<double>(kMaxDaysExcl))
    throw EConvertError("Invalid date-time value");
  TDateTimeParts p;
  double whole = std::trunc(aValue);
  p.Days = static_cast<int64_t>(whole);
  int64_t ms = std::llround(std::fabs(aValue - whole) * MSecsPerDay);
  // Rounding can fill up the day: 1.9999999999 gives 86400000 ms, which becomes day 2 at 0 ms, so
  // MSecs stays below a full day.
  if (ms >= MSecsPerDay) {
    ms = 0;
    p.Days += aValue < 0 ? -1 : 1;
  }
  p.MSecs = static_cast<int32_t>(ms);
  // Tested again because the carry above may have moved the day out of range.
  if (p.Days < kMinDays || p.Days >= kMaxDaysExcl) throw EConvertError("Invalid date-time value");
  return p;
}

TDateTime ComposeDateTime(int64_t aDays, int32_t aMSecs) {
  // Expects aMSecs from 0 to less than a full day; CombineDateTime drops whole days, so 86400000
  // would add nothing.
  return CombineDateTime(static_cast<double>(aDays), static_cast<double>(aMSecs) / MSecsPerDay);
}

TDateTime CombineDateTime(TDateTime aDate, TTime aTime) {
  double t = std::fabs(aTime - std::trunc(aTime));
  // The time is taken away from a negative date to keep its size in the fraction: date -1 with
  // time 0.25 gives -1.25.
  return aDate < 0 ? aDate - t : aDate + t;
}

TTimeStamp DateTimeToTimeStamp(TDateTime aValue) {
  TDateTimeParts p = SplitDateTime(aValue);
  TTimeStamp ts;
  ts.Time = p.MSecs;
  // Date counts from 1 at 0001-01-01, so 1899-12-30 is 693594.
  ts.Date = static_cast<int32_t>(p.Days - kMinDays + 1);
  return ts;
}

int64_t DateTimeToMilliseconds(TDateTime aValue) {
  TDateTimeParts p = SplitDateTime(aValue);
  // Unlike the double, this count is linear across day 0, so it can be added to and compared:
  // -1.25 gives -86400000 + 21600000 = -64800000.
  return p.Days * MSecsPerDay + p.MSecs;
}

TDateTime MillisecondsToDateTime(int64_t aMSecs) {
  int64_t days = aMSecs / MSecsPerDay;
  int64_t ms = aMSecs % MSecsPerDay;
  // Division rounds towards zero, but the time must count forward from the start of its day:
  // -64800000 gives day 0 and a negative rest, turned into day -1 with 21600000 ms, which is
  // -1.25.
  if (ms < 0) {
    ms += MSecsPerDay;
    --days;
  }
  return ComposeDateTime(days, static_cast<int32_t>(ms));
}

bool IsLeapYear(int aYear) { return aYear % 4 == 0 && (aYear % 100 != 0 || aYear % 400 == 0); }

int DaysInAMonth(int aYear, int aMonth) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The 0 makes every day number too large for a month that does not exist.
  if (aMonth < 1 || aMonth > 12) return 0;
  return aMonth == 2 && IsLeapYear(aYear) ? 29 : kDays[aMonth - 1];
}

int64_t DaysFromCivil(int aYear, int aMonth, int aDay) {
  // Years are counted from March, which puts the leap day last, and in eras of 400 years or 146097
  // days. 1970-01-01 has y 1969, era 4, yoe 369, mp 10 and doy 306, so doe is 135080 and the
  // result is 25569. The fields are not checked here; TryEncodeDate does that.
  int64_t y = static_cast<int64_t>(aYear) - (aMonth <= 2 ? 1 : 0);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t mp = aMonth > 2 ? aMonth - 3 : aMonth + 9;
  int64_t doy = (153 * mp + 2) / 5 + aDay - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 25569;  // days since 1970, moved to 1899-12-30
}

void CivilFromDays(int64_t aDays, int& aYear, int& aMonth, int& aDay) {
  // Undoes DaysFromCivil step by step: 25569 gives z 719468, era 4, doe 135080, yoe 369, doy 306
  // and mp 10, which is 1970-01-01. The divisions in yoe take out the leap days before dividing by
  // 365.
  int64_t z = aDays - 25569 + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  aDay = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  aMonth = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  aYear = static_cast<int>(yoe + era * 400 + (aMonth <= 2 ? 1 : 0));
}

bool TryEncodeDate(int aYear, int aMonth, int aDay, TDateTime& aDate) {
  if (aYear < 1 || aYear > 9999 || aMonth < 1 || aMonth > 12 || aDay < 1 || aDay > DaysInAMonth(aYear, aMonth))
    return false;
  aDate = static_cast<double>(DaysFromCivil(aYear, aMonth, aDay));
  return true;
}

bool TryEncodeTime(int aHour, int aMin, int aSec, int aMSec, TTime& aTime) {
  // Second 60 and hour 24 are refused; XSToNative handles 24:00:00 before it calls this.
  if (aHour < 0 || aHour > 23 || aMin < 0 || aMin > 59 || aSec < 0 || aSec > 59 || aMSec < 0 || aMSec > 999)
    return false;
  aTime = static_cast<double>(((aHour * 60 + aMin) * 60 + aSec) * 1000 + aMSec) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(int aYear, int aMonth, int aDay) {
  TDateTime d;
  if (!TryEncodeDate(aYear, aMonth, aDay, d)) throw EConvertError("Invalid argument to date encode");
  return d;
}

TTime EncodeTime(int aHour, int aMin, int aSec, int aMSec) {
  TTime t;
  if (!TryEncodeTime(aHour, aMin, aSec, aMSec, t)) throw EConvertError("Invalid argument to time encode");
  return t;
}

void DecodeDate(TDateTime aValue, int& aYear, int& aMonth, int& aDay) {
  TDateTimeParts p = SplitDateTime(aValue);
  CivilFromDays(p.Days, aYear, aMonth, aDay);
}

void DecodeTime(TDateTime aValue, int& aHour, int& aMin, int& aSec, int& aMSec) {
  TDateTimeParts p = SplitDateTime(aValue);
  aHour = p.MSecs / 3600000;
  aMin = p.MSecs / 60000 % 60;
  aSec = p.MSecs / 1000 % 60;
  aMSec = p.MSecs % 1000;
}

void DecodeDateTime(TDateTime aValue, int& aYear, int& aMonth, int& aDay, int& aHour, int& aMin, int& aSec,
                    int& aMSec) {
  TDecodedValue d = DecodeAll(aValue);
  aYear = d.Year;
  aMonth = d.Month;
  aDay = d.Day;
  aHour = d.Hour;
  aMin = d.Min;
  aSec = d.Sec;
  aMSec = d.MSec;
}

int DayOfWeek(TDateTime aValue) { return DecodeAll(aValue).DayOfWeek; }

std::string FormatDateTime(const std::string& aPattern, TDateTime aValue, const TFormatSettings& aSettings) {
  TDecodedValue d = DecodeAll(aValue);
  std::string out;
  FormatInto(out, aPattern, d, aSettings, 0);
  return out;
}

std::string FormatDateTime(const std::string& aPattern, TDateTime aValue) {
  return FormatDateTime(aPattern, aValue, FormatSettings());
}

std::string DateToISO8601(TDateTime aUTCDate) {
  TDecodedValue d = DecodeAll(aUTCDate);
  char buf[40];
  // The Z is written without any conversion, so the value must already be in UTC.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", d.Year, d.Month, d.Day, d.Hour, d.Min,
                d.Sec, d.MSec);
  return buf;
}

bool TryISO8601ToDate(const std::string& S, TDateTime& aValue, bool& aIsUTC) {
  size_t i = 0;
  int y = 0, mo = 0, dd = 0, h = 0, mi = 0, sec = 0, ms = 0;
  if (!Digits(S, i, 4, y)) return false;
  // The character after the year settles the form: with a dash, the later separators are required
  // as well; without one, they are refused. The zone may have either form.
  bool extended = Peek(S, i, '-');
  if (extended) ++i;
  if (!Digits(S, i, 2, mo)) return false;
  if (extended) {
    if (!Peek(S, i, '-')) return false;
    ++i;
  }
  if (!Digits(S, i, 2, dd)) return false;
  bool hasZone = false;
  int offsetMin = 0;
  if (i < S.size()) {
    if (S[i] != 'T') return false;
    ++i;
    if (!Digits(S, i, 2, h)) return false;
    if (extended) {
      if (!Peek(S, i, ':')) return false;
      ++i;
    }
    if (!Digits(S, i, 2, mi)) return false;
    // Seconds are optional. In the basic form only a digit can start them, since a sign or Z there
    // begins the zone.
    bool hasSec = extended ? Peek(S, i, ':') : (i < S.size() && S[i] >= '0' && S[i] <= '9');
    if (hasSec) {
      if (extended) ++i;
      if (!Digits(S, i, 2, sec)) return false;
      if (Peek(S, i, '.') || Peek(S, i, ',')) {
        ++i;
        if (!Fraction(S, i, ms)) return false;
      }
    }
    if (i < S.size()) {
      if (!ZoneDesignator(S, i, false, offsetMin)) return false;
      hasZone = true;
    }
    if (i != S.size()) return false;
  }
  TDateTime date, time;
  if (!TryEncodeDate(y, mo, dd, date) || !TryEncodeTime(h, mi, sec, ms, time)) return false;
  // Added up in whole milliseconds, so the zone shift brings in no rounding of fractions; time
  // served only to check the fields.
  int64_t total = static_cast<int64_t>(date) * MSecsPerDay + ((h * 60 + mi) * 60 + sec) * 1000 + ms;
  total -= static_cast<int64_t>(offsetMin) * 60000;
  try {
    aValue = MillisecondsToDateTime(total);
    // Called for its range check: the zone can push a valid date out, as in
    // 9999-12-31T23:30-01:00. aValue is already overwritten then, so it means nothing after false.
    SplitDateTime(aValue);
  } catch (const EConvertError&) {
    return false;
  }
  // Without a zone the value is left as written, and false tells the caller that it is not known
  // to be UTC.
  aIsUTC = hasZone;
  return true;
}

void TXSDateTime::XSToNative(const std::string& S) {
  // Throws each time it is called, so the code after a failed check does not run, and FUTC, set
  // last, keeps its old value.
  auto fail = [&S]() -> void { throw EConvertError("'" + S + "' is not a valid dateTime value"); };
  size_t i = 0;
  if (Peek(S, i, '-')) fail();  // years before 1 have no date-time value here
  // The year has at least four digits, and no leading zero when longer.
  size_t ys = i;
  while (i < S.size() && S[i] >= '0' && S[i] <= '9') ++i;
  size_t ylen = i - ys;
  // Nine digits at most keep stoi within an int; years above 9999 are then refused by
  // TryEncodeDate.
  if (ylen < 4 || (ylen > 4 && S[ys] == '0') || ylen > 9) fail();
  int y = std::stoi(S.substr(ys, ylen));
  int mo = 0, dd = 0, h = 0, mi = 0, sec = 0, ms = 0, offsetMin = 0;
  if (!Peek(S, i, '-')) fail();
  ++i;
  if (!Digits(S, i, 2, mo) || !Peek(S, i, '-')) fail();
  ++i;
  if (!Digits(S, i, 2, dd) || !Peek(S, i, 'T')) fail();
  ++i;
  if (!Digits(S, i, 2, h) || !Peek(S, i, ':')) fail();
  ++i;
  if (!Digits(S, i, 2, mi) || !Peek(S, i, ':')) fail();
  ++i;
  if (!Digits(S, i, 2, sec)) fail();
  bool fractionZero = true;
  if (Peek(S, i, '.')) {
    ++i;
    size_t fs = i;
    if (!Fraction(S, i, ms)) fail();
    // Looks at the digits themselves because ms is rounded down: 24:00:00.0004 has ms 0 but is
    // past the end of the day, and so is refused.
    for (size_t k = fs; k < i; ++k)
      if (S[k] != '0') fractionZero = false;
  }
  if (i < S.size() && !ZoneDesignator(S, i, true, offsetMin)) fail();
  if (i != S.size()) fail();
  // 24:00:00 is the end of the day, the next day's midnight.
  bool endOfDay = h == 24 && mi == 0 && sec == 0 && fractionZero;
  TDateTime date, time;
  if (!TryEncodeDate(y, mo, dd, date) || !TryEncodeTime(endOfDay ? 0 : h, mi, sec, ms, time)) fail();
  // An end of day is encoded as hour 0 plus one full day: 2024-12-31T24:00:00 becomes 2025-01-01
  // 00:00. Text without a zone has offset 0 and is stored unshifted.
  int64_t total = static_cast<int64_t>(date) * MSecsPerDay + (endOfDay ? MSecsPerDay : 0) +
                  ((static_cast<int64_t>(endOfDay ? 0 : h) * 60 + mi) * 60 + sec) * 1000 + ms;
  total -= static_cast<int64_t>(offsetMin) * 60000;
  TDateTime v = MillisecondsToDateTime(total);
  try {
    SplitDateTime(v);
  } catch (const EConvertError&) {
    fail();
  }
  FUTC = v;
}
