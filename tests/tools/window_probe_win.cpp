// A tiny program for checking the window test driver against the system's
// own dialogs:
//   window_probe box TEXT CODE     a message box (Yes, No, Cancel) with TEXT;
//                                  ends with CODE + the ID of the button
//                                  (CODE alone, no box, when TEXT is empty)
//   window_probe open TITLE OUT    an explorer-style open dialog titled TITLE;
//                                  writes the chosen name to OUT (UTF-8),
//                                  ends with 0, or 1 when cancelled
//   window_probe cursor X Y        moves the mouse pointer (screenshots: no
//                                  hint under a pointer left on a button)
#include <windows.h>

#include <commdlg.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

int Box(const std::wstring& aText, int aCode) {
  if (aText.empty()) return aCode;
  return aCode + MessageBoxW(nullptr, aText.c_str(), L"Probe", MB_YESNOCANCEL | MB_ICONQUESTION);
}

int Open(const std::wstring& aTitle, const std::wstring& aOut) {
  std::vector<wchar_t> name(32768, L'\0');
  OPENFILENAMEW ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFilter = L"All files (*.*)\0*.*\0";
  ofn.lpstrFile = name.data();
  ofn.nMaxFile = static_cast<DWORD>(name.size());
  ofn.lpstrTitle = aTitle.c_str();
  ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_FORCESHOWHIDDEN;
  if (!GetOpenFileNameW(&ofn)) return 1;
  std::wstring chosen(name.data());
  int len = WideCharToMultiByte(CP_UTF8, 0, chosen.data(), static_cast<int>(chosen.size()), nullptr, 0, nullptr,
                                nullptr);
  std::string utf8(static_cast<size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, chosen.data(), static_cast<int>(chosen.size()), utf8.data(), len, nullptr, nullptr);
  HANDLE h = CreateFileW(aOut.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 2;
  DWORD written = 0;
  WriteFile(h, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  CloseHandle(h);
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 4) return 100;
  std::wstring mode = argv[1];
  int code = 100;
  if (mode == L"box")
    code = Box(argv[2], static_cast<int>(wcstol(argv[3], nullptr, 10)));
  else if (mode == L"open")
    code = Open(argv[2], argv[3]);
  else if (mode == L"cursor")
    code = SetCursorPos(static_cast<int>(wcstol(argv[2], nullptr, 10)), static_cast<int>(wcstol(argv[3], nullptr, 10)))
               ? 0
               : 1;
  LocalFree(argv);
  return code;
}
