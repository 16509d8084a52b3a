/*
 * Supplies the Windows side of the helpers for the process-information tests. RunSelf builds a
 * command line and an environment block, starts this same program with its standard error going to
 * a temporary file, and returns that text with the exit code. The functions at the end ask Windows
 * for the values that the tests compare with.
 */
#include <windows.h>

#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "classlib/WinText.h"
#include "info_test_platform.h"

const char* const kStdErrLineEnd = "\r\n";
const char* const kExeSuffix = ".exe";

namespace {

// Used for variable names, whose case does not matter on Windows.
bool StartsWithNoCase(const std::wstring& s, const std::wstring& prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::towupper(s[i]) != std::towupper(prefix[i])) return false;
  return true;
}

HANDLE OpenInheritable(const std::wstring& aName, DWORD aAccess, DWORD aDisposition) {
  // TRUE makes the handle inheritable; without it the child could not use it as a standard stream.
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  return ::CreateFileW(aName.c_str(), aAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, aDisposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int RunSelf(const std::vector<std::string>& aArgs, const std::vector<std::pair<std::string, std::string>>& aEnv,
            std::string& aStdErr) {
  aStdErr.clear();
  std::wstring exe = ToWide(ExeFileName(true));
  std::wstring cmd = L"\"" + exe + L"\"";
  // Arguments are added unquoted, so one that contains blanks must come already quoted.
  for (const auto& a : aArgs) cmd += L" " + ToWide(a);

  std::vector<std::wstring> entries;
  if (wchar_t* env = ::GetEnvironmentStringsW()) {
    // The block is a run of zero-terminated strings closed by an empty one. Each step skips one
    // string and its zero.
    for (const wchar_t* p = env; *p != L'\0'; p += wcslen(p) + 1) {
      std::wstring entry = p;
      bool replaced = false;
      for (const auto& kv : aEnv) replaced = replaced || StartsWithNoCase(entry, ToWide(kv.first) + L"=");
      if (!replaced) entries.push_back(entry);
    }
    ::FreeEnvironmentStringsW(env);
  }
  for (const auto& kv : aEnv) entries.push_back(ToWide(kv.first + "=" + kv.second));
  std::wstring block;
  for (const auto& e : entries) block += e + L'\0';
  // The second zero ends the block, as in A=1, zero, B=2, zero, zero.
  block += L'\0';

  std::filesystem::path errFile =
      std::filesystem::temp_directory_path() / ("zen_info_err_" + std::to_string(std::random_device{}()));
  HANDLE err = OpenInheritable(errFile.wstring(), GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE nulIn = OpenInheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE nulOut = OpenInheritable(L"NUL", GENERIC_WRITE, OPEN_EXISTING);
  int result = -1;
  if (err != INVALID_HANDLE_VALUE && nulIn != INVALID_HANDLE_VALUE && nulOut != INVALID_HANDLE_VALUE) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nulIn;
    si.hStdOutput = nulOut;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, hence the modifiable cmd.data(). The TRUE
    // lets the child inherit the three handles, and the Unicode flag is needed because the block
    // holds wide characters.
    if (::CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                         nullptr, &si, &pi)) {
      // After 60 seconds the child is ended by force, and result keeps its -1.
      if (::WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) {
        DWORD code = 0;
        if (::GetExitCodeProcess(pi.hProcess, &code)) result = static_cast<int>(code);
      } else {
        ::TerminateProcess(pi.hProcess, 1);
        ::WaitForSingleObject(pi.hProcess, 10000);
      }
      ::CloseHandle(pi.hThread);
      ::CloseHandle(pi.hProcess);
    }
  }
  // Any of the three may have failed to open, so each is tested on its own. The error file is
  // closed here before it is read and removed below.
  for (HANDLE h : {err, nulIn, nulOut})
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  std::ifstream in(errFile, std::ios::binary);
  aStdErr.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  in.close();
  std::error_code ec;
  std::filesystem::remove(errFile, ec);
  return result;
}

// A pseudo handle, which needs no closing.
HANDLE OwnProcess() { return ::GetCurrentProcess(); }

bool SameFileName(const std::string& a, const std::string& b) {
  // Compares without regard to case and independently of the locale, as Windows does for file
  // names. The -1 lengths mean zero-terminated strings.
  return ::CompareStringOrdinal(ToWide(a).c_str(), -1, ToWide(b).c_str(), -1, TRUE) == CSTR_EQUAL;
}

uint64_t TotalPhysicalKB() {
  MEMORYSTATUSEX ms{};
  // The call fails unless the size is filled in first; a failure is returned as 0.
  ms.dwLength = sizeof(ms);
  return ::GlobalMemoryStatusEx(&ms) ? ms.ullTotalPhys / 1024 : 0;
}
