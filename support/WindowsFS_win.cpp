#include "support/WindowsFS_win.h"

#include <winioctl.h>

#include <cstdlib>
#include <exception>

#include "classlib/WinText.h"
#include "support/FilenameUtils.h"
#include "support/WindowsFS.h"

TRtlSetPlaceholderCompatibilityMode GRtlSetThreadPlaceholderCompatibilityMode = nullptr;
TRtlSetPlaceholderCompatibilityMode GRtlSetProcessPlaceholderCompatibilityMode = nullptr;
TRtlQueryPlaceholderCompatibilityMode GRtlQueryThreadPlaceholderCompatibilityMode = nullptr;
TRtlQueryPlaceholderCompatibilityMode GRtlQueryProcessPlaceholderCompatibilityMode = nullptr;
TRtlIsPlaceholder GRtlIsCloudFilesPlaceholder = nullptr;
TRtlIsPlaceholder GRtlIsPartialPlaceholder = nullptr;

namespace {

std::wstring LongName(const std::string& aName) { return ToWide(TFilenameUtils::WideFilename(aName)); }

template <typename T>
T LookUp(HMODULE aModule, const char* aName) {
  return reinterpret_cast<T>(reinterpret_cast<void*>(::GetProcAddress(aModule, aName)));
}

// The version Windows really is: the older version query answers what the
// program's manifest claims to support.
bool IsWindows10OrLater() {
  using TRtlGetVersion = LONG(NTAPI*)(OSVERSIONINFOW*);
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return false;
  auto getVersion = LookUp<TRtlGetVersion>(ntdll, "RtlGetVersion");
  if (getVersion == nullptr) return false;
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  if (getVersion(&info) != 0) return false;
  if (info.dwPlatformId != VER_PLATFORM_WIN32_NT) return false;
  return info.dwMajorVersion > 6 || (info.dwMajorVersion == 6 && info.dwMinorVersion >= 4);
}

std::string WithoutTrailingDelimiter(std::string s) {
  if (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.pop_back();
  return s;
}

}  // namespace

char TWindowsFS::PathDelimiter() { return '\\'; }

bool TWindowsFS::IsPathDelimiter(char c) { return c == '\\' || c == '/'; }

bool TWindowsFS::IsDriveDesignator(const std::string& aName) { return aName.size() == 2 && aName[1] == ':'; }

uint32_t TWindowsFS::QueryAttributes(const std::string& aLongName, uint32_t& aLastErr) {
  DWORD attrs = ::GetFileAttributesW(ToWide(aLongName).c_str());
  aLastErr = attrs == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : 0;
  return attrs;
}

uint32_t TWindowsFS::MoveNoReplace(const std::string& aLongOld, const std::string& aLongNew, bool aCopyAllowed) {
  std::wstring o = ToWide(aLongOld), n = ToWide(aLongNew);
  BOOL ok = aCopyAllowed ? ::MoveFileExW(o.c_str(), n.c_str(), MOVEFILE_COPY_ALLOWED) : ::MoveFileW(o.c_str(), n.c_str());
  return ok ? 0 : ::GetLastError();
}

uint32_t TWindowsFS::CreateOneDirectory(const std::string& aLongDir) {
  return ::CreateDirectoryW(ToWide(aLongDir).c_str(), nullptr) ? 0 : ::GetLastError();
}

uint32_t TWindowsFS::GetFileAttr(const std::string& aFilename, const TWinFileErrCallback& aErrCallback) {
  DWORD attrs = ::GetFileAttributesW(LongName(aFilename).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES && aErrCallback) {
    DWORD e = ::GetLastError();
    ReportWinFileErr(aErrCallback, e, aFilename);
    ::SetLastError(e);
  }
  return attrs;
}

uint32_t TWindowsFS::SetFileAttr(const std::string& aFilename, uint32_t aAttrs,
                                 const TWinFileErrCallback& aErrCallback) {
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
    return -1;
  }
  return static_cast<TOldWinAttribs>(attrs);
}

uint32_t TWindowsFS::QXWideFileSetAttr(const std::string& aFilename, TOldWinAttribs aFileAttributes,
                                       const TWinFileErrCallback& aErrCallback) {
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
  if (attrs == INVALID_FILE_ATTRIBUTES) result = ::GetLastError();
  // Only a read-only file is in the way; a folder's read-only bit is not.
  bool cleared = false;
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) != 0 &&
      (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    uint32_t e = SetFileAttr(aFileName, attrs & ~FILE_ATTRIBUTE_READONLY, aErrCallback);
    if (e != 0) return e;
    cleared = true;
  }
  HANDLE h = ::CreateFileW(LongName(WithoutTrailingDelimiter(aFileName)).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    result = ::GetLastError();
    ReportWinFileErr(aErrCallback, result, aFileName, "CreateFileW");
  } else {
    USHORT format = aDoCompress ? COMPRESSION_FORMAT_DEFAULT : COMPRESSION_FORMAT_NONE;
    DWORD returned = 0;
    if (!::DeviceIoControl(h, FSCTL_SET_COMPRESSION, &format, sizeof(format), nullptr, 0, &returned, nullptr)) {
      result = ::GetLastError();
      ReportWinFileErr(aErrCallback, result, aFileName, "DeviceIoControl");
    }
    ::CloseHandle(h);
  }
  if (cleared) SetFileAttr(aFileName, attrs, aErrCallback);
  return result;
}

bool TWindowsFS::DeleteFileOnReboot(const std::string& Filename, const TWinFileErrCallback& aErrCallback) {
  uint32_t attrs = GetFileAttr(Filename, aErrCallback);
  if (attrs == INVALID_FILE_ATTRIBUTES) return false;
  if ((attrs & FILE_ATTRIBUTE_READONLY) != 0 &&
      SetFileAttr(Filename, attrs & ~FILE_ATTRIBUTE_READONLY, aErrCallback) != 0)
    return false;
  if (::MoveFileExW(LongName(Filename).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return true;
  ReportWinFileErr(aErrCallback, ::GetLastError(), Filename, "MoveFileExW");
  SetFileAttr(Filename, attrs, aErrCallback);
  return false;
}

bool TWindowsFS::NTFSFileBlocked(const std::string& aFilename) {
  std::wstring stream = LongName(aFilename) + L":Zone.Identifier";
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
  if (end == nullptr || *end != L'\0') return false;
  return zone >= 0 && zone <= 4;
}

uint32_t TWindowsFS::DeleteFile(const std::string& aFilename, const TWinFileErrCallback& aErrCallback) {
  if (::DeleteFileW(LongName(aFilename).c_str())) return 0;
  DWORD e = ::GetLastError();
  ReportWinFileErr(aErrCallback, e, aFilename);
  return e;
}

void TWindowsFS::LoadPlaceHolderApi() {
  auto forgetAll = [] {
    GRtlSetThreadPlaceholderCompatibilityMode = nullptr;
    GRtlSetProcessPlaceholderCompatibilityMode = nullptr;
    GRtlQueryThreadPlaceholderCompatibilityMode = nullptr;
    GRtlQueryProcessPlaceholderCompatibilityMode = nullptr;
    GRtlIsCloudFilesPlaceholder = nullptr;
    GRtlIsPartialPlaceholder = nullptr;
  };
  bool missing = true;
  try {
    if (IsWindows10OrLater()) {
      // ntdll is in every process; it is not loaded anew.
      HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
      if (ntdll != nullptr) {
        GRtlSetThreadPlaceholderCompatibilityMode =
            LookUp<TRtlSetPlaceholderCompatibilityMode>(ntdll, "RtlSetThreadPlaceholderCompatibilityMode");
        GRtlSetProcessPlaceholderCompatibilityMode =
            LookUp<TRtlSetPlaceholderCompatibilityMode>(ntdll, "RtlSetProcessPlaceholderCompatibilityMode");
        GRtlQueryThreadPlaceholderCompatibilityMode =
            LookUp<TRtlQueryPlaceholderCompatibilityMode>(ntdll, "RtlQueryThreadPlaceholderCompatibilityMode");
        GRtlQueryProcessPlaceholderCompatibilityMode =
            LookUp<TRtlQueryPlaceholderCompatibilityMode>(ntdll, "RtlQueryProcessPlaceholderCompatibilityMode");
        GRtlIsCloudFilesPlaceholder = LookUp<TRtlIsPlaceholder>(ntdll, "RtlIsCloudFilesPlaceholder");
        GRtlIsPartialPlaceholder = LookUp<TRtlIsPlaceholder>(ntdll, "RtlIsPartialPlaceholder");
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
    forgetAll();
    missing = true;
  }
  GPlaceHolderApiMissing = missing;
}
