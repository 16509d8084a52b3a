// Decoding what Windows writes into buffers for volume, drive and disk
// queries, and the rules built on their answers: each decoder is given the
// buffer and what Windows said it returned, and reads nothing beyond the
// smaller of the two. Pure logic, the same on every platform; the Windows
// calls are made elsewhere and passed in where a rule needs one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/FileSystemType.h"

inline constexpr uint32_t kErrorInvalidData = 13;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kErrorMoreData = 234;

inline constexpr int32_t kDriveTypeCDROM = 5;

inline constexpr uint32_t kIoctlStorageQueryProperty = 0x2D1400;
inline constexpr uint32_t kIoctlVolumeGetDiskExtents = 0x560000;
inline constexpr uint32_t kStorageDeviceProperty = 0;
inline constexpr uint32_t kStorageAccessAlignmentProperty = 6;
inline constexpr uint32_t kStorageSeekPenaltyProperty = 7;
inline constexpr size_t kStorageDeviceDescriptorSize = 548;
inline constexpr size_t kAccessAlignmentDescriptorSize = 28;
inline constexpr size_t kSeekPenaltyDescriptorSize = 12;
inline constexpr size_t kDiskExtentsBufferSize = 2048;
inline constexpr size_t kDiskExtentsBufferGrowth = 2048;

// GetFinalPathNameByHandleW flags: drive-letter form, volume GUID, NT name.
inline constexpr uint32_t kVolumeNameDos = 0;
inline constexpr uint32_t kVolumeNameGuid = 1;
inline constexpr uint32_t kVolumeNameNt = 2;

// ---- Texts in UTF-16 buffers (wchar_t on Windows, char16_t here) ----

// A fixed array such as cFileName: up to its first NUL, at most aSize units.
std::string FixedArrayText16(const char16_t* aArray, size_t aSize);
// A NUL-separated list ended by an empty entry, walked only within the
// first min(aReturned, aCapacity) units; an entry cut off there ends there.
std::vector<std::string> MultiStringEntries16(const char16_t* aBuf, size_t aCapacity, size_t aReturned);
// The letters of GetLogicalDriveStringsW's answer; a return of 0 or one
// above the capacity (the size it would need) gives empty.
std::string DriveLetters16(const char16_t* aBuf, size_t aCapacity, size_t aReturned);
// GetFinalPathNameByHandleW's text: false unless 0 < aReturned <= aCapacity.
bool FinalPathText16(const char16_t* aBuf, size_t aCapacity, size_t aReturned, std::string& aPath);

namespace volume_detail {
template <class Ch>
std::u16string Units(const Ch* aBuf, size_t aCount) {
  static_assert(sizeof(Ch) == 2, "UTF-16 buffers only");
  std::u16string s;
  if (aBuf != nullptr) s.assign(aBuf, aBuf + aCount);
  return s;
}
}  // namespace volume_detail

template <class Ch>
std::string FixedArrayText(const Ch* aArray, size_t aSize) {
  std::u16string s = volume_detail::Units(aArray, aSize);
  return FixedArrayText16(s.data(), s.size());
}

template <class Ch>
std::vector<std::string> MultiStringEntries(const Ch* aBuf, size_t aCapacity, size_t aReturned) {
  std::u16string s = volume_detail::Units(aBuf, aReturned < aCapacity ? aReturned : aCapacity);
  return MultiStringEntries16(s.data(), s.size(), s.size());
}

template <class Ch>
std::string DriveLetters(const Ch* aBuf, size_t aCapacity, size_t aReturned) {
  if (aReturned == 0 || aReturned > aCapacity) return std::string();
  std::u16string s = volume_detail::Units(aBuf, aReturned);
  return DriveLetters16(s.data(), s.size(), s.size());
}

template <class Ch>
bool FinalPathText(const Ch* aBuf, size_t aCapacity, size_t aReturned, std::string& aPath) {
  aPath.clear();
  if (aReturned == 0 || aReturned > aCapacity) return false;
  std::u16string s = volume_detail::Units(aBuf, aReturned);
  return FinalPathText16(s.data(), s.size(), s.size(), aPath);
}

// ---- Device I/O records ----

// The 12-byte storage-property query: property id, standard query, no extra.
std::array<uint8_t, 12> StoragePropertyQuery(uint32_t aPropertyId);
// A zeroed device descriptor buffer with its size field preset.
std::vector<uint8_t> NewStorageDeviceDescriptor();

struct TStorageDeviceInfo {
  bool RemovableMedia = false;
  uint32_t BusType = 0;
};
// 0, or kErrorInvalidData when the fields lie beyond what was returned.
uint32_t DecodeStorageDeviceDescriptor(const uint8_t* aBuf, size_t aBytesReturned, TStorageDeviceInfo& aInfo);
// On an IEEE 1394 or USB bus, or with removable media.
bool IsExternalDevice(const TStorageDeviceInfo& aInfo);
uint32_t DecodeAccessAlignment(const uint8_t* aBuf, size_t aBytesReturned, uint32_t& aBytesPerPhysicalSector);
uint32_t DecodeSeekPenalty(const uint8_t* aBuf, size_t aBytesReturned, bool& aIncursSeekPenalty);

// The disk numbers of the extents, in order; kErrorInvalidData when the
// count does not fit what was returned (aDisks then stays empty).
uint32_t DecodeDiskExtents(const uint8_t* aBuf, size_t aBytesReturned, std::vector<uint32_t>& aDisks);
// The disk of the first extent, also from a buffer that could not hold all.
uint32_t DecodeFirstExtentDisk(const uint8_t* aBuf, size_t aBytesReturned, uint32_t& aDisk);

// ---- Retry schedules ----

// The size of the next disk-extents buffer after a failed query, 0 for no
// further attempt: one retry, larger, when the buffer was too small.
size_t DiskExtentsRetrySize(size_t aCurrentSize, uint32_t aError);
// The flags asked of GetFinalPathNameByHandleW in turn until one answers.
std::vector<uint32_t> FinalPathFlagSchedule(bool aCanReturnWithDrive);
// CreateFileW flags tried in turn when opening a file for its final path.
inline constexpr std::array<uint32_t, 2> kFinalPathOpenFlags = {0x02000000u, 0x80u};

// ---- File systems and drive letters ----

// The kind of file system for its name as GetVolumeInformationW gave it.
// Names that are not one of the five exact names are upper-cased in place.
TFileSystemType FileSystemTypeFromName(std::string& aFileSystemName, int32_t aDriveType);
// The upper-case drive letter of a name with one, in its plain form
// (without "\\?\"); 0 for names without one.
char PlainDriveLetter(const std::string& aFilename);

// ---- Volume names ----

// The Windows look-ups the volume-name rules rest on.
struct TVolumeLookups {
  // GetVolumePathNamesForVolumeNameW of a volume name (\\?\Volume{...}\):
  // every mount path; false on failure.
  std::function<bool(const std::string& aVolumeName, std::vector<std::string>& aPaths)> MountPaths;
  // GetVolumeNameForVolumeMountPointW of a root or mount folder with a
  // trailing delimiter; empty on failure.
  std::function<std::string(const std::string& aMountPoint)> VolumeOfMountPoint;
  // The volume (\\?\Volume{...}\) of a \\?\GLOBALROOT\Device\ path; empty
  // when none.
  std::function<std::string(const std::string& aDevice)> VolumeOfDevice;
};

// The volume name a look-up is asked about: "\\?\" put in front of a bare
// Volume{...}, then the drive part with a trailing delimiter.
std::string VolumeNameOfGUID(const std::string& aVolGUID);
std::string PathUsingVolumeGUID(const std::string& aVolGUID, const TVolumeLookups& aLookups);
// "X:" when the volume is mounted at a drive root; else the whole path of
// the folder it is mounted in, without a trailing delimiter; else empty.
std::string DriveUsingVolumeGUID(const std::string& aVolGUID, const TVolumeLookups& aLookups);
std::string UseVolumeGUIDWith(const std::string& aFilename, const TVolumeLookups& aLookups);
std::string UseDriveLetterWith(const std::string& aFilename, const TVolumeLookups& aLookups);
