// Turns a missing module handle or procedure address into an exception.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
using HMODULE = void*;
using FARPROC = void (*)();
#endif

// Raise EOSError for the calling thread's last error when the value is
// null; otherwise return it unchanged.
HMODULE CheckModuleHandle(HMODULE aHandle);
FARPROC CheckProcAddress(FARPROC aProc);
