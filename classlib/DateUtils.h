// Date-time values of the class library: days since 30 December 1899 with
// the time of day as the fraction, their calendar arithmetic, the pattern
// formatter, ISO 8601 texts and the XML Schema dateTime form.
#pragma once

#include <cstdint>
#include <string>

#include "classlib/FormatSettings.h"
#include "classlib/SysUtils.h"

// Days since 1899-12-30; the fraction is the time of day. For values below
// zero the fraction still counts forward from midnight (-1.25 is
// 1899-12-29 06:00).
using TDateTime = double;
using TTime = double;

class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

inline constexpr int32_t MSecsPerDay = 86400000;
inline constexpr TDateTime UnixDateDelta = 25569.0;  // 1970-01-01

// A value split into whole days (0 = 1899-12-30) and milliseconds of the
// day (0..86399999). Raises EConvertError for values that are not finite or
// lie outside the years 1 to 9999.
struct TDateTimeParts {
  int64_t Days = 0;
  int32_t MSecs = 0;
};
TDateTimeParts SplitDateTime(TDateTime aValue);
// The value of a whole day and milliseconds of the day.
TDateTime ComposeDateTime(int64_t aDays, int32_t aMSecs);

// Milliseconds of the day and days since 1 January of the year 1 plus one.
struct TTimeStamp {
  int32_t Time = 0;
  int32_t Date = 0;
};
TTimeStamp DateTimeToTimeStamp(TDateTime aValue);

// Milliseconds since 1899-12-30 00:00, negative before it.
int64_t DateTimeToMilliseconds(TDateTime aValue);
TDateTime MillisecondsToDateTime(int64_t aMSecs);

bool IsLeapYear(int aYear);
int DaysInAMonth(int aYear, int aMonth);
// Days since 1899-12-30 of a civil date (proleptic Gregorian calendar) and
// back; no range checks.
int64_t DaysFromCivil(int aYear, int aMonth, int aDay);
void CivilFromDays(int64_t aDays, int& aYear, int& aMonth, int& aDay);

bool TryEncodeDate(int aYear, int aMonth, int aDay, TDateTime& aDate);
bool TryEncodeTime(int aHour, int aMin, int aSec, int aMSec, TTime& aTime);
TDateTime EncodeDate(int aYear, int aMonth, int aDay);
TTime EncodeTime(int aHour, int aMin, int aSec, int aMSec);
// A date and a time of day as one value (the time counts forward from
// midnight also for dates before 1899-12-30).
TDateTime CombineDateTime(TDateTime aDate, TTime aTime);

void DecodeDate(TDateTime aValue, int& aYear, int& aMonth, int& aDay);
void DecodeTime(TDateTime aValue, int& aHour, int& aMin, int& aSec, int& aMSec);
void DecodeDateTime(TDateTime aValue, int& aYear, int& aMonth, int& aDay, int& aHour, int& aMin, int& aSec,
                    int& aMSec);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime aValue);

// The current local time of the system clock.
TDateTime Now();

// Formats a value with a date-time pattern:
//   c        short date, then a blank and the long time unless midnight
//   d dd     day; ddd dddd short and long day name; ddddd short date;
//            dddddd long date
//   m mm     month (minutes right after an hour); mmm mmmm month names
//   yy yyyy  two- and four-digit year
//   h hh     hour (12-hour clock when an am/pm specifier follows)
//   n nn     minutes; s ss seconds; z zzz milliseconds
//   t tt     short and long time
//   am/pm a/p  in the case written; ampm  the locale's AM and PM texts
//   /        date separator; :  time separator
//   '..' ".."  literal text
// Letters are case-insensitive. Raises EConvertError for a value outside
// the years 1 to 9999.
std::string FormatDateTime(const std::string& aPattern, TDateTime aValue, const TFormatSettings& aSettings);
std::string FormatDateTime(const std::string& aPattern, TDateTime aValue);  // process-wide settings

// ISO 8601 extended form of a UTC value: YYYY-MM-DDThh:mm:ss.sssZ.
std::string DateToISO8601(TDateTime aUTCDate);
// Reads an ISO 8601 date or date and time, extended (2024-03-15T14:05:09.123)
// or basic (20240315T140509), with an optional zone designator (Z, +hh,
// +hh:mm, +hhmm). With a designator aValue is the UTC value and aIsUTC is
// true; without one the value is the local time as written.
bool TryISO8601ToDate(const std::string& S, TDateTime& aValue, bool& aIsUTC);

// An XML Schema dateTime value ([-]yyyy-mm-ddThh:mm:ss[.s+][Z|(+|-)hh:mm]).
class TXSDateTime {
 public:
  // Raises EConvertError when S is not in the lexical form or its value
  // cannot be held.
  void XSToNative(const std::string& S);
  // The value with its zone offset taken out; a value without a zone is
  // taken as UTC.
  TDateTime AsUTCDateTime() const { return FUTC; }

 private:
  TDateTime FUTC = 0;
};
