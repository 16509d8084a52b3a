/*
 * Turns the raw answers of Windows volume and disk queries into plain values, and converts paths
 * between their drive-letter and volume-GUID forms. The record decoders reset their output before
 * they check the length, so a refused buffer leaves a neutral value and not an old one. The path
 * rules reach the system only through TVolumeLookups: the volume name is normalised, its mount
 * paths are asked for, and one of them is chosen. Failure there is an empty string, also when the
 * look-up needed is not assigned.
 */
#include "support/VolumeDecoders.h"

#include "classlib/AsciiCase.h"
#include "classlib/ByteOrder.h"
#include "classlib/SysUtils.h"
#include "support/FilenameUtils.h"

namespace {

// An empty text would become a lone backslash, so callers rule out empty first.
std::string WithDelimiter(const std::string& s) { return (!s.empty() && s.back() == '\\') ? s : s + '\\'; }

// X:\ or X: alone.
bool IsDriveRoot(const std::string& aPath) {
  return (aPath.size() == 2 || (aPath.size() == 3 && aPath[2] == '\\')) && IsAsciiLetter(aPath[0]) && aPath[1] == ':';
}

}  // namespace

std::string FixedArrayText16(const char16_t* aArray, size_t aSize) {
  if (aArray == nullptr) return std::string();
  size_t n = 0;
  while (n < aSize && aArray[n] != 0) ++n;
  return Utf16ToUtf8(std::u16string_view(aArray, n));
}

std::vector<std::string> MultiStringEntries16(const char16_t* aBuf, size_t aCapacity, size_t aReturned) {
  std::vector<std::string> entries;
  if (aBuf == nullptr) return entries;
  size_t end = aReturned < aCapacity ? aReturned : aCapacity;
  size_t i = 0;
  while (i < end && aBuf[i] != 0) {
    size_t start = i;
    while (i < end && aBuf[i] != 0) ++i;
    entries.push_back(Utf16ToUtf8(std::u16string_view(aBuf + start, i - start)));
    ++i;  // past the NUL
  }
  return entries;
}

std::string DriveLetters16(const char16_t* aBuf, size_t aCapacity, size_t aReturned) {
  std::string letters;
  if (aReturned == 0 || aReturned > aCapacity) return letters;
  for (const std::string& e : MultiStringEntries16(aBuf, aCapacity, aReturned))
    if (IsAsciiLetter(e[0])) letters += e[0];
  return letters;
}

bool FinalPathText16(const char16_t* aBuf, size_t aCapacity, size_t aReturned, std::string& aPath) {
  aPath.clear();
  if (aBuf == nullptr || aReturned == 0 || aReturned > aCapacity) return false;
  aPath = FixedArrayText16(aBuf, aReturned);
  return true;
}

std::array<uint8_t, 12> StoragePropertyQuery(uint32_t aPropertyId) {
  std::array<uint8_t, 12> q{};
  PutU32LE(q.data(), aPropertyId);
  return q;
}

std::vector<uint8_t> NewStorageDeviceDescriptor() {
  std::vector<uint8_t> d(kStorageDeviceDescriptorSize, 0);
  // The size field sits at offset 4, behind the 4-byte version, which stays 0.
  PutU32LE(d.data() + 4, static_cast<uint32_t>(kStorageDeviceDescriptorSize));
  return d;
}

uint32_t DecodeStorageDeviceDescriptor(const uint8_t* aBuf, size_t aBytesReturned, TStorageDeviceInfo& aInfo) {
  aInfo = TStorageDeviceInfo();
  // 32 is the end of the last field read (28 + 4); the full descriptor size is not required.
  if (aBuf == nullptr || aBytesReturned < 32) return kErrorInvalidData;
  aInfo.RemovableMedia = aBuf[10] != 0;
  aInfo.BusType = GetU32LE(aBuf + 28);
  return 0;
}

bool IsExternalDevice(const TStorageDeviceInfo& aInfo) {
  return aInfo.BusType == 4 || aInfo.BusType == 7 || aInfo.RemovableMedia;
}

uint32_t DecodeAccessAlignment(const uint8_t* aBuf, size_t aBytesReturned, uint32_t& aBytesPerPhysicalSector) {
  aBytesPerPhysicalSector = 0;
  // The sector size takes bytes 20 to 23, hence at least 24.
  if (aBuf == nullptr || aBytesReturned < 24) return kErrorInvalidData;
  aBytesPerPhysicalSector = GetU32LE(aBuf + 20);
  return 0;
}

uint32_t DecodeSeekPenalty(const uint8_t* aBuf, size_t aBytesReturned, bool& aIncursSeekPenalty) {
  aIncursSeekPenalty = false;
  // The flag is the single byte at offset 8, so 9 bytes are enough, fewer than the whole record.
  if (aBuf == nullptr || aBytesReturned < 9) return kErrorInvalidData;
  aIncursSeekPenalty = aBuf[8] != 0;
  return 0;
}

uint32_t DecodeDiskExtents(const uint8_t* aBuf, size_t aBytesReturned, std::vector<uint32_t>& aDisks) {
  aDisks.clear();
  if (aBuf == nullptr || aBytesReturned < 8) return kErrorInvalidData;
  // The count is followed by padding up to offset 8, then by 24-byte records that begin with the
  // disk number. A count of 2 needs 56 bytes and reads offsets 8 and 32. The check comes before
  // reserve, so a false count cannot ask for a huge allocation.
  uint64_t count = GetU32LE(aBuf);
  // In 64 bits: on a 32-bit build 24 times a hostile count would wrap.
  if (8 + 24 * count > static_cast<uint64_t>(aBytesReturned)) return kErrorInvalidData;
  aDisks.reserve(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i) aDisks.push_back(GetU32LE(aBuf + 8 + 24 * i));
  return 0;
}

uint32_t DecodeFirstExtentDisk(const uint8_t* aBuf, size_t aBytesReturned, uint32_t& aDisk) {
  aDisk = 0;
  // 32 is the header plus one record. The count is only tested for zero: a count of 5 in a 32-byte
  // answer still gives its first disk.
  if (aBuf == nullptr || aBytesReturned < 32 || GetU32LE(aBuf) == 0) return kErrorInvalidData;
  aDisk = GetU32LE(aBuf + 8);
  return 0;
}

size_t DiskExtentsRetrySize(size_t aCurrentSize, uint32_t aError) {
  // Only the first size earns a retry: 2048 grows to 4096, and a failure at 4096 returns 0, which
  // ends the attempts.
  if (aCurrentSize != kDiskExtentsBufferSize) return 0;
  if (aError != kErrorInsufficientBuffer && aError != kErrorMoreData) return 0;
  return aCurrentSize + kDiskExtentsBufferGrowth;
}

std::vector<uint32_t> FinalPathFlagSchedule(bool aCanReturnWithDrive) {
  if (aCanReturnWithDrive) return {kVolumeNameDos, kVolumeNameGuid, kVolumeNameNt};
  return {kVolumeNameDos};
}

TFileSystemType FileSystemTypeFromName(std::string& aFileSystemName, int32_t aDriveType) {
  if (SameText(aFileSystemName, "NTFS")) return EFST_NTFS;
  if (SameText(aFileSystemName, "REFS")) return EFST_ReFS;
  if (SameText(aFileSystemName, "FAT32")) return EFST_FAT32;
  if (SameText(aFileSystemName, "FAT")) return EFST_FAT;
  if (SameText(aFileSystemName, "EXFAT")) return EFST_EXFAT;
  // The tests below are case-sensitive and rely on this; the exact names above return earlier and
  // keep the caller's spelling.
  for (char& c : aFileSystemName) c = AsciiUpper(c);
  // On other drive types a name such as INCDFS neither contains UDF nor equals CDFS, and ends as
  // unknown.
  if (aDriveType == kDriveTypeCDROM && aFileSystemName.find("INCDFS") != std::string::npos) return EFST_UDF;
  if (aFileSystemName.find("UDF") != std::string::npos) return EFST_UDF;
  if (aFileSystemName == "CDFS") return EFST_CDFS;
  return EFST_Unknown;
}

char PlainDriveLetter(const std::string& aFilename) {
  if (!TFilenameUtils::IsUsingDriveLetter(aFilename)) return 0;
  std::string plain = TFilenameUtils::UnWideFilename(aFilename, false);
  return AsciiUpper(plain[0]);
}

std::string VolumeNameOfGUID(const std::string& aVolGUID) {
  std::string name = StartsWithText(aVolGUID, "Volume{") ? "\\\\?\\" + aVolGUID : aVolGUID;
  std::string drive = TFilenameUtils::ExtractDrive(name);
  return drive.empty() ? std::string() : WithDelimiter(drive);
}

namespace {

bool MountPathsOf(const std::string& aVolGUID, const TVolumeLookups& aLookups, std::vector<std::string>& aPaths) {
  aPaths.clear();
  std::string volume = VolumeNameOfGUID(aVolGUID);
  if (volume.empty() || !aLookups.MountPaths) return false;
  // Success with an empty list counts as failure, so paths.front() in PathUsingVolumeGUID has an
  // element to return.
  return aLookups.MountPaths(volume, aPaths) && !aPaths.empty();
}

}  // namespace

std::string PathUsingVolumeGUID(const std::string& aVolGUID, const TVolumeLookups& aLookups) {
  std::vector<std::string> paths;
  // Takes the first path in look-up order, root or folder, with its delimiter;
  // DriveUsingVolumeGUID prefers a root.
  return MountPathsOf(aVolGUID, aLookups, paths) ? paths.front() : std::string();
}

std::string DriveUsingVolumeGUID(const std::string& aVolGUID, const TVolumeLookups& aLookups) {
  std::vector<std::string> paths;
  if (!MountPathsOf(aVolGUID, aLookups, paths)) return std::string();
  for (const std::string& p : paths)
    if (IsDriveRoot(p)) return p.substr(0, 2);
  // Mounted only in folders: the folder stands for the volume, whole.
  for (const std::string& p : paths)
    if (!p.empty()) return TFilenameUtils::ExcludeTrailingPathDelimiter(p);
  return std::string();
}

std::string UseVolumeGUIDWith(const std::string& aFilename, const TVolumeLookups& aLookups) {
  if (TFilenameUtils::IsVolumeGUID(aFilename)) return aFilename;
  // Shadow-copy and network names are refused before any look-up is made.
  if (TFilenameUtils::IsVSSPath(aFilename) || TFilenameUtils::IsNetworkShare(aFilename)) return std::string();
  std::string drive = TFilenameUtils::ExtractDrive(TFilenameUtils::UnWideFilename(aFilename, false));
  if (drive.empty() || !aLookups.VolumeOfMountPoint) return std::string();
  std::string guid = aLookups.VolumeOfMountPoint(WithDelimiter(drive));
  if (guid.empty()) return std::string();
  return TFilenameUtils::ChangeFilenameDrive(TFilenameUtils::ExcludeTrailingPathDelimiter(guid), aFilename);
}

std::string UseDriveLetterWith(const std::string& aFilename, const TVolumeLookups& aLookups) {
  if (TFilenameUtils::IsUsingDriveLetter(aFilename)) return aFilename;
  if (TFilenameUtils::IsDevicePath(aFilename)) {
    // A device path takes two look-ups, device to volume and volume to mount path; either one
    // failing gives empty.
    std::string vol = aLookups.VolumeOfDevice ? aLookups.VolumeOfDevice(aFilename) : std::string();
    std::string drive = vol.empty() ? std::string() : DriveUsingVolumeGUID(vol, aLookups);
    if (vol.empty() || drive.empty()) return std::string();
    return TFilenameUtils::ChangeFilenameDrive(drive, aFilename);
  }
  if (TFilenameUtils::IsVolumeGUID(aFilename)) {
    std::string drive = DriveUsingVolumeGUID(aFilename, aLookups);
    if (drive.empty()) return std::string();
    // The rest begins at the delimiter after the GUID.
    size_t at = TFilenameUtils::ExtractDrive(aFilename).size();
    return drive + (at < aFilename.size() ? aFilename.substr(at) : std::string());
  }
  return std::string();
}
