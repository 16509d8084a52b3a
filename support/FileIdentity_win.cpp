#include <windows.h>
#include <winternl.h>

#include <cstring>

#include "classlib/WinProc.h"
#include "classlib/WinText.h"
#include "support/FileIdentity.h"

namespace {

// The ways to ask which file a handle is, in the order they are tried.
// Wine answers the first with error 6 for a standard handle that it made
// from a Unix descriptor (a Linux shell's redirection); the others answer.
enum TIdWay : uint8_t { kNoWay, kVolumeAndIndex, kFileId, kInternalIndex };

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

bool AskId(HANDLE h, TIdWay aWay, TFileIdentity& aId) {
  switch (aWay) {
    case kVolumeAndIndex: {
      BY_HANDLE_FILE_INFORMATION info;
      if (!::GetFileInformationByHandle(h, &info)) return false;
      aId.Device = info.dwVolumeSerialNumber;
      aId.Inode = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
      if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) aId.Regular = false;
      return true;
    }
    case kFileId: {
      FILE_ID_INFO info;
      if (!::GetFileInformationByHandleEx(h, FileIdInfo, &info, sizeof info)) return false;
      aId.Device = info.VolumeSerialNumber;
      static_assert(sizeof info.FileId.Identifier == sizeof aId.Inode + sizeof aId.InodeHigh);
      std::memcpy(&aId.Inode, info.FileId.Identifier, sizeof aId.Inode);
      std::memcpy(&aId.InodeHigh, info.FileId.Identifier + sizeof aId.Inode, sizeof aId.InodeHigh);
      return true;
    }
    case kInternalIndex: {
      TNtQueryInformationFile query = NtQueryInformationFileFn();
      IO_STATUS_BLOCK io;
      TInternalInformation info;
      if (query == nullptr ||
          query(h, &io, &info, sizeof info, static_cast<FILE_INFORMATION_CLASS>(kFileInternalInformation)) < 0)
        return false;
      // This index comes without its volume.
      aId.Device = 0;
      aId.Inode = static_cast<uint64_t>(info.IndexNumber.QuadPart);
      return true;
    }
    case kNoWay:
      break;
  }
  return false;
}

}  // namespace

TFileIdentity HandleIdentity(THandle aHandle, const TFileIdentity* aAskedLike) {
  HANDLE h = reinterpret_cast<HANDLE>(aHandle);
  TFileIdentity id;
  id.Type = ::GetFileType(h);
  id.Regular = id.Type == FILE_TYPE_DISK;
  const uint8_t way = aAskedLike ? aAskedLike->Way : uint8_t{kNoWay};
  for (TIdWay w : {kVolumeAndIndex, kFileId, kInternalIndex}) {
    if (way != kNoWay && w != way) continue;
    if (AskId(h, w, id)) {
      id.Way = w;
      break;
    }
  }
  if (id.Way == kNoWay) return TFileIdentity();
  id.Valid = true;
  // A volume whose serial number is 0 tells none.
  id.HasDevice = id.Device != 0;
  LARGE_INTEGER size;
  FILETIME written;
  if (::GetFileSizeEx(h, &size)) id.Size = size.QuadPart;
  if (::GetFileTime(h, nullptr, nullptr, &written))
    id.Modified = static_cast<int64_t>(static_cast<uint64_t>(written.dwHighDateTime) << 32 | written.dwLowDateTime);
  return id;
}

// An open for attributes alone is refused by no sharing mode; a folder opens
// too, and tells that it is one.
TFileIdentity NameIdentity(const std::string& aFilename, bool aFollowLinks, const TFileIdentity* aAskedLike) {
  if (aFilename.empty()) return TFileIdentity();
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (aFollowLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = ::CreateFileW(ToWide(aFilename).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) return TFileIdentity();
  TFileIdentity id = HandleIdentity(reinterpret_cast<THandle>(h), aAskedLike);
  ::CloseHandle(h);
  return id;
}
