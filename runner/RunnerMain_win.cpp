// Entry point of the runner. It is started from download folders, so no
// library may come from the folder it sits in: the DLL search is narrowed
// to the system folder before anything else is loaded.
#include <windows.h>
#include <objbase.h>

#include <exception>
#include <string>

#include "classlib/forms/Forms.h"
#include "classlib/WinProc.h"
#include "classlib/WinText.h"
#include "runner/Main.h"
#include "runner/RunnerUnits.h"

// Our own splitter takes the words: mingw's start-up must not expand
// wildcards in them.
extern "C" {
int _dowildcard = 0;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  UseSystemFolderForLibraries();
  UnitsInit(RunnerUnits());
  // The file dialogs need COM on this thread (the application object loads
  // common controls).
  HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // Whatever became of the job, the exit code is 0; only a job that never
  // started (no window, no timer, a start-up that raised) gives -1.
  int code = -1;
  try {
    // The C++ run time is multi-threaded as it is: nothing to mark.
    Application().Initialize();
    TrySetStyle("Windows11 Modern Light", true);
    Application().Title = "Zentor";
    Application().HelpFile = "TallyfoldUtilities.chm";
    TfrmMain frmMain;
    code = RunMainWindow(frmMain);
  } catch (const std::exception& e) {
    ::MessageBoxW(nullptr, ToWide(e.what()).c_str(), L"Zentor", MB_OK | MB_ICONERROR | MB_TASKMODAL);
  } catch (...) {
    ::MessageBoxW(nullptr, L"Unknown exception", L"Zentor", MB_OK | MB_ICONERROR | MB_TASKMODAL);
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  UnitsDone(RunnerUnits());
  return code;
}
