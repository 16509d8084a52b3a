#include <windows.h>

#include "TempFolder.h"

namespace {

// The long form of a name, so that the length limit of plain names does not
// stop the removal.
std::wstring LongForm(const std::string& aName) {
  std::wstring name = TextPath(aName).make_preferred().wstring();
  if (name.compare(0, 4, L"\\\\?\\") == 0) return name;
  std::error_code ec;
  std::wstring full = std::filesystem::absolute(name, ec).wstring();
  if (ec) full = name;
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

void RemoveLong(const std::wstring& aName) {
  DWORD attrs = ::GetFileAttributesW(aName.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return;
  // A read-only entry cannot be deleted.
  ::SetFileAttributesW(aName.c_str(), FILE_ATTRIBUTE_NORMAL);
  if ((attrs & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::DeleteFileW(aName.c_str());
    return;
  }
  // A junction or a link to a folder goes as it is: its target is not ours.
  if ((attrs & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    WIN32_FIND_DATAW data;
    HANDLE h = ::FindFirstFileW((aName + L"\\*").c_str(), &data);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        std::wstring leaf = data.cFileName;
        if (leaf != L"." && leaf != L"..") RemoveLong(aName + L"\\" + leaf);
      } while (::FindNextFileW(h, &data));
      ::FindClose(h);
    }
  }
  ::RemoveDirectoryW(aName.c_str());
}

}  // namespace

void RemoveTree(const std::string& aFolder) { RemoveLong(LongForm(aFolder)); }
