// The system's own calls behind FileRead, FileReadAt and FileClose
// (Classes_posix.cpp, Classes_win.cpp), which a test may replace with
// SetFileReadCall and SetFileCloseCall (Classes.h).
#pragma once

#include "classlib/Classes.h"

namespace file_calls {

// Reads at aOffset, or at the handle's position when aOffset is below 0.
int32_t SystemRead(THandle h, int64_t aOffset, void* aBuffer, int32_t aCount);
bool SystemClose(THandle h);

}  // namespace file_calls
