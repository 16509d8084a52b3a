/*
 * Builds the current local date-time from GetLocalTime's calendar fields, down to the millisecond.
 */
#include <windows.h>

#include "classlib/DateUtils.h"

TDateTime Now() {
  SYSTEMTIME st{};
  ::GetLocalTime(&st);
  int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay);
  int32_t ms = ((st.wHour * 60 + st.wMinute) * 60 + st.wSecond) * 1000 + st.wMilliseconds;
  return ComposeDateTime(days, ms);
}
