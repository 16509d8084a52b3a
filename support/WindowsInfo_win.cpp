/*
 * Answers the questions of WindowsInfo.h through the Windows API. Functions that may be absent are
 * looked up at run time and tested for nullptr, so a system without them gets a failure value or
 * an older call instead of a program that does not start. Parent lookups walk a process snapshot
 * to this process's own entry, which holds the parent's id. The handles opened here belong to
 * THandleCloser. Only the version.dll module and the real Windows version are kept between calls,
 * each in a function-local static set on first use.
 */
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <winver.h>

#include <cstring>
#include <cwchar>
#include <vector>

#include "classlib/WinProc.h"
#include "classlib/WinText.h"
#include "support/WindowsInfo.h"

namespace {

template <typename Fn>
Fn Kernel32Proc(const char* aName) {
  return ProcIn<Fn>(::GetModuleHandleW(L"kernel32.dll"), aName);
}

// version.dll is no known system DLL: loaded from the system folder by its
// full name, so that a DLL of that name beside a downloaded program (such as
// a self-executing patch) is never the one used.
HMODULE VersionDll() {
  // Loaded on the first call and not freed here, so function pointers taken from the module stay
  // valid.
  static HMODULE module = LoadSystemLibrary(L"version.dll");
  return module;
}

// Tests both failure values because CreateToolhelp32Snapshot reports INVALID_HANDLE_VALUE and
// OpenProcess reports nullptr. Keep it a local and do not copy it: each copy would close the same
// handle.
struct THandleCloser {
  HANDLE Handle;
  ~THandleCloser() {
    if (Handle != nullptr && Handle != INVALID_HANDLE_VALUE) ::CloseHandle(Handle);
  }
};

std::string EntryExeName(const PROCESSENTRY32W& aEntry) {
  // Taken only up to the end of the record's own array.
  return FromWide(std::wstring_view(aEntry.szExeFile, ::wcsnlen(aEntry.szExeFile, MAX_PATH)));
}

// Walks a process snapshot until aVisit returns true; false when the
// snapshot could not be taken or walked.
template <typename Visit>
bool WalkProcesses(Visit aVisit) {
  THandleCloser snap{::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)};
  if (snap.Handle == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry;
  std::memset(&entry, 0, sizeof(entry));
  // Must be set before the first call; Process32FirstW refuses a record whose size is not filled
  // in.
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snap.Handle, &entry); more; more = ::Process32NextW(snap.Handle, &entry)) {
    if (aVisit(entry)) break;
  }
  return true;
}

}  // namespace

namespace WindowsInfoPlatform {

bool RealWindowsVersion(uint32_t& aMajor, uint32_t& aMinor) {
  struct TVersion {
    bool Known = false;
    uint32_t Major = 0, Minor = 0;
  };
  static const TVersion version = [] {
    TVersion v;
    using TRtlGetVersion = LONG(NTAPI*)(OSVERSIONINFOW*);
    auto getVersion = ProcIn<TRtlGetVersion>(::GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    // A status of 0 means success. Otherwise Known stays false and both numbers 0, and that answer
    // is kept for later calls too.
    if (getVersion != nullptr && getVersion(&info) == 0) v = TVersion{true, info.dwMajorVersion, info.dwMinorVersion};
    return v;
  }();
  aMajor = version.Major;
  aMinor = version.Minor;
  return version.Known;
}

std::string ModuleFileName() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    // A buffer that is too small is filled and its own size returned, so only a smaller count
    // proves a whole path. The size doubles from 260 up to 66560; a path that does not fit even
    // there gives an empty string.
    if (n < buf.size()) return FromWide(std::wstring_view(buf.data(), n));
    if (buf.size() >= 65536) return std::string();
    buf.resize(buf.size() * 2);
  }
}

bool IsPathDelimiter(char c) { return c == '\\' || c == '/'; }

bool IsDriveDelimiter(char c) { return c == ':'; }

char PathDelimiter() { return '\\'; }

uint64_t HighestApplicationAddress() {
  SYSTEM_INFO si;
  std::memset(&si, 0, sizeof(si));
  ::GetSystemInfo(&si);
  // Going through the unsigned uintptr_t keeps a 32-bit address above 2 GB from being
  // sign-extended when it widens to 64 bits.
  return reinterpret_cast<uintptr_t>(si.lpMaximumApplicationAddress);
}

bool AvailablePhysicalBytes(uint64_t& aBytes) {
  MEMORYSTATUSEX ms;
  std::memset(&ms, 0, sizeof(ms));
  // GlobalMemoryStatusEx fails unless the length is filled in first.
  ms.dwLength = sizeof(ms);
  if (!::GlobalMemoryStatusEx(&ms)) return false;
  aBytes = ms.ullAvailPhys;
  return true;
}

bool ReadFileVersion(const std::string& aFilename, int32_t& aMajor, int32_t& aMinor, int32_t& aRelease,
                     int32_t& aBuild) {
  HMODULE dll = VersionDll();
  auto sizeOf = ProcIn<decltype(&::GetFileVersionInfoSizeW)>(dll, "GetFileVersionInfoSizeW");
  auto getInfo = ProcIn<decltype(&::GetFileVersionInfoW)>(dll, "GetFileVersionInfoW");
  auto query = ProcIn<decltype(&::VerQueryValueW)>(dll, "VerQueryValueW");
  if (sizeOf == nullptr || getInfo == nullptr || query == nullptr) return false;

  std::wstring name = ToWide(aFilename);
  DWORD handle = 0;
  DWORD size = sizeOf(name.c_str(), &handle);
  // A size of 0 is how a file without version information, or one that cannot be read, shows
  // itself.
  if (size == 0) return false;
  std::vector<unsigned char> buf(size);
  if (!getInfo(name.c_str(), 0, size, buf.data())) return false;
  void* block = nullptr;
  UINT len = 0;
  if (!query(buf.data(), L"\\", &block, &len) || block == nullptr || len < sizeof(VS_FIXEDFILEINFO)) return false;
  // Only a whole record inside our own buffer is read.
  uintptr_t at = reinterpret_cast<uintptr_t>(block), begin = reinterpret_cast<uintptr_t>(buf.data());
  // The order matters: the first test keeps the subtraction from wrapping, the second keeps the
  // remaining size from doing so. For the 52-byte record in a buffer of 100 bytes, offset 40
  // leaves 60 and passes, offset 60 leaves 40 and fails.
  if (at < begin || at - begin > buf.size() || buf.size() - (at - begin) < sizeof(VS_FIXEDFILEINFO)) return false;
  VS_FIXEDFILEINFO info;
  // Copied out, since the byte buffer need not be aligned for the structure.
  std::memcpy(&info, block, sizeof(info));
  // Each 32-bit word packs two numbers: 0x000A0002 gives major 10 and minor 2.
  aMajor = HIWORD(info.dwFileVersionMS);
  aMinor = LOWORD(info.dwFileVersionMS);
  aRelease = HIWORD(info.dwFileVersionLS);
  aBuild = LOWORD(info.dwFileVersionLS);
  return true;
}

// Does its own walk rather than using WalkProcesses, because the result has to name the step that
// failed. Each error code is fetched right after the failing call, before another call can replace
// it. If this process's entry never turns up, the step stays empty and the error 0.
TParentImage FindParentImage() {
  TParentImage r;
  const DWORD self = ::GetCurrentProcessId();
  THandleCloser snap{::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)};
  if (snap.Handle == INVALID_HANDLE_VALUE) {
    r.Error = ::GetLastError();
    r.Step = "CreateToolhelp32Snapshot";
    return r;
  }
  PROCESSENTRY32W entry;
  std::memset(&entry, 0, sizeof(entry));
  entry.dwSize = sizeof(entry);
  if (!::Process32FirstW(snap.Handle, &entry)) {
    r.Error = ::GetLastError();
    r.Step = "Process32FirstW";
    return r;
  }
  do {
    // In a do-while loop, continue still evaluates the condition, so this moves on to the next
    // entry.
    if (entry.th32ProcessID != self) continue;
    HANDLE parent = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ParentProcessID);
    if (parent != nullptr) {
      THandleCloser closer{parent};
      r.Error = GetProcessImageName(parent, r.Image, 8192);
      // Set on success as well; Ok tells whether the path was found.
      r.Step = "QueryFullProcessImageName";
      r.Ok = r.Error == 0 && !r.Image.empty();
    } else {
      r.Error = ::GetLastError();
      r.Step = "OpenProcess";
    }
    break;
  } while (::Process32NextW(snap.Handle, &entry));
  return r;
}

}  // namespace WindowsInfoPlatform

bool IsWindows64() {
  if constexpr (sizeof(void*) == 8) {
    return true;
  } else {
    // A 32-bit program runs on 64-bit Windows only under WOW64; without the
    // function the system is a 32-bit one that predates it.
    auto isWow64 = Kernel32Proc<decltype(&::IsWow64Process)>("IsWow64Process");
    BOOL wow64 = FALSE;
    return isWow64 != nullptr && isWow64(::GetCurrentProcess(), &wow64) && wow64;
  }
}

int64_t GetWorkingSetKB() {
  PROCESS_MEMORY_COUNTERS pmc;
  std::memset(&pmc, 0, sizeof(pmc));
  pmc.cb = sizeof(pmc);
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &pmc, sizeof(pmc))) return -1;
  return static_cast<int64_t>(pmc.WorkingSetSize >> 10);
}

uint32_t GetProcessImageName(HANDLE aProcess, std::string& aName, uint32_t aMaxLen) {
  uint32_t result = ERROR_NOT_SUPPORTED;
  try {
    std::vector<wchar_t> buf(static_cast<size_t>(aMaxLen) + 1, L'\0');
    auto query = Kernel32Proc<decltype(&::QueryFullProcessImageNameW)>("QueryFullProcessImageNameW");
    if (query != nullptr) {
      // Goes in as the buffer size in characters and comes back as the length without the
      // terminating zero. If the function is missing, result keeps its starting
      // ERROR_NOT_SUPPORTED.
      DWORD count = aMaxLen;
      if (query(aProcess, 0, buf.data(), &count)) {
        aName = FromWide(std::wstring_view(buf.data(), count < aMaxLen ? count : aMaxLen));
        result = 0;
      } else {
        result = ::GetLastError();
        // A failure must never read as success with a stale name.
        if (result == 0) result = ERROR_GEN_FAILURE;
      }
    }
  } catch (...) {
    result = ERROR_NOT_SUPPORTED;
  }
  if (result != 0) aName.clear();
  return result;
}

std::string GetParentExeName() {
  try {
    const DWORD self = ::GetCurrentProcessId();
    DWORD parentId = 0;
    WalkProcesses([&](const PROCESSENTRY32W& e) {
      if (e.th32ProcessID != self) return false;
      parentId = e.th32ParentProcessID;
      return true;
    });
    if (parentId == 0) return std::string();
    std::string name;
    // A second walk is needed because the parent may stand before this process in the list. The
    // name comes from the snapshot itself, so it is available even where OpenProcess is refused; a
    // parent that has already ended gives an empty name.
    WalkProcesses([&](const PROCESSENTRY32W& e) {
      if (e.th32ProcessID != parentId) return false;
      name = EntryExeName(e);
      return true;
    });
    return name;
  } catch (...) {
    return std::string();
  }
}

bool SetThreadErrorModeCompat(uint32_t aNewMode, uint32_t& aOldMode) {
  try {
    OSVERSIONINFOW vi;
    std::memset(&vi, 0, sizeof(vi));
    vi.dwOSVersionInfoSize = sizeof(vi);
    ::GetVersionExW(&vi);
    // Thread error modes begin with version 6.1: 6.0 goes to SetErrorMode below, 6.1 and 10.0 to
    // SetThreadErrorMode.
    const bool threadModes = vi.dwPlatformId > VER_PLATFORM_WIN32_NT ||
                             (vi.dwPlatformId == VER_PLATFORM_WIN32_NT &&
                              (vi.dwMajorVersion > 6 || (vi.dwMajorVersion == 6 && vi.dwMinorVersion > 0)));
    if (threadModes) {
      auto setMode = Kernel32Proc<decltype(&::SetThreadErrorMode)>("SetThreadErrorMode");
      if (setMode == nullptr) return false;
      DWORD old = 0;
      if (!setMode(aNewMode, &old)) return false;
      // Written only after the switch worked; on false the caller's value is untouched, and
      // RestoreThreadErrorMode ignores it.
      aOldMode = old;
      return true;
    }
    // Before Windows 7 only the whole process has an error mode.
    aOldMode = ::SetErrorMode(aNewMode);
    return true;
  } catch (...) {
    return false;
  }
}
