// The Win32 half of the window layer: what its pieces share (functions of
// newer systems looked up at run time, DPI, fonts, the window classes), the
// light style and the screen cursor. The peers, the window procedures with
// the message loop, and the timers have files of their own.
#include "classlib/forms/FormsPeer_win.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>

#include "classlib/WinProc.h"
#include "classlib/WinText.h"

namespace FormsWin {

namespace {

using InitCommonControlsExFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);

// Set by ApplyStyle and read by Palette: true selects the fixed kLight colours, false the colours
// of the running system.
bool gStyled = false;
// Cached until DropFaceBrush deletes it, so a change of palette shows in it only after that call.
HBRUSH gFaceBrush = nullptr;

// Filled by position: the order must follow the fields of TPalette, and a field inserted there
// shifts every colour after it.
const TPalette kLight = {
    RGB(243, 243, 243), RGB(27, 27, 27),    RGB(160, 160, 160), RGB(251, 251, 251),
    RGB(246, 246, 246), RGB(235, 235, 235), RGB(245, 245, 245), RGB(208, 208, 208),
    RGB(229, 229, 229), RGB(0, 95, 184),    RGB(224, 224, 224),
};

// Plain, hot and disabled buttons share COLOR_BTNFACE here, so only the pressed state has a face
// colour of its own.
TPalette SystemPalette() {
  TPalette p{};
  p.Face = ::GetSysColor(COLOR_BTNFACE);
  p.Text = ::GetSysColor(COLOR_BTNTEXT);
  p.GrayText = ::GetSysColor(COLOR_GRAYTEXT);
  p.ButtonFace = ::GetSysColor(COLOR_BTNFACE);
  p.ButtonFaceHot = ::GetSysColor(COLOR_BTNFACE);
  p.ButtonFacePressed = ::GetSysColor(COLOR_3DLIGHT);
  p.ButtonFaceDisabled = ::GetSysColor(COLOR_BTNFACE);
  p.ButtonBorder = ::GetSysColor(COLOR_BTNSHADOW);
  p.ButtonBorderDisabled = ::GetSysColor(COLOR_BTNSHADOW);
  p.Accent = ::GetSysColor(COLOR_HIGHLIGHT);
  p.Track = ::GetSysColor(COLOR_3DLIGHT);
  return p;
}

}  // namespace

// A function the system lacks stays null, so callers test the pointer first; SizeToClient then
// falls back to AdjustWindowRectEx.
const TUser32& User32() {
  static const TUser32 fns = [] {
    TUser32 f;
    HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    f.GetDpiForWindow = ProcIn<GetDpiForWindowFn>(user32, "GetDpiForWindow");
    f.AdjustWindowRectExForDpi = ProcIn<AdjustWindowRectExForDpiFn>(user32, "AdjustWindowRectExForDpi");
    return f;
  }();
  return fns;
}

// The system colours are read anew at each call, so a changed colour scheme is picked up without a
// restart. The reference points to one shared static, which the next unstyled call overwrites.
const TPalette& Palette() {
  static TPalette sys;
  if (gStyled) return kLight;
  sys = SystemPalette();
  return sys;
}

// The brush stays owned here: callers must not delete it, nor keep the handle past DropFaceBrush.
HBRUSH FaceBrush() {
  if (gFaceBrush == nullptr) gFaceBrush = ::CreateSolidBrush(Palette().Face);
  return gFaceBrush;
}

HINSTANCE Instance() { return ::GetModuleHandleW(nullptr); }

// Windows never runs below 96 DPI; a lower figure (an X server under Wine
// may report 72) would only shrink the forms below their design size.
UINT ClampDpi(UINT aDpi) { return std::max(aDpi, 96u); }

// Asks for the window's own DPI first; without that function, or when it answers 0, the screen's
// vertical DPI serves, and 96 if that fails too.
UINT WindowDpi(HWND aWnd) {
  if (aWnd != nullptr && User32().GetDpiForWindow != nullptr) {
    UINT dpi = User32().GetDpiForWindow(aWnd);
    if (dpi != 0) return ClampDpi(dpi);
  }
  HDC dc = ::GetDC(nullptr);
  int dpi = dc ? ::GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc) ::ReleaseDC(nullptr, dc);
  return dpi > 0 ? ClampDpi(static_cast<UINT>(dpi)) : 96u;
}

// MulDiv rounds to the nearest pixel: 15 at 120 DPI is 18.75 and gives 19, while at 96 DPI a value
// stays as it is.
int Scale(int aValue, UINT aDpi) { return ::MulDiv(aValue, static_cast<int>(aDpi), 96); }

namespace {
int CALLBACK FaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM aFound) {
  *reinterpret_cast<bool*>(aFound) = true;
  // Zero ends the enumeration: one match is enough to know the face exists.
  return 0;
}
}  // namespace

// Gives the wanted face if it is installed, else the system's message font, else a fixed name, so
// the result is never empty through a missing font.
std::wstring ResolveFontFace(const std::string& aFace) {
  std::wstring face = ToWide(aFace);
  // At most LF_FACESIZE - 1 characters are copied, which leaves the terminating zero of the
  // cleared LOGFONTW in place.
  if (!face.empty() && face.size() < LF_FACESIZE) {
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    std::wmemcpy(lf.lfFaceName, face.c_str(), face.size());
    bool found = false;
    HDC dc = ::GetDC(nullptr);
    if (dc) {
      ::EnumFontFamiliesExW(dc, &lf, FaceFound, reinterpret_cast<LPARAM>(&found), 0);
      ::ReleaseDC(nullptr, dc);
    }
    if (found) return face;
  }
  NONCLIENTMETRICSW ncm{};
  ncm.cbSize = sizeof(ncm);
  if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, ncm.cbSize, &ncm, 0)) return ncm.lfMessageFont.lfFaceName;
  return L"MS Shell Dlg 2";
}

void DropFaceBrush() {
  if (gFaceBrush) {
    ::DeleteObject(gFaceBrush);
    gFaceBrush = nullptr;
  }
}

void RegisterClassOnce(const wchar_t* aName, WNDPROC aProc, HICON aIcon) {
  WNDCLASSEXW wc{};
  // CreatePeer comes here for every control; once the name is registered, a later call changes
  // neither its procedure nor its icon.
  if (::GetClassInfoExW(Instance(), aName, &wc)) return;
  wc = WNDCLASSEXW{};
  wc.cbSize = sizeof(wc);
  // Without this style the windows of the class get no double-click messages.
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = aProc;
  wc.hInstance = Instance();
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = aIcon;
  wc.lpszClassName = aName;
  ::RegisterClassExW(&wc);
}

// The outcome of the first call is kept, failure included: there is no second try, and TipWindow
// then makes no tooltip.
bool CommonControls() {
  static const bool ok = [] {
    auto init = ProcIn<InitCommonControlsExFn>(LoadSystemLibrary(L"comctl32.dll"), "InitCommonControlsEx");
    if (init == nullptr) return false;
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    return init(&icc) != FALSE;
  }();
  return ok;
}

// Used by Dialogs_win.cpp for the owner of boxes and dialogs.
HWND FormWindow(TForm* aForm) { return aForm ? static_cast<HWND>(aForm->Handle()) : nullptr; }

}  // namespace FormsWin

using namespace FormsWin;

namespace {

// Only marks the forms and, through RDW_ALLCHILDREN, their controls; the painting follows with
// later paint messages.
void RedrawAllForms() {
  for (auto& entry : gPeers)
    if (entry.second->FControl.Kind() == TControlKind::Form)
      ::RedrawWindow(entry.first, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

}  // namespace

namespace FormsPlatform {

void InitializeApplication() { CommonControls(); }

void SetCursor(TCursor aCursor) {
  POINT pt{};
  if (!::GetCursorPos(&pt)) return;
  HWND under = ::WindowFromPoint(pt);
  // A window of another thread, or of another program, keeps its cursor and is sent nothing.
  if (under == nullptr || ::GetWindowThreadProcessId(under, nullptr) != ::GetCurrentThreadId()) return;
  if (aCursor == TCursor::crHourGlass) {
    ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    return;
  }
  // Let the window choose its own cursor again.
  LRESULT hit = ::SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
  ::SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under), MAKELPARAM(LOWORD(hit), WM_MOUSEMOVE));
}

// Any name but the exact one switches back to the system palette, also when no error is shown. The
// flag is set and the old brush dropped before the redraw, so the forms paint with the new
// colours.
bool ApplyStyle(const std::string& aName, bool aShowError) {
  bool ok = aName == "Windows11 Modern Light";
  gStyled = ok;
  DropFaceBrush();
  RedrawAllForms();
  if (!ok && aShowError) {
    std::wstring text = ToWide("Style not found: " + aName);
    std::wstring title = ToWide(Application().Title);
    ::MessageBoxW(nullptr, text.c_str(), title.empty() ? nullptr : title.c_str(), MB_OK | MB_ICONERROR);
  }
  return ok;
}

}  // namespace FormsPlatform
