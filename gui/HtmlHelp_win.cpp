/*
 * Binds HtmlHelpW once under call_once, so threads racing on the first call share one result and a
 * failed binding is not tried again.
 */
#include <windows.h>

#include <mutex>

#include "classlib/WinProc.h"
#include "classlib/WinText.h"
#include "gui/HtmlHelp.h"

namespace {
using THtmlHelpW = HWND(WINAPI*)(HWND, LPCWSTR, UINT, DWORD_PTR);

THtmlHelpW BoundHtmlHelp() {
  static THtmlHelpW fn = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    // Only from the system folder: never a library lying beside the program.
    fn = ProcIn<THtmlHelpW>(LoadSystemLibrary(L"hhctrl.ocx"), "HtmlHelpW");
  });
  return fn;
}
}  // namespace

intptr_t CallHtmlHelp(intptr_t aCaller, const std::string& aFile, unsigned aCommand, uintptr_t aData) {
  THtmlHelpW fn = BoundHtmlHelp();
  if (fn == nullptr) return 0;
  // The converted name needs a variable that outlives the call, since just its pointer is passed.
  std::wstring file = ToWide(aFile);
  HWND w = fn(reinterpret_cast<HWND>(aCaller), aFile.empty() ? nullptr : file.c_str(), aCommand,
              static_cast<DWORD_PTR>(aData));
  return reinterpret_cast<intptr_t>(w);
}
