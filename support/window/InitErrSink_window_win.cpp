// The window programs' report: a modal error box with a single Close button,
// centred on the screen (no main window exists yet). A program links either
// this report (initerr_window) or the console one (initerr_console).
#include <windows.h>
#include <commctrl.h>

#include "classlib/WinProc.h"
#include "classlib/WinText.h"
#include "support/InitErr.h"

void ShowInitError(const std::string& aText) {
  std::wstring text = ToWide(aText);
  // The task dialog exists only in common controls 6 (chosen by the manifest);
  // without it the plain message box does the same job with an OK button.
  using TTaskDialog = decltype(&::TaskDialog);
  TTaskDialog taskDialog = ProcIn<TTaskDialog>(::GetModuleHandleW(L"comctl32.dll"), "TaskDialog");
  if (taskDialog != nullptr) {
    int button = 0;
    if (SUCCEEDED(taskDialog(nullptr, nullptr, L"Error", nullptr, text.c_str(), TDCBF_CLOSE_BUTTON, TD_ERROR_ICON,
                             &button)))
      return;
  }
  ::MessageBoxW(nullptr, text.c_str(), L"Error", MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
}
