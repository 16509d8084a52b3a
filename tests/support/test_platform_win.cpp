#include <windows.h>

#include "TempFolder.h"
#include "classlib/WinText.h"
#include "support/FilenameUtils.h"

bool RunningUnderWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

namespace {

// The run-time's own removal stops at the plain length limit.
void RemoveLongTree(const std::wstring& aFolder) {
  WIN32_FIND_DATAW data;
  HANDLE h = ::FindFirstFileW((aFolder + L"\\*").c_str(), &data);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring full = aFolder + L"\\" + name;
      ::SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveLongTree(full);
      else
        ::DeleteFileW(full.c_str());
    } while (::FindNextFileW(h, &data));
    ::FindClose(h);
  }
  ::RemoveDirectoryW(aFolder.c_str());
}

}  // namespace

void RemoveTree(const std::string& aFolder) { RemoveLongTree(ToWide(TFilenameUtils::WideFilename(aFolder))); }
