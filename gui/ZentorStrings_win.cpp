#include <windows.h>

#include "classlib/WinText.h"
#include "gui/ZentorStrings.h"

std::string LoadZentorString(int aId) {
  // With a zero length LoadStringW hands out a pointer into the resource.
  const wchar_t* p = nullptr;
  int n = LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(aId), reinterpret_cast<LPWSTR>(&p), 0);
  if (n <= 0 || p == nullptr) return DefaultZentorString(aId);
  return FromWide(std::wstring_view(p, static_cast<size_t>(n)));
}
