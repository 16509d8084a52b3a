/*
 * Supplies the Windows side of error codes, error texts, wide strings and file-name delimiters,
 * using the shared UTF-8 and UTF-16 converters.
 */
#include <windows.h>

#include "classlib/SysUtils.h"
#include "classlib/WinText.h"

uint32_t GetLastOSError() { return ::GetLastError(); }
void SetLastOSError(uint32_t code) { ::SetLastError(code); }

std::string SysErrorMessage(uint32_t code) {
  wchar_t* buf = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system stores the address of its own block in buf,
  // hence the cast of &buf and the LocalFree below.
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring s;
  if (n && buf) s.assign(buf, n);
  if (buf) ::LocalFree(buf);
  // Drop the trailing line break and full stop the system puts there.
  while (!s.empty() && (s.back() == L'\r' || s.back() == L'\n' || s.back() == L' ' || s.back() == L'.'))
    s.pop_back();
  return FromWide(s);
}

std::wstring ToWide(std::string_view s) {
  std::u16string u = Utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}

std::string FromWide(std::wstring_view s) {
  // wchar_t has 16 bits on Windows, so the units are viewed in place without a copy.
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(s.data()), s.size()));
}

const char* FileNameDelimiters() { return "\\/:"; }
