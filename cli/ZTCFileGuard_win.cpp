#include "cli/ZTCFileGuard.h"

#include <windows.h>
#include <winternl.h>

#include <cstring>

#include "classlib/AsciiCase.h"
#include "classlib/WinProc.h"
#include "classlib/WinText.h"
#include "support/FilenameUtils.h"

// The share modes (read, deny write) of the open inputs refuse both the
// creation of an output over them and any change while they are read.
TFileIdentity IdentityOfStream(TFileStream*) { return TFileIdentity(); }

TFileIdentity IdentityOfName(const std::string&) { return TFileIdentity(); }

bool SameTypedName(const std::string& a, const std::string& b) { return SameText(a, b); }

namespace {

// The ways to ask which file a handle is, in the order they are tried.
// Wine answers the first with error 6 for a standard handle that it made
// from a Unix descriptor (a Linux shell's redirection); the others answer.
enum class TIdKind { None, VolumeAndIndex, FileId, InternalIndex };

struct THandleId {
  TIdKind Kind = TIdKind::None;
  DWORD Type = FILE_TYPE_UNKNOWN;
  uint64_t Volume = 0;  // 0: not told
  uint8_t Id[16] = {};
  int64_t Size = -1;
  int64_t LastWrite = -1;
};

struct TInternalInformation {
  LARGE_INTEGER IndexNumber;
};
constexpr int kFileInternalInformation = 6;

using TNtQueryInformationFile = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);

TNtQueryInformationFile NtQueryInformationFileFn() {
  static const TNtQueryInformationFile fn =
      ProcIn<TNtQueryInformationFile>(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile");
  return fn;
}

bool AskId(HANDLE h, TIdKind aKind, THandleId& aId) {
  switch (aKind) {
    case TIdKind::VolumeAndIndex: {
      BY_HANDLE_FILE_INFORMATION info;
      if (!::GetFileInformationByHandle(h, &info)) return false;
      aId.Volume = info.dwVolumeSerialNumber;
      uint64_t index = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
      std::memcpy(aId.Id, &index, sizeof index);
      return true;
    }
    case TIdKind::FileId: {
      FILE_ID_INFO info;
      if (!::GetFileInformationByHandleEx(h, FileIdInfo, &info, sizeof info)) return false;
      aId.Volume = info.VolumeSerialNumber;
      static_assert(sizeof info.FileId.Identifier == sizeof aId.Id);
      std::memcpy(aId.Id, info.FileId.Identifier, sizeof aId.Id);
      return true;
    }
    case TIdKind::InternalIndex: {
      TNtQueryInformationFile query = NtQueryInformationFileFn();
      IO_STATUS_BLOCK io;
      TInternalInformation info;
      if (query == nullptr ||
          query(h, &io, &info, sizeof info, static_cast<FILE_INFORMATION_CLASS>(kFileInternalInformation)) < 0)
        return false;
      // This index comes without its volume.
      aId.Volume = 0;
      std::memcpy(aId.Id, &info.IndexNumber, sizeof info.IndexNumber);
      return true;
    }
    case TIdKind::None:
      break;
  }
  return false;
}

// Which file the handle is: asked the way aKind names, or with None the
// first way that answers.
THandleId IdOf(HANDLE h, TIdKind aKind) {
  THandleId id;
  id.Type = ::GetFileType(h);
  for (TIdKind k : {TIdKind::VolumeAndIndex, TIdKind::FileId, TIdKind::InternalIndex}) {
    if (aKind != TIdKind::None && k != aKind) continue;
    if (AskId(h, k, id)) {
      id.Kind = k;
      break;
    }
  }
  if (id.Kind == TIdKind::None) return id;
  LARGE_INTEGER size;
  FILETIME written;
  if (::GetFileSizeEx(h, &size)) id.Size = size.QuadPart;
  if (::GetFileTime(h, nullptr, nullptr, &written))
    id.LastWrite = static_cast<int64_t>(static_cast<uint64_t>(written.dwHighDateTime) << 32 | written.dwLowDateTime);
  return id;
}

bool SameFile(const THandleId& a, const THandleId& b) {
  if (a.Kind == TIdKind::None || a.Kind != b.Kind || a.Type != b.Type) return false;
  if (std::memcmp(a.Id, b.Id, sizeof a.Id) != 0) return false;
  if (a.Volume != 0 && b.Volume != 0) return a.Volume == b.Volume;
  // Without both volumes, a file of another volume may have the same
  // index; it would not also have the same size and last write.
  return a.Size >= 0 && a.Size == b.Size && a.LastWrite >= 0 && a.LastWrite == b.LastWrite;
}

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
  const THandleId a = IdOf(out, TIdKind::None);
  if (a.Kind == TIdKind::None) return false;
  // A pipe's or a device's name ("\\.\...") is not opened: that would
  // connect to it.
  if (aFilename.compare(0, 4, "\\\\.\\") == 0 || TFilenameUtils::IsDevicePath(aFilename)) return false;
  // An open for attributes alone is refused by no sharing mode.
  HANDLE h = ::CreateFileW(ToWide(aFilename).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const THandleId b = IdOf(h, a.Kind);
  ::CloseHandle(h);
  return SameFile(a, b);
}
