// Windows file functions behind the handle streams. Names go to CreateFileW
// exactly as given; callers that need long paths add the "\\?\" form.
#include <windows.h>

#include "classlib/Classes.h"
#include "classlib/FileCalls.h"
#include "classlib/WinText.h"

namespace {
HANDLE AsHandle(THandle h) { return reinterpret_cast<HANDLE>(h); }

THandle FromHandle(HANDLE h) {
  return h == INVALID_HANDLE_VALUE ? INVALID_HANDLE_VALUE_T : reinterpret_cast<THandle>(h);
}

// Access part of an fm* mode; 0 for a value that names no access.
DWORD AccessRights(uint32_t mode) {
  switch (mode & 3) {
    case fmOpenRead: return GENERIC_READ;
    case fmOpenWrite: return GENERIC_WRITE;
    case fmOpenReadWrite: return GENERIC_READ | GENERIC_WRITE;
    default: return 0;
  }
}

// Share part of an fm* mode: what others may still do with the file.
DWORD ShareRights(uint32_t mode) {
  switch (mode & 0xF0) {
    case fmShareDenyWrite: return FILE_SHARE_READ;
    case fmShareDenyRead: return FILE_SHARE_WRITE;
    case fmShareDenyNone: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    default: return 0;  // fmShareCompat, fmShareExclusive
  }
}

// CreateFileW that keeps its own error code across the clean-up of the
// converted name, so the caller's GetLastError still tells why it failed.
THandle OpenByName(const std::string& fileName, DWORD access, DWORD share, DWORD disposition) {
  HANDLE h;
  DWORD err;
  {
    std::wstring wide = ToWide(fileName);
    h = ::CreateFileW(wide.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    err = ::GetLastError();
  }
  ::SetLastError(err);
  return FromHandle(h);
}
}  // namespace

THandle FileOpen(const std::string& fileName, uint32_t mode) {
  DWORD access = AccessRights(mode);
  if (access == 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE_T;
  }
  return OpenByName(fileName, access, ShareRights(mode), OPEN_EXISTING);
}

THandle FileCreate(const std::string& fileName, uint32_t mode, uint32_t) {
  return OpenByName(fileName, GENERIC_READ | GENERIC_WRITE, ShareRights(mode), CREATE_ALWAYS);
}

int32_t file_calls::SystemRead(THandle h, int64_t aOffset, void* aBuffer, int32_t aCount) {
  if (aCount <= 0) return 0;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(aOffset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(aOffset) >> 32);
  DWORD got = 0;
  if (!::ReadFile(AsHandle(h), aBuffer, static_cast<DWORD>(aCount), &got, aOffset < 0 ? nullptr : &at)) {
    DWORD err = ::GetLastError();
    // The end reported as an error is the end of the data, and so is a pipe
    // whose writer has gone; anything else is a real failure.
    if (err == ERROR_HANDLE_EOF || (aOffset < 0 && err == ERROR_BROKEN_PIPE)) return 0;
    return -1;
  }
  return static_cast<int32_t>(got);
}

bool FileCanReadAt(THandle h) {
  // Pipes and character devices have no file information to give.
  BY_HANDLE_FILE_INFORMATION info;
  return ::GetFileInformationByHandle(AsHandle(h), &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

int32_t FileWrite(THandle h, const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  DWORD done = 0;
  if (!::WriteFile(AsHandle(h), buffer, static_cast<DWORD>(count), &done, nullptr)) return -1;
  return static_cast<int32_t>(done);
}

int64_t FileSeek(THandle h, int64_t offset, int origin) {
  DWORD method;
  switch (origin) {
    case 0: method = FILE_BEGIN; break;
    case 1: method = FILE_CURRENT; break;
    case 2: method = FILE_END; break;
    default: ::SetLastError(ERROR_INVALID_PARAMETER); return -1;
  }
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER pos;
  if (!::SetFilePointerEx(AsHandle(h), distance, &pos, method)) return -1;
  return pos.QuadPart;
}

bool FileTruncate(THandle h) { return ::SetEndOfFile(AsHandle(h)) != FALSE; }

bool file_calls::SystemClose(THandle h) { return ::CloseHandle(AsHandle(h)) != FALSE; }
