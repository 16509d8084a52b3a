// Entry point of the runner. It is started from download folders, so no
// library may come from the folder it sits in: the DLL search is narrowed
// to the system folder before anything else is loaded.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <exception>
#include <string>

#include "classlib/Forms.h"
#include "classlib/WinText.h"
#include "runner/Main.h"
#include "runner/RunnerUnits.h"

// Our own splitter takes the words: mingw's start-up must not expand
// wildcards in them.
extern "C" {
int _dowildcard = 0;
}

namespace {

// SetDefaultDllDirectories exists from Windows 8 (and Windows 7 with its
// update); looked up so that the program still starts without it.
void SafeDllSearch() {
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  using TSetDefaultDllDirectories = BOOL(WINAPI*)(DWORD);
  auto setDirs = reinterpret_cast<TSetDefaultDllDirectories>(
      reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDirs != nullptr) setDirs(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Without it at least the current folder leaves the search.
  ::SetDllDirectoryW(L"");
}

// Common controls from the system folder; loaded by name so that the
// manifest's version 6 is the one chosen.
void InitCommonControls6() {
  HMODULE comctl = ::LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (comctl == nullptr) {
    wchar_t dir[MAX_PATH];
    UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    std::wstring path(dir, n);
    path += L"\\comctl32.dll";
    comctl = ::LoadLibraryW(path.c_str());
    if (comctl == nullptr) return;
  }
  using TInitCommonControlsEx = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  auto init = reinterpret_cast<TInitCommonControlsEx>(
      reinterpret_cast<void (*)()>(::GetProcAddress(comctl, "InitCommonControlsEx")));
  if (init == nullptr) return;
  INITCOMMONCONTROLSEX icc{};
  icc.dwSize = sizeof(icc);
  icc.dwICC = ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS;
  init(&icc);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  SafeDllSearch();
  RunnerUnitsInit();
  // The file dialogs need COM on this thread.
  HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  InitCommonControls6();
  try {
    // The C++ run time is multi-threaded as it is: nothing to mark.
    Application().Initialize();
    TrySetStyle("Windows11 Modern Light", true);
    Application().Title = "Zentor";
    Application().HelpFile = "TallyfoldUtilities.chm";
    TfrmMain frmMain;
    Application().Run(frmMain);
  } catch (const std::exception& e) {
    ::MessageBoxW(nullptr, ToWide(e.what()).c_str(), L"Zentor", MB_OK | MB_ICONERROR | MB_TASKMODAL);
  } catch (...) {
    ::MessageBoxW(nullptr, L"Unknown exception", L"Zentor", MB_OK | MB_ICONERROR | MB_TASKMODAL);
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  RunnerUnitsDone();
  // Whatever became of the job, the exit code is 0.
  return 0;
}
