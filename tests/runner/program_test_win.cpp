// Checks of the built runner program beside this test: a GUI program of
// this machine with ASLR and DEP, imports only from the system's known
// libraries and nothing newer than Windows Vista, its manifest, string
// table and version texts, a tail that is no patch-length trailer, and one
// real run on a self-executing patch.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "classlib/WinText.h"
#include "runner_fixture.h"
#include "support/WindowsInfo.h"

namespace {

std::string RunnerBesideMe() {
  std::string own = RunnerOwnFile();
  return own.substr(0, own.find_last_of("\\/") + 1) + (sizeof(void*) == 8 ? "ZentorRun64.exe" : "ZentorRun.exe");
}

uint32_t U16(const TBytes& b, size_t at) {
  if (at + 2 > b.size()) throw std::out_of_range("PE read outside the file");
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8;
}
uint32_t U32(const TBytes& b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

// The few fields of a PE image that the checks look at.
struct TPeImage {
  TBytes Bytes;
  size_t Pe = 0;     // offset of "PE\0\0"
  size_t Opt = 0;    // offset of the optional header
  bool Plus = false; // PE32+
  struct TSection {
    uint32_t Va, VSize, Raw, RawSize;
  };
  std::vector<TSection> Sections;

  explicit TPeImage(TBytes aBytes) : Bytes(std::move(aBytes)) {
    Pe = U32(Bytes, 0x3C);
    Opt = Pe + 24;
    Plus = U16(Bytes, Opt) == 0x20B;
    size_t n = U16(Bytes, Pe + 6);
    size_t at = Opt + U16(Bytes, Pe + 20);
    for (size_t i = 0; i < n; ++i, at += 40)
      Sections.push_back({U32(Bytes, at + 12), U32(Bytes, at + 8), U32(Bytes, at + 20), U32(Bytes, at + 16)});
  }
  uint32_t Machine() const { return U16(Bytes, Pe + 4); }
  uint32_t Characteristics() const { return U16(Bytes, Pe + 22); }
  uint32_t Subsystem() const { return U16(Bytes, Opt + 68); }
  uint32_t DllCharacteristics() const { return U16(Bytes, Opt + 70); }
  // Data directory i: RVA and size.
  std::pair<uint32_t, uint32_t> Directory(int i) const {
    size_t at = Opt + (Plus ? 112 : 96) + size_t(i) * 8;
    return {U32(Bytes, at), U32(Bytes, at + 4)};
  }
  size_t Offset(uint32_t aRva) const {
    for (const TSection& s : Sections)
      if (aRva >= s.Va && aRva < s.Va + std::max(s.VSize, s.RawSize)) return aRva - s.Va + s.Raw;
    throw std::out_of_range("RVA outside the sections");
  }
  std::string Text(uint32_t aRva) const {
    std::string s;
    for (size_t at = Offset(aRva); at < Bytes.size() && Bytes[at] != 0; ++at) s.push_back(char(Bytes[at]));
    return s;
  }
  // Imported libraries (lower case) with the functions imported by name.
  std::vector<std::pair<std::string, std::vector<std::string>>> Imports() const {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    uint32_t rva = Directory(1).first;
    for (size_t at = Offset(rva);; at += 20) {
      uint32_t lookup = U32(Bytes, at), name = U32(Bytes, at + 12), first = U32(Bytes, at + 16);
      if (name == 0) break;
      std::string dll = Text(name);
      std::transform(dll.begin(), dll.end(), dll.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      std::vector<std::string> funcs;
      size_t thunk = Offset(lookup != 0 ? lookup : first);
      size_t width = Plus ? 8 : 4;
      for (;; thunk += width) {
        uint64_t v = U32(Bytes, thunk);
        if (Plus) v |= uint64_t(U32(Bytes, thunk + 4)) << 32;
        if (v == 0) break;
        bool byOrdinal = Plus ? (v >> 63) != 0 : (v >> 31) != 0;
        if (!byOrdinal) funcs.push_back(Text(uint32_t(v) + 2));
      }
      out.emplace_back(dll, funcs);
    }
    return out;
  }
};

// The program beside this test, or the one that ZEN_RUNNER_EXE names (the
// 32-bit build, which cannot run here, is checked that way). Its name tells
// the build: "ZentorRun64.exe" is x64, "ZentorRun.exe" i386.
class RunnerProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* given = std::getenv("ZEN_RUNNER_EXE");
    FName = given != nullptr && *given != 0 ? std::string(given) : RunnerBesideMe();
    F64 = FName.size() >= 6 && FName.compare(FName.size() - 6, 6, "64.exe") == 0;
    FBytes = ReadAll(FName);
    ASSERT_GT(FBytes.size(), 4096u) << FName;
  }
  std::string FName;
  bool F64 = false;
  TBytes FBytes;
};

TEST_F(RunnerProgram, GuiProgramWithAslrAndDep) {
  TPeImage pe(FBytes);
  ASSERT_EQ(U16(FBytes, 0), 0x5A4Du);
  ASSERT_EQ(U32(FBytes, pe.Pe), 0x4550u);
  EXPECT_EQ(pe.Machine(), F64 ? 0x8664u : 0x14Cu);
  EXPECT_EQ(pe.Plus, F64);
  EXPECT_EQ(pe.Subsystem(), 2u);  // Windows GUI
  EXPECT_EQ(pe.Characteristics() & 0x2000u, 0u);  // not a DLL
  // Relocations kept, so that the image can actually move.
  EXPECT_EQ(pe.Characteristics() & 0x0001u, 0u);
  EXPECT_GT(pe.Directory(5).second, 0u);
  uint32_t dll = pe.DllCharacteristics();
  EXPECT_NE(dll & 0x0040u, 0u) << "DYNAMICBASE";
  EXPECT_NE(dll & 0x0100u, 0u) << "NXCOMPAT";
  if (F64) {
    EXPECT_NE(dll & 0x0020u, 0u) << "HIGH_ENTROPY_VA";
  }
}

TEST_F(RunnerProgram, ImportsOnlyKnownSystemLibraries) {
  // Libraries that Windows always loads from the system folder.
  const std::set<std::string> known = {"kernel32.dll", "user32.dll",   "gdi32.dll",    "comdlg32.dll",
                                       "shell32.dll",  "ole32.dll",    "advapi32.dll", "oleaut32.dll",
                                       "shlwapi.dll",  "msvcrt.dll",   "ntdll.dll"};
  // Functions newer than Windows Vista that must be looked up at run time.
  const std::set<std::string> tooNew = {
      "SetDefaultDllDirectories", "AddDllDirectory", "RemoveDllDirectory", "GetSystemTimePreciseAsFileTime",
      "SetThreadDpiAwarenessContext", "SetProcessDpiAwarenessContext", "GetDpiForWindow", "GetDpiForSystem",
      "EnableNonClientDpiScaling", "AdjustWindowRectExForDpi", "SystemParametersInfoForDpi",
      "GetSystemMetricsForDpi", "CreateFile2", "ChangeWindowMessageFilterEx", "SetProcessDpiAwareness",
      "GetDpiForMonitor", "InitCommonControlsEx", "TaskDialog", "TaskDialogIndirect", "DwmSetWindowAttribute",
      "SetWindowTheme", "HtmlHelpW"};
  TPeImage pe(FBytes);
  auto imports = pe.Imports();
  bool ownFileByModule = false;
  for (const auto& [dll, funcs] : imports) {
    EXPECT_TRUE(known.count(dll)) << dll;
    if (dll == "kernel32.dll")
      ownFileByModule = std::find(funcs.begin(), funcs.end(), "GetModuleFileNameW") != funcs.end();
    for (const std::string& f : funcs) EXPECT_FALSE(tooNew.count(f)) << dll << ": " << f;
  }
  // The program finds its own file through its module, not its command line.
  EXPECT_TRUE(ownFileByModule);
}

TEST_F(RunnerProgram, TailIsNoTrailer) {
  int64_t size = static_cast<int64_t>(FBytes.size());
  int64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | FBytes[FBytes.size() - 8 + size_t(i)];
  EXPECT_TRUE(value < 1 || value > size - 8) << value;
}

// A self-executing patch on this runner: the runner byte for byte, the
// patch, and the trailer giving the patch's length; the patch part alone
// applies with the console program (so the 32-bit runner, which cannot run
// here, is shown to carry a sound patch).
TEST_F(RunnerProgram, SelfExecutingPatchLayoutAppliesWithZTC) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("zen_layout_" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(dir);
  TBytes original = Pattern(150000, 5);
  TBytes modified = Modified(original);
  TBytes exe = MakePatch(ToUtf8(dir), original, modified, FName);
  ASSERT_GT(exe.size(), FBytes.size() + 8);
  EXPECT_TRUE(std::equal(FBytes.begin(), FBytes.end(), exe.begin()));
  int64_t trailer = 0;
  for (int i = 7; i >= 0; --i) trailer = trailer << 8 | exe[exe.size() - 8 + size_t(i)];
  EXPECT_EQ(trailer, static_cast<int64_t>(exe.size() - 8 - FBytes.size()));

  std::string patch = ToUtf8(dir / "part.ztc"), orig = ToUtf8(dir / "original.bin"), out = ToUtf8(dir / "out.bin");
  WriteAll(patch, TBytes(exe.begin() + static_cast<std::ptrdiff_t>(FBytes.size()), exe.end() - 8));
  WriteAll(orig, original);
  std::string own = RunnerOwnFile();
  std::string ztc = own.substr(0, own.find_last_of("\\/") + 1) + "ZTC.exe";
  std::wstring cmd = ToWide("\"" + ztc + "\" -p \"" + orig + "\" \"" + patch + "\" \"" + out + "\"");
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
      << ztc;
  DWORD code = 1234;
  if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(ReadAll(out), modified);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

TEST_F(RunnerProgram, ManifestStringsAndVersion) {
  std::wstring name = ToWide(FName);
  HMODULE m = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(m, nullptr);
  auto resource = [&](LPCWSTR aId, LPCWSTR aType) {
    HRSRC r = FindResourceW(m, aId, aType);
    if (r == nullptr) return std::string();
    const char* data = static_cast<const char*>(LockResource(LoadResource(m, r)));
    return std::string(data, SizeofResource(m, r));
  };
  std::string manifest = resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  for (const char* part : {"level=\"asInvoker\"", "Microsoft.Windows.Common-Controls", "version=\"6.0.0.0\"",
                           "PerMonitorV2", "true/pm", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
                           "{e2011457-1546-43c5-a5fe-008deee3d3f0}"})
    EXPECT_NE(manifest.find(part), std::string::npos) << part;

  for (auto [id, text] : {std::pair<int, const char*>{65017, "File to patch"}, {65018, "File to create"}}) {
    wchar_t buf[64] = {};
    int n = LoadStringW(m, UINT(id), buf, 64);
    EXPECT_EQ(FromWide(std::wstring_view(buf, size_t(n > 0 ? n : 0))), text) << id;
  }

  // Every text of the version resource, as lower-case characters.
  std::string version = resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));
  ASSERT_FALSE(version.empty());
  std::wstring wide(reinterpret_cast<const wchar_t*>(version.data()), version.size() / 2);
  std::string lower;
  for (wchar_t c : wide) lower.push_back(c < 128 ? char(std::tolower(int(c))) : '?');
  for (const char* banned : {"setup", "install", "update", "patch"})
    EXPECT_EQ(lower.find(banned), std::string::npos) << banned;
  EXPECT_NE(lower.find("zentor file rebuilder"), std::string::npos);
  FreeLibrary(m);

  int32_t major = 0, minor = 0, release = 0, build = 0;
  ASSERT_TRUE(FileVersionNumbers(FName, major, minor, release, build));
  EXPECT_EQ((std::vector<int32_t>{major, minor, release, build}), (std::vector<int32_t>{1, 2, 0, 0}));
}

// The message box of a process: its text, after it has appeared.
struct TFoundBox {
  DWORD Pid;
  HWND Box = nullptr;
};

BOOL CALLBACK FindBox(HWND aWnd, LPARAM aParam) {
  auto* f = reinterpret_cast<TFoundBox*>(aParam);
  DWORD pid = 0;
  GetWindowThreadProcessId(aWnd, &pid);
  wchar_t cls[16] = {};
  GetClassNameW(aWnd, cls, 16);
  if (pid == f->Pid && std::wstring(cls) == L"#32770" && IsWindowVisible(aWnd) &&
      GetDlgItem(aWnd, 0xFFFF) != nullptr) {
    f->Box = aWnd;
    return FALSE;
  }
  return TRUE;
}

// Starts the runner on its command line, answers the one box it shows with
// aButton and returns the box's text; the exit code goes to aExitCode.
std::string RunAndAnswer(const std::string& aProgram, const std::string& aArgs, int aButton, DWORD& aExitCode,
                         bool& aHadButton) {
  std::wstring line = ToWide("\"" + aProgram + "\" " + aArgs);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return "(not started)";
  TFoundBox found{pi.dwProcessId};
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (found.Box == nullptr && std::chrono::steady_clock::now() < until) {
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&found));
    if (found.Box == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::string text = "(no box)";
  aHadButton = false;
  if (found.Box != nullptr) {
    wchar_t buf[2048] = {};
    GetDlgItemTextW(found.Box, 0xFFFF, buf, 2048);
    text = FromWide(buf);
    HWND button = GetDlgItem(found.Box, aButton);
    aHadButton = button != nullptr;
    PostMessageW(found.Box, WM_COMMAND, MAKEWPARAM(aButton, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  }
  if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
  GetExitCodeProcess(pi.hProcess, &aExitCode);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return text;
}

TEST_F(RunnerTest, BuiltProgramAppliesItsPatch) {
  std::string program = RunnerBesideMe();
  TBytes original = Pattern(300000, 11);
  TBytes modified = Modified(original);
  std::string exe = File("rebuild.ztc.exe");
  WriteAll(exe, MakePatch(Dir(), original, modified, program));
  WriteAll(FOriginal, original);
  std::string out = File("new.bin");
  DWORD code = 1234;
  bool hadButton = false;
  std::string text = RunAndAnswer(exe, "\"" + FOriginal + "\" \"" + out + "\"", IDOK, code, hadButton);
  EXPECT_EQ(text, "New file created: \r\n\r\n" + out);
  EXPECT_TRUE(hadButton);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(ReadAll(out), modified);
}

TEST_F(RunnerTest, BuiltProgramWithoutPatch) {
  WriteAll(FOriginal, Pattern(1000, 1));
  DWORD code = 1234;
  bool hadAbort = false;
  std::string text =
      RunAndAnswer(RunnerBesideMe(), "\"" + FOriginal + "\" \"" + File("new.bin") + "\"", IDABORT, code, hadAbort);
  EXPECT_EQ(text, "The EXE may be corrupted (failed to extract patch file size)");
  EXPECT_TRUE(hadAbort);
  EXPECT_EQ(code, 0u);
}

}  // namespace
