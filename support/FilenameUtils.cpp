#include "support/FilenameUtils.h"

#include <string_view>

#include "classlib/AsciiCase.h"
#include "classlib/SysUtils.h"

namespace {

constexpr std::string_view kLongPrefix = "\\\\?\\";
constexpr std::string_view kLongUNCPrefix = "\\\\?\\UNC\\";
constexpr std::string_view kDevicePrefix = "\\\\.\\";
constexpr std::string_view kPipePrefix = "\\\\.\\pipe\\";
constexpr std::string_view kPipeRoot = "\\\\.\\pipe";
constexpr std::string_view kGlobalRootPrefix = "\\\\?\\GLOBALROOT\\";
constexpr std::string_view kShadowCopyPrefix = "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy";
constexpr std::string_view kVolumePrefix = "\\\\?\\Volume{";

// The prefixes are ASCII, so a byte-wise test of the UTF-8 name is the same
// as the test of its UTF-16 code units.
bool StartsExact(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Characters up to U+0020 are single bytes in UTF-8.
std::string_view TrimControls(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  return s.substr(b, e - b);
}

// Length in UTF-16 code units. A code unit takes at most three bytes of
// UTF-8, so long names need no conversion to pass a small limit.
bool LongerThanUtf16(const std::string& s, size_t n) {
  if (s.size() <= n) return false;
  if (s.size() > 3 * n) return true;
  return Utf8ToUtf16(s).size() > n;
}

}  // namespace

std::string TFilenameUtils::LongPathForm(const std::string& aFilename) {
  if (aFilename.empty()) return std::string();
  if (StartsExact(aFilename, kLongPrefix)) return aFilename;
  if (IsPipe(aFilename)) return aFilename;
  // Device names ("\\.\C:") have no long form; taken as network names they
  // would name a server called ".".
  if (StartsExact(aFilename, kDevicePrefix)) return aFilename;
  if (IsNetworkShare(aFilename)) {
    size_t i = aFilename.find_first_not_of('\\');
    if (i == std::string::npos) i = aFilename.size();
    return std::string(kLongUNCPrefix) + aFilename.substr(i);
  }
  return std::string(kLongPrefix) + aFilename;
}

std::string TFilenameUtils::UnWideFilename(const std::string& aFilename, bool aSafe) {
  if (!StartsExact(aFilename, kLongPrefix)) return aFilename;
  if (aSafe && (IsDevicePath(aFilename) || IsVolumeGUID(aFilename))) return aFilename;
  if (StartsWithText(aFilename, kLongUNCPrefix)) return "\\\\" + aFilename.substr(kLongUNCPrefix.size());
  return aFilename.substr(kLongPrefix.size());
}

bool TFilenameUtils::IsPipe(const std::string& aFilename) {
  return StartsWithText(aFilename, kPipePrefix) || SameText(aFilename, kPipeRoot);
}

bool TFilenameUtils::IsNetworkShare(const std::string& aFolder) {
  if (!StartsExact(aFolder, "\\\\") || !LongerThanUtf16(aFolder, 4)) return false;
  if (IsPipe(aFolder) || IsDevicePath(aFolder) || IsVolumeGUID(aFolder)) return false;
  if (StartsExact(aFolder, kLongPrefix)) return StartsWithText(aFolder, kLongUNCPrefix);
  return true;
}

bool TFilenameUtils::IsDevicePath(const std::string& aFilename) { return StartsWithText(aFilename, kGlobalRootPrefix); }

bool TFilenameUtils::IsVSSPath(const std::string& aFilename) { return IsDevicePath(aFilename); }

bool TFilenameUtils::IsReallyVSSPath(const std::string& aFilename) {
  return StartsWithText(aFilename, kShadowCopyPrefix);
}

bool TFilenameUtils::IsVolumeGUID(const std::string& aFilename) {
  return StartsWithText(TrimControls(aFilename), kVolumePrefix);
}

bool TFilenameUtils::SameFilename(const std::string& Filename1, const std::string& Filename2, bool CaseSensitive) {
  return SameFilename(Filename1, Filename2, 0, CaseSensitive);
}
