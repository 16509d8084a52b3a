#include "support/ReparseData.h"

#include "classlib/SysUtils.h"
#include "support/FilenameUtils.h"

namespace {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

bool StartsNoCase(std::u16string_view s, std::u16string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Upper(s[i]) != Upper(prefix[i])) return false;
  return true;
}

bool StartsNoCase(const std::string& s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Upper(static_cast<unsigned char>(s[i])) != Upper(static_cast<unsigned char>(prefix[i]))) return false;
  return true;
}

std::string WithDelimiter(const std::string& s) { return (!s.empty() && s.back() == '\\') ? s : s + '\\'; }

// One name of the path buffer: offset and length even and inside it.
bool ReadName(const uint8_t* aPath, size_t aPathBytes, uint16_t aOffset, uint16_t aLength, std::u16string& aName) {
  if ((aOffset & 1) || (aLength & 1) || static_cast<size_t>(aOffset) + aLength > aPathBytes) return false;
  aName.clear();
  for (size_t i = 0; i < aLength; i += 2) aName.push_back(static_cast<char16_t>(Get16(aPath + aOffset + i)));
  return true;
}

// Both readers of a found entry drop only these from a symbolic link to a file.
std::u16string DropNtPrefix(const std::u16string& aName) {
  if (StartsNoCase(aName, u"\\??\\")) return aName.substr(4);
  if (StartsNoCase(aName, u"\\?\\")) return aName.substr(3);
  return aName;
}

std::string UncRule(const std::string& s) {
  if (StartsNoCase(s, "UNC\\")) return "\\\\?\\UNC\\" + s.substr(4);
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
  if ((aTag & 0xFFFF0FFFu) != kReparseTagCloud) return false;
  return aWithBase || aTag != kReparseTagCloud;
}

uint32_t DecodeReparseData(const uint8_t* aBuf, size_t aBytesReturned, TReparseData& aData) {
  aData = TReparseData();
  if (aBuf == nullptr || aBytesReturned < 8) return kErrorInvalidReparseData;
  uint32_t tag = Get32(aBuf);
  size_t dataLength = Get16(aBuf + 4);
  if (8 + dataLength > aBytesReturned) return kErrorInvalidReparseData;
  aData.Tag = tag;
  if (tag != kReparseTagMountPoint && tag != kReparseTagSymlink) return 0;

  // The name fields (8 bytes), for a symbolic link its flags (4 more), then the path buffer.
  size_t fixed = tag == kReparseTagSymlink ? 12 : 8;
  if (dataLength < fixed) return kErrorInvalidReparseData;
  const uint8_t* path = aBuf + 8 + fixed;
  size_t pathBytes = dataLength - fixed;
  if (!ReadName(path, pathBytes, Get16(aBuf + 8), Get16(aBuf + 10), aData.SubstituteName) ||
      !ReadName(path, pathBytes, Get16(aBuf + 12), Get16(aBuf + 14), aData.PrintName)) {
    aData = TReparseData();
    return kErrorInvalidReparseData;
  }
  if (tag == kReparseTagSymlink) aData.Relative = (Get32(aBuf + 16) & 0xFFFF) == 1;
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
  return r == "\\" ? WithDelimiter(aDir) : r;
}

TReparseTarget JunctionPointTarget(const TReparseData& aData, const std::string& aDir) {
  TReparseTarget r;
  uint32_t tag = aData.Tag;
  // Third-party data is not a name: nothing to follow.
  if (!IsMicrosoftReparseTag(tag)) return r;
  if (tag == kReparseTagDedup || tag == kReparseTagPlaceholder || IsCloudReparseTag(tag, false)) {
    r.Target = WithDelimiter(aDir);
  } else if (tag == kReparseTagMountPoint) {
    r.Target = FolderTarget(aData.SubstituteName);
  } else if (tag == kReparseTagSymlink) {
    bool volume = false;
    std::string t = Utf16ToUtf8(ReparseTargetName(aData.SubstituteName, volume));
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
  if (StartsNoCase(t, "Volume{") && t.find('}', 7) != std::string::npos) t = "\\\\?\\" + t;
  r.Target = t;
  return r;
}

uint32_t BuildJunctionReparseData(const std::string& aPointTo, const TMakeAbsolute& aMakeAbsolute,
                                  std::vector<uint8_t>& aData) {
  aData.clear();
  std::string target = aPointTo;
  bool volume = TFilenameUtils::IsVolumeGUID(target);
  if (TFilenameUtils::IsNetworkShare(target) || TFilenameUtils::IsDevicePath(target) ||
      StartsNoCase(target, "\\\\.\\"))
    return kErrorInvalidParameter;
  if (StartsNoCase(target, "\\\\?\\")) target = target.substr(4);
  // A volume name is already absolute; anything else is taken from where we are.
  if (!volume && !target.empty() && aMakeAbsolute) target = aMakeAbsolute(target);
  target = TFilenameUtils::ExcludeTrailingPathDelimiter(target);
  if (target.empty() || TFilenameUtils::IsNetworkShare(target) || TFilenameUtils::IsDevicePath(target))
    return kErrorInvalidParameter;

  std::u16string name = u"\\??\\" + Utf8ToUtf16(target);
  if (name.size() > kMaxJunctionSubstituteChars) return kErrorFilenameExcedRange;
  size_t n = name.size();
  aData.assign(2 * n + 20, 0);
  Put32(aData, 0, kReparseTagMountPoint);
  Put16(aData, 4, static_cast<uint32_t>(2 * n + 12));
  Put16(aData, 8, 0);
  Put16(aData, 10, static_cast<uint32_t>(2 * n));
  Put16(aData, 12, static_cast<uint32_t>(2 * n + 2));
  Put16(aData, 14, 0);
  for (size_t i = 0; i < n; ++i) Put16(aData, 16 + 2 * i, name[i]);
  return 0;
}

std::vector<uint8_t> DeleteJunctionReparseData() {
  std::vector<uint8_t> d(24, 0);
  Put32(d, 0, kReparseTagMountPoint);
  return d;
}
