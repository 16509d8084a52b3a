#include "cli/ZTCFileGuard.h"

#include <windows.h>

#include "classlib/AsciiCase.h"
#include "support/FilenameUtils.h"

// The share modes (read, deny write) of the open inputs refuse both the
// creation of an output over them and any change while they are read.
TFileIdentity IdentityOfStream(TFileStream*) { return TFileIdentity(); }

TFileIdentity IdentityOfName(const std::string&) { return TFileIdentity(); }

bool SameTypedName(const std::string& a, const std::string& b) { return SameText(a, b); }

namespace {

bool IsConsole(HANDLE h) {
  DWORD mode;
  return ::GetFileType(h) == FILE_TYPE_CHAR && ::GetConsoleMode(h, &mode);
}

// "\\.\CON" and "\\.\CONOUT$", as written to: the console's screen.
bool NamesConsoleOutput(const std::string& aFilename) {
  if (aFilename.compare(0, 4, "\\\\.\\") != 0) return false;
  std::string device = aFilename.substr(4);
  return SameText(device, "CON") || SameText(device, "CONOUT$");
}

}  // namespace

// Told by the identity of a file or pipe; a console written to by name is
// the console that standard output may be. NUL and the other devices are
// no such output.
bool IsStandardOutput(const std::string& aFilename) {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE || aFilename.empty()) return false;
  if (NamesConsoleOutput(aFilename)) return IsConsole(out);
  DWORD type = ::GetFileType(out);
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) return false;
  const TFileIdentity a = HandleIdentity(reinterpret_cast<THandle>(out));
  if (!a.Valid) return false;
  // A pipe's or a device's name ("\\.\...") is not opened: that would
  // connect to it.
  if (aFilename.compare(0, 4, "\\\\.\\") == 0 || TFilenameUtils::IsDevicePath(aFilename)) return false;
  return SameFileIdentity(a, NameIdentity(aFilename, true, &a));
}
