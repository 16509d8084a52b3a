/*
 * Supplies the platform steps of TDateTimeUtils through the C library's zone rules. Times travel
 * as milliseconds since 1899-12-30: LocalMsOfUTC moves them from UTC to local time, and
 * FieldsFromMs splits them into calendar fields. File times go through both, and the DOS form is
 * packed from the resulting fields. The opposite direction, from local time to UTC, is found by
 * trial in ZoneClassifyLocal.
 */
#include <ctime>

#include "classlib/SysUtils.h"
#include "support/DateTimeUtils.h"

namespace {

constexpr int64_t kFileTimeEpochDays = -109205;  // 1601-01-01 in days since 1899-12-30
constexpr int64_t kUnixEpochMs = 25569LL * MSecsPerDay;

void FieldsFromMs(int64_t aMs, TDateTimeFields& f) {
  int64_t days = aMs / MSecsPerDay, ms = aMs % MSecsPerDay;
  // Division rounds toward zero, so times before day 0 need this borrow: -1 ms becomes day -1 with
  // 86399999 ms, or 23:59:59.999.
  if (ms < 0) {
    ms += MSecsPerDay;
    --days;
  }
  int y, m, d;
  CivilFromDays(days, y, m, d);
  int64_t dow = (days + 6) % 7;
  if (dow < 0) dow += 7;
  f.Year = static_cast<uint16_t>(y);
  f.Month = static_cast<uint16_t>(m);
  f.Day = static_cast<uint16_t>(d);
  f.DayOfWeek = static_cast<uint16_t>(dow);
  f.Hour = static_cast<uint16_t>(ms / 3600000);
  f.Minute = static_cast<uint16_t>(ms / 60000 % 60);
  f.Second = static_cast<uint16_t>(ms / 1000 % 60);
  f.Milliseconds = static_cast<uint16_t>(ms % 1000);
}

// Local time of a UTC instant (milliseconds since 1899-12-30), by the C
// library's rules of the zone for that date.
bool LocalMsOfUTC(int64_t aUtcMs, int64_t& aLocalMs) {
  int64_t unixMs = aUtcMs - kUnixEpochMs;
  int64_t secs = unixMs / 1000, ms = unixMs % 1000;
  if (ms < 0) {
    ms += 1000;
    --secs;
  }
  time_t t = static_cast<time_t>(secs);
  tm local{};
  // localtime_r need not read the zone setting itself, so it is refreshed first.
  tzset();
  if (!localtime_r(&t, &local)) return false;
  // A leap second, reported as 60, is held at 59 so that it stays within its minute.
  int sec = local.tm_sec > 59 ? 59 : local.tm_sec;
  aLocalMs = DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) * MSecsPerDay +
             ((local.tm_hour * 60 + local.tm_min) * 60 + sec) * 1000 + ms;
  return true;
}

}  // namespace

uint32_t TDateTimeUtils::SetUserDefaultThreadLocale() {
  // No thread locale here: the environment's locale is the user's default.
  return LOCALE_USER_DEFAULT_ID;
}

bool TDateTimeUtils::FileTimeFields(const FILETIME& aFileTime, bool aIsUTC, TDateTimeFields& aFields) {
  uint64_t ticks = (static_cast<uint64_t>(aFileTime.dwHighDateTime) << 32) | aFileTime.dwLowDateTime;
  if (ticks >= 0x8000000000000000ULL) return false;  // as Windows refuses them
  // Ticks of 100 ns, 10000 to the millisecond, moved from the 1601 epoch to 1899-12-30.
  int64_t ms = kFileTimeEpochDays * MSecsPerDay + static_cast<int64_t>(ticks / 10000);
  if (aIsUTC && !LocalMsOfUTC(ms, ms)) return false;
  FieldsFromMs(ms, aFields);
  return true;
}

bool TDateTimeUtils::FileTimeDosDateTime(const FILETIME& aFileTime, bool aIsUTC, uint16_t& aDate, uint16_t& aTime) {
  TDateTimeFields f;
  if (!FileTimeFields(aFileTime, aIsUTC, f)) return false;
  // The DOS year has seven bits: 1980 + 127 = 2107.
  if (f.Year < 1980 || f.Year > 2107) return false;
  aDate = static_cast<uint16_t>(((f.Year - 1980) << 9) | (f.Month << 5) | f.Day);
  // Odd seconds are lost: 59 is stored as 29 and reads back as 58.
  aTime = static_cast<uint16_t>((f.Hour << 11) | (f.Minute << 5) | (f.Second / 2));
  return true;
}

int32_t TDateTimeUtils::GMTBias() {
  time_t now = time(nullptr);
  tm local{};
  tzset();
  if (!localtime_r(&now, &local)) RaiseLastOSError();
  // tm_gmtoff counts seconds east of UTC, so one hour ahead gives a bias of -60.
  return static_cast<int32_t>(-local.tm_gmtoff / 60);
}

TDateTime TDateTimeUtils::ZoneUTCToLocal(TDateTime aUTC) {
  int64_t local;
  if (!LocalMsOfUTC(DateTimeToMilliseconds(aUTC), local)) RaiseLastOSError();
  return MillisecondsToDateTime(local);
}

TLocalTimeKind TDateTimeUtils::ZoneClassifyLocal(TDateTime aLocal, int64_t& aOffsetSecs) {
  int64_t localMs = DateTimeToMilliseconds(aLocal);
  // Rounds down also before 1970, where plain division would round toward zero.
  int64_t localSecs = (localMs - kUnixEpochMs) / 1000 - ((localMs - kUnixEpochMs) % 1000 < 0 ? 1 : 0);
  TDateTimeFields f;
  FieldsFromMs(localMs, f);
  tzset();
  // The wall-clock time read as standard and as daylight time; a reading is
  // right when the C library gives the same wall clock back for it.
  auto reading = [&](int isDst, int64_t& offset) {
    tm t{};
    t.tm_year = f.Year - 1900;
    t.tm_mon = f.Month - 1;
    t.tm_mday = f.Day;
    t.tm_hour = f.Hour;
    t.tm_min = f.Minute;
    t.tm_sec = f.Second;
    t.tm_isdst = isDst;
    // mktime adjusts a time that does not exist instead of failing, so its answer is converted
    // back and compared field by field, the daylight flag included.
    time_t u = mktime(&t);
    tm back{};
    if (!localtime_r(&u, &back)) return false;
    if (back.tm_year != f.Year - 1900 || back.tm_mon != f.Month - 1 || back.tm_mday != f.Day ||
        back.tm_hour != f.Hour || back.tm_min != f.Minute || back.tm_sec != f.Second || (back.tm_isdst > 0) != (isDst > 0))
      return false;
    offset = localSecs - static_cast<int64_t>(u);
    return true;
  };
  int64_t stdOffset = 0, dstOffset = 0;
  bool isStd = reading(0, stdOffset), isDst = reading(1, dstOffset);
  // Both readings hold when the clock was set back; the standard one is chosen, so the later of
  // the two instants results.
  if (isStd && isDst && stdOffset != dstOffset) {
    aOffsetSecs = stdOffset;
    return ELTK_Ambiguous;
  }
  if (isStd) {
    aOffsetSecs = stdOffset;
    return ELTK_Standard;
  }
  if (isDst) {
    aOffsetSecs = dstOffset;
    return ELTK_Daylight;
  }
  // No reading fits, so the time was skipped; LocalTimeToGMTTime does not use the offset in this
  // case.
  aOffsetSecs = 0;
  return ELTK_Invalid;
}
