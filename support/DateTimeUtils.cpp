/*
 * Formats, parses, rounds and converts date values, with locale settings and a time-zone lock
 * shared by the whole unit. That state starts on first use or through DateTimeUtils_Init, and
 * DateTimeUtils_Done takes it down so that a later use starts it again. Locale texts work on an
 * immutable snapshot of the settings, which ReloadLocaleSetttings replaces as a whole. Zone
 * conversions hold the lock and leave the zone rules to the platform steps. Most failures end in a
 * fallback value given by the caller or in 1.0, not in an exception.
 */
#include "support/DateTimeUtils.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>

#include "support/FixedCS.h"

namespace {

// The unit's shared state; made on first use and never destroyed, so that
// callers running before start-up or after the end of static objects find it.
struct TUnitState {
  // Where both mutexes are needed, this one is taken before Guard.
  std::mutex StartGuard;  // held while the unit starts or stops
  std::atomic<bool> Started{false};
  std::mutex Guard;  // guards the fields below
  // Never changed in place, only replaced, so a reader that copied the pointer can go on
  // formatting without Guard.
  std::shared_ptr<const TFormatSettings> Settings;
  uint32_t LocaleId = 0;
  TDateTimeUtils::TLocaleSource Source;
  // Null before the start, after DateTimeUtils_Done, or when its creation failed.
  TFixedCriticalSection* Lock = nullptr;
};

TUnitState& State() {
  static TUnitState* state = new TUnitState;
  return *state;
}

// Init calls not yet matched by a Done call; only the first and the last do any work.
std::atomic<int> gInitCount{0};

// Runs with StartGuard held. Nothing called from here, a custom locale source included, may reach
// EnsureStarted, since that would lock the same non-recursive mutex again. ReloadLocaleSetttings
// therefore goes to State() directly.
void StartLocked(TUnitState& s) {
  try {
    TDateTimeUtils::ReloadLocaleSetttings();
  } catch (...) {
    // The settings stay as they were (empty).
  }
  TFixedCriticalSection* lock = nullptr;
  try {
    lock = new TFixedCriticalSection();
  } catch (...) {
    lock = nullptr;  // the time-zone conversions then run unlocked
  }
  std::lock_guard<std::mutex> g(s.Guard);
  s.Lock = lock;
}

void EnsureStarted() {
  TUnitState& s = State();
  // The usual path takes no mutex. The acquire load pairs with the release store below, so a
  // thread that sees true also sees the finished start.
  if (s.Started.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> g(s.StartGuard);
  // Another thread may have finished the start while this one waited for the mutex.
  if (s.Started.load(std::memory_order_relaxed)) return;
  StartLocked(s);
  s.Started.store(true, std::memory_order_release);
}

// Hands out the current snapshot, starting the unit if need be. When no settings could be loaded,
// callers get default-constructed ones, so the pointer is never null.
std::shared_ptr<const TFormatSettings> UnitSettings() {
  EnsureStarted();
  TUnitState& s = State();
  std::lock_guard<std::mutex> g(s.Guard);
  if (s.Settings) return s.Settings;
  static const std::shared_ptr<const TFormatSettings> empty = std::make_shared<const TFormatSettings>();
  return empty;
}

// Holds the time-zone lock, when there is one, for a whole conversion.
class TZoneLockHold {
 public:
  TZoneLockHold() {
    EnsureStarted();
    TUnitState& s = State();
    std::lock_guard<std::mutex> g(s.Guard);
    FLock = s.Lock;
    // Entered while Guard is still held, so the pointer cannot be detached between its reading and
    // Enter. A thread waiting here keeps Guard, so code that runs under this lock must not take
    // Guard, or both threads would wait for each other.
    if (FLock) FLock->Enter();
  }
  ~TZoneLockHold() {
    if (FLock) FLock->Leave();
  }
  // A copy would leave the lock a second time.
  TZoneLockHold(const TZoneLockHold&) = delete;
  TZoneLockHold& operator=(const TZoneLockHold&) = delete;

 private:
  TFixedCriticalSection* FLock = nullptr;
};

void AppendUnit(std::string& out, int64_t count, const std::string& word) {
  out += std::to_string(count);
  out += ' ';
  out += word;
  out += ' ';
}

// Removes trailing blanks and control characters.
std::string TrimRight(std::string s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
  return s;
}

// Splits the seconds into days, hours, minutes and seconds and leaves out units that are zero.
// 93784 gives 1 day, 2 hours, 3 minutes and 4 seconds; the last part goes when aNoSecsIfHours is
// set. A non-null aUnknownStr also drops the seconds after days or hours.
std::string Durations(int64_t aSecs, const std::string& aSecsStr, const std::string& aMinsStr,
                      const std::string& aHoursStr, const std::string& aDaysStr, bool aNoSecsIfHours,
                      const std::string* aUnknownStr) {
  if (aSecs < 1) return "0 " + aSecsStr;
  std::string out;
  bool largeShown = false;
  int64_t r = aSecs;
  int64_t q = r / 86400;
  if (q > 0) {
    // Whole days are compared, so 2 days 23:59:59 is still spelled out and 3 days is the first
    // value to give the unknown text.
    if (aUnknownStr && q > 2) return *aUnknownStr;
    AppendUnit(out, q, aDaysStr);
    r %= 86400;
    largeShown = true;
  }
  q = r / 3600;
  if (q > 0) {
    AppendUnit(out, q, aHoursStr);
    r %= 3600;
    largeShown = true;
  }
  q = r / 60;
  if (q > 0) {
    AppendUnit(out, q, aMinsStr);
    r %= 60;
  }
  // Minutes do not set largeShown, so 125 seconds keep their last 5 even when seconds are unwanted
  // after hours.
  if ((aNoSecsIfHours || aUnknownStr) && largeShown) r = 0;
  if (r > 0) AppendUnit(out, r, aSecsStr);
  return TrimRight(out);
}

TDateTime FieldsToDateTime(const TDateTimeFields& f) {
  return CombineDateTime(EncodeDate(f.Year, f.Month, f.Day), EncodeTime(f.Hour, f.Minute, f.Second, f.Milliseconds));
}

TDateTime DosToDateTime(uint16_t aDate, uint16_t aTime) {
  // The date packs years since 1980 from bit 9, the month in four bits and the day in five; the
  // time counts seconds in twos. 0x5821 gives year 44, month 1, day 1: 1 January 2024.
  return CombineDateTime(EncodeDate(1980 + (aDate >> 9), (aDate >> 5) & 15, aDate & 31),
                         EncodeTime(aTime >> 11, (aTime >> 5) & 63, (aTime & 31) * 2, 0));
}

// Reads a decimal integer (an optional sign, then digits) from characters
// aPos.. of s (1-based), as many as there are up to aLen.
bool FieldAt(const std::string& s, size_t aPos, size_t aLen, int& aValue) {
  // Also keeps substr from throwing when the text ends before the field.
  if (aPos - 1 >= s.size()) return false;
  std::string t = s.substr(aPos - 1, aLen);
  size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  if (i >= t.size()) return false;
  // Cannot overflow, as the callers ask for at most five characters, a sign among them.
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
  }
  aValue = static_cast<int>(neg ? -v : v);
  return true;
}

bool SameText(const TFormatSettings& a, const TFormatSettings& b) {
  return a.DateSeparator == b.DateSeparator && a.TimeSeparator == b.TimeSeparator &&
         a.ShortDateFormat == b.ShortDateFormat && a.LongDateFormat == b.LongDateFormat &&
         a.ShortTimeFormat == b.ShortTimeFormat && a.LongTimeFormat == b.LongTimeFormat;
}

// The wall-clock time of a zone transition in aYear, in milliseconds since
// 1899-12-30; false when the record describes none for that year.
bool TransitionMs(const TDateTimeFields& d, int aYear, int64_t& aMs) {
  // Month 0, which means no daylight time, is turned away here too.
  if (d.Month < 1 || d.Month > 12 || d.Hour > 23 || d.Minute > 59 || d.Second > 59 || d.Milliseconds > 999)
    return false;
  int day;
  // A nonzero year names one fixed date and counts for that year alone; otherwise Day is the
  // number of the week within the month.
  if (d.Year != 0) {
    if (d.Year != aYear || d.Day < 1 || d.Day > DaysInAMonth(aYear, d.Month)) return false;
    day = d.Day;
  } else {
    if (d.DayOfWeek > 6 || d.Day < 1 || d.Day > 5) return false;
    // Day 0, 1899-12-30, was a Saturday, hence the 6. The remainder is negative for earlier dates
    // and is lifted on the next line.
    int firstDow = static_cast<int>((DaysFromCivil(aYear, d.Month, 1) + 6) % 7);  // 0 = Sunday
    if (firstDow < 0) firstDow += 7;
    // Goes to the first wanted weekday, then on by whole weeks; week 5 may overshoot and is pulled
    // back. Last Sunday of October 2024: the 1st is a Tuesday (2), so 1 + 5 + 28 = 34, which
    // becomes 27.
    day = 1 + (d.DayOfWeek - firstDow + 7) % 7 + (d.Day - 1) * 7;
    while (day > DaysInAMonth(aYear, d.Month)) day -= 7;
  }
  aMs = DaysFromCivil(aYear, d.Month, day) * MSecsPerDay +
        ((d.Hour * 60 + d.Minute) * 60 + d.Second) * 1000 + d.Milliseconds;
  return true;
}

}  // namespace

std::string TDateTimeUtils::ToDaysHoursMinsSecs(int64_t aSecs, const std::string& aSecsStr,
                                                const std::string& aMinsStr, const std::string& aHoursStr,
                                                const std::string& aDaysStr, bool aNoSecsIfHours) {
  return Durations(aSecs, aSecsStr, aMinsStr, aHoursStr, aDaysStr, aNoSecsIfHours, nullptr);
}

std::string TDateTimeUtils::ToDaysHoursMinsSecs(int64_t aSecs, const std::string& aSecsStr,
                                                const std::string& aMinsStr, const std::string& aHoursStr,
                                                const std::string& aDaysStr, const std::string& aUnknownStr) {
  return Durations(aSecs, aSecsStr, aMinsStr, aHoursStr, aDaysStr, true, &aUnknownStr);
}

void TDateTimeUtils::BetweenDates(TDateTime aDate1, TDateTime aDate2, int32_t& aDays, int32_t& aHours,
                                  int32_t& aMins, int32_t& aSecs) {
  // Whole milliseconds keep floating-point remainders out of the split, and the sign is dropped,
  // so the order of the dates does not matter.
  int64_t diff = DateTimeToMilliseconds(aDate1) - DateTimeToMilliseconds(aDate2);
  if (diff < 0) diff = -diff;
  int64_t days = diff / MSecsPerDay;
  // Each line takes the total in its own unit and subtracts what the larger units already cover.
  // 90061500 ms give 25 - 24 = 1 hour, and in all 1 day, 1 hour, 1 minute and 1 second; the 500 ms
  // are dropped.
  int64_t hours = diff / 3600000 - days * 24;
  int64_t mins = diff / 60000 - days * 1440 - hours * 60;
  int64_t secs = diff / 1000 - days * 86400 - hours * 3600 - mins * 60;
  aDays = static_cast<int32_t>(days);
  aHours = static_cast<int32_t>(hours);
  aMins = static_cast<int32_t>(mins);
  aSecs = static_cast<int32_t>(secs);
}

int64_t TDateTimeUtils::ThrottleSleep(int64_t aBytesTransferred, int64_t aThrottleKBPerSec,
                                      int64_t aBlockSleepTimeMS, int32_t& aFinalSleepTimeMS) {
  aFinalSleepTimeMS = 0;
  // Zero or negative input means no throttling, and this also keeps the divisions below from
  // dividing by zero.
  if (aBytesTransferred <= 0 || aThrottleKBPerSec <= 0 || aBlockSleepTimeMS <= 0) return 0;
  // The transfer time counted in sleep blocks: 2621440 bytes at 1024 KB/s take 2500 ms, so with
  // blocks of 1000 ms x is 2.5, giving 2 blocks and a rest of 500 ms.
  double x = static_cast<double>(aBytesTransferred) / (static_cast<double>(aThrottleKBPerSec) * 1024.0) * 1000.0 /
             static_cast<double>(aBlockSleepTimeMS);
  // Kept within range instead of wrapping: a huge transfer at a tiny rate
  // must not come out as a negative block count.
  double whole = std::floor(x);
  // The limit lies just under 2^63, beyond which the cast would be undefined.
  int64_t result = whole >= 9.2e18 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(whole);
  double rest = std::floor((x - whole) * static_cast<double>(aBlockSleepTimeMS));
  if (rest < 0) rest = 0;
  aFinalSleepTimeMS = rest >= 2147483647.0 ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(rest);
  return result;
}

TDateTime TDateTimeUtils::FileTimeAsDOS(FILETIME aFileTime, bool aFallBack, bool aIsUTC) {
  TDateTime result = 1.0;
  try {
    uint16_t date = 0, time = 0;
    // A false return, such as a year outside 1980 to 2107 on POSIX, leaves the result at 1.0.
    if (FileTimeDosDateTime(aFileTime, aIsUTC, date, time)) result = DosToDateTime(date, time);
  } catch (...) {
    result = 1.0;
  }
  // The other method is called with its fallback off, so the two cannot call each other without
  // end.
  if (aFallBack && result <= 1.0) return FileTimeAsSystem(aFileTime, false, aIsUTC);
  return result;
}

TDateTime TDateTimeUtils::FileTimeAsSystem(FILETIME aFileTime, bool aFallBack, bool aIsUTC) {
  TDateTime result = 1.0;
  try {
    TDateTimeFields f;
    if (FileTimeFields(aFileTime, aIsUTC, f)) result = FieldsToDateTime(f);
  } catch (...) {
    result = 1.0;
  }
  if (aFallBack && result <= 1.0) return FileTimeAsDOS(aFileTime, false, aIsUTC);
  return result;
}

// Splits the time, moves it up to the next even second and carries the overflow by hand. 23:59:59
// becomes second 60, then minute 60, then hour 24, and ends as 00:00:00 on the next day.
TDateTime TDateTimeUtils::MakeDOSDateTime(TDateTime aModDateTime) {
  if (aModDateTime <= 1.0) return 1.0;
  try {
    TDateTimeParts p = SplitDateTime(aModDateTime);
    int ms = p.MSecs % 1000;
    int sec = p.MSecs / 1000 % 60;
    int min = p.MSecs / 60000 % 60;
    int hour = p.MSecs / 3600000;
    if (ms > 0) {
      ms = 0;
      // Any milliseconds push the time past its second: 57.300 goes to 58, while 58.300 must go to
      // 60.
      sec += sec % 2 == 1 ? 1 : 2;
    } else if (sec % 2 == 1) {
      sec += 1;
    } else {
      // Already on the grid, so the value goes back untouched and not through another encoding.
      return aModDateTime;
    }
    int64_t days = p.Days;
    if (sec >= 60) {
      sec -= 60;
      ++min;
    }
    if (min >= 60) {
      min -= 60;
      ++hour;
    }
    if (hour >= 24) {
      hour -= 24;
      ++days;
    }
    return CombineDateTime(static_cast<double>(days), EncodeTime(hour, min, sec, ms));
  } catch (...) {
    return aModDateTime;
  }
}

std::string TDateTimeUtils::FileTimeStr(TDateTime aDateTime) {
  if (aDateTime <= 1.0) return {};
  std::string s = QXDateTimeToStr(aDateTime, "", true, false);
  try {
    int ms = SplitDateTime(aDateTime).MSecs % 1000;
    // The number is not padded: 7 milliseconds read " (7ms)".
    if (ms != 0) s += " (" + std::to_string(ms) + "ms)";
  } catch (const EConvertError&) {
  }
  return s;
}

std::string TDateTimeUtils::QXDateTimeToStrFixed(TDateTime aDateTime, const std::string& aIfInvalid) {
  try {
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(aDateTime, y, mo, d, h, mi, s, ms);
    // Milliseconds take five digits, so the text has 19 characters: 2024-01-02 03:04:05.006 gives
    // 2024010203040500006. QXDateTimeStrToDateTime reads the fields back by these positions, so
    // both must change together.
    return Format("%.4d%.2d%.2d%.2d%.2d%.2d%.5d", y, mo, d, h, mi, s, ms);
  } catch (...) {
    return aIfInvalid;
  }
}

TDateTime TDateTimeUtils::QXDateTimeStrToDateTime(const std::string& aDTStr, TDateTime Default) {
  if (aDTStr.empty()) return Default;
  int y, mo, d, h, mi, s, ms;
  // The last field may be shorter than five digits and is taken as a plain number, so a final 7
  // means 7 ms. Characters after position 19 are ignored.
  if (!FieldAt(aDTStr, 1, 4, y) || !FieldAt(aDTStr, 5, 2, mo) || !FieldAt(aDTStr, 7, 2, d) ||
      !FieldAt(aDTStr, 9, 2, h) || !FieldAt(aDTStr, 11, 2, mi) || !FieldAt(aDTStr, 13, 2, s) ||
      !FieldAt(aDTStr, 15, 5, ms))
    return Default;
  TDateTime date, time;
  // FieldAt checks digits only; ranges such as month 13 are caught here without an exception.
  if (!TryEncodeDate(y, mo, d, date) || !TryEncodeTime(h, mi, s, ms, time)) return Default;
  return CombineDateTime(date, time);
}

std::string TDateTimeUtils::QXTimeToStrFixed(TTime aTime, const std::string& aIfInvalid) {
  try {
    int h, mi, s, ms;
    DecodeTime(aTime, h, mi, s, ms);
    // The time half of the layout in QXDateTimeToStrFixed, 11 characters long;
    // QXTimeToStrFixedToTime depends on these positions.
    return Format("%.2d%.2d%.2d%.5d", h, mi, s, ms);
  } catch (...) {
    return aIfInvalid;
  }
}

TTime TDateTimeUtils::QXTimeToStrFixedToTime(const std::string& aTimeStr, TTime Default) {
  if (aTimeStr.empty()) return Default;
  int h, mi, s, ms;
  if (!FieldAt(aTimeStr, 1, 2, h) || !FieldAt(aTimeStr, 3, 2, mi) || !FieldAt(aTimeStr, 5, 2, s) ||
      !FieldAt(aTimeStr, 7, 5, ms))
    return Default;
  TTime t;
  if (!TryEncodeTime(h, mi, s, ms, t)) return Default;
  return t;
}

std::string TDateTimeUtils::QXDateTimeToStr(TDateTime aDateTime, const std::string& aIfInvalid,
                                            bool aShowMidnight, bool aLongFormat) {
  if (aDateTime <= 1.0) return aIfInvalid;
  try {
    // The local pointer keeps this snapshot alive if another thread reloads the settings during
    // formatting.
    std::shared_ptr<const TFormatSettings> fs = UnitSettings();
    if (aLongFormat) return FormatDateTime(fs->LongDateFormat + " " + fs->LongTimeFormat, aDateTime, FormatSettings());
    std::string s = FormatDateTime("c", aDateTime, *fs);
    // The "c" text stops at the date when the time is midnight, so the time is added by hand for
    // callers that want it shown.
    if (aShowMidnight && SplitDateTime(aDateTime).MSecs == 0) {
      s += ' ';
      s += FormatDateTime(fs->LongTimeFormat, aDateTime, *fs);
    }
    return s;
  } catch (...) {
    return aIfInvalid;
  }
}

std::string TDateTimeUtils::QXTimeToStr(TDateTime aDateTime, const std::string& aIfInvalid) {
  if (aDateTime <= 1.0) return aIfInvalid;
  try {
    std::shared_ptr<const TFormatSettings> fs = UnitSettings();
    return FormatDateTime(fs->LongTimeFormat, aDateTime, *fs);
  } catch (...) {
    return aIfInvalid;
  }
}

std::string TDateTimeUtils::QXDateToStr(TDateTime aDateTime, const std::string& aIfInvalid) {
  if (aDateTime <= 1.0) return aIfInvalid;
  try {
    std::shared_ptr<const TFormatSettings> fs = UnitSettings();
    return FormatDateTime(fs->ShortDateFormat, aDateTime, *fs);
  } catch (...) {
    return aIfInvalid;
  }
}

std::string TDateTimeUtils::QXDateToStrLong(TDateTime aDateTime, const std::string& aIfInvalid) {
  if (aDateTime <= 1.0) return aIfInvalid;
  try {
    // The temporary pointer lives until the full expression ends, so the settings outlast the
    // call.
    return FormatDateTime("dddddd", aDateTime, *UnitSettings());
  } catch (...) {
    return aIfInvalid;
  }
}

std::string TDateTimeUtils::ShortDateFormat() { return UnitSettings()->ShortDateFormat; }
std::string TDateTimeUtils::ShortTimeFormat() { return UnitSettings()->ShortTimeFormat; }
std::string TDateTimeUtils::LongDateFormat() { return UnitSettings()->LongDateFormat; }
std::string TDateTimeUtils::LongTimeFormat() { return UnitSettings()->LongTimeFormat; }
std::string TDateTimeUtils::ThousandSeparator() { return UnitSettings()->ThousandSeparator; }

bool TDateTimeUtils::ReloadLocaleSetttings() {
  TUnitState& s = State();
  TLocaleSource source;
  {
    std::lock_guard<std::mutex> g(s.Guard);
    // The source is copied under Guard but called without it, so a slow source does not block
    // readers, and one that calls SetLocaleSource does not deadlock.
    source = s.Source;
  }
  uint32_t id = 0;
  TFormatSettings fresh;
  if (source) {
    fresh = source(id);
  } else {
    id = SetUserDefaultThreadLocale();
    fresh = LoadFormatSettings(id);
  }
  // Built before Guard is taken; if loading throws, the previous settings stay in force.
  auto next = std::make_shared<const TFormatSettings>(std::move(fresh));
  std::lock_guard<std::mutex> g(s.Guard);
  std::shared_ptr<const TFormatSettings> old = s.Settings;
  uint32_t oldId = s.LocaleId;
  s.Settings = next;
  s.LocaleId = id;
  // A new locale identifier counts as a change even when the patterns match. With nothing loaded
  // before, the comparison is with default settings.
  return id != oldId || !SameText(old ? *old : TFormatSettings(), *next);
}

void TDateTimeUtils::SetLocaleSource(TLocaleSource aSource) {
  TUnitState& s = State();
  std::lock_guard<std::mutex> g(s.Guard);
  // Takes effect at the next ReloadLocaleSetttings. DateTimeUtils_Done leaves the source in place,
  // so a restart uses it too.
  s.Source = std::move(aSource);
}

TDateTime TDateTimeUtils::GMTTimeToLocalTime(TDateTime aDateTime) {
  TZoneLockHold hold;
  if (aDateTime <= 1.0) return 1.0;
  return ZoneUTCToLocal(aDateTime);
}

TDateTime TDateTimeUtils::LocalTimeToGMTTime(TDateTime aDateTime) {
  TZoneLockHold hold;
  if (aDateTime <= 1.0) return 1.0;
  int64_t offsetSecs = 0;
  // A time skipped by the change to daylight time has no offset of its own, so the bias in force
  // now is used: 300 minutes add 300/1440 of a day, or 5 hours.
  if (ZoneClassifyLocal(aDateTime, offsetSecs) == ELTK_Invalid) return aDateTime + GMTBias() / 1440.0;
  // The offset is local time minus UTC: for a zone one hour ahead, 3600 s are subtracted.
  return MillisecondsToDateTime(DateTimeToMilliseconds(aDateTime) - offsetSecs * 1000);
}

TDateTime TDateTimeUtils::NowAsGMTTime() { return LocalTimeToGMTTime(Now()); }

std::string TDateTimeUtils::UTCDateTimeToISO8601(TDateTime aUTCDateTime, bool aDropMills) {
  if (!aDropMills) return DateToISO8601(aUTCDateTime);
  TDateTimeParts p = SplitDateTime(aUTCDateTime);
  // Milliseconds are cut off, not rounded; the zero fraction is then removed from the text.
  std::string s = DateToISO8601(ComposeDateTime(p.Days, p.MSecs - p.MSecs % 1000));
  size_t at = s.find(".000");
  if (at != std::string::npos) s.erase(at, 4);
  return s;
}

TDateTime TDateTimeUtils::ISO8601ToLocalDateTime(const std::string& S) {
  if (S.empty()) return 1.0;
  TDateTime v;
  bool isUTC = false;
  // A text read as local time is returned as it stands; only a UTC one is shifted.
  if (TryISO8601ToDate(S, v, isUTC)) return isUTC ? GMTTimeToLocalTime(v) : v;
  // Second try for texts the first parser refuses; its result is taken as UTC and converted.
  TXSDateTime xs;
  xs.XSToNative(S);
  return GMTTimeToLocalTime(xs.AsUTCDateTime());
}

int64_t TDateTimeUtils::DateTimeToUnixMS(TDateTime aDateTime) {
  if (aDateTime <= 1.0) aDateTime = Now();
  return DateTimeToMilliseconds(aDateTime) - static_cast<int64_t>(UnixDateDelta) * MSecsPerDay;
}

TDateTime TDateTimeUtils::StripMilliseconds(TDateTime aDateTime) {
  if (aDateTime <= 1.0) return 1.0;
  try {
    TDateTimeParts p = SplitDateTime(aDateTime);
    return ComposeDateTime(p.Days, p.MSecs - p.MSecs % 1000);
  } catch (...) {
    return 1.0;
  }
}

bool TDateTimeUtils::SameDateTime(TDateTime A, TDateTime B, bool aStipMSecs) {
  if (aStipMSecs) {
    // Both no-date values become exactly 1.0 here, so two different ones compare as equal.
    A = StripMilliseconds(A);
    B = StripMilliseconds(B);
  }
  // Compares whole days and milliseconds, so tiny floating-point differences between equal times
  // do not count.
  TTimeStamp a = DateTimeToTimeStamp(A), b = DateTimeToTimeStamp(B);
  return a.Date == b.Date && a.Time == b.Time;
}

TDateTime TDateTimeUtils::EarliestValidTime(TDateTime aTime1, TDateTime aTime2) {
  // If neither time is valid, aTime2 comes back unchanged, which may be a value below 1.0.
  if (aTime1 > 1.0 && (aTime2 <= 1.0 || aTime1 < aTime2)) return aTime1;
  return aTime2;
}

uint16_t TDateTimeUtils::DayOfQuarter(TDateTime ANow) {
  int y, m, d;
  DecodeDate(ANow, y, m, d);
  // First month of the quarter: August gives 7 / 3 * 3 + 1 = 7. For 15 August, July's 31 days are
  // added, making day 46.
  int first = (m - 1) / 3 * 3 + 1;
  for (int k = first; k < m; ++k) d += DaysInAMonth(y, k);
  return static_cast<uint16_t>(d);
}

uint16_t TDateTimeUtils::WeekOfQuarter(TDateTime ANow) {
  int d = DayOfQuarter(ANow);
  // Weeks count from the quarter's first day, whatever its weekday: days 1 to 7 are week 1, and
  // day 46 is week 7.
  return static_cast<uint16_t>(d % 7 != 0 ? d / 7 + 1 : d / 7);
}

TLocalTimeKind TDateTimeUtils::ClassifyLocalTime(const TTimeZoneRules& aRules, TDateTime aLocal, int32_t& aBias) {
  const int32_t stdBias = aRules.Bias + aRules.StandardBias;
  const int32_t dstBias = aRules.Bias + aRules.DaylightBias;
  aBias = stdBias;
  // The length of the clock change: biases of 0 and -60 minutes give 3,600,000 ms. Without a
  // positive shift there is no gap or overlap to classify.
  const int64_t shift = static_cast<int64_t>(aRules.StandardBias - aRules.DaylightBias) * 60000;
  if (aRules.DaylightDate.Month == 0 || aRules.StandardDate.Month == 0 || shift <= 0) return ELTK_Standard;
  int y, m, d;
  DecodeDate(aLocal, y, m, d);
  int64_t start, end;
  if (!TransitionMs(aRules.DaylightDate, y, start) || !TransitionMs(aRules.StandardDate, y, end))
    return ELTK_Standard;
  int64_t local = DateTimeToMilliseconds(aLocal);
  // The start is in standard time, so the wall clock jumps from start to start + shift and never
  // shows the times between. With a start at 02:00 and a one-hour shift, 02:30 is invalid.
  if (local >= start && local < start + shift) return ELTK_Invalid;
  // The end is in daylight time, and the clock then goes back by shift, so the stretch just before
  // it occurs twice.
  if (local >= end - shift && local < end) return ELTK_Ambiguous;
  // Where daylight time begins late in the year and ends early, it spans the new year, so either
  // side of the two dates counts.
  bool daylight = start < end ? (local >= start + shift && local < end - shift)
                              : (local >= start + shift || local < end - shift);
  if (!daylight) return ELTK_Standard;
  aBias = dstBias;
  return ELTK_Daylight;
}

void DateTimeUtils_Init() {
  if (gInitCount++ > 0) return;
  // The lock's size depends on the measured cache line.
  FixedCS_Init();
  EnsureStarted();
}

void DateTimeUtils_Done() {
  // Calls without a matching Init are ignored.
  if (gInitCount.load() <= 0 || --gInitCount > 0) return;
  TUnitState& s = State();
  {
    std::lock_guard<std::mutex> start(s.StartGuard);
    TFixedCriticalSection* lock;
    {
      std::lock_guard<std::mutex> g(s.Guard);
      lock = s.Lock;
      // Detached under Guard before deletion, so a later conversion finds null and runs unlocked.
      s.Lock = nullptr;
      s.Settings.reset();
      s.LocaleId = 0;
    }
    delete lock;
    // Lets the next use start the unit afresh.
    s.Started.store(false, std::memory_order_release);
  }
  FixedCS_Done();
}
