#include "cli/ZTCFileGuard.h"

#include <windows.h>

#include "classlib/AsciiCase.h"
#include "classlib/WinText.h"
#include "support/FilenameUtils.h"

// The share modes (read, deny write) of the open inputs refuse both the
// creation of an output over them and any change while they are read.
TFileIdentity IdentityOfStream(TFileStream*) { return TFileIdentity(); }

TFileIdentity IdentityOfName(const std::string&) { return TFileIdentity(); }

bool SameTypedName(const std::string& a, const std::string& b) { return SameText(a, b); }

// Told by volume and file index where standard output has them (a file;
// a console or NUL has none).
bool IsStandardOutput(const std::string& aFilename) {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
  DWORD type = ::GetFileType(out);
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) return false;
  BY_HANDLE_FILE_INFORMATION a;
  if (!::GetFileInformationByHandle(out, &a)) return false;
  // A pipe's or a device's name ("\\.\...") is not opened: that would
  // connect to it.
  if (aFilename.empty() || aFilename.compare(0, 4, "\\\\.\\") == 0 || TFilenameUtils::IsDevicePath(aFilename))
    return false;
  HANDLE h = ::CreateFileW(ToWide(aFilename).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION b;
  bool got = ::GetFileInformationByHandle(h, &b) != 0;
  ::CloseHandle(h);
  return got && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}
