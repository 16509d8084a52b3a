#include "cli/ZTCConsole.h"

#include <windows.h>

#include "classlib/SysUtils.h"
#include "classlib/WinText.h"

// A real console gets UTF-16 through WriteConsoleW, so that file names show
// whatever the console code page; pipes and files get the UTF-8 bytes.
bool ConsoleWrite(const std::string& aBytes, std::string& aError) {
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) {
    aError = "no standard output";
    return false;
  }
  DWORD mode;
  if (GetConsoleMode(h, &mode)) {
    std::wstring w = ToWide(aBytes);
    const wchar_t* p = w.data();
    DWORD left = static_cast<DWORD>(w.size());
    while (left > 0) {
      DWORD n = 0;
      if (!WriteConsoleW(h, p, left, &n, nullptr) || n == 0) {
        aError = SysErrorMessage(GetLastError());
        return false;
      }
      p += n;
      left -= n;
    }
    return true;
  }
  const char* p = aBytes.data();
  DWORD left = static_cast<DWORD>(aBytes.size());
  while (left > 0) {
    DWORD n = 0;
    if (!WriteFile(h, p, left, &n, nullptr) || n == 0) {
      aError = SysErrorMessage(GetLastError());
      return false;
    }
    p += n;
    left -= n;
  }
  return true;
}

const char* ConsoleLineEnd() { return "\r\n"; }
