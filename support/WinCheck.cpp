/*
 * Null raises the last error, so call these before anything else can change it.
 */
#include "support/WinCheck.h"

#include "classlib/SysUtils.h"

HMODULE CheckModuleHandle(HMODULE aHandle) {
  if (aHandle == nullptr) RaiseLastOSError();
  return aHandle;
}

FARPROC CheckProcAddress(FARPROC aProc) {
  if (aProc == nullptr) RaiseLastOSError();
  return aProc;
}
