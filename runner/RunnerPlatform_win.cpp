/*
 * Serves the runner's path, arguments, texts and name comparison from the Windows API. Text is
 * UTF-8 towards the runner and UTF-16 towards the system. Only the path lookup raises by its own
 * check; a missing text falls back to the caller's default.
 */
#include <windows.h>

#include <vector>

#include "classlib/SysUtils.h"
#include "classlib/WinText.h"
#include "runner/RunnerPlatform.h"
#include "support/FrontEndText.h"
#include "support/WindowsInfo.h"

std::string RunnerOwnFile() {
  // The system's answer, in a buffer that grows for long paths.
  std::string name = WindowsInfoPlatform::ModuleFileName();
  if (name.empty()) RaiseLastOSError();
  return name;
}

std::vector<std::string> RunnerArguments() {
  const wchar_t* line = ::GetCommandLineW();
  std::vector<std::string> words = SplitCommandLine(line ? FromWide(line) : std::string());
  // The first word is the program name, which callers do not expect among the arguments.
  if (!words.empty()) words.erase(words.begin());
  return words;
}

std::string RunnerString(int aId, const std::string& aDefault) {
  // With a zero length LoadStringW hands out a pointer into the resource.
  const wchar_t* p = nullptr;
  int n = ::LoadStringW(::GetModuleHandleW(nullptr), static_cast<UINT>(aId), reinterpret_cast<LPWSTR>(&p), 0);
  if (n <= 0 || p == nullptr) return aDefault;
  // Resource strings carry no terminating NUL, so the length must come from n.
  return FromWide(std::wstring_view(p, static_cast<size_t>(n)));
}

bool RunnerSameText(const std::string& a, const std::string& b) {
  std::wstring wa = ToWide(a), wb = ToWide(b);
  // CompareStringW takes int lengths, and a negative one would mean NUL-terminated text.
  if (wa.size() > 0x7FFFFFFF || wb.size() > 0x7FFFFFFF) return false;
  return ::CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                          static_cast<int>(wb.size())) == CSTR_EQUAL;
}
