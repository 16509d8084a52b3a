// Volumes, drives and disks: the Windows calls. Every buffer Windows fills
// is decoded by VolumeDecoders from what Windows said it returned.
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <vector>

#include "classlib/AsciiCase.h"
#include "classlib/SysUtils.h"
#include "classlib/WinText.h"
#include "support/FilenameUtils.h"
#include "support/SpecialFolders.h"
#include "support/VolumeDecoders.h"
#include "support/WindowsFS.h"
#include "support/WindowsFS_win.h"
#include "support/WindowsInfo.h"

namespace {

// Only a backslash counts as a delimiter here: "C:" becomes "C:\", "C:\" stays, and an empty
// string becomes "\", so callers check for empty first where it matters.
std::string WithDelimiter(const std::string& s) { return (!s.empty() && s.back() == '\\') ? s : s + '\\'; }

// The plain form of a volume root: "\\?\C:\" is asked about as "C:\".
std::string PlainRoot(const std::string& aRoot) {
  // Exactly seven characters, four of prefix and three of root, with the colon at index 5.
  // "\\?\C:" without its delimiter has six and is not matched, which is why callers apply
  // WithDelimiter before this.
  if (aRoot.size() == 7 && aRoot.compare(0, 4, "\\\\?\\") == 0 && aRoot[5] == ':') return aRoot.substr(4);
  // Drops the eight characters of the prefix and puts two backslashes in their place:
  // "\\?\UNC\srv\share\" becomes "\\srv\share\".
  if (aRoot.size() > 8 && (aRoot.compare(0, 8, "\\\\?\\UNC\\") == 0 || aRoot.compare(0, 8, "\\\\?\\unc\\") == 0))
    return "\\\\" + aRoot.substr(8);
  return aRoot;
}

// The volume root a path really lies on; empty when Windows knows none.
std::string VolumeRootOf(const std::string& aPath) {
  std::wstring name = ToWide(TFilenameUtils::WideFilename(aPath));
  // The root of a relative name can be longer than the name, hence the extra room. Windows is told
  // one element less than there is, so the last one stays zero.
  std::vector<wchar_t> buf(name.size() + MAX_PATH + 2, 0);
  TCriticalErrorsOff quiet;
  if (!::GetVolumePathNameW(name.c_str(), buf.data(), static_cast<DWORD>(buf.size() - 1))) return std::string();
  std::string root = FixedArrayText(buf.data(), buf.size());
  if (root.empty()) return root;
  // The inner delimiter lets PlainRoot recognize the prefix, the outer one holds for whatever it
  // returns. "\\?\c:" goes to "\\?\c:\", then "c:\", and the next line makes it "C:\".
  root = WithDelimiter(PlainRoot(WithDelimiter(root)));
  if (root.size() == 3 && root[1] == ':') root[0] = AsciiUpper(root[0]);
  return root;
}

// GetVolumePathNamesForVolumeNameW: the list, grown once when Windows says
// how much it needs.
bool MountPathsOfVolume(const std::string& aVolumeName, size_t aCapacity, std::vector<std::string>& aPaths) {
  // Emptied first, so a false result leaves no paths of an earlier call behind.
  aPaths.clear();
  std::wstring name = ToWide(aVolumeName);
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::vector<wchar_t> buf(aCapacity + 1, 0);
    DWORD returned = 0;
    TCriticalErrorsOff quiet;
    if (::GetVolumePathNamesForVolumeNameW(name.c_str(), buf.data(), static_cast<DWORD>(aCapacity), &returned)) {
      aPaths = MultiStringEntries(buf.data(), aCapacity, returned);
      return true;
    }
    // A second round makes sense only when Windows asks for more than it was given, up to 32768
    // characters. With a capacity of 261 and an answer of 400, the next round uses 400; if the
    // list has grown again by then, the loop ends with false.
    if (::GetLastError() != ERROR_MORE_DATA || returned <= aCapacity || returned > 32768) return false;
    aCapacity = returned;
  }
  return false;
}

// Bundles the Windows lookups as functions, so that the GUID and drive letter conversions can work
// without calling Windows directly. The capacity is captured by value because the lambdas outlive
// this call.
TVolumeLookups SystemLookups(size_t aCapacity) {
  TVolumeLookups l;
  l.MountPaths = [aCapacity](const std::string& aVolumeName, std::vector<std::string>& aPaths) {
    return MountPathsOfVolume(aVolumeName, aCapacity, aPaths);
  };
  l.VolumeOfMountPoint = [](const std::string& aMountPoint) { return TWindowsFS::GetVolumeGUID(aMountPoint); };
  l.VolumeOfDevice = [](const std::string& aDevice) { return TWindowsFS::DeviceToVolume(aDevice); };
  return l;
}

// The sizes are thrown away. What matters is whether the query succeeds, which needs a medium in
// the drive or a share that can be reached.
bool DiskAnswers(const std::string& aRoot) {
  ULARGE_INTEGER callerFree, total, totalFree;
  TCriticalErrorsOff quiet;
  return ::GetDiskFreeSpaceExW(ToWide(aRoot).c_str(), &callerFree, &total, &totalFree) != FALSE;
}

// The root by the name alone: its drive part with a delimiter, for a name
// without one that of the current folder. Taken where Windows finds no
// volume path, so that Windows itself says what is wrong with the root.
std::string RootByName(const std::string& aPath) {
  std::string drive = TFilenameUtils::ExtractDrive(aPath);
  if (drive.empty()) drive = TFilenameUtils::ExtractDrive(TWindowsFS::WideGetCurrentDir());
  if (drive.empty()) return std::string();
  std::string root = WithDelimiter(PlainRoot(WithDelimiter(drive)));
  if (root.size() == 3 && root[1] == ':') root[0] = AsciiUpper(root[0]);
  return root;
}

// Fills V for the volume a path lies on. The drive type is set even when the rest fails, while the
// numbers are then zero, the names empty and the file system unknown. aDepth counts the links
// followed so far.
bool GetVolumeInformationAt(const std::string& aPath, TVolumeInformation& V, const TWinFileErrCallback& aErrCallback,
                            int aDepth) {
  std::string root;
  if (!aPath.empty()) {
    root = VolumeRootOf(aPath);
    // VolumeRootOf comes first because it knows volumes mounted in folders, which a drive letter
    // alone would miss.
    if (root.empty()) root = RootByName(aPath);
  }
  V.DriveType = root.empty() ? 0 : TWindowsFS::GetDriveType(root, aErrCallback);
  V.VolumeSerialNumber = 0;
  V.MaximumComponentLength = 0;
  V.FileSystemFlags = 0;
  // Stands when no root was found and Windows was never asked, so an empty path is reported as an
  // invalid parameter.
  DWORD err = ERROR_INVALID_PARAMETER;
  if (!root.empty()) {
    wchar_t volumeName[MAX_PATH + 1] = {};
    wchar_t fsName[MAX_PATH + 1] = {};
    DWORD serial = 0, maxComponent = 0, flags = 0;
    BOOL ok;
    {
      TCriticalErrorsOff quiet;
      ok = ::GetVolumeInformationW(ToWide(root).c_str(), volumeName, MAX_PATH, &serial, &maxComponent, &flags, fsName,
                                   MAX_PATH);
      // Read inside the block, before the destructor of quiet runs, so that nothing it calls can
      // replace the error.
      err = ok ? 0 : ::GetLastError();
    }
    if (ok) {
      V.VolumeSerialNumber = serial;
      V.MaximumComponentLength = maxComponent;
      V.FileSystemFlags = flags;
      V.VolumeName = FixedArrayText(volumeName, MAX_PATH);
      V.FileSystemName = FixedArrayText(fsName, MAX_PATH);
      V.FileSystemType = FileSystemTypeFromName(V.FileSystemName, V.DriveType);
      return true;
    }
    // A junction to a folder: ask about where it really leads.
    if (err == ERROR_DIR_NOT_ROOT && aDepth < 8) {
      std::string real = TWindowsFS::WhereFileReallyIsEx(aPath, true);
      // The inner call writes to its own structure; if it fails, V keeps the drive type found for
      // the original path.
      TVolumeInformation fresh;
      if (!real.empty() && GetVolumeInformationAt(real, fresh, aErrCallback, aDepth + 1)) {
        V = fresh;
        return true;
      }
    }
  }
  V.VolumeName.clear();
  V.FileSystemType = EFST_Unknown;
  V.FileSystemName.clear();
  ReportWinFileErr(aErrCallback, err, aPath, "GetVolumeInformationW failed");
  return false;
}

// -1 is "not asked yet", 0 is no and 1 is yes. The answer is kept for the life of the process.
std::atomic<int32_t> GRunningFromExternal{-1};
std::atomic<int32_t> GWinRunningFromExternal{-1};

// A removable or RAM disk type settles it at once. External hard disks commonly report
// DRIVE_FIXED, so for other types the device itself is asked by NotInternalDrive.
bool ExternalFolder(const std::string& aFolder) {
  std::string drive = TFilenameUtils::ExtractDrive(aFolder);
  if (drive.empty()) return false;
  int32_t type = TWindowsFS::GetDriveType(WithDelimiter(drive));
  if (type == DRIVE_REMOVABLE || type == DRIVE_RAMDISK) return true;
  return TWindowsFS::NotInternalDrive(aFolder);
}

// Takes no lock: two threads that both find -1 each work out the answer and store it.
bool CachedExternal(std::atomic<int32_t>& aCache, const std::string& aFolder) {
  int32_t v = aCache.load();
  if (v < 0) {
    v = ExternalFolder(aFolder) ? 1 : 0;
    aCache.store(v);
  }
  return v == 1;
}

// The device of a drive letter, "\\.\X:"; empty for a character that is none.
std::wstring DriveDevice(char aLetter) {
  // There is no trailing backslash on purpose: "\\.\C:" opens the volume, while "\\.\C:\" would
  // mean its root folder.
  char up = AsciiUpper(aLetter);
  if (up < 'A' || up > 'Z') return std::wstring();
  return ToWide(std::string("\\\\.\\") + up + ":");
}

}  // namespace

bool TWindowsFS::GetVolumeInformation(const std::string& aPath, TVolumeInformation& V,
                                      const TWinFileErrCallback& aErrCallback) {
  return GetVolumeInformationAt(aPath, V, aErrCallback, 0);
}

// Gives the DRIVE_ constants of Windows. An empty path returns 0, the value of DRIVE_UNKNOWN, but
// without a report.
int32_t TWindowsFS::GetDriveType(const std::string& aPath, const TWinFileErrCallback& aErrCallback) {
  if (aPath.empty()) return 0;
  UINT type;
  {
    TCriticalErrorsOff quiet;
    // Widened for a uniform shape, then reduced again, as PlainRoot turns a bare root such as
    // "\\?\C:\" into "C:\".
    type = ::GetDriveTypeW(ToWide(PlainRoot(TFilenameUtils::WideDirectory(aPath))).c_str());
  }
  if (type == DRIVE_UNKNOWN) ReportWinFileErr(aErrCallback, 0, aPath, "Unknown");
  return static_cast<int32_t>(type);
}

namespace {

// The shared verdict of DriveExists and DriveExistsEx. The disk test comes as a function so that
// it runs only for drives whose medium can be taken out; for the others NoDisk keeps the false
// that both callers set.
bool DriveExistsFor(int32_t aType, const std::string& aName, bool& NoDisk, const std::function<bool()>& aDiskExists,
                    const TWinFileErrCallback& aErrCallback) {
  switch (aType) {
    case DRIVE_REMOVABLE:
    case DRIVE_CDROM:
      // An empty drive still exists: the result is true and NoDisk tells the difference.
      NoDisk = !aDiskExists();
      return true;
    case DRIVE_FIXED:
    case DRIVE_REMOTE:
    case DRIVE_RAMDISK:
      return true;
    // Takes in both DRIVE_UNKNOWN and DRIVE_NO_ROOT_DIR, the latter being what Windows gives for a
    // letter that is not in use.
    default:
      ReportWinFileErr(aErrCallback, 0, aName, "Drive does not exist");
      return false;
  }
}

}  // namespace

bool TWindowsFS::DriveExists(char DriveLetter, bool& NoDisk, const TWinFileErrCallback& aErrCallback) {
  NoDisk = false;
  std::string letter(1, DriveLetter);
  int32_t type = GetDriveType(letter + ":\\", aErrCallback);
  return DriveExistsFor(
      type, letter, NoDisk, [&] { return DiskExists(DriveLetter, aErrCallback); }, aErrCallback);
}

bool TWindowsFS::DriveExistsEx(const std::string& aPath, bool& NoDisk, const TWinFileErrCallback& aErrCallback) {
  NoDisk = false;
  std::string drive = TFilenameUtils::ExtractDrive(aPath);
  // A path without a drive part gets type 0 and so ends in the default case, reported as a drive
  // that does not exist.
  int32_t type = drive.empty() ? 0 : GetDriveType(WithDelimiter(drive), aErrCallback);
  return DriveExistsFor(
      type, aPath, NoDisk, [&] { return DiskExistsEx(aPath, aErrCallback); }, aErrCallback);
}

bool TWindowsFS::DiskExists(char DriveLetter, const TWinFileErrCallback& aErrCallback) {
  char up = AsciiUpper(DriveLetter);
  // The step through unsigned char keeps a character above 127 from being sign-extended into an
  // unrelated char16_t.
  if (!TFilenameUtils::IsDriveLetter(static_cast<char16_t>(static_cast<unsigned char>(up)))) {
    ReportWinFileErr(aErrCallback, 0, std::string(1, DriveLetter), "Not a valid drive letter");
    return false;
  }
  if (DiskAnswers(std::string(1, up) + ":\\")) return true;
  ReportWinFileErr(aErrCallback, 0, std::string(1, up), "No disk");
  return false;
}

// Finds something to ask about in three steps: the drive part, else the folder up to the last
// delimiter, else a single letter. "\x\y" is asked about as "\x\", and "c" as "c:\".
bool TWindowsFS::DiskExistsEx(const std::string& aPath, const TWinFileErrCallback& aErrCallback) {
  std::string d = TFilenameUtils::ExtractDrive(aPath);
  if (d.empty()) {
    size_t at = aPath.find_last_of("\\/");
    if (at != std::string::npos) d = aPath.substr(0, at + 1);
  }
  if (d.empty() && aPath.size() == 1 && TFilenameUtils::IsDriveLetter(static_cast<unsigned char>(aPath[0])))
    d = aPath + ":";
  bool result = !d.empty() && DiskAnswers(WithDelimiter(d));
  if (!result) ReportWinFileErr(aErrCallback, 0, d, "No disk");
  return result;
}

// Asks the storage device behind the letter how it is attached. Any failure gives false, so a
// drive that cannot be queried counts as internal, as does a path without a letter.
bool TWindowsFS::NotInternalDrive(const std::string& aPath) {
  char letter = PlainDriveLetter(aPath);
  if (letter == 0) return false;
  TCriticalErrorsOff quiet;
  // No access rights are requested, as the property query needs none; this way it also works
  // without administrator rights.
  THandleHolder h(::CreateFileW(DriveDevice(letter).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  if (!h.Valid()) return false;
  std::array<uint8_t, 12> query = StoragePropertyQuery(kStorageDeviceProperty);
  std::vector<uint8_t> desc = NewStorageDeviceDescriptor();
  DWORD returned = 0;
  if (!::DeviceIoControl(h.Get(), kIoctlStorageQueryProperty, query.data(), static_cast<DWORD>(query.size()),
                         desc.data(), static_cast<DWORD>(desc.size()), &returned, nullptr))
    return false;
  TStorageDeviceInfo info;
  // A nonzero code means the descriptor could not be decoded. The length is limited to the buffer,
  // whatever count Windows gave back.
  if (DecodeStorageDeviceDescriptor(desc.data(), std::min<size_t>(returned, desc.size()), info) != 0) return false;
  return IsExternalDevice(info);
}

bool TWindowsFS::RunningFromExternal() { return CachedExternal(GRunningFromExternal, GetExeFolder(false)); }

bool TWindowsFS::WinRunningFromExternal() {
  // Has a cache of its own, because Windows and the program may lie on different drives.
  return CachedExternal(GWinRunningFromExternal, GetSpecialFolder(0x24 /* CSIDL_WINDOWS */, false));
}

std::string TWindowsFS::GetVolumeGUID(const std::string& aPath) {
  if (aPath.empty()) return std::string();
  // A volume name, "\\?\Volume{...}\" with its 36 characters of GUID, has 49 characters and a
  // closing zero, so 64 are enough.
  wchar_t buf[64] = {};
  TCriticalErrorsOff quiet;
  // Windows insists on a trailing backslash for a mount point, which WithDelimiter supplies.
  if (!::GetVolumeNameForVolumeMountPointW(ToWide(WithDelimiter(aPath)).c_str(), buf, 64)) return std::string();
  return FixedArrayText(buf, 64);
}

std::string TWindowsFS::GetPathUsingVolumeGUID(const std::string& aVolGUID) {
  return PathUsingVolumeGUID(aVolGUID, SystemLookups(MAX_PATH + 1));
}

// Returns nullptr when the GUID is unusable or the lookup fails, but an empty list when the volume
// is mounted nowhere, so callers must check the pointer first.
std::unique_ptr<std::vector<std::string>> TWindowsFS::GetPathsUsingVolumeGUID(const std::string& aVolGUID) {
  std::string volume = VolumeNameOfGUID(aVolGUID);
  std::vector<std::string> paths;
  if (volume.empty() || !MountPathsOfVolume(volume, 16384, paths)) return nullptr;
  auto less = [](const std::string& a, const std::string& b) {
    return TFilenameUtils::CompareFilename(a, b, false, 0) < 0;
  };
  auto same = [](const std::string& a, const std::string& b) { return TFilenameUtils::SameFilename(a, b, false); };
  // Sorting has to come before std::unique, which drops only neighbours. Both steps compare with
  // the same setting, so that equal names end up side by side.
  std::sort(paths.begin(), paths.end(), less);
  paths.erase(std::unique(paths.begin(), paths.end(), same), paths.end());
  return std::make_unique<std::vector<std::string>>(std::move(paths));
}

std::string TWindowsFS::GetDriveUsingVolumeGUID(const std::string& aVolGUID) {
  return DriveUsingVolumeGUID(aVolGUID, SystemLookups(MAX_PATH + 1));
}

// Only supplies the Windows lookups; the rewriting of the name is done by UseVolumeGUIDWith.
std::string TWindowsFS::UseVolumeGUID(const std::string& aFilename) {
  return UseVolumeGUIDWith(aFilename, SystemLookups(MAX_PATH + 1));
}

std::string TWindowsFS::UseDriveLetter(const std::string& aFilename) {
  return UseDriveLetterWith(aFilename, SystemLookups(MAX_PATH + 1));
}

std::string TWindowsFS::WideGetCurrentDir() {
  std::vector<wchar_t> buf(32768, 0);
  DWORD n = ::GetCurrentDirectoryW(32767, buf.data());
  // A value above the size passed in is the size needed, not a length, and the buffer then holds
  // no path.
  if (n == 0 || n > 32767) return std::string();
  return FromWide(std::wstring(buf.data(), n));
}

std::string TWindowsFS::Drives() {
  // Each drive takes four characters, such as "C:\" and its zero, so 26 drives need 104 and one
  // more zero to end the list. Windows is told 514, which keeps the last element zero.
  wchar_t buf[515] = {};
  DWORD n;
  {
    TCriticalErrorsOff quiet;
    n = ::GetLogicalDriveStringsW(514, buf);
  }
  return DriveLetters(buf, 514, n);
}

// Flushes a whole volume: FlushFileBuffers on a volume handle writes out the open files on it.
// Windows grants such a handle for writing only with administrator rights, otherwise the open
// fails and its error is returned.
uint32_t TWindowsFS::FlushOpenFiles(const std::string& Drive, const TWinFileErrCallback& aErrCallback) {
  std::string drive = TFilenameUtils::ExtractDrive(TFilenameUtils::UnWideDirectory(Drive, false));
  // "C:\x" is cut down to "C:" and opened as "\\.\C:". Errors are reported under this device name
  // and not under the name passed in.
  std::string dev = "\\\\.\\" + TFilenameUtils::ExcludeTrailingPathDelimiter(drive);
  TCriticalErrorsOff quiet;
  THandleHolder h(::CreateFileW(ToWide(dev).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                nullptr));
  if (!h.Valid()) {
    // Fetched before the report, as the callback may make calls that change the last error.
    DWORD e = ::GetLastError();
    ReportWinFileErr(aErrCallback, e, dev, "CreateFileW failed");
    return e;
  }
  if (::FlushFileBuffers(h.Get())) return 0;
  DWORD e = ::GetLastError();
  ReportWinFileErr(aErrCallback, e, dev, "FlushFileBuffers failed");
  return e;
}

uint32_t TWindowsFS::FlushDrive(const std::string& Drive, const TWinFileErrCallback& aErrCallback) {
  return FlushOpenFiles(Drive, aErrCallback);
}

// An empty result means success; otherwise it is the text of the error. One volume can span
// several disks, so aPhyDrives may get more than one number.
std::string TWindowsFS::PhysicalDrives(char aDriveLetter, TDynamicCardinalArray& aPhyDrives,
                                       const TWinFileErrCallback& aErrCallback) {
  aPhyDrives.clear();
  std::string letter(1, aDriveLetter);
  std::wstring dev = DriveDevice(aDriveLetter);
  if (dev.empty()) {
    ReportWinFileErr(aErrCallback, ERROR_INVALID_PARAMETER, letter);
    return SysErrorMessage(ERROR_INVALID_PARAMETER);
  }
  TCriticalErrorsOff quiet;
  // The extents query needs no access rights to the volume.
  THandleHolder h(
      ::CreateFileW(dev.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!h.Valid()) {
    DWORD e = ::GetLastError();
    ReportWinFileErr(aErrCallback, e, letter);
    return SysErrorMessage(e);
  }
  size_t size = kDiskExtentsBufferSize;
  // Each round asks again with a new, zeroed buffer, as the number of extents is not known
  // beforehand.
  for (;;) {
    std::vector<uint8_t> buf(size, 0);
    DWORD returned = 0;
    if (::DeviceIoControl(h.Get(), kIoctlVolumeGetDiskExtents, nullptr, 0, buf.data(), static_cast<DWORD>(buf.size()),
                          &returned, nullptr)) {
      uint32_t e = DecodeDiskExtents(buf.data(), std::min<size_t>(returned, buf.size()), aPhyDrives);
      if (e == 0) return std::string();
      ReportWinFileErr(aErrCallback, e, letter);
      return SysErrorMessage(e);
    }
    DWORD e = ::GetLastError();
    // Only ERROR_INSUFFICIENT_BUFFER is passed on as such, any other error as 0. A next size of 0
    // ends the loop with the error at hand.
    size_t next = DiskExtentsRetrySize(size, e == ERROR_INSUFFICIENT_BUFFER ? kErrorInsufficientBuffer : 0);
    if (next == 0) {
      ReportWinFileErr(aErrCallback, e, letter);
      return SysErrorMessage(e);
    }
    size = next;
  }
}

// Compares volume names instead of letters, after RealFilename has been applied to each path. If
// no drive part comes out for one of them, the answer is false.
bool TWindowsFS::SameVolume(const std::string& aPath1, const std::string& aPath2) {
  auto volumeOf = [](const std::string& aPath) {
    std::string d = TFilenameUtils::ExtractDrive(UseVolumeGUID(RealFilename(aPath)));
    return d.empty() ? d : WithDelimiter(d);
  };
  std::string d1 = volumeOf(aPath1), d2 = volumeOf(aPath2);
  return !d1.empty() && !d2.empty() && TFilenameUtils::SameFilename(d1, d2, false);
}

bool TWindowsFS::SamePhysicalDrive(const std::string& aPath1, const std::string& aPath2) {
  std::string d1 = TFilenameUtils::ExtractDrive(aPath1), d2 = TFilenameUtils::ExtractDrive(aPath2);
  if (TFilenameUtils::SameFilename(d1, d2, false)) return true;
  // Letters from the plain form, so that "\\?\C:\x" counts as on C:.
  char l1 = PlainDriveLetter(aPath1), l2 = PlainDriveLetter(aPath2);
  // Without a letter, as with a network path, there is no local device to ask.
  if (l1 == 0 || l2 == 0) return false;
  TDynamicCardinalArray disks1, disks2;
  // PhysicalDrives returns an error text, so a result that is not empty is a failure, and disks
  // that cannot be determined count as different.
  if (!PhysicalDrives(l1, disks1).empty() || !PhysicalDrives(l2, disks2).empty()) return false;
  // One shared disk is enough: a volume on disks 0 and 1 and another on disk 1 give true.
  for (uint32_t a : disks1)
    if (std::find(disks2.begin(), disks2.end(), a) != disks2.end()) return true;
  return false;
}
