/*
 * Carries out file and folder work through the wide Win32 calls: attributes, moves, deletion,
 * compression, dates and sizes. Names are brought to their long form and widened before they reach
 * Windows; failures come back as a Win32 code or a marker such as INVALID_FILE_ATTRIBUTES, -1 or
 * the date 1.0, and mostly go to the callback too. Date readers and writers share a few helpers,
 * which fall back on a directory search for reading and convert between file times and local
 * dates. The placeholder function pointers are shared state that stays null until
 * LoadPlaceHolderApi has run.
 */
#include "support/WindowsFS_win.h"

#include <winioctl.h>

#include <cstdlib>
#include <exception>

#include "classlib/WinProc.h"
#include "classlib/SysUtils.h"
#include "classlib/WinText.h"
#include "support/FilenameUtils.h"
#include "support/FindingFiles.h"
#include "support/WindowsFS.h"
#include "support/WindowsInfo.h"

// These six are filled together by LoadPlaceHolderApi. Some may be set while others are null, so
// test the pointer you call, or GPlaceHolderApiMissing, which is false only when all six were
// found.
TRtlSetPlaceholderCompatibilityMode GRtlSetThreadPlaceholderCompatibilityMode = nullptr;
TRtlSetPlaceholderCompatibilityMode GRtlSetProcessPlaceholderCompatibilityMode = nullptr;
TRtlQueryPlaceholderCompatibilityMode GRtlQueryThreadPlaceholderCompatibilityMode = nullptr;
TRtlQueryPlaceholderCompatibilityMode GRtlQueryProcessPlaceholderCompatibilityMode = nullptr;
TRtlIsPlaceholder GRtlIsCloudFilesPlaceholder = nullptr;
TRtlIsPlaceholder GRtlIsPartialPlaceholder = nullptr;

namespace {

// For methods that take a name as the user gave it. QueryAttributes, MoveNoReplace and
// CreateOneDirectory get names already in long form and only widen them.
std::wstring LongName(const std::string& aName) { return ToWide(TFilenameUtils::WideFilename(aName)); }

// The version Windows really is: the older version query answers what the
// program's manifest claims to support.
bool IsWindows10OrLater() {
  uint32_t major = 0, minor = 0;
  // A version that cannot be read counts as an older Windows, which leaves the placeholder
  // functions unloaded.
  if (!WindowsInfoPlatform::RealWindowsVersion(major, minor)) return false;
  // 6.3 is Windows 8.1 and fails; 6.4, used by early Windows 10 previews, and 10.0 pass.
  return major > 6 || (major == 6 && minor >= 4);
}

// Takes off one delimiter at most, of either kind: "C:\a\" becomes "C:\a", while "C:\a\\" still
// ends in one.
std::string WithoutTrailingDelimiter(std::string s) {
  if (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.pop_back();
  return s;
}

}  // namespace

char TWindowsFS::PathDelimiter() { return '\\'; }

bool TWindowsFS::IsPathDelimiter(char c) { return c == '\\' || c == '/'; }

// Only these end the walk up: nothing left, a drive ("C:"), the root of a
// share ("\\server\share") and a long-path prefix alone, each also in its
// long form. Any other name, however short, may be a folder to create.
bool TWindowsFS::IsCreationRoot(const std::string& aName) {
  // The long-path prefixes appear here without their last delimiter, as they stand once a walk up
  // the path has cut it off.
  if (aName.empty() || aName == "\\\\?" || aName == "\\\\.") return true;
  // Seven characters are exactly "\\?\UNC". Setting bit 0x20 folds the ASCII capitals to small
  // letters, so "unc" matches in any case.
  if (aName.size() == 7 && aName.compare(0, 4, "\\\\?\\") == 0 && (aName[4] | 0x20) == 'u' &&
      (aName[5] | 0x20) == 'n' && (aName[6] | 0x20) == 'c')
    return true;
  std::string plain = TFilenameUtils::UnWideFilename(aName, false);
  if (plain.size() == 2 && plain[1] == ':') return true;
  // A share root needs two leading delimiters and something after them; a relative or drive path
  // stops here as an ordinary name.
  if (plain.size() < 3 || !IsPathDelimiter(plain[0]) || !IsPathDelimiter(plain[1])) return false;
  // For "\\srv\share" the search from index 2 finds the delimiter at 5: the server name is not
  // empty, 6 is below the size of 11, and no further delimiter follows, so it is a root.
  // "\\srv\share\dir" has one more delimiter and is not; "\\srv" has none after the server and is
  // not either.
  size_t server = plain.find_first_of("\\/", 2);
  return server != std::string::npos && server > 2 && server + 1 < plain.size() &&
         plain.find_first_of("\\/", server + 1) == std::string::npos;
}

uint32_t TWindowsFS::QueryAttributes(const std::string& aLongName, uint32_t& aLastErr) {
  DWORD attrs = ::GetFileAttributesW(ToWide(aLongName).c_str());
  // INVALID_FILE_ATTRIBUTES is the only failure sign, so the last error is read just then; after
  // success it could be left over from an earlier call.
  aLastErr = attrs == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : 0;
  return attrs;
}

uint32_t TWindowsFS::MoveNoReplace(const std::string& aLongOld, const std::string& aLongNew, bool aCopyAllowed) {
  std::wstring o = ToWide(aLongOld), n = ToWide(aLongNew);
  // Neither call is given the flag to replace, so an existing target makes the move fail and its
  // error is returned.
  BOOL ok = aCopyAllowed ? ::MoveFileExW(o.c_str(), n.c_str(), MOVEFILE_COPY_ALLOWED) : ::MoveFileW(o.c_str(), n.c_str());
  return ok ? 0 : ::GetLastError();
}

uint32_t TWindowsFS::CreateOneDirectory(const std::string& aLongDir) {
  return ::CreateDirectoryW(ToWide(aLongDir).c_str(), nullptr) ? 0 : ::GetLastError();
}

uint32_t TWindowsFS::GetFileAttr(const std::string& aFilename, const TWinFileErrCallback& aErrCallback) {
  DWORD attrs = ::GetFileAttributesW(LongName(aFilename).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES && aErrCallback) {
    // The callback may run Windows calls that change the last error, so it is saved and put back.
    // SetNTFSCompression depends on this: it reads GetLastError after this method returns.
    DWORD e = ::GetLastError();
    ReportWinFileErr(aErrCallback, e, aFilename);
    ::SetLastError(e);
  }
  return attrs;
}

uint32_t TWindowsFS::SetFileAttr(const std::string& aFilename, uint32_t aAttrs,
                                 const TWinFileErrCallback& aErrCallback) {
  // This value is what a failed GetFileAttr returns, so there is nothing to set; it counts as
  // success, and the file is not touched.
  if (aAttrs == INVALID_FILE_ATTRIBUTES) return 0;
  if (::SetFileAttributesW(LongName(aFilename).c_str(), aAttrs)) return 0;
  DWORD e = ::GetLastError();
  if (aErrCallback) {
    ReportWinFileErr(aErrCallback, e, aFilename);
    ::SetLastError(e);
  }
  return e;
}

TOldWinAttribs TWindowsFS::QXWideFileGetAttr(const std::string& aFilename, const TWinFileErrCallback& aErrCallback) {
  DWORD attrs = ::GetFileAttributesW(LongName(aFilename).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    ReportWinFileErr(aErrCallback, ::GetLastError(), aFilename);
    // The signed type turns failure into -1, which QXWideFileSetAttr in turn takes as "nothing to
    // set".
    return -1;
  }
  return static_cast<TOldWinAttribs>(attrs);
}

uint32_t TWindowsFS::QXWideFileSetAttr(const std::string& aFilename, TOldWinAttribs aFileAttributes,
                                       const TWinFileErrCallback& aErrCallback) {
  // A negative value comes from a failed read. Cast to DWORD, -1 would ask Windows to set every
  // attribute bit.
  if (aFileAttributes < 0) return 0;
  if (::SetFileAttributesW(LongName(aFilename).c_str(), static_cast<DWORD>(aFileAttributes))) return 0;
  DWORD e = ::GetLastError();
  ReportWinFileErr(aErrCallback, e, aFilename);
  return e;
}

uint32_t TWindowsFS::SetNTFSCompression(const std::string& aFileName, bool aDoCompress,
                                        const TWinFileErrCallback& aErrCallback) {
  uint32_t result = 0;
  uint32_t attrs = GetFileAttr(aFileName, aErrCallback);
  // A failed read does not end the attempt. Its error stays the result unless opening or
  // compressing fails and puts its own in place.
  if (attrs == INVALID_FILE_ATTRIBUTES) result = ::GetLastError();
  // Only a read-only file is in the way; a folder's read-only bit is not.
  bool cleared = false;
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) != 0 &&
      (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    // A read-only file cannot be opened with GENERIC_WRITE, so the bit has to go before
    // CreateFileW. If it cannot be cleared, nothing has changed yet and the method can simply
    // return.
    uint32_t e = SetFileAttr(aFileName, attrs & ~FILE_ATTRIBUTE_READONLY, aErrCallback);
    if (e != 0) return e;
    cleared = true;
  }
  // Backup semantics are what lets a folder be opened at all. Both read and write access are asked
  // for because FSCTL_SET_COMPRESSION needs them. The trailing delimiter is dropped so that a
  // folder may be given as "C:\a\".
  HANDLE h = ::CreateFileW(LongName(WithoutTrailingDelimiter(aFileName)).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    result = ::GetLastError();
    ReportWinFileErr(aErrCallback, result, aFileName, "CreateFileW");
  } else {
    // On a folder this sets only what new entries inherit; files already in it keep their state.
    USHORT format = aDoCompress ? COMPRESSION_FORMAT_DEFAULT : COMPRESSION_FORMAT_NONE;
    DWORD returned = 0;
    if (!::DeviceIoControl(h, FSCTL_SET_COMPRESSION, &format, sizeof(format), nullptr, 0, &returned, nullptr)) {
      result = ::GetLastError();
      ReportWinFileErr(aErrCallback, result, aFileName, "DeviceIoControl");
    }
    ::CloseHandle(h);
  }
  // Runs whether or not the compression worked, so the read-only bit comes back in both cases. A
  // failure here is reported but does not change the result.
  if (cleared) SetFileAttr(aFileName, attrs, aErrCallback);
  return result;
}

bool TWindowsFS::DeleteFileOnReboot(const std::string& Filename, const TWinFileErrCallback& aErrCallback) {
  uint32_t attrs = GetFileAttr(Filename, aErrCallback);
  if (attrs == INVALID_FILE_ATTRIBUTES) return false;
  // A read-only file cannot be deleted, at the next start either, so the bit is cleared now. If
  // that fails, no deletion is scheduled.
  if ((attrs & FILE_ATTRIBUTE_READONLY) != 0 &&
      SetFileAttr(Filename, attrs & ~FILE_ATTRIBUTE_READONLY, aErrCallback) != 0)
    return false;
  // A null target together with the delay flag means delete rather than move. After success the
  // read-only bit stays cleared until the restart.
  if (::MoveFileExW(LongName(Filename).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return true;
  ReportWinFileErr(aErrCallback, ::GetLastError(), Filename, "MoveFileExW");
  // The deletion was not scheduled, so the file stays and gets back the attributes read at the
  // start.
  SetFileAttr(Filename, attrs, aErrCallback);
  return false;
}

// Reads the zone mark that Windows keeps in an alternate stream of the file. The stream holds ini
// text, so the profile reader can take it by the name "file:Zone.Identifier". No stream, section
// or key gives the empty default, and so false.
bool TWindowsFS::NTFSFileBlocked(const std::string& aFilename) {
  std::wstring stream = LongName(aFilename) + L":Zone.Identifier";
  // Room for 16 characters and the closing null; a longer value is cut off there.
  wchar_t buf[17] = {};
  ::GetPrivateProfileStringW(L"ZoneTransfer", L"ZoneID", L"", buf, 17, stream.c_str());
  std::wstring text(buf);
  size_t b = 0, e = text.size();
  while (b < e && text[b] <= L' ') ++b;
  while (e > b && text[e - 1] <= L' ') --e;
  text = text.substr(b, e - b);
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  long zone = std::wcstol(text.c_str(), &end, 10);
  // The whole text must be a number: "3" stops at its end and is accepted, "3x" stops at the x and
  // is not.
  if (end == nullptr || *end != L'\0') return false;
  // The test is for a valid zone number, not for a certain zone: 0 and 3 both give true, -1 and 7
  // give false.
  return zone >= 0 && zone <= 4;
}

uint32_t TWindowsFS::DeleteFile(const std::string& aFilename, const TWinFileErrCallback& aErrCallback) {
  if (::DeleteFileW(LongName(aFilename).c_str())) return 0;
  DWORD e = ::GetLastError();
  // The last error is not put back after the callback here, so callers should rely on the returned
  // code.
  ReportWinFileErr(aErrCallback, e, aFilename);
  return e;
}

// Looks up the six functions by name at run time, because a direct import would keep the program
// from starting on a Windows that lacks them.
void TWindowsFS::LoadPlaceHolderApi() {
  auto forgetAll = [] {
    GRtlSetThreadPlaceholderCompatibilityMode = nullptr;
    GRtlSetProcessPlaceholderCompatibilityMode = nullptr;
    GRtlQueryThreadPlaceholderCompatibilityMode = nullptr;
    GRtlQueryProcessPlaceholderCompatibilityMode = nullptr;
    GRtlIsCloudFilesPlaceholder = nullptr;
    GRtlIsPartialPlaceholder = nullptr;
  };
  // Starts as true so that an older Windows or an ntdll handle that was not found needs no
  // assignment of its own.
  bool missing = true;
  try {
    if (IsWindows10OrLater()) {
      // ntdll is in every process; it is not loaded anew.
      HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
      if (ntdll != nullptr) {
        GRtlSetThreadPlaceholderCompatibilityMode =
            ProcIn<TRtlSetPlaceholderCompatibilityMode>(ntdll, "RtlSetThreadPlaceholderCompatibilityMode");
        GRtlSetProcessPlaceholderCompatibilityMode =
            ProcIn<TRtlSetPlaceholderCompatibilityMode>(ntdll, "RtlSetProcessPlaceholderCompatibilityMode");
        GRtlQueryThreadPlaceholderCompatibilityMode =
            ProcIn<TRtlQueryPlaceholderCompatibilityMode>(ntdll, "RtlQueryThreadPlaceholderCompatibilityMode");
        GRtlQueryProcessPlaceholderCompatibilityMode =
            ProcIn<TRtlQueryPlaceholderCompatibilityMode>(ntdll, "RtlQueryProcessPlaceholderCompatibilityMode");
        GRtlIsCloudFilesPlaceholder = ProcIn<TRtlIsPlaceholder>(ntdll, "RtlIsCloudFilesPlaceholder");
        GRtlIsPartialPlaceholder = ProcIn<TRtlIsPlaceholder>(ntdll, "RtlIsPartialPlaceholder");
        // One absent function is enough to set the flag, yet the pointers that were found are
        // kept.
        missing = GRtlSetThreadPlaceholderCompatibilityMode == nullptr ||
                  GRtlSetProcessPlaceholderCompatibilityMode == nullptr ||
                  GRtlQueryThreadPlaceholderCompatibilityMode == nullptr ||
                  GRtlQueryProcessPlaceholderCompatibilityMode == nullptr || GRtlIsCloudFilesPlaceholder == nullptr ||
                  GRtlIsPartialPlaceholder == nullptr;
      }
    } else {
      forgetAll();
    }
  } catch (const std::exception&) {
    // An exception may come after some pointers were filled; clearing all of them avoids a
    // half-loaded set.
    forgetAll();
    missing = true;
  }
  GPlaceHolderApiMissing = missing;
}

// ---- Folders, file times and sizes ----

namespace {

constexpr uint32_t kErrorInvalidTime = 1901;  // ERROR_INVALID_TIME

// Unlike WithoutTrailingDelimiter this leaves a trailing "/" in place.
std::string WithoutTrailingBackslash(std::string s) {
  if (!s.empty() && s.back() == '\\') s.pop_back();
  return s;
}

// Folders open only with backup semantics; links are opened themselves
// rather than their targets when asked.
DWORD TimeOpenFlags(const std::string& aLongName, bool aDoNotFollow) {
  DWORD flags = 0;
  if (TFilenameUtils::IsFolder(aLongName)) flags |= FILE_FLAG_BACKUP_SEMANTICS;
  if (aDoNotFollow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  return flags;
}

HANDLE OpenForTimes(const std::string& aLongName, DWORD aAccess, DWORD aFlags) {
  // OPEN_EXISTING makes a missing file an error instead of creating an empty one just to date it.
  return ::CreateFileW(ToWide(aLongName).c_str(), aAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       aFlags, nullptr);
}

// The high half is widened before the shift, since a 32-bit value cannot be shifted by 32. High 1
// and low 0 give 4294967296.
int64_t FileTimeValue(const FILETIME& ft) {
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

// The reverse of FileTimeValue. Going through the unsigned type makes the right shift fill with
// zeros.
FILETIME FileTimeOf(int64_t aValue) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(aValue) & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(aValue) >> 32);
  return ft;
}

TDateTime LocalOf(const FILETIME& ft) {
  return WindowsFSDetail::FileTimeToLocal(FileTimeValue(ft), WindowsFSDetail::ZoneRulesSource());
}

// A one-entry search for a name that the attribute query could not
// describe; with aDoNotFollow a link's own data is kept. The search is
// closed before its entry is read.
bool ProbeEntry(const std::string& aName, bool aDoNotFollow, TFindingFilesDetails& aFound, DWORD& aLastError) {
  // The search takes wildcards; a name holding one would describe whatever
  // entry happens to match it.
  std::string part = TFilenameUtils::ExtractFilenameEx(aName);
  // Only the last part of the name is examined, so the "?" in a "\\?\" prefix does not count as a
  // wildcard.
  if (part.find_first_of("*?") != std::string::npos) {
    aLastError = ERROR_INVALID_NAME;
    return false;
  }
  TFindingFilesRec rec;
  bool found = TFindingFiles::FindFirstLegacy(aName, rec, false, aDoNotFollow, aDoNotFollow);
  // Closing starts the record afresh, error included.
  aLastError = found ? 0 : rec.Details.LastError;
  TFindingFiles::FindClose(rec);
  aFound = rec.Details;
  return found;
}

// Needs no open handle on the file, and describes a link itself rather than its target.
bool AttributeData(const std::string& aName, WIN32_FILE_ATTRIBUTE_DATA& aData) {
  return ::GetFileAttributesExW(ToWide(TFilenameUtils::WideFilename(aName)).c_str(), GetFileExInfoStandard,
                                &aData) != FALSE;
}

// ReadOneTime tells only Creation from the rest and would answer LastAccess with the last write
// time; its callers pass Creation or LastWrite. SetOneTime handles all three.
enum class TWhichTime { Creation, LastAccess, LastWrite };

// One time of a file: the attribute query, else the probe, else none.
TDateTime ReadOneTime(const std::string& aFileName, TWhichTime aWhich, const TWinFileErrCallback& aErrCallback) {
  std::string name = WithoutTrailingBackslash(aFileName);
  // 1.0 stands for "no date" throughout these methods, for reading and writing alike; real dates
  // lie above it.
  TDateTime result = 1.0;
  WIN32_FILE_ATTRIBUTE_DATA attr;
  TFindingFilesDetails found;
  DWORD err = 0;
  if (AttributeData(name, attr)) {
    result = LocalOf(aWhich == TWhichTime::Creation ? attr.ftCreationTime : attr.ftLastWriteTime);
  } else {
    err = ::GetLastError();
    // The probe overwrites err in every case: 0 when it finds the entry, otherwise its own error,
    // which then replaces that of the attribute query.
    if (ProbeEntry(name, true, found, err))
      result = LocalOf(aWhich == TWhichTime::Creation ? found.CreationTime : found.LastWriteTime);
  }
  // Catches two cases: neither way found the file, or the file time converted to a value that is
  // no usable date.
  if (result <= 1.0) {
    if (err == 0) err = ::GetLastError();
    ReportWinFileErr(aErrCallback, err, aFileName);
    ::SetLastError(err);
    return 1.0;
  }
  return result;
}

// Local date to FILETIME for the writers: 0 with the file time, or the
// error; a raised conversion's message goes to aMessage.
uint32_t ConvertForWriting(TDateTime aLocal, FILETIME& aOut, std::string& aMessage) {
  try {
    int64_t ft = 0;
    // A date refused without an exception leaves aMessage empty, and aOut is untouched. Callers
    // can tell this from a raised conversion, whose message is never empty.
    if (!WindowsFSDetail::LocalToFileTime(aLocal, WindowsFSDetail::ZoneRulesSource(), ft))
      return kErrorInvalidTime;
    aOut = FileTimeOf(ft);
    return 0;
  } catch (const std::exception& e) {
    aMessage = e.what();
    if (aMessage.empty()) aMessage = "Invalid local time";
    return kErrorInvalidTime;
  }
}

uint32_t SetOneTime(const std::string& aFileName, TDateTime aValue, TWhichTime aWhich,
                    const TWinFileErrCallback& aErrCallback, bool aDoNotFollow) {
  // No date to write. The callback hears of it with code 0 and a text, but the return value is 0
  // as well, so a caller without a callback cannot tell that nothing was set.
  if (aValue <= 1.0) {
    ReportWinFileErr(aErrCallback, 0, aFileName, "Invalid DT");
    return 0;
  }
  std::string longName = TFilenameUtils::WideFilename(aFileName);
  // The file is opened before the date is converted, so when both are bad the open error is the
  // one reported.
  THandleHolder h(OpenForTimes(longName, FILE_WRITE_ATTRIBUTES, TimeOpenFlags(longName, aDoNotFollow)));
  if (!h.Valid()) {
    DWORD e = ::GetLastError();
    ReportWinFileErr(aErrCallback, e, aFileName);
    ::SetLastError(e);
    return e;
  }
  FILETIME ft{};
  std::string message;
  uint32_t r = ConvertForWriting(aValue, ft, message);
  if (r != 0) {
    ReportWinFileErr(aErrCallback, r, aFileName, message);
    ::SetLastError(r);
    return r;
  }
  // SetFileTime leaves alone a time whose pointer is null, so just the chosen one changes.
  const FILETIME* creation = aWhich == TWhichTime::Creation ? &ft : nullptr;
  const FILETIME* access = aWhich == TWhichTime::LastAccess ? &ft : nullptr;
  const FILETIME* write = aWhich == TWhichTime::LastWrite ? &ft : nullptr;
  if (!::SetFileTime(h.Get(), creation, access, write)) {
    DWORD e = ::GetLastError();
    ReportWinFileErr(aErrCallback, e, aFileName);
    ::SetLastError(e);
    return e;
  }
  return 0;
}

}  // namespace

bool WindowsFSDetail::SystemZoneRules(int aYear, TTimeZoneRules& aRules) {
  // File times begin in 1601 and 30827 is the last year a SYSTEMTIME can hold. The check also
  // keeps the cast to USHORT from cutting the year.
  if (aYear < 1601 || aYear > 30827) return false;
  TIME_ZONE_INFORMATION tzi{};
  // A null zone means the one the system is set to now, with the rules it has for the given year.
  if (!::GetTimeZoneInformationForYear(static_cast<USHORT>(aYear), nullptr, &tzi)) return false;
  // Copies the fields as they are, so the reader of the rules must know their Windows meaning.
  // With Year 0, Day is the week of the month and 5 the last: Month 3, DayOfWeek 0, Day 5 is the
  // last Sunday in March. Month 0 means no change of clocks.
  auto fields = [](const SYSTEMTIME& st) {
    TDateTimeFields f;
    f.Year = st.wYear;
    f.Month = st.wMonth;
    f.DayOfWeek = st.wDayOfWeek;
    f.Day = st.wDay;
    f.Hour = st.wHour;
    f.Minute = st.wMinute;
    f.Second = st.wSecond;
    f.Milliseconds = st.wMilliseconds;
    return f;
  };
  // Biases are minutes to add to local time to get UTC. One hour east of Greenwich is -60, and a
  // DaylightBias of -60 makes it -120 in summer.
  aRules.Bias = tzi.Bias;
  aRules.StandardBias = tzi.StandardBias;
  aRules.DaylightBias = tzi.DaylightBias;
  aRules.StandardDate = fields(tzi.StandardDate);
  aRules.DaylightDate = fields(tzi.DaylightDate);
  return true;
}

uint32_t TWindowsFS::RemoveDirectory(const std::string& aDir, const TWinFileErrCallback& aErrCallback, bool NotIfJP) {
  uint32_t r = 0;
  try {
    std::string plain = WithoutTrailingBackslash(aDir);
    bool attrsRead = false;
    uint32_t attrs = INVALID_FILE_ATTRIBUTES;
    if (NotIfJP) {
      attrs = GetFileAttr(plain, aErrCallback);
      attrsRead = true;
      // A junction or other reparse point is left in place and 0 is returned, so success does not
      // prove that the folder is gone. A failed attribute read does not stop the removal.
      if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return 0;
    }
    std::wstring wide = ToWide(TFilenameUtils::WideDirectory(aDir));
    if (::RemoveDirectoryW(wide.c_str())) {
      r = 0;
    } else {
      r = ::GetLastError();
      // A read-only folder is refused with this error, so the bit is cleared and the removal tried
      // once more. Attributes already read for NotIfJP are used again, which also avoids a second
      // report of the same failure.
      if (r == ERROR_ACCESS_DENIED) {
        if (!attrsRead) attrs = GetFileAttr(plain, aErrCallback);
        if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) != 0) {
          SetFileAttr(plain, attrs & ~FILE_ATTRIBUTE_READONLY, aErrCallback);
          // If the second try fails too, r keeps the first access-denied error and the folder gets
          // its old attributes back.
          if (::RemoveDirectoryW(wide.c_str()))
            r = 0;
          else
            SetFileAttr(plain, attrs, aErrCallback);
        }
      }
    }
  } catch (const std::exception&) {
    r = LastWinError();
  }
  // The removal itself is reported here once, after the retry, so a first refusal that was
  // overcome stays silent.
  if (r != 0) ReportWinFileErr(aErrCallback, r, aDir);
  return r;
}

TDateTime TWindowsFS::GetFileAge(const std::string& FileName, const TWinFileErrCallback& aErrCallback) {
  return ReadOneTime(FileName, TWhichTime::LastWrite, aErrCallback);
}

TDateTime TWindowsFS::GetFileCreation(const std::string& FileName, const TWinFileErrCallback& aErrCallback) {
  return ReadOneTime(FileName, TWhichTime::Creation, aErrCallback);
}

uint32_t TWindowsFS::SetFileAge(const std::string& FileName, TDateTime LastModDateTime,
                                const TWinFileErrCallback& aErrCallback, bool aDoNotFollow) {
  return SetOneTime(FileName, LastModDateTime, TWhichTime::LastWrite, aErrCallback, aDoNotFollow);
}

uint32_t TWindowsFS::SetFileCreation(const std::string& FileName, TDateTime CreationDateTime,
                                     const TWinFileErrCallback& aErrCallback, bool aDoNotFollow) {
  return SetOneTime(FileName, CreationDateTime, TWhichTime::Creation, aErrCallback, aDoNotFollow);
}

uint32_t TWindowsFS::SetFileLastAccess(const std::string& FileName, TDateTime LastAccessDateTime,
                                       const TWinFileErrCallback& aErrCallback, bool aDoNotFollow) {
  return SetOneTime(FileName, LastAccessDateTime, TWhichTime::LastAccess, aErrCallback, aDoNotFollow);
}

void TWindowsFS::SetFileDates(const std::string& aFilename, TDateTime aModDT, TDateTime aCreateDT,
                              TDateTime aAccessDT, const TWinFileErrCallback& aErrCallback, bool aDoNotFollow) {
  std::string longName = TFilenameUtils::WideFilename(aFilename);
  THandleHolder h(OpenForTimes(longName, FILE_WRITE_ATTRIBUTES, TimeOpenFlags(longName, aDoNotFollow)));
  if (!h.Valid()) {
    ReportWinFileErr(aErrCallback, ::GetLastError(), aFilename);
    return;
  }
  struct TPart {
    TDateTime Value;
    const char* Label;
    FILETIME Time;
    bool Use;
  };
  // The order is that of SetFileTime's parameters: creation, access, write. The call below picks
  // the entries by index, so keep the two in step.
  TPart parts[3] = {{aCreateDT, "Create: ", {}, false},
                    {aAccessDT, "Access: ", {}, false},
                    {aModDT, "LastMod: ", {}, false}};
  bool any = false;
  for (TPart& p : parts) {
    // A value without a date is passed over in silence, whereas SetOneTime reports it.
    if (p.Value <= 1.0) continue;
    std::string message;
    uint32_t r = ConvertForWriting(p.Value, p.Time, message);
    if (r != 0) {
      // One bad date does not hold back the others. The label tells the callback which one it was,
      // as in "Create: " followed by the raised message or, without one, the system's text for the
      // code.
      ReportWinFileErr(aErrCallback, r, aFilename, p.Label + (message.empty() ? SysErrorMessage(r) : message));
      continue;
    }
    p.Use = true;
    any = true;
  }
  if (!any) return;
  try {
    if (!::SetFileTime(h.Get(), parts[0].Use ? &parts[0].Time : nullptr, parts[1].Use ? &parts[1].Time : nullptr,
                       parts[2].Use ? &parts[2].Time : nullptr))
      ReportWinFileErr(aErrCallback, ::GetLastError(), aFilename);
  } catch (const std::exception& e) {
    ReportWinFileErr(aErrCallback, LastWinError(), aFilename, e.what());
  }
}

uint32_t TWindowsFS::CopyFileDates(const std::string& aFrom, const std::string& aTo, TDateTime& aModDT,
                                   TDateTime& aCreateDT, TDateTime& aAccessDT,
                                   const TWinFileErrCallback& aErrCallback, bool aDoNotFollow) {
  // Set first, so that every early return leaves the caller with "no date" in all three.
  aModDT = aCreateDT = aAccessDT = 1.0;
  std::string fromLong = TFilenameUtils::WideFilename(aFrom);
  // Worked out from aFrom alone and used to open aTo as well, so both should be of the same kind:
  // a folder cannot be opened with the flags of a file.
  DWORD flags = TimeOpenFlags(fromLong, aDoNotFollow);
  THandleHolder from(OpenForTimes(fromLong, FILE_READ_ATTRIBUTES, flags));
  if (!from.Valid()) {
    DWORD e = ::GetLastError();
    ReportWinFileErr(aErrCallback, e, aFrom);
    return e;
  }
  THandleHolder to(OpenForTimes(TFilenameUtils::WideFilename(aTo), FILE_WRITE_ATTRIBUTES, flags));
  if (!to.Valid()) {
    DWORD e = ::GetLastError();
    ReportWinFileErr(aErrCallback, e, aTo);
    return e;
  }
  // Each step needs the one before: times that were not read are never set.
  FILETIME creation{}, access{}, write{};
  if (!::GetFileTime(from.Get(), &creation, &access, &write)) {
    DWORD e = ::GetLastError();
    ReportWinFileErr(aErrCallback, e, "GetFileTime:" + aFrom);
    return e;
  }
  // The raw file times are handed over, so the copy is exact; the conversion to local dates below
  // serves only the caller's output values.
  if (!::SetFileTime(to.Get(), &creation, &access, &write)) {
    DWORD e = ::GetLastError();
    ReportWinFileErr(aErrCallback, e, "SetFileTime:" + aTo);
    return e;
  }
  aCreateDT = LocalOf(creation);
  aModDT = LocalOf(write);
  aAccessDT = LocalOf(access);
  return 0;
}

int64_t TWindowsFS::GetFileSize(const std::string& FileName, bool& AccessDenied, bool& NetworkDown,
                                const TWinFileErrCallback& aErrCallback) {
  AccessDenied = false;
  NetworkDown = false;
  std::string name = WithoutTrailingBackslash(FileName);
  WIN32_FILE_ATTRIBUTE_DATA attr;
  if (AttributeData(name, attr)) {
    if ((attr.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 0;
    // Joins the two 32-bit halves: high 1 and low 5 give 4294967301 bytes. A folder has already
    // answered 0 above.
    return static_cast<int64_t>((static_cast<uint64_t>(attr.nFileSizeHigh) << 32) | attr.nFileSizeLow);
  }
  TFindingFilesDetails found;
  DWORD err = 0;
  // A file in exclusive use can refuse the attribute query and still be listed in its folder, so
  // the search is a second chance to get the size.
  if (ProbeEntry(name, true, found, err)) return (found.Attr & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : found.Size;
  AccessDenied = err == ERROR_ACCESS_DENIED;
  // At most one of the two flags is set: an access-denied error already explains the failure, and
  // the network is then not asked about.
  NetworkDown = AccessDenied ? false : NetworkIsDown(err, aErrCallback);
  ReportWinFileErr(aErrCallback, err, FileName);
  // Keeps failure apart from 0, which an empty file or a folder gives.
  return -1;
}

int64_t TWindowsFS::GetFileSize(const std::string& FileName, const TWinFileErrCallback& aErrCallback) {
  bool accessDenied = false, networkDown = false;
  return GetFileSize(FileName, accessDenied, networkDown, aErrCallback);
}

namespace {

// The date readers by directory search; a link's target gives the times
// unless aDoNotFollow.
bool SearchDates(const std::string& aFileName, bool aDoNotFollow, TFindingFilesDetails& aFound, DWORD& aErr) {
  // Goes straight to the search, without the attribute query that ReadOneTime tries first, because
  // the search can be told whether to follow a link. The trailing backslash goes because a search
  // needs a name as its last part.
  return ProbeEntry(WithoutTrailingBackslash(aFileName), aDoNotFollow, aFound, aErr);
}

}  // namespace

bool TWindowsFS::GetFileDetails(const std::string& FileName, TDateTime& aMod, TDateTime& aCreate, TDateTime& aAccess,
                                uint32_t& aAttr, const TWinFileErrCallback& aErrCallback, bool aDoNotFollow) {
  TFindingFilesDetails found;
  DWORD err = 0;
  if (SearchDates(FileName, aDoNotFollow, found, err)) {
    aMod = LocalOf(found.LastWriteTime);
    aCreate = LocalOf(found.CreationTime);
    aAccess = LocalOf(found.LastAccessTime);
    aAttr = found.Attr;
    return true;
  }
  // On failure every output gets a defined value. GetFileLastAccess relies on this.
  aMod = aCreate = aAccess = 1.0;
  aAttr = 0;
  ReportWinFileErr(aErrCallback, err, FileName);
  ::SetLastError(err);
  return false;
}

bool TWindowsFS::GetFileDates(const std::string& FileName, TDateTime& aMod, TDateTime& aCreate, TDateTime& aAccess,
                              const TWinFileErrCallback& aErrCallback, bool aDoNotFollow) {
  uint32_t attr = 0;
  return GetFileDetails(FileName, aMod, aCreate, aAccess, attr, aErrCallback, aDoNotFollow);
}

TDateTime TWindowsFS::GetFileLastAccess(const std::string& FileName, const TWinFileErrCallback& aErrCallback,
                                        bool aDoNotFollow) {
  TDateTime mod, create, access;
  // The result can be ignored, since a failure has set access to 1.0, which is then returned as
  // "no date".
  GetFileDates(FileName, mod, create, access, aErrCallback, aDoNotFollow);
  return access;
}

FILETIME TWindowsFS::GetFileLastAccessFT(const std::string& FileName, const TWinFileErrCallback& aErrCallback,
                                         bool aDoNotFollow) {
  TFindingFilesDetails found;
  DWORD err = 0;
  FILETIME result{};
  if (SearchDates(FileName, aDoNotFollow, found, err)) result = found.LastAccessTime;
  // A zero file time means none, whether the search failed or the file system keeps no access
  // time. Both are reported, and the caller gets zero.
  if (result.dwLowDateTime == 0 && result.dwHighDateTime == 0) {
    if (err == 0) err = ::GetLastError();
    ReportWinFileErr(aErrCallback, err, FileName);
    ::SetLastError(err);
  }
  return result;
}

// While the object lives, Windows returns critical errors, such as a drive without a disk, to the
// calling code instead of showing a dialog. The old mode and whether the change took hold are kept
// for the destructor.
TCriticalErrorsOff::TCriticalErrorsOff() { FSet = SetThreadErrorModeCompat(SEM_FAILCRITICALERRORS, FOldMode); }

// The error mode belongs to the thread, so the object must end on the thread that made it. Nested
// objects must end in reverse order, as locals do, for each to bring back the right mode.
TCriticalErrorsOff::~TCriticalErrorsOff() { RestoreThreadErrorMode(FSet, FOldMode); }
