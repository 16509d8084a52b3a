// The patch creator's main block.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include "classlib/Forms.h"
#include "gui/FastMMUtils.h"
#include "gui/Help.h"
#include "gui/Main.h"
#include "gui/ZentorPlatform.h"
#include "gui/ZentorUnits.h"

// The words come from our own splitter: mingw's start-up must not expand
// wildcards in them.
extern "C" {
int _dowildcard = 0;
}

namespace {

template <class F>
F SystemFunction(const wchar_t* aLibrary, const char* aName, bool aLoad) {
  HMODULE lib = aLoad ? LoadLibraryExW(aLibrary, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32) : GetModuleHandleW(aLibrary);
  if (lib == nullptr) return nullptr;
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(lib, aName)));
}

// Libraries come from the system folder only, never from the folder the
// program was started in (where a download may have put anything).
void SafeDllSearch() {
  using TSetDefaultDllDirectories = BOOL(WINAPI*)(DWORD);
  if (auto fn = SystemFunction<TSetDefaultDllDirectories>(L"kernel32.dll", "SetDefaultDllDirectories", false))
    fn(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void InitCommonControls6() {
  using TInitCommonControlsEx = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  if (auto fn = SystemFunction<TInitCommonControlsEx>(L"comctl32.dll", "InitCommonControlsEx", true)) {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    fn(&icc);
  }
}

// A job runs on this thread without taking messages for up to a second:
// Windows must not replace the window with a ghost meanwhile.
void NoGhosting() {
  using TDisableProcessWindowsGhosting = void(WINAPI*)();
  if (auto fn = SystemFunction<TDisableProcessWindowsGhosting>(L"user32.dll", "DisableProcessWindowsGhosting", false))
    fn();
}

bool IsWindowsVista() {
  using TRtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof(v);
  auto fn = SystemFunction<TRtlGetVersion>(L"ntdll.dll", "RtlGetVersion", false);
  if (fn == nullptr || fn(&v) != 0) return false;
  return v.dwMajorVersion == 6 && v.dwMinorVersion == 0;
}

}  // namespace

int main() {
  SafeDllSearch();
  ZentorUnitsInit();
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  InitCommonControls6();
  NoGhosting();

  TrySetMemoryManagerMode(2, true);
  Application().Initialize();
  if (!IsWindowsVista()) TrySetStyle("Windows11 Modern Light", true);
  Application().Title = "Zentor";
  Application().HelpFile = kHelpFileName;
  int code;
  {
    TfrmMain frmMain(ZentorPlatform::ModuleFileName(), ZentorPlatform::CommandLineArgs());
    Application().Run(frmMain);
    code = Application().ExitCode;
  }
  if (SUCCEEDED(com)) CoUninitialize();
  ZentorUnitsDone();
  return code;
}
