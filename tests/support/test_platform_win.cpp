/*
 * Detects Wine by the wine_get_version export, absent from Windows' own ntdll.dll.
 */
#include <windows.h>

#include "SupportFixture.h"

bool RunningUnderWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
