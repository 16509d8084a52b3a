/*
 * Asks Windows for the program's file, arguments and folders, and hands URLs to the shell. Text
 * crosses into UTF-16 and back at each call through ToWide and FromWide. The functions share no
 * state, and a failed folder query gives an empty string or false.
 */
#include <windows.h>
#include <shlobj.h>
#include <shellapi.h>

#include "classlib/SysUtils.h"
#include "classlib/WinText.h"
#include "support/FrontEndText.h"
#include "gui/ZentorPlatform.h"
#include "support/WindowsInfo.h"

namespace ZentorPlatform {

std::string ModuleFileName() { return WindowsInfoPlatform::ModuleFileName(); }

std::vector<std::string> CommandLineArgs() {
  const wchar_t* line = GetCommandLineW();
  return SplitCommandLine(line ? FromWide(line) : std::string());
}

bool CommonAppDataFolder(std::string& aPath) {
  aPath.clear();
  LPITEMIDLIST item = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_COMMON_APPDATA, &item)) || item == nullptr) return false;
  wchar_t buf[MAX_PATH + 1] = {};
  // If the item has no file-system path, aPath stays empty and the result is still true.
  if (SHGetPathFromIDListW(item, buf)) aPath = FromWide(buf);
  // Freed by the shell's allocator, when it owns the item.
  IMalloc* m = nullptr;
  if (SUCCEEDED(SHGetMalloc(&m)) && m != nullptr) {
    if (m->DidAlloc(item) == 1) m->Free(item);
    m->Release();
  }
  return true;
}

std::string CurrentFolder() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return std::string();
  std::wstring buf(n, L'\0');
  DWORD m = GetCurrentDirectoryW(n, buf.data());
  // The first call counts the terminating NUL and the second does not: "C:\Work" gives 8, then 7.
  // A result of n or more means that the folder changed to a longer one in between and the buffer
  // was not filled.
  if (m == 0 || m >= n) return std::string();
  std::string s = FromWide(std::wstring_view(buf.data(), m));
  if (!s.empty() && s.back() != '\\' && s.back() != '/') s += '\\';
  return s;
}

bool IsAbsolutePath(const std::string& aName) {
  if (aName.size() >= 1 && (aName[0] == '\\' || aName[0] == '/')) return true;
  // "C:\x" is absolute, but "C:x" is not: it depends on the current folder of that drive.
  return aName.size() >= 3 && aName[1] == ':' && (aName[2] == '\\' || aName[2] == '/');
}

void ShellOpenUrl(const std::string& aUrl) {
  std::wstring url = ToWide(aUrl);
  ShellExecuteW(nullptr, nullptr, url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

intptr_t DesktopWindow() { return reinterpret_cast<intptr_t>(GetDesktopWindow()); }

}  // namespace ZentorPlatform
