/*
 * Reaches Linux from a Windows process through two functions that Wine adds to kernel32.dll. They
 * are looked up at run time, so without Wine the lookups give null and the names come back empty.
 * To start a script, /bin/sh is turned into its Windows name, and both words are quoted for the
 * argument splitter before CreateProcessW gets them.
 */
#include "LinuxShell.h"

#include <windows.h>

#include "classlib/WinText.h"

namespace {

// Wine's own conversions between its names and the Unix ones.
using TUnixName = char*(CDECL*)(LPCWSTR);
using TDosName = WCHAR*(CDECL*)(LPCSTR);

TUnixName UnixNameFn() {
  return reinterpret_cast<TUnixName>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

TDosName DosNameFn() {
  return reinterpret_cast<TDosName>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
}

// A word of a Windows command line, as the splitter that gives a Unix
// program its arguments reads it back.
std::wstring CommandWord(const std::wstring& aWord) {
  std::wstring r = L"\"";
  size_t slashes = 0;
  for (wchar_t c : aWord) {
    if (c == L'\\') {
      ++slashes;
    } else {
      // The run's backslashes are already in r: as many again double them, and one more escapes
      // the quote, so one backslash and a quote become three and a quote.
      if (c == L'"') r.append(slashes + 1, L'\\');
      slashes = 0;
    }
    r.push_back(c);
  }
  // A run at the end is doubled too, or its last backslash would escape the closing quote.
  r.append(slashes, L'\\');
  return r + L"\"";
}

}  // namespace

std::string UnixName(const std::filesystem::path& aPath) {
  TUnixName fn = UnixNameFn();
  char* name = fn ? fn(aPath.c_str()) : nullptr;
  if (!name) return std::string();
  std::string r = name;
  // The name is a process heap block that the caller owns, so it is freed once copied.
  HeapFree(GetProcessHeap(), 0, name);
  return r;
}

std::wstring DosName(const char* aUnixName) {
  TDosName fn = DosNameFn();
  WCHAR* name = fn ? fn(aUnixName) : nullptr;
  if (!name) return std::wstring();
  std::wstring r = name;
  HeapFree(GetProcessHeap(), 0, name);
  return r;
}

std::string ShellWord(const std::string& aWord) {
  std::string r = "'";
  for (char c : aWord) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

std::string LinuxShellMissing() {
  if (!UnixNameFn() || !DosNameFn()) return "not under Wine: no Linux shell";
  if (DosName("/bin/sh").empty()) return "no /bin/sh";
  return std::string();
}

bool StartLinuxShell(const std::string& aScript, const wchar_t* aEnvironment) {
  const std::wstring sh = DosName("/bin/sh");
  if (sh.empty()) return false;
  std::wstring cmd = CommandWord(sh) + L" -c " + CommandWord(ToWide(aScript));
  // TRUE makes the handle inheritable; without it the child could not use it as its standard
  // streams.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                           OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = si.hStdOutput = si.hStdError = nul;
  PROCESS_INFORMATION pi{};
  BOOL ok = CreateProcessW(sh.c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                           const_cast<wchar_t*>(aEnvironment), nullptr, &si, &pi);
  CloseHandle(nul);
  if (!ok) return false;
  if (pi.hThread) CloseHandle(pi.hThread);
  if (pi.hProcess) CloseHandle(pi.hProcess);
  return true;
}
