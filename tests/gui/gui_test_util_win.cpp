/*
 * Gives the tests their file, folder and environment helpers on top of the Win32 wide-character
 * calls. Names arrive as std::string and go through ToWide; names handed back come through
 * FromWide. MakeTempFolder creates a scratch folder of its own and RemoveFolder deletes a whole
 * tree. Reading or querying a missing file gives empty data or false, not an exception.
 */
#include <windows.h>

#include <stdexcept>

#include "classlib/WinText.h"
#include "gui_test_util.h"

std::string MakeTempFolder() {
  wchar_t base[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, base);
  // A result above MAX_PATH is the buffer size that was needed, so base holds no usable path then.
  if (n == 0 || n > MAX_PATH) throw std::runtime_error("GetTempPathW failed");
  for (unsigned i = GetTickCount(); ; ++i) {
    std::wstring dir = std::wstring(base) + L"zentor-gui-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                       std::to_wstring(i);
    // An existing name makes the creation fail, so success means the folder is new and belongs to
    // this caller; only that failure moves on to the next number.
    if (CreateDirectoryW(dir.c_str(), nullptr)) return FromWide(dir);
    if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("CreateDirectoryW failed");
  }
}

void RemoveFolder(const std::string& aDir) {
  std::wstring dir = ToWide(aDir);
  DWORD attrs = GetFileAttributesW(dir.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return;
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
    // DeleteFileW refuses a read-only file, so the attribute is cleared first.
    SetFileAttributesW(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(dir.c_str());
    return;
  }
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::wstring n = fd.cFileName;
      if (n != L"." && n != L"..") RemoveFolder(FromWide(dir + L"\\" + n));
    } while (FindNextFileW(h, &fd));
    // The search handle keeps the folder in use, so it is closed before the folder is removed.
    FindClose(h);
  }
  RemoveDirectoryW(dir.c_str());
}

void MakeFolder(const std::string& aDir) { CreateDirectoryW(ToWide(aDir).c_str(), nullptr); }

std::string PathSep() { return "\\"; }

std::string SetTempFolderEnv(const std::string& aDir) {
  wchar_t buf[32768];
  DWORD n = GetEnvironmentVariableW(L"TMP", buf, 32768);
  std::string previous = n > 0 && n < 32768 ? FromWide(std::wstring(buf, n)) : std::string();
  // An empty aDir deletes the variable, and an unset one is returned as an empty string, so
  // passing the result back in restores the earlier state.
  SetEnvironmentVariableW(L"TMP", aDir.empty() ? nullptr : ToWide(aDir).c_str());
  return previous;
}

void WriteFileBytes(const std::string& aName, const Bytes& aBytes) {
  HANDLE h = CreateFileW(ToWide(aName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write " + aName);
  DWORD w = 0;
  if (!aBytes.empty()) WriteFile(h, aBytes.data(), static_cast<DWORD>(aBytes.size()), &w, nullptr);
  CloseHandle(h);
}

Bytes ReadFileBytes(const std::string& aName) {
  HANDLE h = CreateFileW(ToWide(aName).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A file that cannot be opened looks the same as one of zero bytes; use FileExistsT where that
  // matters.
  if (h == INVALID_HANDLE_VALUE) return Bytes();
  Bytes b;
  uint8_t buf[65536];
  DWORD r = 0;
  while (ReadFile(h, buf, sizeof(buf), &r, nullptr) && r > 0) b.insert(b.end(), buf, buf + r);
  CloseHandle(h);
  return b;
}

bool FileExistsT(const std::string& aName) {
  DWORD a = GetFileAttributesW(ToWide(aName).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsReadOnlyT(const std::string& aName) {
  DWORD attrs = GetFileAttributesW(ToWide(aName).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY);
}

void SetReadOnlyT(const std::string& aName, bool aReadOnly) {
  SetFileAttributesW(ToWide(aName).c_str(), aReadOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
}

std::vector<std::string> FilesIn(const std::string& aDir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(ToWide(aDir + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring n = fd.cFileName;
    // Names come without the folder, in the order of the file system, and include subfolders.
    if (n != L"." && n != L"..") names.push_back(FromWide(n));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return names;
}
