/*
 * Turns the system's real-time clock into local calendar fields, then into one date-time value.
 */
#include <ctime>

#include "classlib/DateUtils.h"

TDateTime Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t secs = ts.tv_sec;
  tm local{};
  localtime_r(&secs, &local);
  int64_t days = DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // A leap second counts as 59, so ms stays below one day.
  int32_t ms = static_cast<int32_t>(((local.tm_hour * 60 + local.tm_min) * 60 + (local.tm_sec > 59 ? 59 : local.tm_sec)) *
                                        1000 +
                                    ts.tv_nsec / 1000000);
  return ComposeDateTime(days, ms);
}
