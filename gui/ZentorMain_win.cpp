// The patch creator's main block.
#include <windows.h>
#include <objbase.h>

#include "classlib/forms/Forms.h"
#include "classlib/WinProc.h"
#include "gui/FastMMUtils.h"
#include "gui/Help.h"
#include "gui/Main.h"
#include "gui/ZentorPlatform.h"
#include "gui/ZentorUnits.h"
#include "support/WindowsInfo.h"

// The words come from our own splitter: mingw's start-up must not expand
// wildcards in them.
extern "C" {
int _dowildcard = 0;
}

namespace {

// A job runs on this thread without taking messages for up to a second:
// Windows must not replace the window with a ghost meanwhile.
void NoGhosting() {
  using TDisableProcessWindowsGhosting = void(WINAPI*)();
  if (auto fn = ProcIn<TDisableProcessWindowsGhosting>(GetModuleHandleW(L"user32.dll"), "DisableProcessWindowsGhosting"))
    fn();
}

bool IsWindowsVista() {
  uint32_t major = 0, minor = 0;
  return WindowsInfoPlatform::RealWindowsVersion(major, minor) && major == 6 && minor == 0;
}

}  // namespace

int main() {
  // Libraries come from the system folder only, never from the folder the
  // program was started in (where a download may have put anything).
  UseSystemFolderForLibraries();
  UnitsInit(ZentorUnits());
  // COM for the dialogs (the application object loads common controls).
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  NoGhosting();

  TrySetMemoryManagerMode(2, true);
  Application().Initialize();
  if (!IsWindowsVista()) TrySetStyle("Windows11 Modern Light", true);
  Application().Title = "Zentor";
  Application().HelpFile = kHelpFileName;
  int code;
  {
    TfrmMain frmMain(ZentorPlatform::ModuleFileName(), ZentorPlatform::CommandLineArgs());
    code = RunMainWindow(frmMain);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  UnitsDone(ZentorUnits());
  return code;
}
