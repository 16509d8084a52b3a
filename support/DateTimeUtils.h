// Date and time texts: durations, file and DOS times, fixed-width and
// locale texts, time-zone conversion, ISO 8601 texts and a few calendar
// functions. A value of 1.0 or less (31 December 1899 00:00 or earlier)
// stands for no date; methods that produce a date give exactly 1.0 for no
// date or a failed conversion.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "classlib/DateUtils.h"
#include "classlib/FormatSettings.h"

#if defined(_WIN32)
#include <windows.h>
#else
// The Windows file time: 100-nanosecond intervals since 1601-01-01 UTC.
struct FILETIME {
  uint32_t dwLowDateTime;
  uint32_t dwHighDateTime;
};
#endif

// A date and time split into its fields, as Windows gives them (the
// SYSTEMTIME layout); DayOfWeek 0 = Sunday.
struct TDateTimeFields {
  uint16_t Year = 0, Month = 0, DayOfWeek = 0, Day = 0;
  uint16_t Hour = 0, Minute = 0, Second = 0, Milliseconds = 0;
};

// A time zone's rules for one year, as Windows describes them: minutes with
// UTC = local time + bias. A transition date with Year 0 is the Day-th
// (5 = last) DayOfWeek of Month at the given time; Month 0 means no
// daylight time. DaylightDate is in standard time, StandardDate in
// daylight time.
struct TTimeZoneRules {
  int32_t Bias = 0;
  int32_t StandardBias = 0;
  int32_t DaylightBias = 0;
  TDateTimeFields StandardDate;
  TDateTimeFields DaylightDate;
};

enum TLocalTimeKind { ELTK_Standard, ELTK_Daylight, ELTK_Ambiguous, ELTK_Invalid };

class TDateTimeUtils {
 public:
  TDateTimeUtils() = delete;

  // "2 days 1 hours 5 minutes" with the caller's words; "0 <secs>" below 1.
  static std::string ToDaysHoursMinsSecs(int64_t aSecs, const std::string& aSecsStr, const std::string& aMinsStr,
                                         const std::string& aHoursStr, const std::string& aDaysStr,
                                         bool aNoSecsIfHours);
  // As above, always without seconds once hours or days show, and
  // aUnknownStr alone for more than two days.
  static std::string ToDaysHoursMinsSecs(int64_t aSecs, const std::string& aSecsStr, const std::string& aMinsStr,
                                         const std::string& aHoursStr, const std::string& aDaysStr,
                                         const std::string& aUnknownStr);
  static void BetweenDates(TDateTime aDate1, TDateTime aDate2, int32_t& aDays, int32_t& aHours, int32_t& aMins,
                           int32_t& aSecs);
  // Whole sleep blocks that a transfer takes at the throttle rate, and the
  // rest in milliseconds.
  static int64_t ThrottleSleep(int64_t aBytesTransferred, int64_t aThrottleKBPerSec, int64_t aBlockSleepTimeMS,
                               int32_t& aFinalSleepTimeMS);

  static TDateTime FileTimeAsDOS(FILETIME aFileTime, bool aFallBack, bool aIsUTC);
  static TDateTime FileTimeAsSystem(FILETIME aFileTime, bool aFallBack, bool aIsUTC);
  // Rounds up to the DOS 2-second grid.
  static TDateTime MakeDOSDateTime(TDateTime aModDateTime);
  static std::string FileTimeStr(TDateTime aDateTime);

  static std::string QXDateTimeToStrFixed(TDateTime aDateTime, const std::string& aIfInvalid);
  static TDateTime QXDateTimeStrToDateTime(const std::string& aDTStr, TDateTime Default);
  static std::string QXTimeToStrFixed(TTime aTime, const std::string& aIfInvalid);
  static TTime QXTimeToStrFixedToTime(const std::string& aTimeStr, TTime Default);

  static std::string QXDateTimeToStr(TDateTime aDateTime, const std::string& aIfInvalid, bool aShowMidnight,
                                     bool aLongFormat);
  static std::string QXTimeToStr(TDateTime aDateTime, const std::string& aIfInvalid);
  static std::string QXDateToStr(TDateTime aDateTime, const std::string& aIfInvalid);
  static std::string QXDateToStrLong(TDateTime aDateTime, const std::string& aIfInvalid);
  static std::string ShortDateFormat();
  static std::string ShortTimeFormat();
  static std::string LongDateFormat();
  static std::string LongTimeFormat();
  // One character, in UTF-8; empty where the locale groups no digits.
  static std::string ThousandSeparator();
  // Reloads the settings from the user's default locale (and makes it the
  // calling thread's locale); true when anything the texts use changed.
  static bool ReloadLocaleSetttings();

  // Minutes, with UTC = local time + bias, for the daylight state in force.
  static int32_t GMTBias();
  static TDateTime GMTTimeToLocalTime(TDateTime aDateTime);
  static TDateTime LocalTimeToGMTTime(TDateTime aDateTime);
  static TDateTime NowAsGMTTime();
  static std::string UTCDateTimeToISO8601(TDateTime aUTCDateTime, bool aDropMills);
  // Raises EConvertError when S is neither ISO 8601 nor an XML Schema dateTime.
  static TDateTime ISO8601ToLocalDateTime(const std::string& S);
  // Milliseconds since 1970-01-01 00:00:00.000 (negative before it), with no
  // zone shift; a value of 1.0 or less stands for now.
  static int64_t DateTimeToUnixMS(TDateTime aDateTime);

  static TDateTime StripMilliseconds(TDateTime aDateTime);
  static bool SameDateTime(TDateTime A, TDateTime B, bool aStipMSecs);
  static TDateTime EarliestValidTime(TDateTime aTime1, TDateTime aTime2);
  static uint16_t DayOfQuarter(TDateTime ANow);
  static uint16_t WeekOfQuarter(TDateTime ANow);

  // How a local time falls under a zone's rules, with the zone's bias for
  // it (the standard bias for an ambiguous or invalid time).
  static TLocalTimeKind ClassifyLocalTime(const TTimeZoneRules& aRules, TDateTime aLocal, int32_t& aBias);

  // Where ReloadLocaleSetttings takes its settings from: given a source it
  // uses it (the source sets the locale identifier); an empty source puts
  // back the user's locale.
  using TLocaleSource = std::function<TFormatSettings(uint32_t& aLocaleId)>;
  static void SetLocaleSource(TLocaleSource aSource);

 private:
  // Platform steps.
  static uint32_t SetUserDefaultThreadLocale();
  static bool FileTimeFields(const FILETIME& aFileTime, bool aIsUTC, TDateTimeFields& aFields);
  static bool FileTimeDosDateTime(const FILETIME& aFileTime, bool aIsUTC, uint16_t& aDate, uint16_t& aTime);
  static TDateTime ZoneUTCToLocal(TDateTime aUTC);
  static TLocalTimeKind ZoneClassifyLocal(TDateTime aLocal, int64_t& aOffsetSecs);
};

void DateTimeUtils_Init();
void DateTimeUtils_Done();
