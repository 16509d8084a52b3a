/*
 * Implements the test folder and the file helpers with the wide Windows API, converting names at
 * each call. The constructor makes a folder in the user's temporary folder and points TMP at a
 * subfolder of it, and the destructor restores TMP and deletes the tree. The file helpers add the
 * prefix for long paths, so tests can use names beyond MAX_PATH.
 */
#include <windows.h>

#include <stdexcept>

#include "classlib/WinText.h"
#include "delta_test_util.h"

namespace {
std::wstring L(const std::string& s) { return ToWide(s); }

// Deletes the contents before the folder, since RemoveDirectoryW needs it empty. Attributes are
// reset first because DeleteFileW refuses read-only files; the folder test still works afterwards,
// as it uses the attributes found by the search.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW fd;
  HANDLE h = ::FindFirstFileW((path + L"\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::wstring n = fd.cFileName;
      if (n == L"." || n == L"..") continue;
      std::wstring full = path + L"\\" + n;
      ::SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(full);
      else
        ::DeleteFileW(full.c_str());
    } while (::FindNextFileW(h, &fd));
    ::FindClose(h);
  }
  ::RemoveDirectoryW(path.c_str());
}

std::wstring GetEnv(const wchar_t* name) {
  wchar_t buf[4096];
  // On success the result is the length without the terminator; if the buffer is too small it is
  // the size needed. Hence the upper bound: an unset or too long value gives an empty string.
  DWORD n = ::GetEnvironmentVariableW(name, buf, 4096);
  return n && n < 4096 ? std::wstring(buf, n) : std::wstring();
}
}  // namespace

TTestFolder::TTestFolder() {
  wchar_t tmp[MAX_PATH + 1];
  DWORD n = ::GetTempPathW(MAX_PATH + 1, tmp);
  if (!n) throw std::runtime_error("GetTempPathW failed");
  static unsigned counter = 0;
  // The process id keeps parallel test runs apart and the counter keeps folders within one run
  // apart: the second folder of process 1234 ends in 1234-2. GetTempPathW returns a trailing
  // backslash, so none is added.
  std::wstring base = std::wstring(tmp, n) + L"zentor-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                      std::to_wstring(++counter);
  ::CreateDirectoryW(base.c_str(), nullptr);
  FPath = FromWide(base);
  FTemp = FPath + "\\temp";
  ::CreateDirectoryW(L(FTemp).c_str(), nullptr);
  // Saved before it is replaced. GetTempPathW consults TMP first, so changing it is enough to
  // redirect it.
  FOldTemp = FromWide(GetEnv(L"TMP"));
  ::SetEnvironmentVariableW(L"TMP", L(FTemp).c_str());
}

TTestFolder::~TTestFolder() {
  ::SetEnvironmentVariableW(L"TMP", FOldTemp.empty() ? nullptr : L(FOldTemp).c_str());
  // The prefix lifts the MAX_PATH limit, so deeply nested test files can be removed too.
  RemoveTree(L("\\\\?\\" + FPath));
}

std::string TTestFolder::File(const std::string& name) const { return FPath + "\\" + name; }

std::vector<std::string> TTestFolder::TempFiles() const {
  std::vector<std::string> r;
  WIN32_FIND_DATAW fd;
  HANDLE h = ::FindFirstFileW((L(FTemp) + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return r;
  do {
    std::wstring n = fd.cFileName;
    if (n != L"." && n != L"..") r.push_back(FromWide(n));
  } while (::FindNextFileW(h, &fd));
  ::FindClose(h);
  return r;
}

namespace {
// Adds the prefix for long paths unless the name has it already. Windows takes prefixed names
// literally, so they must be absolute and use backslashes.
std::wstring Long(const std::string& name) {
  return name.rfind("\\\\?\\", 0) == 0 ? L(name) : L("\\\\?\\" + name);
}
}  // namespace

void WriteFileBytes(const std::string& name, const Bytes& b) {
  HANDLE h = ::CreateFileW(Long(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + name);
  DWORD w = 0;
  if (!b.empty()) ::WriteFile(h, b.data(), static_cast<DWORD>(b.size()), &w, nullptr);
  ::CloseHandle(h);
}

// A file that cannot be opened gives the same empty result as an empty file.
Bytes ReadFileBytes(const std::string& name) {
  HANDLE h = ::CreateFileW(Long(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Bytes();
  LARGE_INTEGER size;
  ::GetFileSizeEx(h, &size);
  Bytes b(static_cast<size_t>(size.QuadPart));
  DWORD r = 0;
  if (!b.empty()) ::ReadFile(h, b.data(), static_cast<DWORD>(b.size()), &r, nullptr);
  ::CloseHandle(h);
  return b;
}

bool FileExistsT(const std::string& name) { return ::GetFileAttributesW(Long(name).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsReadOnlyT(const std::string& name) {
  DWORD a = ::GetFileAttributesW(Long(name).c_str());
  // The first test matters: INVALID_FILE_ATTRIBUTES has every bit set, so a missing file would
  // otherwise pass for read-only.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

void SetReadOnlyT(const std::string& name, bool ro) {
  ::SetFileAttributesW(Long(name).c_str(), ro ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
}

std::string PathSep() { return "\\"; }
