#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "classlib/SysUtils.h"
#include "classlib/WinText.h"
#include "tests/common/LinuxShell.h"
#include "ztc_fixture.h"

const char* ZtcLineEnd() { return "\r\n"; }
bool ZtcFoldsNameCase() { return true; }

namespace {

// The ZTC.exe beside this test program.
std::string BesideMe() {
  wchar_t buf[32768];
  DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
  std::wstring path(buf, n);
  size_t slash = path.find_last_of(L"\\/");
  return FromWide(path.substr(0, slash + 1) + L"ZTC.exe");
}

// Quotes group blanks; the program's splitter drops them again.
std::wstring Quoted(const std::string& aWord) {
  std::wstring w = ToWide(aWord);
  if (!w.empty() && w.find_first_of(L" \t\"") == std::wstring::npos) return w;
  return L"\"" + w + L"\"";
}

// The environment with the private temporary folder.
std::wstring EnvironmentWithTemp(const std::filesystem::path& aTemp) {
  std::wstring env;
  std::wstring temp = ToWide(PathUtf8(aTemp));
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
    std::wstring v = p;
    if (_wcsnicmp(p, L"TMP=", 4) == 0 || _wcsnicmp(p, L"TEMP=", 5) == 0) continue;
    env += v;
    env.push_back(L'\0');
  }
  FreeEnvironmentStringsW(block);
  env += L"TMP=" + temp;
  env.push_back(L'\0');
  env += L"TEMP=" + temp;
  env.push_back(L'\0');
  env.push_back(L'\0');
  return env;
}

// The program run by a Linux shell, its standard output redirected to
// aOutFile. Wine does not wait for a Unix process that it started, so the
// shell leaves the exit code in a file of its own once the program ends.
TZtcRun RunThroughShell(const std::vector<std::string>& aArgs, const std::filesystem::path& aFolder,
                        const std::filesystem::path& aTemp, const std::filesystem::path& aOutFile) {
  TZtcRun result;
  const std::filesystem::path done = aFolder / "shell-exit-code";
  const std::string program = UnixName(Utf8Path(BesideMe())), folder = UnixName(aFolder),
                    out = UnixName(aOutFile), code = UnixName(done);
  if (program.empty() || folder.empty() || out.empty() || code.empty()) return result;
  std::string script = "cd ";
  for (const std::string& w : {ShellWord(folder), std::string("&& wine"), ShellWord(program)}) script += w + ' ';
  for (const auto& a : aArgs) script += ShellWord(a) + ' ';
  const std::string part = ShellWord(code + ".part");
  script += ">" + ShellWord(out) + "; echo $? >" + part + " && mv " + part + ' ' + ShellWord(code);
  std::wstring env = EnvironmentWithTemp(aTemp);
  if (!StartLinuxShell(script, env.c_str())) return result;
  // A second wine starts in a few seconds; two minutes is a hang.
  for (int i = 0; i < 2400 && !std::filesystem::exists(done); ++i) Sleep(50);
  std::ifstream codeIn(done);
  if (!(codeIn >> result.Code)) result.Code = -1;
  codeIn.close();
  std::error_code ec;
  std::filesystem::remove(done, ec);
  std::ifstream in(aOutFile, std::ios::binary);
  result.Out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return result;
}

}  // namespace

std::string ShellFileMissing() { return LinuxShellMissing(); }

TZtcRun RunZtc(const std::vector<std::string>& aArgs, const std::filesystem::path& aFolder,
               const std::filesystem::path& aTemp, const TZtcOptions& aOptions) {
  if (aOptions.Out == TOutMode::ShellFile)
    return RunThroughShell(aArgs, aFolder, aTemp, aFolder / Utf8Path(aOptions.OutFile));
  TZtcRun result;
  std::wstring cmd = Quoted(aOptions.Program.empty() ? BesideMe() : aOptions.Program);
  for (const auto& a : aArgs) cmd += L" " + Quoted(a);

  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE rd = nullptr, wr = nullptr;
  // A run that is held after BlockAfter bytes gets a pipe with one byte of
  // room, so that it waits on its next write while it is not read.
  const bool hold = aOptions.BlockAfter >= 0 && aOptions.Action;
  if (!CreatePipe(&rd, &wr, &sa, hold ? 1 : 0)) return result;
  SetHandleInformation(rd, HANDLE_FLAG_INHERIT, 0);
  if (aOptions.Out == TOutMode::ClosedPipe || aOptions.Out == TOutMode::Console) {
    CloseHandle(rd);
    rd = nullptr;
  }
  // Standard output a file, opened as cmd's > opens it.
  const std::filesystem::path outFile = aFolder / Utf8Path(aOptions.OutFile);
  HANDLE file = INVALID_HANDLE_VALUE;
  if (aOptions.Out == TOutMode::File) {
    file = CreateFileW(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    CloseHandle(rd);
    rd = nullptr;
    if (file == INVALID_HANDLE_VALUE) {
      CloseHandle(wr);
      return result;
    }
  }
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                           OPEN_EXISTING, 0, nullptr);

  std::wstring env = EnvironmentWithTemp(aTemp);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  const bool console = aOptions.Out == TOutMode::Console;
  if (!console) {
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul;
    si.hStdOutput = file != INVALID_HANDLE_VALUE ? file : wr;
    si.hStdError = nul;
  }
  PROCESS_INFORMATION pi{};
  std::wstring folder = ToWide(PathUtf8(aFolder));
  std::wstring mutableCmd = cmd;
  // A held run gets a process group of its own: the Action may send it a
  // console event.
  DWORD flags =
      CREATE_UNICODE_ENVIRONMENT | (hold ? CREATE_NEW_PROCESS_GROUP : 0) | (console ? CREATE_NEW_CONSOLE : 0);
  BOOL ok = CreateProcessW(nullptr, mutableCmd.data(), nullptr, nullptr, TRUE, flags, env.data(), folder.c_str(), &si,
                           &pi);
  CloseHandle(wr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  CloseHandle(nul);
  if (!ok) {
    if (rd) CloseHandle(rd);
    return result;
  }
  if (rd) {
    char buf[4096];
    DWORD n;
    bool held = !hold;
    while (true) {
      DWORD want = sizeof buf;
      if (!held) want = static_cast<DWORD>(std::min<int64_t>(want, aOptions.BlockAfter - static_cast<int64_t>(result.Out.size())));
      if (want > 0) {
        if (!ReadFile(rd, buf, want, &n, nullptr) || n == 0) break;
        result.Out.append(buf, n);
      }
      if (!held && static_cast<int64_t>(result.Out.size()) >= aOptions.BlockAfter) {
        held = true;
        if (!aOptions.Action(static_cast<long>(pi.dwProcessId))) break;
      }
    }
    CloseHandle(rd);
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  result.Code = static_cast<int>(code);
  if (aOptions.Out == TOutMode::File) {
    std::ifstream in(outFile, std::ios::binary);
    result.Out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return result;
}

std::optional<long> UnprivilegedUser(const std::filesystem::path&) { return std::nullopt; }

// As the program asks: in the long form of the folder.
std::string TempFileFailureIn(const std::filesystem::path& aFolder, long) {
  std::wstring folder = L"\\\\?\\" + aFolder.wstring() + L"\\";
  std::vector<wchar_t> name(std::max<size_t>(MAX_PATH + 1, folder.size() + 64));
  if (GetTempFileNameW(folder.c_str(), L"tmp", 0, name.data()) == 0) return SysErrorMessage(GetLastError());
  DeleteFileW(name.data());
  return std::string();
}
