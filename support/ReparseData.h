// Reparse points in the byte layout Windows reads and writes: decoding what
// FSCTL_GET_REPARSE_POINT returned, telling link kinds apart, and building
// the data of a junction. Pure logic, so it is the same on every platform;
// the Windows calls that fill and send the buffers live elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The kind of a reparse point.
enum TWinFSLinkType : uint8_t {
  EWFSLT_None,
  EWFSLT_JunctionPoint,
  EWFSLT_RelativeSym,
  EWFSLT_AbsoluteSym,
  EWFSLT_Cloud,
  EWFSLT_Unknown
};

// Windows codes used here, under names of our own (the Windows headers
// define theirs as macros on one platform only).
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorFilenameExcedRange = 206;
inline constexpr uint32_t kErrorNotAReparsePoint = 4390;
inline constexpr uint32_t kErrorInvalidReparseData = 4392;

inline constexpr uint32_t kReparseTagMountPoint = 0xA0000003u;
inline constexpr uint32_t kReparseTagSymlink = 0xA000000Cu;
inline constexpr uint32_t kReparseTagDedup = 0x80000013u;
inline constexpr uint32_t kReparseTagPlaceholder = 0x80000021u;
inline constexpr uint32_t kReparseTagCloud = 0x9000001Au;

// The largest reparse data Windows allows; reads and writes use a buffer
// of this size.
inline constexpr size_t kReparseBufferSize = 16384;
inline constexpr uint32_t kFsctlSetReparsePoint = 0x900A4;
inline constexpr uint32_t kFsctlGetReparsePoint = 0x900A8;
inline constexpr uint32_t kFsctlDeleteReparsePoint = 0x900AC;
// CreateFileW flags: reading a reparse point (backup, POSIX semantics,
// open the point itself) and changing one (backup, open the point itself).
inline constexpr uint32_t kReparseReadFlags = 0x03200000u;
inline constexpr uint32_t kReparseWriteFlags = 0x02200000u;
// The substitute name of a junction ("\??\" and the target) may hold this
// many characters at most, so that the data fits the buffer.
inline constexpr size_t kMaxJunctionSubstituteChars = 8182;

bool IsMicrosoftReparseTag(uint32_t aTag);
// The cloud tags 0x9000101A to 0x9000F01A; with aWithBase also 0x9000001A.
bool IsCloudReparseTag(uint32_t aTag, bool aWithBase);

// What a reparse buffer holds. The names are filled for mount points and
// symbolic links only; the data of other tags is not interpreted.
struct TReparseData {
  uint32_t Tag = 0;
  std::u16string SubstituteName;
  std::u16string PrintName;
  bool Relative = false;  // symbolic links: the target is relative to the link's folder
};

// Decodes the first aBytesReturned bytes of aBuf (what Windows said it
// wrote; never more than the buffer holds). 0, or kErrorInvalidReparseData
// when the header, the data length or a name lies outside those bytes.
uint32_t DecodeReparseData(const uint8_t* aBuf, size_t aBytesReturned, TReparseData& aData);

// The target a reparse point leads to, as the three readers see it.
struct TReparseTarget {
  std::string Target;
  TWinFSLinkType LinkType = EWFSLT_None;
  // Set for a tag the folder reader does not support.
  std::string ErrMsg;
  // Set when Target is relative and must be made absolute against
  // RelativeBase; FinishJunctionPointTarget is then applied to the result.
  bool ResolveRelative = false;
  std::string RelativeBase;
};

// Drops "\??\" (marking a "\??\Volume{" name as a volume) or "\?\" from a
// substitute name; prefixes are compared only within the name.
std::u16string ReparseTargetName(const std::u16string& aName, bool& aVolume);

// The folder reader (WhereJunctionPoint) for aDir.
TReparseTarget JunctionPointTarget(const TReparseData& aData, const std::string& aDir);
// Its last steps: "UNC\" to "\\?\UNC\", and a lone "\" to aDir itself.
std::string FinishJunctionPointTarget(const std::string& aResult, const std::string& aDir);
// The classifying readers of a found folder and of a found file.
TReparseTarget JunctionPointDirTarget(const TReparseData& aData, const std::string& aFilename);
TReparseTarget JunctionPointFileTarget(const TReparseData& aData, const std::string& aFilename);

// Makes a path absolute (the Windows side asks for the full path name).
using TMakeAbsolute = std::function<std::string(const std::string&)>;

// The junction data that points to aPointTo: a "\\?\" prefix removed, the
// target made absolute, its trailing delimiter dropped. Empty, network and
// device targets give kErrorInvalidParameter, a target too long for the
// buffer kErrorFilenameExcedRange; aData then stays empty. aData holds
// exactly the bytes to send.
uint32_t BuildJunctionReparseData(const std::string& aPointTo, const TMakeAbsolute& aMakeAbsolute,
                                  std::vector<uint8_t>& aData);
// The 24 bytes that remove a junction: its tag, then zeros.
std::vector<uint8_t> DeleteJunctionReparseData();
