#include "support/WinErrors.h"

uint32_t LastWinError() { return ::GetLastError(); }
