#include <windows.h>
#include <winternl.h>

#include <climits>
#include <string_view>
#include <vector>

#include "classlib/AsciiCase.h"
#include "classlib/WinProc.h"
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

// Two delimiters in a row, past the two that open a network name: Windows
// takes x\\sub for x\sub.
bool HasDoubledDelimiter(const std::string& s) {
  for (size_t i = 2; i < s.size(); ++i)
    if (IsSep(s[i]) && IsSep(s[i - 1])) return true;
  return false;
}

// Windows passes a "\\?\" name to the file system unparsed, so everything it
// would otherwise resolve has to be resolved before the prefix goes on. A
// fully qualified name is left alone, so that its trailing dots and blanks
// reach the file system.
bool NeedsFullPath(const std::string& s) {
  return s.find('/') != std::string::npos || !IsFullyQualified(s) || HasDotComponent(s) || HasDoubledDelimiter(s);
}

// A Windows call that fills a buffer and answers the length it needs when
// the buffer is too small; the plain form of its text, or empty.
template <typename TCall>
std::string PlainFolderFrom(TCall aCall) {
  std::vector<wchar_t> buf(MAX_PATH);
  // The current folder may change between two calls, so the needed size is
  // asked for a few times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD n = aCall(static_cast<DWORD>(buf.size()), buf.data());
    if (n == 0) return std::string();
    if (n < buf.size()) return TFilenameUtils::UnWideFilename(FromWide(std::wstring_view(buf.data(), n)), true);
    buf.resize(static_cast<size_t>(n) + 1);
  }
  return std::string();
}

std::string CurrentFolder() {
  return PlainFolderFrom([](DWORD aSize, wchar_t* aBuf) { return ::GetCurrentDirectoryW(aSize, aBuf); });
}

// Windows keeps a current folder per drive. Asked with the drive alone, it
// has nothing in the name to strip or to turn into a device.
std::string CurrentFolderOfDrive(const std::string& aDrive) {
  std::wstring w = ToWide(aDrive);
  return PlainFolderFrom(
      [&](DWORD aSize, wchar_t* aBuf) { return ::GetFullPathNameW(w.c_str(), aSize, aBuf, nullptr); });
}

// The root of a fully qualified plain name: "C:" of "C:\x", "\\server\share"
// of "\\server\share\x"; 0 when it has none.
size_t RootLength(const std::string& s) {
  if (s.size() >= 3 && IsAsciiLetter(s[0]) && s[1] == ':' && s[2] == '\\') return 2;
  if (s.size() > 2 && s[0] == '\\' && s[1] == '\\') {
    size_t server = s.find('\\', 2);
    if (server == std::string::npos || server == 2) return 0;
    size_t share = s.find('\\', server + 1);
    if (share == server + 1) return 0;
    return share == std::string::npos ? s.size() : share;
  }
  return 0;
}

std::string JoinedTo(const std::string& aBase, const std::string& aRest) {
  if (aBase.empty()) return std::string();
  return aRest.empty() ? aBase : aBase + "\\" + aRest;
}

// The name made absolute as text: the current folder (of the drive, for
// "C:name") in front of a relative name, "/" turned into "\", "." and ".."
// resolved. Every other segment stays as written, trailing dots and blanks
// and reserved device names included, as in a fully qualified name; Windows'
// own resolving would strip the first and turn the second into devices.
// (A name that is a device name alone is the device: WideFilename.)
// Empty when the name cannot be made absolute.
std::string AbsoluteName(const std::string& aName) {
  std::string s = aName;
  for (char& c : s)
    if (c == '/') c = '\\';
  if (s.compare(0, 4, "\\\\?\\") == 0 || s.compare(0, 4, "\\\\.\\") == 0) return s;
  if (RootLength(s) == 0) {
    if (s.size() >= 2 && s[0] == '\\' && s[1] == '\\') return std::string();  // a server without its share
    if (s.size() >= 2 && s[1] == ':') {
      if (!IsAsciiLetter(s[0])) return std::string();
      s = JoinedTo(CurrentFolderOfDrive(s.substr(0, 2)), s.substr(2));
    } else if (!s.empty() && s[0] == '\\') {
      // Rooted on the drive or share of the current folder.
      std::string base = CurrentFolder();
      size_t root = RootLength(base);
      s = root == 0 ? std::string() : base.substr(0, root) + s;
    } else {
      s = JoinedTo(CurrentFolder(), s);
    }
  }
  size_t root = RootLength(s);
  if (root == 0) return std::string();

  std::vector<std::string_view> segments;
  size_t start = root;
  for (size_t i = root; i <= s.size(); ++i) {
    if (i < s.size() && s[i] != '\\') continue;
    std::string_view part(s.data() + start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Above the root there is nothing: the root stays.
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(part);
  }
  std::string r = s.substr(0, root) + "\\";
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) r += '\\';
    r += segments[i];
  }
  if (!segments.empty() && s.back() == '\\') r += '\\';
  return r;
}

using TRtlEqualUnicodeString = BOOLEAN(NTAPI*)(PCUNICODE_STRING, PCUNICODE_STRING, BOOLEAN);

TRtlEqualUnicodeString RtlEqualUnicodeStringFn() {
  static const TRtlEqualUnicodeString fn = [] {
    return ProcIn<TRtlEqualUnicodeString>(::GetModuleHandleW(L"ntdll.dll"), "RtlEqualUnicodeString");
  }();
  return fn;
}

// Counted strings hold byte lengths in 16 bits.
constexpr size_t kMaxCountedUnits = 32767;

template <typename T>
T NtdllFunction(const char* aName) {
  return ProcIn<T>(::GetModuleHandleW(L"ntdll.dll"), aName);
}

using TRtlCompareUnicodeString = LONG(NTAPI*)(PCUNICODE_STRING, PCUNICODE_STRING, BOOLEAN);
using TRtlHashUnicodeString = NTSTATUS(NTAPI*)(PCUNICODE_STRING, BOOLEAN, ULONG, PULONG);

TRtlCompareUnicodeString RtlCompareUnicodeStringFn() {
  static const TRtlCompareUnicodeString fn = NtdllFunction<TRtlCompareUnicodeString>("RtlCompareUnicodeString");
  return fn;
}

TRtlHashUnicodeString RtlHashUnicodeStringFn() {
  static const TRtlHashUnicodeString fn = NtdllFunction<TRtlHashUnicodeString>("RtlHashUnicodeString");
  return fn;
}

UNICODE_STRING Counted(const wchar_t* aText, size_t aUnits) {
  UNICODE_STRING u;
  u.Length = u.MaximumLength = static_cast<USHORT>(aUnits * sizeof(wchar_t));
  u.Buffer = const_cast<wchar_t*>(aText);
  return u;
}

int32_t CompareWide(const wchar_t* a, size_t na, const wchar_t* b, size_t nb, bool aCaseSensitive) {
  TRtlCompareUnicodeString cmp = RtlCompareUnicodeStringFn();
  if (cmp != nullptr && na <= kMaxCountedUnits && nb <= kMaxCountedUnits) {
    UNICODE_STRING ua = Counted(a, na), ub = Counted(b, nb);
    return cmp(&ua, &ub, aCaseSensitive ? FALSE : TRUE);
  }
  // Too long for a counted string: cutting it would make different names
  // equal, so the whole names are compared by our own rule.
  return FilenameUtilsDetail::CompareUnits(std::u16string_view(reinterpret_cast<const char16_t*>(a), na),
                                           std::u16string_view(reinterpret_cast<const char16_t*>(b), nb),
                                           aCaseSensitive);
}

// The shell's light-weight utilities, loaded at their first use and kept.
HMODULE Shlwapi() {
  static const HMODULE module = ::LoadLibraryW(L"shlwapi.dll");
  return module;
}

template <typename T>
T ShlwapiFunction(const char* aName) {
  return ProcIn<T>(Shlwapi(), aName);
}

using TStrCmpLogicalW = int(WINAPI*)(LPCWSTR, LPCWSTR);
using TPathRelativePathToW = BOOL(WINAPI*)(LPWSTR, LPCWSTR, DWORD, LPCWSTR, DWORD);
using TPathCanonicalizeW = BOOL(WINAPI*)(LPWSTR, LPCWSTR);

// The shell's path functions take and give at most MAX_PATH characters.
constexpr size_t kShellPathUnits = MAX_PATH - 1;

}  // namespace

std::string TFilenameUtils::WideFilename(const std::string& aFilename) {
  if (aFilename.empty()) return std::string();
  // Long names, pipes and device names stay as they are.
  if (aFilename.compare(0, 4, "\\\\?\\") == 0 || aFilename.compare(0, 4, "\\\\.\\") == 0) return aFilename;
  // A device name alone reaches its device, as in every Windows program:
  // made absolute it would name a file of the current folder, one that
  // Explorer and del cannot remove.
  std::string device = FilenameUtilsDetail::BareDeviceName(aFilename);
  if (!device.empty()) return "\\\\.\\" + device;
  if (NeedsFullPath(aFilename)) {
    std::string full = AbsoluteName(aFilename);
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
  // whole (never cut) with the same case rules through the ordinal comparison.
  if (eq == nullptr || a.size() > kMaxCountedUnits) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                  CaseSensitive ? FALSE : TRUE) == CSTR_EQUAL;
  }
  UNICODE_STRING ua = Counted(a.data(), a.size()), ub = Counted(b.data(), b.size());
  return eq(&ua, &ub, CaseSensitive ? FALSE : TRUE) != FALSE;
}

int32_t TFilenameUtils::CompareFilename(const std::string& Filename1, const std::string& Filename2,
                                        bool CaseSensitive, uint32_t MaxLen) {
  std::wstring a = ToWide(Filename1);
  std::wstring b = ToWide(Filename2);
  if (MaxLen != 0) {
    if (a.size() > MaxLen) a.resize(MaxLen);
    if (b.size() > MaxLen) b.resize(MaxLen);
  }
  return CompareWide(a.data(), a.size(), b.data(), b.size(), CaseSensitive);
}

int32_t TFilenameUtils::CompareFilename(const char16_t* Filename1, const char16_t* Filename2, int32_t Len1Bytes,
                                        int32_t Len2Bytes, bool CaseSensitive) {
  size_t na = (Filename1 != nullptr && Len1Bytes > 0) ? static_cast<size_t>(Len1Bytes) / 2 : 0;
  size_t nb = (Filename2 != nullptr && Len2Bytes > 0) ? static_cast<size_t>(Len2Bytes) / 2 : 0;
  static const wchar_t kEmpty[1] = {L'\0'};
  const wchar_t* a = na ? reinterpret_cast<const wchar_t*>(Filename1) : kEmpty;
  const wchar_t* b = nb ? reinterpret_cast<const wchar_t*>(Filename2) : kEmpty;
  return CompareWide(a, na, b, nb, CaseSensitive);
}

uint64_t TFilenameUtils::HashFilename(const std::string& aStr, bool aCaseSensitive) {
  std::wstring w = ToWide(aStr);
  TRtlHashUnicodeString hash = RtlHashUnicodeStringFn();
  if (hash == nullptr || w.size() > kMaxCountedUnits) return 0;
  UNICODE_STRING u = Counted(w.data(), w.size());
  ULONG h = 0;
  if (hash(&u, aCaseSensitive ? FALSE : TRUE, 0, &h) < 0) return 0;
  return h;
}

int32_t TFilenameUtils::CompareFilenameVisual(const std::string& aFilename1, const std::string& aFilename2) {
  static const TStrCmpLogicalW cmp = ShlwapiFunction<TStrCmpLogicalW>("StrCmpLogicalW");
  std::wstring a = ToWide(aFilename1), b = ToWide(aFilename2);
  if (cmp != nullptr) return cmp(a.c_str(), b.c_str());
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) -
         CSTR_EQUAL;
}

std::string TFilenameUtils::AbsoluteToRelative(const std::string& AbsPath, const std::string& BasePath) {
  static const TPathRelativePathToW rel = ShlwapiFunction<TPathRelativePathToW>("PathRelativePathToW");
  std::wstring to = ToWide(AbsPath), from = ToWide(BasePath);
  if (rel == nullptr || to.size() > kShellPathUnits || from.size() > kShellPathUnits) return std::string();
  wchar_t buf[MAX_PATH + 1] = {};
  if (!rel(buf, from.c_str(), FILE_ATTRIBUTE_DIRECTORY, to.c_str(), FILE_ATTRIBUTE_NORMAL)) return std::string();
  buf[MAX_PATH] = L'\0';
  return FromWide(buf);
}

std::string TFilenameUtils::RelativeToAbsolute(const std::string& RelPath, const std::string& BasePath) {
  static const TPathCanonicalizeW canon = ShlwapiFunction<TPathCanonicalizeW>("PathCanonicalizeW");
  std::string joined = BasePath;
  if (joined.empty() || joined.back() != '\\') joined += '\\';
  std::wstring in = ToWide(joined + RelPath);
  if (canon == nullptr || in.size() > kShellPathUnits) return std::string();
  wchar_t buf[MAX_PATH + 1] = {};
  if (!canon(buf, in.c_str())) return std::string();
  buf[MAX_PATH] = L'\0';
  return FromWide(buf);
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
