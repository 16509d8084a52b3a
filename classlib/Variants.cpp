/*
 * Compares variant values and turns them into text. A value's type code decides which field holds
 * it: FInt for integers, Booleans and scaled currency, FFloat for floating point and dates, FText
 * or FWide for text. Dates are first decoded into calendar fields, which a pattern interpreter
 * then prints. Separators and default patterns come from one shared settings object, so a change
 * there affects later output everywhere.
 */
#include "classlib/Variants.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "classlib/SysUtils.h"

namespace {

bool IsIntegerKind(TVarType t) {
  // Currency is left out on purpose: it also lives in FInt, but scaled by 10000, so it must not be
  // mixed with plain integers.
  switch (t) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
    case varLongWord: case varInt64: case varBoolean:
      return true;
    default:
      return false;
  }
}

template <typename T>
TVariantRelationship Order(T a, T b) {
  if (a < b) return TVariantRelationship::vrLessThan;
  if (b < a) return TVariantRelationship::vrGreaterThan;
  return TVariantRelationship::vrEqual;
}

struct TDecoded {
  int Year, Month, Day, DayOfWeek;  // DayOfWeek 1 = Sunday
  int Hour, Minute, Second, Milli;
};

TDecoded Decode(TDateTime v) {
  TDecoded r{};
  // NaN, infinities and values too far out are decoded as day 0, which also keeps the integer
  // conversion below in range.
  if (!std::isfinite(v) || std::fabs(v) > 2958466.0) v = 0;  // outside years 1..9999
  double whole = std::trunc(v);
  // The time runs forward from midnight even for negative dates: -1.25 is day -1 at 06:00, not
  // 18:00.
  int64_t ms = std::llround(std::fabs(v - whole) * 86400000.0);
  // Rounding can reach a full day, which would print as hour 24, so it is held at 23:59:59.999.
  if (ms >= 86400000) ms = 86399999;
  int64_t days = static_cast<int64_t>(whole);
  // Civil date from days since 1970-01-01 (1899-12-30 is day -25569).
  int64_t z = days - 25569 + 719468;
  // Counts in eras of 400 years (146097 days) with years starting on 1 March, so that the leap day
  // comes last. Subtracting 146096 makes the division round down for negative z. Day 0 has z =
  // 693899, era 4, yoe 299, doy 304 and mp 9, which gives 1899-12-30.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  r.Day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  r.Month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  r.Year = static_cast<int>(yoe + era * 400 + (r.Month <= 2 ? 1 : 0));
  int64_t dow = (days - 1) % 7;  // day 0 (1899-12-30) was a Saturday
  // The remainder keeps the sign of the dividend: day 0 gives -1, becomes 6 and ends as 7,
  // Saturday.
  if (dow < 0) dow += 7;
  r.DayOfWeek = static_cast<int>(dow) + 1;
  r.Hour = static_cast<int>(ms / 3600000);
  r.Minute = static_cast<int>(ms / 60000 % 60);
  r.Second = static_cast<int>(ms / 1000 % 60);
  r.Milli = static_cast<int>(ms % 1000);
  return r;
}

const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

std::string Num(int v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, v);
  return buf;
}

// Counts equal letters from i on without regard to case, so "YYyy" is a run of 4; i must lie
// inside p.
size_t RunLength(const std::string& p, size_t i) {
  char c = static_cast<char>(std::tolower(static_cast<unsigned char>(p[i])));
  size_t n = 1;
  while (i + n < p.size() && std::tolower(static_cast<unsigned char>(p[i + n])) == c) ++n;
  return n;
}

// Only the pattern side is lowered, so w must be given in lower case.
bool StartsWithNoCase(const std::string& p, size_t i, const char* w) {
  for (size_t k = 0; w[k]; ++k)
    if (i + k >= p.size() || std::tolower(static_cast<unsigned char>(p[i + k])) != w[k]) return false;
  return true;
}

void FormatInto(std::string& out, const std::string& p, const TDecoded& d, int depth) {
  const TVarFormatSettings& fs = VarFormatSettings();
  bool hourSeen = false;
  bool hasAmPm = false;
  // The whole pattern is searched beforehand, because an hour printed ahead of the am/pm mark
  // already has to use the 12-hour clock.
  for (size_t i = 0; i < p.size() && !hasAmPm; ++i) hasAmPm = StartsWithNoCase(p, i, "am/pm");
  for (size_t i = 0; i < p.size();) {
    char c = p[i];
    char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '"' || c == '\'') {
      size_t e = p.find(c, i + 1);
      // An unclosed quote takes the rest of the pattern; i then passes the end and the loop stops.
      if (e == std::string::npos) e = p.size();
      out.append(p, i + 1, e - i - 1);
      i = e + 1;
      continue;
    }
    if (c == '/') { out += fs.DateSeparator; ++i; continue; }
    if (c == ':') { out += fs.TimeSeparator; ++i; continue; }
    if (StartsWithNoCase(p, i, "am/pm")) {
      out += d.Hour < 12 ? "AM" : "PM";
      i += 5;
      continue;
    }
    size_t n = RunLength(p, i);
    switch (lc) {
      case 'y':
        out += n <= 2 ? Num(d.Year % 100, 2) : Num(d.Year, 4);
        break;
      case 'm':
        // An m run means minutes if an hour came before it. The flag is used up here, so in "hh:mm
        // mm" the second mm is the month.
        if (hourSeen) {
          out += Num(d.Minute, n >= 2 ? 2 : 1);
          n = std::min<size_t>(n, 2);
          hourSeen = false;
        } else if (n == 1) out += Num(d.Month, 1);
        else if (n == 2) out += Num(d.Month, 2);
        else if (n == 3) out += kShortMonths[d.Month - 1];
        else out += kLongMonths[d.Month - 1];
        break;
      case 'd':
        if (n == 1) out += Num(d.Day, 1);
        else if (n == 2) out += Num(d.Day, 2);
        else if (n == 3) out += kShortDays[d.DayOfWeek - 1];
        else out += kLongDays[d.DayOfWeek - 1];
        break;
      case 'h': {
        int h = d.Hour;
        if (hasAmPm) {
          // Hour 0 becomes 12 and hour 13 becomes 1.
          h %= 12;
          if (h == 0) h = 12;
        }
        out += Num(h, n >= 2 ? 2 : 1);
        n = std::min<size_t>(n, 2);
        hourSeen = true;
        break;
      }
      case 'n':
        out += Num(d.Minute, n >= 2 ? 2 : 1);
        // The run is cut to the letters used, so that the step at the end of the loop does not
        // skip the rest.
        n = std::min<size_t>(n, 2);
        break;
      case 's':
        out += Num(d.Second, n >= 2 ? 2 : 1);
        n = std::min<size_t>(n, 2);
        break;
      case 'z':
        out += Num(d.Milli, n >= 3 ? 3 : 1);
        n = std::min<size_t>(n, 3);
        break;
      case 'c':
        // The depth test stops endless recursion when a configured date or time pattern itself
        // contains c; there it prints nothing.
        if (depth == 0) {
          FormatInto(out, fs.ShortDateFormat, d, 1);
          if (d.Hour || d.Minute || d.Second || d.Milli) {
            out += ' ';
            FormatInto(out, fs.LongTimeFormat, d, 1);
          }
        }
        n = 1;
        break;
      default:
        out += c;
        n = 1;
        break;
    }
    i += n;
  }
}

}  // namespace

bool TVariant::IsText() const { return FType == varString || FType == varOleStr; }

bool TVariant::IsNumeric() const {
  return IsIntegerKind(FType) || FType == varSingle || FType == varDouble || FType == varCurrency || FType == varDate;
}

int64_t TVariant::AsInt64() const {
  // Integer division drops the fraction toward zero: -19999 (-1.9999) gives -1.
  if (FType == varCurrency) return FInt / 10000;
  if (FType == varSingle || FType == varDouble || FType == varDate) return static_cast<int64_t>(FFloat);
  return FInt;
}

double TVariant::AsDouble() const {
  if (FType == varCurrency) return static_cast<double>(FInt) / 10000.0;
  if (FType == varSingle || FType == varDouble || FType == varDate) return FFloat;
  return static_cast<double>(FInt);
}

std::string TVariant::ToString() const {
  switch (FType) {
    case varString: return FText;
    case varOleStr: return Utf16ToUtf8(FWide);
    case varBoolean: return FInt ? "True" : "False";
    // Seven digits suit a float's precision; with 15, a stored 0.1f would show as
    // 0.100000001490116.
    case varSingle: return TVarText::Float(FFloat, 7);
    case varDouble: return TVarText::Float(FFloat);
    case varCurrency: return TVarText::Currency(TCurrency{FInt});
    case varDate: return TVarText::DateTime(FFloat);
    default:
      if (IsIntegerKind(FType)) return std::to_string(FInt);
      return std::string();
  }
}

std::u16string TVariant::ToWide() const { return FType == varOleStr ? FWide : Utf8ToUtf16(ToString()); }

TVariantRelationship TVariant::CompareValue(const TVariant& other) const {
  using R = TVariantRelationship;
  const TVariant& a = *this;
  const TVariant& b = other;
  // Null is tested first, so even two Nulls come out as vrNotEqual.
  if (a.IsNull() || b.IsNull()) return R::vrNotEqual;
  if (a.IsEmpty() && b.IsEmpty()) return R::vrEqual;
  // Empty counts as text just when the other side is text; against a number it acts as 0.
  bool aText = a.IsText() || (a.IsEmpty() && b.IsText());
  bool bText = b.IsText() || (b.IsEmpty() && a.IsText());
  if (aText || bText) {
    if (!(aText || a.IsNumeric()) || !(bText || b.IsNumeric())) return R::vrNotEqual;
    // A number facing a text is compared by its printed form: 10 against "9" is vrLessThan, since
    // "1" sorts before "9".
    return Order(a.ToWide(), b.ToWide());
  }
  bool aNum = a.IsNumeric() || a.IsEmpty();
  bool bNum = b.IsNumeric() || b.IsEmpty();
  if (!aNum || !bNum) return R::vrNotEqual;
  // Integers are compared as such because a double cannot tell all neighbours above 2^53 apart.
  // Empty joins in with its FInt of 0.
  if ((IsIntegerKind(a.FType) || a.IsEmpty()) && (IsIntegerKind(b.FType) || b.IsEmpty())) return Order(a.FInt, b.FInt);
  if (a.FType == varCurrency && b.FType == varCurrency) return Order(a.FInt, b.FInt);
  double x = a.AsDouble(), y = b.AsDouble();
  // Without this test NaN would come out of Order as vrEqual, because both of its comparisons
  // fail.
  if (std::isnan(x) || std::isnan(y)) return R::vrNotEqual;
  return Order(x, y);
}

TVarFormatSettings& VarFormatSettings() {
  static TVarFormatSettings settings;
  return settings;
}

std::string TVarText::Float(double v, int Precision) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  if (v == 0) return "0";
  if (Precision < 1 || Precision > 17) Precision = 15;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", Precision - 1, v);
  // buf: [-]d.ddddde[+-]XX
  std::string s(buf);
  bool neg = s[0] == '-';
  if (neg) s.erase(0, 1);
  size_t e = s.find('e');
  int exp10 = std::atoi(s.c_str() + e + 1);
  // Takes the digits by position, skipping the character after the first one. 1234.5 arrives as
  // 1.23450000000000e+03 and leaves "12345" with exp10 = 3.
  std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const char sep = VarFormatSettings().DecimalSeparator;
  std::string out = neg ? "-" : "";
  if (exp10 >= Precision || exp10 < -5) {
    out += digits[0];
    if (digits.size() > 1) {
      out += sep;
      out.append(digits, 1, std::string::npos);
    }
    out += 'E';
    out += std::to_string(exp10);
  } else if (exp10 < 0) {
    out += '0';
    out += sep;
    // For 0.00012, exp10 is -4, so three zeros go between the separator and "12".
    out.append(static_cast<size_t>(-exp10 - 1), '0');
    out += digits;
  } else {
    size_t intLen = static_cast<size_t>(exp10) + 1;
    // Zeros stripped earlier are put back when they belong to the integer part: 1200 has digits
    // "12" and intLen 4, so two are appended.
    if (digits.size() <= intLen) {
      out += digits;
      out.append(intLen - digits.size(), '0');
    } else {
      out.append(digits, 0, intLen);
      out += sep;
      out.append(digits, intLen, std::string::npos);
    }
  }
  return out;
}

std::string TVarText::Currency(TCurrency v) {
  bool neg = v.Value < 0;
  // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude does not
  // fit the signed type.
  uint64_t mag = neg ? 0 - static_cast<uint64_t>(v.Value) : static_cast<uint64_t>(v.Value);
  std::string out = neg ? "-" : "";
  out += std::to_string(mag / 10000);
  uint64_t frac = mag % 10000;
  if (frac) {
    // Padding to four places comes before stripping zeros: 10500 has frac 500, then "0500", then
    // "05", printed as 1.05.
    std::string f = Num(static_cast<int>(frac), 4);
    while (f.back() == '0') f.pop_back();
    out += VarFormatSettings().DecimalSeparator;
    out += f;
  }
  return out;
}

std::string TVarText::DateTime(TDateTime v) { return FormatDateTime("c", v); }

std::string TVarText::FormatDateTime(const std::string& Pattern, TDateTime v) {
  std::string out;
  FormatInto(out, Pattern, Decode(v), 0);
  return out;
}
