/*
 * Hands on the thread's last error and the system's message text.
 */
#include "support/WinErrors.h"

#include "classlib/SysUtils.h"

uint32_t LastWinError() { return ::GetLastError(); }

std::string WinErrorText(uint32_t aCode) { return SysErrorMessage(aCode); }
