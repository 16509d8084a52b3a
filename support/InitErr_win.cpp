/*
 * Answers the session and argument questions through Windows calls.
 */
#include <windows.h>
#include <shellapi.h>

#include "support/InitErr.h"

namespace InitErrDetail {

bool InServiceSession() {
  DWORD session = 0;
  // A failed lookup gives false, as a session other than 0 does.
  return ::ProcessIdToSessionId(::GetCurrentProcessId(), &session) && session == 0;
}

int ArgumentCount() {
  int n = 0;
  LPWSTR* args = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (args == nullptr) return 0;
  ::LocalFree(args);
  return n > 1 ? n - 1 : 0;
}

}  // namespace InitErrDetail
