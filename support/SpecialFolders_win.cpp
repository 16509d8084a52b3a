#include <windows.h>
#include <shlobj.h>

#include <exception>
#include <vector>

#include "classlib/WinText.h"
#include "support/SpecialFolders.h"
#include "support/WindowsFS.h"

namespace {

constexpr int kCsidlWindows = 36;
constexpr int kFirstOwnCode = 0xF000;

std::string PathOfIDList(LPCITEMIDLIST aList) {
  try {
    wchar_t buf[MAX_PATH + 1] = {};
    if (!::SHGetPathFromIDListW(aList, buf)) return std::string();
    buf[MAX_PATH] = L'\0';
    return FromWide(buf);
  } catch (const std::exception&) {
    return std::string();
  }
}

void FreeIDList(LPITEMIDLIST& aList) {
  if (aList != nullptr) ::CoTaskMemFree(aList);
  aList = nullptr;
}

// The Windows folder as the system reports it; a result of 0 is a failure,
// and one above the buffer's size is the size needed.
std::string WindowsDirectory() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (int attempt = 0; attempt < 3; ++attempt) {
    UINT n = ::GetWindowsDirectoryW(buf.data(), static_cast<UINT>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) return FromWide(std::wstring_view(buf.data(), n));
    buf.resize(static_cast<size_t>(n) + 1);
  }
  return std::string();
}

}  // namespace

std::string GetSpecialFolder(int aFolder, bool aForceCreate) {
  std::string result;
  if (aFolder < kFirstOwnCode) {
    LPITEMIDLIST list = nullptr;
    if (SUCCEEDED(::SHGetSpecialFolderLocation(nullptr, aFolder, &list)) && list != nullptr) result = PathOfIDList(list);
    FreeIDList(list);
  }
  if (result.empty() && aFolder == kCsidlWindows) result = WindowsDirectory();
  if (!result.empty() && result.back() != '\\') result += '\\';
  if (aForceCreate && !result.empty() && !TWindowsFS::DirectoryExists(result))
    TWindowsFS::ForceDirectories(result, false);
  return result;
}
