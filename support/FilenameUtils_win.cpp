#include <windows.h>
#include <winternl.h>

#include <string_view>
#include <vector>

#include "classlib/WinText.h"
#include "support/FilenameUtils.h"

namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

bool IsFullyQualified(const std::string& s) {
  if (s.size() >= 2 && s[0] == '\\' && s[1] == '\\') return true;
  return s.size() >= 3 && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')) && s[1] == ':' &&
         s[2] == '\\';
}

bool HasDotComponent(const std::string& s) {
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || IsSep(s[i])) {
      std::string_view part(s.data() + start, i - start);
      if (part == "." || part == "..") return true;
      start = i + 1;
    }
  }
  return false;
}

// Windows passes a "\\?\" name to the file system unparsed, so everything it
// would otherwise resolve has to be resolved before the prefix goes on. A
// fully qualified name is left alone: resolving it would strip the trailing
// dots and blanks that the long form exists to keep.
bool NeedsFullPath(const std::string& s) {
  return s.find('/') != std::string::npos || !IsFullyQualified(s) || HasDotComponent(s);
}

std::string FullPathName(const std::string& aName) {
  std::wstring w = ToWide(aName);
  std::vector<wchar_t> buf(MAX_PATH);
  // The current folder may change between two calls, so the needed size is
  // asked for a few times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD n = ::GetFullPathNameW(w.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    if (n == 0) return std::string();
    if (n < buf.size()) return FromWide(std::wstring_view(buf.data(), n));
    buf.resize(static_cast<size_t>(n) + 1);
  }
  return std::string();
}

using TRtlEqualUnicodeString = BOOLEAN(NTAPI*)(PCUNICODE_STRING, PCUNICODE_STRING, BOOLEAN);

TRtlEqualUnicodeString RtlEqualUnicodeStringFn() {
  static const TRtlEqualUnicodeString fn = [] {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    FARPROC p = ntdll ? ::GetProcAddress(ntdll, "RtlEqualUnicodeString") : nullptr;
    return reinterpret_cast<TRtlEqualUnicodeString>(reinterpret_cast<void*>(p));
  }();
  return fn;
}

}  // namespace

std::string TFilenameUtils::WideFilename(const std::string& aFilename) {
  if (aFilename.empty()) return std::string();
  // Long names, pipes and device names stay as they are.
  if (aFilename.compare(0, 4, "\\\\?\\") == 0 || aFilename.compare(0, 4, "\\\\.\\") == 0) return aFilename;
  if (NeedsFullPath(aFilename)) {
    std::string full = FullPathName(aFilename);
    if (!full.empty()) return LongPathForm(full);
  }
  return LongPathForm(aFilename);
}

std::string TFilenameUtils::WideDirectory(const std::string& aDirectory) {
  if (aDirectory.empty()) return "\\";
  // The delimiter goes on before resolving, so that "C:" names the root of
  // the drive as it does in the plain rule.
  std::string d = aDirectory;
  if (d.back() != '\\') d += '\\';
  std::string r = WideFilename(d);
  if (r.empty() || r.back() != '\\') r += '\\';
  return r;
}

std::string TFilenameUtils::UnWideDirectory(const std::string& aDirectory, bool aSafe) {
  std::string r = UnWideFilename(aDirectory, aSafe);
  if (r.empty() || r.back() != '\\') r += '\\';
  return r;
}

bool TFilenameUtils::SameFilename(const std::string& Filename1, const std::string& Filename2, uint32_t MaxLen,
                                  bool CaseSensitive) {
  std::wstring a = ToWide(Filename1);
  std::wstring b = ToWide(Filename2);
  if (MaxLen != 0) {
    if (a.size() > MaxLen) a.resize(MaxLen);
    if (b.size() > MaxLen) b.resize(MaxLen);
  }
  if (a.size() != b.size()) return false;
  TRtlEqualUnicodeString eq = RtlEqualUnicodeStringFn();
  // Counted strings hold byte lengths in 16 bits; longer names are compared
  // with the same case rules through the ordinal comparison.
  if (eq == nullptr || a.size() > 32767) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                  CaseSensitive ? FALSE : TRUE) == CSTR_EQUAL;
  }
  UNICODE_STRING ua, ub;
  ua.Length = ua.MaximumLength = static_cast<USHORT>(a.size() * sizeof(wchar_t));
  ua.Buffer = a.data();
  ub.Length = ub.MaximumLength = static_cast<USHORT>(b.size() * sizeof(wchar_t));
  ub.Buffer = b.data();
  return eq(&ua, &ub, CaseSensitive ? FALSE : TRUE) != FALSE;
}
