// Disks, free space, short names, the real location behind linked folders,
// the volume list and the placeholder functions: the Windows calls.
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <array>
#include <exception>
#include <vector>

#include "classlib/SysUtils.h"
#include "classlib/WinText.h"
#include "support/FilenameUtils.h"
#include "support/FindingFiles.h"
#include "support/VolumeDecoders.h"
#include "support/WindowsFS.h"
#include "support/WindowsFS_win.h"

namespace {

constexpr DWORD kErrorNotEnoughQuota = 1816;
constexpr uint32_t kReparseTagAppXPlaceholder = 0x80000015u;

// Only a backslash counts as a delimiter, so "C:\Data" becomes "C:\Data\" and "C:/" becomes
// "C:/\". An empty string becomes "\", which IsSlowPath relies on.
std::string WithDelimiter(const std::string& s) { return (!s.empty() && s.back() == '\\') ? s : s + '\\'; }

// Byte counts of one GetDiskFreeSpaceExW call. Caller is what the calling user may still use;
// under disk quotas it can be lower than TotalFree.
struct TFreeSpace {
  ULARGE_INTEGER Caller{}, Total{}, TotalFree{};
};

// On false the cause is in the thread's last error, so a caller must read it before making another
// Windows call.
bool AskFreeSpace(const std::string& aPath, TFreeSpace& aSpace) {
  return ::GetDiskFreeSpaceExW(ToWide(aPath).c_str(), &aSpace.Caller, &aSpace.Total, &aSpace.TotalFree) != FALSE;
}

// The drive part of a path (letter and colon, or \\server\share).
std::string DriveRootOf(const std::string& aPath) {
  std::string d = TFilenameUtils::ExtractDrive(aPath);
  // An empty drive part stays empty instead of becoming "\", because both DiskFreeBytes methods
  // test for it before falling back to the drive.
  return d.empty() ? d : WithDelimiter(d);
}

// SetFileShortNameW needs a handle with this wide access, opened with backup semantics; that flag
// also lets a folder be opened.
HANDLE OpenForShortName(const std::string& aFilename) {
  return ::CreateFileW(ToWide(TFilenameUtils::WideFilename(aFilename)).c_str(), GENERIC_ALL,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Windows also demands the restore privilege for this call, and it is not enabled here. The caller
// gets the error of whichever step failed, opening or renaming.
uint32_t ApplyShortName(const std::string& aFilename, const std::string& aShortName) {
  THandleHolder h(OpenForShortName(aFilename));
  if (!h.Valid()) return ::GetLastError();
  return ::SetFileShortNameW(h.Get(), ToWide(aShortName).c_str()) ? 0 : ::GetLastError();
}

// One probe of NetworkExists: found, or a share that answers "nothing" or
// "access denied".
bool NetworkProbe(const std::string& aPattern, uint32_t& aErr) {
  TFindingFilesRec rec;
  bool found = TFindingFiles::FindFirstLegacy(aPattern, rec, false, false, false);
  // The error is copied before FindClose works on the record. It can stay non-zero although the
  // probe returns true, so NetworkExists sets Err back to 0 itself.
  aErr = found ? 0 : rec.Details.LastError;
  TFindingFiles::FindClose(rec);
  return found || aErr == ERROR_FILE_NOT_FOUND || aErr == ERROR_ACCESS_DENIED;
}

}  // namespace

// Returns the bytes the calling user may use, or -1 with the cause in aWinErr. A folder that does
// not exist yet is answered by its drive: if "C:\New\Sub\" gives ERROR_PATH_NOT_FOUND, "C:\" is
// asked and aWinErr returns to 0.
int64_t TWindowsFS::DiskFreeBytes(std::string aPath, uint32_t& aWinErr) {
  aWinErr = 0;
  aPath = WithDelimiter(aPath);
  TCriticalErrorsOff quiet;
  try {
    TFreeSpace space;
    if (AskFreeSpace(aPath, space)) return static_cast<int64_t>(space.Caller.QuadPart);
    aWinErr = ::GetLastError();
    // Only a missing folder or a rejected name justifies asking the drive's root instead; other
    // errors end the query here.
    if (aWinErr != ERROR_PATH_NOT_FOUND && aWinErr != ERROR_INVALID_NAME) return -1;
    std::string drive = DriveRootOf(aPath);
    if (!drive.empty() && AskFreeSpace(drive, space)) {
      aWinErr = 0;
      return static_cast<int64_t>(space.Caller.QuadPart);
    }
    // aWinErr still holds the error of the full path, even when the root was asked and failed too.
    // The other overload reports the root's error in that case.
    return -1;
  } catch (const std::exception&) {
    aWinErr = ::GetLastError();
    return -1;
  }
}

// Works like the other overload but tells the callback what happened. The callback may run on
// success too, for a quota difference or for the fallback, so a report does not mean that the
// result is -1.
int64_t TWindowsFS::DiskFreeBytes(std::string aPath, bool& aNetworkDown, const TWinFileErrCallback& aErrCallback) {
  aNetworkDown = false;
  aPath = WithDelimiter(aPath);
  TCriticalErrorsOff quiet;
  try {
    // A difference between the two counts is only a notice, and the caller's share is still
    // returned: with 1 GB for the caller and 5 GB free in total, the callback gets the quota error
    // and the result is 1 GB.
    auto answered = [&](const TFreeSpace& s) {
      if (s.Caller.QuadPart != s.TotalFree.QuadPart && s.TotalFree.QuadPart > 0)
        ReportWinFileErr(aErrCallback, kErrorNotEnoughQuota, aPath,
                         Format("Caller free=%lld, Total free=%lld", static_cast<long long>(s.Caller.QuadPart),
                                static_cast<long long>(s.TotalFree.QuadPart)));
      return static_cast<int64_t>(s.Caller.QuadPart);
    };
    TFreeSpace space;
    if (AskFreeSpace(aPath, space)) return answered(space);
    DWORD err = ::GetLastError();
    if (err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME) {
      std::string drive = DriveRootOf(aPath);
      if (!drive.empty()) {
        if (AskFreeSpace(drive, space)) {
          ReportWinFileErr(aErrCallback, err, aPath, "Fallback to drive");
          return answered(space);
        }
        // The root's error replaces that of the missing folder, so that NetworkIsDown below judges
        // the drive itself.
        err = ::GetLastError();
      }
    }
    ReportWinFileErr(aErrCallback, err, aPath);
    aNetworkDown = NetworkIsDown(err, aErrCallback);
    return -1;
  } catch (const std::exception& e) {
    // An exception is reported with code 0 and its text; aNetworkDown stays false.
    ReportWinFileErr(aErrCallback, 0, aPath, e.what());
    return -1;
  }
}

// Returns 0 when the letter is not valid or a query fails, so callers must not divide by the
// result unchecked.
uint32_t TWindowsFS::GetPhysicalSectorSize(char aDriveLetter) {
  if (!TFilenameUtils::IsDriveLetter(static_cast<unsigned char>(aDriveLetter))) return 0;
  TCriticalErrorsOff quiet;
  // Without a trailing backslash the name means the volume device, as in "\\.\C:"; with one it
  // would mean the root folder.
  std::string dev = std::string("\\\\.\\") + aDriveLetter + ":";
  // READ_CONTROL asks for no access to the volume's data, which the property query does not need.
  THandleHolder h(::CreateFileW(ToWide(dev).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.Valid()) return 0;
  std::array<uint8_t, 12> query = StoragePropertyQuery(kStorageAccessAlignmentProperty);
  std::array<uint8_t, kAccessAlignmentDescriptorSize> desc{};
  DWORD returned = 0;
  if (!::DeviceIoControl(h.Get(), kIoctlStorageQueryProperty, query.data(), static_cast<DWORD>(query.size()),
                         desc.data(), static_cast<DWORD>(desc.size()), &returned, nullptr))
    return 0;
  uint32_t bytes = 0;
  // The decoder sees only the bytes that Windows filled in, capped at the buffer's size. If it
  // stores nothing, the answer stays 0.
  DecodeAccessAlignment(desc.data(), std::min<size_t>(returned, desc.size()), bytes);
  return bytes;
}

uint32_t TWindowsFS::GetLogicalSectorSize(char aDriveLetter) {
  if (!TFilenameUtils::IsDriveLetter(static_cast<unsigned char>(aDriveLetter))) return 0;
  TCriticalErrorsOff quiet;
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  // Unlike the device name in GetPhysicalSectorSize, this one ends in a backslash, because
  // GetDiskFreeSpaceW expects a root folder.
  std::string root = std::string("\\\\.\\") + aDriveLetter + ":\\";
  if (!::GetDiskFreeSpaceW(ToWide(root).c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
    return 0;
  return bytesPerSector;
}

// A network share is slow without asking for its drive type, and an empty path is not slow.
// Otherwise whatever is neither fixed nor a RAM disk counts as slow, including types 0 (unknown)
// and 1 (no root).
bool TWindowsFS::IsSlowPath(const std::string& Path) {
  if (TFilenameUtils::IsNetworkShare(Path)) return true;
  if (Path.empty()) return false;
  std::string drive = TFilenameUtils::ExtractDrive(Path);
  for (char& c : drive)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  // Without a drive part the name is on the current folder's drive, which
  // "\\" names.
  int32_t type = GetDriveType(WithDelimiter(drive));
  return type != DRIVE_FIXED && type != DRIVE_RAMDISK;
}

// Tries up to three searches and stops at the first that gets an answer. The first looks in the
// root of the drive part for an unlikely extension, since "file not found" already proves that the
// share responds.
bool TWindowsFS::NetworkExists(const std::string& UNCPath, uint32_t& Err, const TWinFileErrCallback& aErrCallback) {
  std::string first = TFilenameUtils::WideDirectory(TFilenameUtils::ExtractDrive(UNCPath)) + "*.xyz123";
  if (NetworkProbe(first, Err)) {
    Err = 0;
    return true;
  }
  // This failure is reported even if one of the next two searches succeeds.
  ReportWinFileErr(aErrCallback, Err, first);
  std::string longPath = TFilenameUtils::WideFilename(UNCPath);
  // The folder's contents are tried first, then the name itself. If both fail, Err holds the error
  // of the second.
  if (NetworkProbe(TFilenameUtils::WideDirectory(UNCPath) + "*.*", Err) || NetworkProbe(longPath, Err)) {
    Err = 0;
    return true;
  }
  ReportWinFileErr(aErrCallback, Err, longPath);
  return false;
}

// A result of 0 with an empty aShortFilename means that the file was found but has no separate
// short name.
uint32_t TWindowsFS::GetShortFilename(const std::string& aFilename, std::string& aShortFilename) {
  aShortFilename.clear();
  WIN32_FIND_DATAW data;
  HANDLE h;
  {
    TCriticalErrorsOff quiet;
    h = ::FindFirstFileW(ToWide(TFilenameUtils::WideFilename(aFilename)).c_str(), &data);
  }
  if (h == INVALID_HANDLE_VALUE) return ::GetLastError();
  ::FindClose(h);
  aShortFilename = FixedArrayText(data.cAlternateFileName, 14);
  return 0;
}

uint32_t TWindowsFS::CopyShortFilename(const std::string& aSrcFilename, const std::string& aDestFilename) {
  std::string shortName;
  uint32_t r = GetShortFilename(aSrcFilename, shortName);
  // A source without a short name gives 0 and leaves the destination's short name as it was.
  if (r != 0 || shortName.empty()) return r;
  return ApplyShortName(aDestFilename, shortName);
}

uint32_t TWindowsFS::SetShortFilename(const std::string& aFilename, const std::string& aShortFilename) {
  // An empty name is a successful no-op, so this method cannot be used to remove a short name.
  if (aShortFilename.empty()) return 0;
  return ApplyShortName(aFilename, aShortFilename);
}

// Tests the parent folders from the highest level number down to 1 and replaces the first that
// WhereJunctionPoint resolves. The last part of the name is not tested as a link, and the target
// is not searched for further links.
std::string TWindowsFS::RealFilename(const std::string& aFilename) {
  size_t at = aFilename.find_last_of('\\');
  if (at == std::string::npos) return aFilename;
  std::string path = aFilename.substr(0, at + 1);
  for (int32_t level = TFilenameUtils::DirectoryCount(path); level >= 1; --level) {
    std::string parent = TFilenameUtils::ExtractParentDirectory(path, level);
    if (parent.empty()) break;
    std::string err;
    std::string target = WhereJunctionPoint(parent, err);
    if (!target.empty()) {
      // With parent "C:\Link\" and target "D:\Data\", "C:\Link\a.txt" gives "D:\Data\a.txt". The
      // length check is needed because substr throws when it starts past the end.
      std::string rest = parent.size() <= aFilename.size() ? aFilename.substr(parent.size()) : std::string();
      return target + rest;
    }
  }
  return aFilename;
}

// Goes from the path to its mount point, volume name, first disk and that disk's seek penalty.
// False also covers a failed step, so it does not prove a rotating disk; for a volume on several
// disks only the first extent's disk counts.
bool TWindowsFS::FileIsOnSSD(const std::string& filePath) {
  TCriticalErrorsOff quiet;
  // One element more than the size passed to Windows, so the text stays null-terminated.
  std::vector<wchar_t> mount(1025, 0);
  if (!::GetVolumePathNameW(ToWide(filePath).c_str(), mount.data(), 1024)) return false;
  wchar_t guid[129] = {};
  if (!::GetVolumeNameForVolumeMountPointW(mount.data(), guid, 128)) return false;
  // The trailing backslash must go, or CreateFileW would open the volume's root folder instead of
  // the volume.
  std::string volume = TFilenameUtils::ExcludeTrailingPathDelimiter(FixedArrayText(guid, 128));
  if (volume.empty()) return false;
  THandleHolder vol(::CreateFileW(ToWide(volume).c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!vol.Valid()) return false;
  std::vector<uint8_t> extents(1024, 0);
  DWORD returned = 0;
  // ERROR_MORE_DATA is accepted because only the first extent is needed, and that fits even when
  // the full list does not.
  if (!::DeviceIoControl(vol.Get(), kIoctlVolumeGetDiskExtents, nullptr, 0, extents.data(),
                         static_cast<DWORD>(extents.size()), &returned, nullptr) &&
      ::GetLastError() != ERROR_MORE_DATA)
    return false;
  uint32_t disk = 0;
  if (DecodeFirstExtentDisk(extents.data(), std::min<size_t>(returned, extents.size()), disk) != 0) return false;
  std::string dev = "\\\\.\\PhysicalDrive" + std::to_string(disk);
  THandleHolder drive(::CreateFileW(ToWide(dev).c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!drive.Valid()) return false;
  std::array<uint8_t, 12> query = StoragePropertyQuery(kStorageSeekPenaltyProperty);
  std::array<uint8_t, kSeekPenaltyDescriptorSize> desc{};
  returned = 0;
  if (!::DeviceIoControl(drive.Get(), kIoctlStorageQueryProperty, query.data(), static_cast<DWORD>(query.size()),
                         desc.data(), static_cast<DWORD>(desc.size()), &returned, nullptr))
    return false;
  bool penalty = true;
  return DecodeSeekPenalty(desc.data(), std::min<size_t>(returned, desc.size()), penalty) == 0 && !penalty;
}

// Compares the device part of the name with the device names Windows gives for each volume, and
// returns the matching volume as "\\?\name\", or empty when there is none.
std::string TWindowsFS::DeviceToVolume(const std::string& aDevice) {
  if (!TFilenameUtils::IsDevicePath(aDevice)) return std::string();
  std::string root = TFilenameUtils::ExtractDrive(aDevice);
  std::string device = root.size() > 14 ? TFilenameUtils::ExcludeTrailingPathDelimiter(root.substr(14)) : std::string();
  if (device.empty()) return std::string();
  uint32_t err = 0;
  std::unique_ptr<std::vector<std::string>> volumes = AllVolumes(err);
  // A list that broke off with an error is rejected too, not searched in part.
  if (!volumes || err != 0) return std::string();
  std::vector<wchar_t> buf(2049, 0);
  for (const std::string& v : *volumes) {
    std::string name = v;
    // QueryDosDeviceW takes the bare name, so both the "\\?\" prefix and the trailing backslash
    // are removed.
    if (name.size() >= 4 && name.compare(0, 4, "\\\\?\\") == 0) name = name.substr(4);
    name = TFilenameUtils::ExcludeTrailingPathDelimiter(name);
    // The buffer is shared by all rounds; clearing it keeps the previous volume's names out of
    // this one's entries.
    std::fill(buf.begin(), buf.end(), L'\0');
    DWORD n = ::QueryDosDeviceW(ToWide(name).c_str(), buf.data(), 2048);
    for (const std::string& d : MultiStringEntries(buf.data(), 2048, n))
      if (TFilenameUtils::SameFilename(d, device, false)) return "\\\\?\\" + name + "\\";
  }
  return std::string();
}

// A returned list can still be incomplete: if the enumeration breaks off, the names found so far
// come back with aErr non-zero. Callers need to check both.
std::unique_ptr<std::vector<std::string>> TWindowsFS::AllVolumes(uint32_t& aErr) {
  aErr = ERROR_NO_MORE_FILES;
  wchar_t buf[MAX_PATH + 1] = {};
  HANDLE h = ::FindFirstVolumeW(buf, MAX_PATH);
  if (h == INVALID_HANDLE_VALUE) {
    aErr = ::GetLastError();
    return nullptr;
  }
  auto list = std::make_unique<std::vector<std::string>>();
  for (;;) {
    std::string name = FixedArrayText(buf, MAX_PATH);
    if (!name.empty()) list->push_back(name);
    if (!::FindNextVolumeW(h, buf, MAX_PATH)) {
      DWORD e = ::GetLastError();
      // Running out of volumes is the normal end of the loop, so it becomes 0.
      aErr = e == ERROR_NO_MORE_FILES ? 0 : e;
      break;
    }
  }
  ::FindVolumeClose(h);
  return list;
}

bool TWindowsFS::IsInWindowsFolder(const std::string& aFilename) {
  if (GWindowsFolder.empty() || GWindowsFolder == "*NOTVALID*") return false;
  // A name in the long "\\?\" form gives false, even when it lies in the Windows folder.
  if (aFilename.compare(0, 4, "\\\\?\\") == 0) return false;
  return TFilenameUtils::StartsFilename(aFilename, GWindowsFolder, false);
}

bool TWindowsFS::IsPlaceHolder(uint32_t FileAttributes, uint32_t ReparseTag) {
  // This kind is recognised from the attributes and tag alone, so it is still found when the ntdll
  // functions are missing.
  bool r = (FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && ReparseTag == kReparseTagAppXPlaceholder;
  if (GPlaceHolderApiMissing.load() || r) return r;
  // Both functions must be present. If one is missing, the flag is set for the whole process, and
  // DetectPlaceHolders then refuses as well.
  if (GRtlIsCloudFilesPlaceholder == nullptr || GRtlIsPartialPlaceholder == nullptr) {
    GPlaceHolderApiMissing = true;
    return false;
  }
  return GRtlIsCloudFilesPlaceholder(FileAttributes, ReparseTag) != 0 ||
         GRtlIsPartialPlaceholder(FileAttributes, ReparseTag) != 0;
}

bool TWindowsFS::CanDetectPlaceHolders() {
  if (GPlaceHolderApiMissing.load()) return false;
  // Called only for its effect on the flag. Attributes of 0 carry no reparse bit, so the call gets
  // past the early return and checks the function pointers.
  IsPlaceHolder(0, 0);
  return !GPlaceHolderApiMissing.load();
}

// True means that the mode function was called; what that function returns is not looked at.
bool TWindowsFS::DetectPlaceHolders(bool aDoDetect, bool aThreadOnly) {
  if (GPlaceHolderApiMissing.load()) return false;
  TRtlSetPlaceholderCompatibilityMode set =
      aThreadOnly ? GRtlSetThreadPlaceholderCompatibilityMode : GRtlSetProcessPlaceholderCompatibilityMode;
  // Only the function for the requested scope is checked, but its absence also switches off the
  // ntdll checks in IsPlaceHolder.
  if (set == nullptr) {
    GPlaceHolderApiMissing = true;
    return false;
  }
  set(aDoDetect ? 2 : 0);
  return true;
}
