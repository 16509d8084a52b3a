/*
 * Turns raw reparse-point bytes into link targets, and builds the bytes that make or remove a
 * junction. DecodeReparseData checks the buffer and fills a TReparseData; one of three target
 * readers then chooses a branch by its Tag and cleans up the substitute name. The two folder
 * readers end a target with a backslash and finish it in FinishJunctionPointTarget, while the file
 * reader adds no delimiter. BuildJunctionReparseData goes the other way, from a path to bytes. No
 * state is kept between calls.
 */
#include "support/ReparseData.h"

#include "classlib/AsciiCase.h"
#include "classlib/ByteOrder.h"
#include "classlib/SysUtils.h"
#include "support/FilenameUtils.h"

namespace {

// The length test comes first, so a name shorter than the prefix is a mismatch and is not read
// past its end.
bool StartsNoCase(std::u16string_view s, std::u16string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (AsciiUpper(s[i]) != AsciiUpper(prefix[i])) return false;
  return true;
}

// An empty string becomes "\" here. The folder readers rely on that: FinishJunctionPointTarget
// turns the lone backslash into the folder itself.
std::string WithDelimiter(const std::string& s) { return (!s.empty() && s.back() == '\\') ? s : s + '\\'; }

// One name of the path buffer: offset and length even and inside it.
bool ReadName(const uint8_t* aPath, size_t aPathBytes, uint16_t aOffset, uint16_t aLength, std::u16string& aName) {
  // A zero length passes even when the offset equals aPathBytes, and gives an empty name.
  if ((aOffset & 1) || (aLength & 1) || static_cast<size_t>(aOffset) + aLength > aPathBytes) return false;
  aName.clear();
  // Offset and length count bytes, two per character: a length of 8 gives four characters.
  for (size_t i = 0; i < aLength; i += 2) aName.push_back(static_cast<char16_t>(GetU16LE(aPath + aOffset + i)));
  return true;
}

// Both readers of a found entry drop only these from a symbolic link to a file.
std::u16string DropNtPrefix(const std::u16string& aName) {
  if (StartsNoCase(aName, u"\\??\\")) return aName.substr(4);
  if (StartsNoCase(aName, u"\\?\\")) return aName.substr(3);
  return aName;
}

// Turns "UNC\server\share" into "\\?\UNC\server\share"; other names pass unchanged.
std::string UncRule(const std::string& s) {
  if (StartsWithText(s, "UNC\\")) return "\\\\?\\UNC\\" + s.substr(4);
  return s;
}

// The folder form shared by the two folder readers: the target-name rule,
// "\\?\" in front of a volume, a trailing delimiter.
std::string FolderTarget(const std::u16string& aName) {
  bool volume = false;
  std::string t = Utf16ToUtf8(ReparseTargetName(aName, volume));
  if (volume) t = "\\\\?\\" + t;
  return WithDelimiter(t);
}

}  // namespace

bool IsMicrosoftReparseTag(uint32_t aTag) { return (aTag & 0x80000000u) != 0; }

bool IsCloudReparseTag(uint32_t aTag, bool aWithBase) {
  // The mask clears bits 12 to 15, where the cloud tags differ: 0x9000301A becomes 0x9000001A and
  // matches.
  if ((aTag & 0xFFFF0FFFu) != kReparseTagCloud) return false;
  return aWithBase || aTag != kReparseTagCloud;
}

uint32_t DecodeReparseData(const uint8_t* aBuf, size_t aBytesReturned, TReparseData& aData) {
  // Cleared before any check, so a caller that reuses aData finds no names from an earlier decode
  // after a failure.
  aData = TReparseData();
  if (aBuf == nullptr || aBytesReturned < 8) return kErrorInvalidReparseData;
  uint32_t tag = GetU32LE(aBuf);
  size_t dataLength = GetU16LE(aBuf + 4);
  // The data length does not count the 8 header bytes, hence the addition.
  if (8 + dataLength > aBytesReturned) return kErrorInvalidReparseData;
  aData.Tag = tag;
  // Other tags succeed with Tag alone; the readers decide what to do with them.
  if (tag != kReparseTagMountPoint && tag != kReparseTagSymlink) return 0;

  // The name fields (8 bytes), for a symbolic link its flags (4 more), then the path buffer.
  size_t fixed = tag == kReparseTagSymlink ? 12 : 8;
  if (dataLength < fixed) return kErrorInvalidReparseData;
  // The path buffer starts at byte 16 for a mount point and at byte 20 for a symbolic link, whose
  // flags lie in between.
  const uint8_t* path = aBuf + 8 + fixed;
  size_t pathBytes = dataLength - fixed;
  if (!ReadName(path, pathBytes, GetU16LE(aBuf + 8), GetU16LE(aBuf + 10), aData.SubstituteName) ||
      !ReadName(path, pathBytes, GetU16LE(aBuf + 12), GetU16LE(aBuf + 14), aData.PrintName)) {
    // The substitute name may already be filled when the print name fails, so both are dropped
    // together.
    aData = TReparseData();
    return kErrorInvalidReparseData;
  }
  if (tag == kReparseTagSymlink) aData.Relative = (GetU32LE(aBuf + 16) & 0xFFFF) == 1;
  return 0;
}

std::u16string ReparseTargetName(const std::u16string& aName, bool& aVolume) {
  aVolume = false;
  if (StartsNoCase(aName, u"\\??\\Volume{")) {
    aVolume = true;
    return aName.substr(4);
  }
  return DropNtPrefix(aName);
}

std::string FinishJunctionPointTarget(const std::string& aResult, const std::string& aDir) {
  std::string r = UncRule(aResult);
  // A lone "\" is what WithDelimiter makes of an empty name, so a link without a usable name leads
  // to aDir itself.
  return r == "\\" ? WithDelimiter(aDir) : r;
}

TReparseTarget JunctionPointTarget(const TReparseData& aData, const std::string& aDir) {
  TReparseTarget r;
  uint32_t tag = aData.Tag;
  // Third-party data is not a name: nothing to follow.
  if (!IsMicrosoftReparseTag(tag)) return r;
  // The base cloud tag is left out here and ends in the error branch below, while the two
  // classifying readers count it as cloud.
  if (tag == kReparseTagDedup || tag == kReparseTagPlaceholder || IsCloudReparseTag(tag, false)) {
    r.Target = WithDelimiter(aDir);
  } else if (tag == kReparseTagMountPoint) {
    r.Target = FolderTarget(aData.SubstituteName);
  } else if (tag == kReparseTagSymlink) {
    bool volume = false;
    std::string t = Utf16ToUtf8(ReparseTargetName(aData.SubstituteName, volume));
    // Returns before FinishJunctionPointTarget, because the caller must first join Target to
    // RelativeBase. An empty relative name is not caught here and ends as aDir.
    if (aData.Relative && !t.empty()) {
      r.Target = WithDelimiter(t);
      r.ResolveRelative = true;
      r.RelativeBase = TFilenameUtils::ExtractParentDirectory(aDir);
      return r;
    }
    r.Target = WithDelimiter(volume ? "\\\\?\\" + t : t);
  } else {
    r.ErrMsg = "WhereJunctionPoint: Unsupported ReparseTag: " + std::to_string(tag);
    return r;
  }
  r.Target = FinishJunctionPointTarget(r.Target, aDir);
  return r;
}

TReparseTarget JunctionPointDirTarget(const TReparseData& aData, const std::string& aFilename) {
  TReparseTarget r;
  uint32_t tag = aData.Tag;
  if (!IsMicrosoftReparseTag(tag)) {
    r.LinkType = EWFSLT_Unknown;
    return r;
  }
  if (tag == kReparseTagDedup || tag == kReparseTagPlaceholder || IsCloudReparseTag(tag, true)) {
    r.Target = WithDelimiter(aFilename);
    r.LinkType = EWFSLT_Cloud;
  } else if (tag == kReparseTagMountPoint) {
    r.Target = FolderTarget(aData.SubstituteName);
    r.LinkType = EWFSLT_JunctionPoint;
  } else if (tag == kReparseTagSymlink) {
    r.Target = FolderTarget(aData.SubstituteName);
    r.LinkType = aData.Relative ? EWFSLT_RelativeSym : EWFSLT_AbsoluteSym;
  } else {
    // An unsupported tag keeps EWFSLT_None and an empty Target, which sets it apart from
    // third-party data, marked EWFSLT_Unknown above.
    return r;
  }
  r.Target = FinishJunctionPointTarget(r.Target, aFilename);
  return r;
}

TReparseTarget JunctionPointFileTarget(const TReparseData& aData, const std::string& aFilename) {
  TReparseTarget r;
  uint32_t tag = aData.Tag;
  if (!IsMicrosoftReparseTag(tag)) {
    r.LinkType = EWFSLT_Unknown;
    return r;
  }
  if (tag == kReparseTagDedup || tag == kReparseTagPlaceholder || IsCloudReparseTag(tag, true)) {
    r.Target = aFilename;
    r.LinkType = EWFSLT_Cloud;
  } else if (tag == kReparseTagSymlink) {
    r.Target = Utf16ToUtf8(DropNtPrefix(aData.SubstituteName));
    r.LinkType = aData.Relative ? EWFSLT_RelativeSym : EWFSLT_AbsoluteSym;
  } else {
    return r;  // a mount point is not a file
  }
  std::string t = UncRule(r.Target);
  if (StartsWithText(t, "Volume{") && t.find('}', 7) != std::string::npos) t = "\\\\?\\" + t;
  r.Target = t;
  return r;
}

uint32_t BuildJunctionReparseData(const std::string& aPointTo, const TMakeAbsolute& aMakeAbsolute,
                                  std::vector<uint8_t>& aData) {
  aData.clear();
  std::string target = aPointTo;
  // Asked before the "\\?\" prefix is cut off below; the answer later keeps a volume name away
  // from aMakeAbsolute.
  bool volume = TFilenameUtils::IsVolumeGUID(target);
  if (TFilenameUtils::IsNetworkShare(target) || TFilenameUtils::IsDevicePath(target) ||
      StartsWithText(target, "\\\\.\\"))
    return kErrorInvalidParameter;
  if (StartsWithText(target, "\\\\?\\")) target = target.substr(4);
  // A volume name is already absolute; anything else is taken from where we are.
  if (!volume && !target.empty() && aMakeAbsolute) target = aMakeAbsolute(target);
  target = TFilenameUtils::ExcludeTrailingPathDelimiter(target);
  // Checked a second time, since cutting the prefix or making the path absolute can produce a kind
  // of name that the first check did not see.
  if (target.empty() || TFilenameUtils::IsNetworkShare(target) || TFilenameUtils::IsDevicePath(target))
    return kErrorInvalidParameter;

  std::u16string name = u"\\??\\" + Utf8ToUtf16(target);
  // At the limit of 8182 characters the data takes 2 * 8182 + 20 = 16384 bytes, exactly
  // kReparseBufferSize. This also keeps the 16-bit length fields below from overflowing.
  if (name.size() > kMaxJunctionSubstituteChars) return kErrorFilenameExcedRange;
  size_t n = name.size();
  aData.assign(2 * n + 20, 0);
  PutU32LE(aData.data() + 0, kReparseTagMountPoint);
  PutU16LE(aData.data() + 4, static_cast<uint16_t>(static_cast<uint32_t>(2 * n + 12)));
  PutU16LE(aData.data() + 8, static_cast<uint16_t>(0));
  PutU16LE(aData.data() + 10, static_cast<uint16_t>(static_cast<uint32_t>(2 * n)));
  // The print name is empty and starts after the substitute name's terminating zero, at byte 18
  // when n is 8. The zeros themselves come from the assign above.
  PutU16LE(aData.data() + 12, static_cast<uint16_t>(static_cast<uint32_t>(2 * n + 2)));
  PutU16LE(aData.data() + 14, static_cast<uint16_t>(0));
  for (size_t i = 0; i < n; ++i) PutU16LE(aData.data() + 16 + 2 * i, static_cast<uint16_t>(name[i]));
  return 0;
}

std::vector<uint8_t> DeleteJunctionReparseData() {
  std::vector<uint8_t> d(24, 0);
  PutU32LE(d.data() + 0, kReparseTagMountPoint);
  return d;
}
