/*
 * Supplies the Windows side of the platform calls, with text compared under the user's locale.
 */
#include <windows.h>

#include "classlib/WinText.h"
#include "engine/streams/NVGenUtil.h"

int32_t NVCompareWideText(const std::u16string& S1, const std::u16string& S2, bool IgnoreCase) {
  int r = ::CompareStringW(LOCALE_USER_DEFAULT, IgnoreCase ? NORM_IGNORECASE : 0,
                           reinterpret_cast<const wchar_t*>(S1.data()), static_cast<int>(S1.size()),
                           reinterpret_cast<const wchar_t*>(S2.data()), static_cast<int>(S2.size()));
  OSCheck(r != 0);
  // CompareStringW returns 1, 2 or 3, and CSTR_EQUAL is 2, which leaves -1, 0 or 1.
  return r - CSTR_EQUAL;
}

std::string NVReadSystemDirectory() {
  wchar_t buf[261];
  UINT n = ::GetSystemDirectoryW(buf, 261);
  // A result of 261 or more is the size needed, with buf not filled.
  if (n == 0 || n >= 261) return std::string();
  return FromWide(std::wstring_view(buf));
}

bool IsConsoleHandle(THandle Handle) {
  DWORD mode;
  return ::GetConsoleMode(reinterpret_cast<HANDLE>(Handle), &mode) != 0;
}
