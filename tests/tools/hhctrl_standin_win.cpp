// Stand-in for the HTML Help library: every call appends "cmd file data" to
// the file named by ZEN_HHCTRL_LOG. A topic that contains the text of
// ZEN_HHCTRL_MISSING counts as missing (0 is returned, as the viewer does);
// any other call returns a window (the desktop), as an opened viewer would.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

std::wstring EnvVar(const wchar_t* aName) {
  wchar_t buf[32768];
  DWORD n = GetEnvironmentVariableW(aName, buf, 32768);
  return n > 0 && n < 32768 ? std::wstring(buf, n) : std::wstring();
}

std::string Utf8(const std::wstring& s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

HWND Record(const std::wstring& aFile, UINT aCommand, DWORD_PTR aData) {
  std::wstring log = EnvVar(L"ZEN_HHCTRL_LOG");
  if (!log.empty()) {
    std::string line = std::to_string(aCommand) + " " + Utf8(aFile) + " " + std::to_string(aData) + "\n";
    HANDLE h = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
      CloseHandle(h);
    }
  }
  std::wstring missing = EnvVar(L"ZEN_HHCTRL_MISSING");
  if (!missing.empty() && aFile.find(missing) != std::wstring::npos) return nullptr;
  return GetDesktopWindow();
}

}  // namespace

extern "C" __declspec(dllexport) HWND WINAPI HtmlHelpW(HWND, LPCWSTR aFile, UINT aCommand, DWORD_PTR aData) {
  return Record(aFile ? std::wstring(aFile) : std::wstring(), aCommand, aData);
}

extern "C" __declspec(dllexport) HWND WINAPI HtmlHelpA(HWND, LPCSTR aFile, UINT aCommand, DWORD_PTR aData) {
  std::wstring file;
  if (aFile) {
    int n = MultiByteToWideChar(CP_ACP, 0, aFile, -1, nullptr, 0);
    file.resize(static_cast<size_t>(n > 0 ? n - 1 : 0));
    if (n > 1) MultiByteToWideChar(CP_ACP, 0, aFile, -1, file.data(), n);
  }
  return Record(file, aCommand, aData);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
