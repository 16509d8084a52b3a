/*
 * Answers the folder questions of GetSpecialFolderFrom with Windows calls. SystemFolderSource puts
 * the functions into a TFolderSource: CSIDL codes go through an item-id list, GUIDs through a
 * shell function found at run time, and the rest through small wrappers. The lookups report
 * failure as an empty string, and memory handed out by the shell is freed here with CoTaskMemFree.
 */
#include <windows.h>
#include <shlobj.h>

#include <exception>
#include <vector>

#include "classlib/WinProc.h"
#include "classlib/WinText.h"
#include "support/SpecialFolders.h"
#include "support/WindowsFS.h"
#include "support/WindowsInfo.h"

namespace {

// The path is wanted even for a folder that does not exist yet, since GetSpecialFolderFrom may
// create it afterwards.
constexpr DWORD kKnownFolderDontVerify = 0x4000;  // KF_FLAG_DONT_VERIFY

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" as a GUID.
bool ParseGuid(const std::string& s, GUID& g) {
  static const char kShape[] = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  // sizeof counts the terminating zero, so the text must have exactly 38 characters.
  if (s.size() != sizeof(kShape) - 1) return false;
  std::vector<int> nibbles;
  for (size_t i = 0; i < s.size(); ++i) {
    if (kShape[i] != 'X') {
      if (s[i] != kShape[i]) return false;
      continue;
    }
    int d = HexDigit(s[i]);
    if (d < 0) return false;
    nibbles.push_back(d);
  }
  // Joins count digits starting at digit from, highest first. The shape check has ensured 32
  // digits, so the calls below stay in range.
  auto take = [&nibbles](size_t from, size_t count) {
    uint64_t v = 0;
    for (size_t i = 0; i < count; ++i) v = (v << 4) | static_cast<uint64_t>(nibbles[from + i]);
    return v;
  };
  g.Data1 = static_cast<unsigned long>(take(0, 8));
  g.Data2 = static_cast<unsigned short>(take(8, 4));
  g.Data3 = static_cast<unsigned short>(take(12, 4));
  // The last 16 digits are taken as single bytes in text order: "B8A8-4DE4B299D3BE" gives 0xB8,
  // 0xA8, 0x4D and so on.
  for (size_t i = 0; i < 8; ++i) g.Data4[i] = static_cast<unsigned char>(take(16 + 2 * i, 2));
  return true;
}

// A 260-character buffer filled by the shell, cut at its terminating zero.
std::string PathOfIDList(LPCITEMIDLIST aList) {
  // An exception leaving here would skip the FreeIDList call in FolderLocation and leak the list,
  // so it becomes an empty answer.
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

std::string FolderLocation(int aCsidl) {
  LPITEMIDLIST list = nullptr;
  std::string result;
  // PathOfIDList copies the path into a string, so the list can be freed right after.
  if (SUCCEEDED(::SHGetSpecialFolderLocation(nullptr, aCsidl, &list)) && list != nullptr) result = PathOfIDList(list);
  FreeIDList(list);
  return result;
}

using TSHGetKnownFolderPath = HRESULT(WINAPI*)(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*);

// Looked up at run time: shell32 of older systems has no known folders.
TSHGetKnownFolderPath KnownFolderFunction() {
  // A function-local static is initialised once, even when several threads arrive together; a
  // failed lookup is remembered too.
  static const TSHGetKnownFolderPath fn = [] {
    HMODULE shell = ::GetModuleHandleW(L"shell32.dll");
    // The module is not freed again, because the stored function pointer must stay valid for the
    // life of the process.
    if (shell == nullptr) shell = ::LoadLibraryW(L"shell32.dll");
    return ProcIn<TSHGetKnownFolderPath>(shell, "SHGetKnownFolderPath");
  }();
  return fn;
}

std::string KnownFolder(const std::string& aGuid) {
  GUID id;
  TSHGetKnownFolderPath fn = KnownFolderFunction();
  // Tested in this order, the text is not parsed when the system lacks the function. id is
  // complete only if ParseGuid returned true.
  if (fn == nullptr || !ParseGuid(aGuid, id)) return std::string();
  PWSTR path = nullptr;
  HRESULT hr = fn(id, kKnownFolderDontVerify, nullptr, &path);
  std::string result;
  if (SUCCEEDED(hr) && path != nullptr) result = FromWide(path);
  // The buffer may be set on failure too; freeing nullptr does nothing.
  ::CoTaskMemFree(path);
  return result;
}

// The Windows folder as the system reports it; 0 is a failure, and a result
// not below the buffer's size is the size needed.
std::string WindowsDirectory() {
  std::vector<wchar_t> buf(MAX_PATH);
  // The size needed could change between calls, so the loop asks again after growing, but gives up
  // after three attempts.
  for (int attempt = 0; attempt < 3; ++attempt) {
    UINT n = ::GetWindowsDirectoryW(buf.data(), static_cast<UINT>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) return FromWide(std::wstring_view(buf.data(), n));
    buf.resize(static_cast<size_t>(n) + 1);
  }
  return std::string();
}

}  // namespace

SpecialFoldersDetail::TFolderSource SpecialFoldersDetail::SystemFolderSource() {
  TFolderSource s;
  s.FolderLocation = FolderLocation;
  s.KnownFolder = KnownFolder;
  s.WindowsDirectory = WindowsDirectory;
  // Lambdas adapt the functions that need an extra argument to the source's signatures.
  s.ExeFolder = [] { return GetExeFolder(false); };
  s.IsWindows64 = IsWindows64;
  s.DirectoryExists = [](const std::string& aDir) { return TWindowsFS::DirectoryExists(aDir); };
  s.ForceDirectories = [](const std::string& aDir) { TWindowsFS::ForceDirectories(aDir, false); };
  return s;
}
