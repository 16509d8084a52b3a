#include <windows.h>
#include <winternl.h>

#include <climits>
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

std::string FilenameUtilsDetail::AnsiToUtf8(const std::string& aText) {
  if (aText.empty()) return std::string();
  if (aText.size() > static_cast<size_t>(INT_MAX)) return std::string();
  int n = ::MultiByteToWideChar(CP_ACP, 0, aText.data(), static_cast<int>(aText.size()), nullptr, 0);
  if (n <= 0) return std::string();
  std::wstring w(static_cast<size_t>(n), L'\0');
  n = ::MultiByteToWideChar(CP_ACP, 0, aText.data(), static_cast<int>(aText.size()), w.data(), n);
  if (n <= 0) return std::string();
  w.resize(static_cast<size_t>(n));
  return FromWide(w);
}

bool FilenameUtilsDetail::FileExistsFollowingLinks(const std::string& aFilename) {
  if (aFilename.empty()) return false;
  std::wstring name = ToWide(TFilenameUtils::WideFilename(aFilename));
  DWORD attrs = ::GetFileAttributesW(name.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    DWORD e = ::GetLastError();
    // Denied access and the like: the entry is there, and opening it tells why it cannot be read.
    return e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND && e != ERROR_INVALID_NAME &&
           e != ERROR_BAD_NETPATH && e != ERROR_BAD_PATHNAME && e != ERROR_INVALID_DRIVE;
  }
  if ((attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  if ((attrs & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
  // A link: what counts is its target.
  HANDLE h = ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool isFile = ::GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  ::CloseHandle(h);
  return isFile;
}
