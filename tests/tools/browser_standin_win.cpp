// Stand-in for the browser: appends its command line to the file named by
// ZEN_BROWSER_LOG and ends.
#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t log[32768];
  DWORD n = GetEnvironmentVariableW(L"ZEN_BROWSER_LOG", log, 32768);
  // 0 means that the variable is not set or empty. A value of 32768 or more is the size that would
  // be needed, so the buffer holds no usable name.
  if (n == 0 || n >= 32768) return 1;
  std::wstring line = std::wstring(GetCommandLineW()) + L"\n";
  int len = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), utf8.data(), len, nullptr, nullptr);
  // With FILE_APPEND_DATA alone each write goes to the end of the file, so earlier lines stay.
  HANDLE h = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(h, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  CloseHandle(h);
  return 0;
}
