/*
 * Converts times between FILETIME, SYSTEMTIME, TDateTime and the DOS form with the Windows
 * time-zone calls. The two FILETIME methods go through ToLocalSystemTime and answer false on
 * failure, while the zone methods raise the last OS error. FILETIME values are shifted by the zone
 * rules in force now; ZoneUTCToLocal and ZoneClassifyLocal ask for the rules of the year of their
 * argument.
 */
#include <windows.h>

#include "classlib/SysUtils.h"
#include "support/DateTimeUtils.h"

namespace {

TDateTimeFields FromSystemTime(const SYSTEMTIME& st) {
  TDateTimeFields f;
  f.Year = st.wYear;
  f.Month = st.wMonth;
  f.DayOfWeek = st.wDayOfWeek;
  f.Day = st.wDay;
  f.Hour = st.wHour;
  f.Minute = st.wMinute;
  f.Second = st.wSecond;
  f.Milliseconds = st.wMilliseconds;
  return f;
}

SYSTEMTIME ToSystemTime(TDateTime v) {
  int y, m, d, h, n, s, ms;
  DecodeDateTime(v, y, m, d, h, n, s, ms);
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  // SYSTEMTIME counts Sunday as 0, so one is taken off: a DayOfWeek of 1 is stored as 0.
  st.wDayOfWeek = static_cast<WORD>(DayOfWeek(v) - 1);
  st.wHour = static_cast<WORD>(h);
  st.wMinute = static_cast<WORD>(n);
  st.wSecond = static_cast<WORD>(s);
  st.wMilliseconds = static_cast<WORD>(ms);
  return st;
}

TDateTime FromSystemTimeValue(const SYSTEMTIME& st) {
  return CombineDateTime(EncodeDate(st.wYear, st.wMonth, st.wDay),
                         EncodeTime(st.wHour, st.wMinute, st.wSecond, st.wMilliseconds));
}

// The FILETIME as a SYSTEMTIME, made local with the current zone's rules
// when it is UTC.
bool ToLocalSystemTime(const FILETIME& aFileTime, bool aIsUTC, SYSTEMTIME& aOut) {
  // Values with the top bit set are no time. Windows refuses them; not every
  // implementation of its API does, so they are refused here first.
  if (aFileTime.dwHighDateTime & 0x80000000u) return false;
  SYSTEMTIME st{};
  if (!::FileTimeToSystemTime(&aFileTime, &st)) return false;
  if (!aIsUTC) {
    aOut = st;
    return true;
  }
  TIME_ZONE_INFORMATION tzi{};
  if (::GetTimeZoneInformation(&tzi) == TIME_ZONE_ID_INVALID) return false;
  return ::SystemTimeToTzSpecificLocalTime(&tzi, &st, &aOut) != FALSE;
}

}  // namespace

uint32_t TDateTimeUtils::SetUserDefaultThreadLocale() {
  ::SetThreadLocale(LOCALE_USER_DEFAULT);
  // Read back instead of returning the constant, so the caller gets the locale really in force,
  // also when setting it failed.
  return ::GetThreadLocale();
}

bool TDateTimeUtils::FileTimeFields(const FILETIME& aFileTime, bool aIsUTC, TDateTimeFields& aFields) {
  SYSTEMTIME st{};
  if (!ToLocalSystemTime(aFileTime, aIsUTC, st)) return false;
  aFields = FromSystemTime(st);
  return true;
}

bool TDateTimeUtils::FileTimeDosDateTime(const FILETIME& aFileTime, bool aIsUTC, uint16_t& aDate, uint16_t& aTime) {
  SYSTEMTIME st{};
  if (!ToLocalSystemTime(aFileTime, aIsUTC, st)) return false;
  // The DOS form holds the years 1980 to 2107; some implementations of the
  // API wrap later years instead of failing.
  if (st.wYear < 1980 || st.wYear > 2107) return false;
  // A time that is already local is passed on unchanged; a UTC one is rebuilt from the shifted st.
  // The year test above therefore judges the local year, which near New Year can differ from the
  // UTC one.
  FILETIME ft = aFileTime;
  if (aIsUTC && !::SystemTimeToFileTime(&st, &ft)) return false;
  WORD date = 0, time = 0;
  if (!::FileTimeToDosDateTime(&ft, &date, &time)) return false;
  aDate = date;
  aTime = time;
  return true;
}

int32_t TDateTimeUtils::GMTBias() {
  TIME_ZONE_INFORMATION tzi{};
  DWORD id = ::GetTimeZoneInformation(&tzi);
  if (id == TIME_ZONE_ID_INVALID) RaiseLastOSError();
  // Minutes to add to local time to reach UTC: a Bias of -60 with a DaylightBias of -60 gives -120
  // in summer and -60 otherwise.
  return id == TIME_ZONE_ID_DAYLIGHT ? tzi.Bias + tzi.DaylightBias : tzi.Bias;
}

TDateTime TDateTimeUtils::ZoneUTCToLocal(TDateTime aUTC) {
  SYSTEMTIME utc = ToSystemTime(aUTC), local{};
  TIME_ZONE_INFORMATION tzi{};
  if (!::GetTimeZoneInformationForYear(utc.wYear, nullptr, &tzi) ||
      !::SystemTimeToTzSpecificLocalTime(&tzi, &utc, &local))
    RaiseLastOSError();
  return FromSystemTimeValue(local);
}

TLocalTimeKind TDateTimeUtils::ZoneClassifyLocal(TDateTime aLocal, int64_t& aOffsetSecs) {
  int y, m, d;
  DecodeDate(aLocal, y, m, d);
  TIME_ZONE_INFORMATION tzi{};
  if (!::GetTimeZoneInformationForYear(static_cast<USHORT>(y), nullptr, &tzi)) RaiseLastOSError();
  TTimeZoneRules rules;
  rules.Bias = tzi.Bias;
  rules.StandardBias = tzi.StandardBias;
  rules.DaylightBias = tzi.DaylightBias;
  // Copied field by field, not turned into a TDateTime: with year 0 these are yearly rules, where
  // the day means which occurrence of the weekday in the month.
  rules.StandardDate = FromSystemTime(tzi.StandardDate);
  rules.DaylightDate = FromSystemTime(tzi.DaylightDate);
  int32_t bias = 0;
  TLocalTimeKind kind = ClassifyLocalTime(rules, aLocal, bias);
  // The bias leads from local to UTC in minutes, the offset the other way in seconds: -60 becomes
  // 3600.
  aOffsetSecs = -static_cast<int64_t>(bias) * 60;
  return kind;
}
