// The Win32 half of the window layer: forms, panels and controls as real
// windows kept in step with the controls' state, the message loop, timers,
// hints, the screen cursor and the light style.
#include "classlib/forms/Forms_win.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <set>
#include <unordered_map>

#include "classlib/WinProc.h"
#include "classlib/WinText.h"

namespace FormsWin {

namespace {

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
using InitCommonControlsExFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);

struct TUser32 {
  GetDpiForWindowFn GetDpiForWindow = nullptr;
  AdjustWindowRectExForDpiFn AdjustWindowRectExForDpi = nullptr;
};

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

bool gStyled = false;
HBRUSH gFaceBrush = nullptr;

const TPalette kLight = {
    RGB(243, 243, 243), RGB(27, 27, 27),    RGB(160, 160, 160), RGB(251, 251, 251),
    RGB(246, 246, 246), RGB(235, 235, 235), RGB(245, 245, 245), RGB(208, 208, 208),
    RGB(229, 229, 229), RGB(0, 95, 184),    RGB(224, 224, 224),
};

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

const TPalette& Palette() {
  static TPalette sys;
  if (gStyled) return kLight;
  sys = SystemPalette();
  return sys;
}

HBRUSH FaceBrush() {
  if (gFaceBrush == nullptr) gFaceBrush = ::CreateSolidBrush(Palette().Face);
  return gFaceBrush;
}

HINSTANCE Instance() { return ::GetModuleHandleW(nullptr); }

// Windows never runs below 96 DPI; a lower figure (an X server under Wine
// may report 72) would only shrink the forms below their design size.
UINT ClampDpi(UINT aDpi) { return std::max(aDpi, 96u); }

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

int Scale(int aValue, UINT aDpi) { return ::MulDiv(aValue, static_cast<int>(aDpi), 96); }

namespace {
int CALLBACK FaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM aFound) {
  *reinterpret_cast<bool*>(aFound) = true;
  return 0;
}
}  // namespace

std::wstring ResolveFontFace(const std::string& aFace) {
  std::wstring face = ToWide(aFace);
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

}  // namespace FormsWin

using namespace FormsWin;

namespace {

class TWinPeer;
class TFormPeer;

// Every window of ours, for finding the control behind a message.
std::unordered_map<HWND, TWinPeer*> gPeers;
std::set<std::wstring> gFormClasses;
HWND gTip = nullptr;
HWND gTimerWnd = nullptr;
std::unordered_map<UINT_PTR, TTimer*> gTimers;
UINT_PTR gNextTimerId = 1;

const wchar_t kPanelClass[] = L"ZenPanel";
const wchar_t kBarClass[] = L"ZenProgressBar";
const wchar_t kTimerClass[] = L"ZenTimerWindow";

LRESULT FormMessage(HWND, UINT, WPARAM, LPARAM);
LRESULT PanelMessage(HWND, UINT, WPARAM, LPARAM);
LRESULT BarMessage(HWND, UINT, WPARAM, LPARAM);
LRESULT SubclassMessage(HWND, UINT, WPARAM, LPARAM);
LRESULT TimerMessage(HWND, UINT, WPARAM, LPARAM);

// The window procedures the system calls: every message runs guarded, so a
// handler that raises is reported and the program goes on.
constexpr WNDPROC FormProc = &Guarded<LRESULT, FormMessage>;
constexpr WNDPROC PanelProc = &Guarded<LRESULT, PanelMessage>;
constexpr WNDPROC BarProc = &Guarded<LRESULT, BarMessage>;
constexpr WNDPROC SubclassProc = &Guarded<LRESULT, SubclassMessage>;
constexpr WNDPROC TimerProc = &Guarded<LRESULT, TimerMessage>;

TWinPeer* PeerOf(HWND aWnd) {
  auto it = gPeers.find(aWnd);
  return it == gPeers.end() ? nullptr : it->second;
}

void RegisterClassOnce(const wchar_t* aName, WNDPROC aProc, HICON aIcon) {
  WNDCLASSEXW wc{};
  if (::GetClassInfoExW(Instance(), aName, &wc)) return;
  wc = WNDCLASSEXW{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = aProc;
  wc.hInstance = Instance();
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = aIcon;
  wc.lpszClassName = aName;
  ::RegisterClassExW(&wc);
}

BOOL CALLBACK FirstIcon(HMODULE aModule, LPCWSTR, LPWSTR aName, LONG_PTR aResult) {
  *reinterpret_cast<HICON*>(aResult) = ::LoadIconW(aModule, aName);
  return FALSE;
}

HICON ProgramIcon() {
  HICON icon = nullptr;
  ::EnumResourceNamesW(Instance(), RT_GROUP_ICON, FirstIcon, reinterpret_cast<LONG_PTR>(&icon));
  return icon ? icon : ::LoadIconW(nullptr, IDI_APPLICATION);
}

// No owner: the tooltip lives as long as the program, whichever form goes.
// Common controls (the themed buttons of version 6 and the tooltip), loaded
// from the system folder once.
bool CommonControls() {
  static const bool ok = [] {
    auto init = ProcIn<InitCommonControlsExFn>(LoadSystemLibrary(L"comctl32.dll"), "InitCommonControlsEx");
    if (init == nullptr) return false;
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    return init(&icc) != FALSE;
  }();
  return ok;
}

HWND TipWindow() {
  if (gTip != nullptr && ::IsWindow(gTip)) return gTip;
  if (!CommonControls()) return nullptr;
  gTip = ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, TOOLTIPS_CLASSW, nullptr,
                           WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, nullptr, nullptr, Instance(),
                           nullptr);
  if (gTip) ::SendMessageW(gTip, TTM_SETMAXTIPWIDTH, 0, 480);
  return gTip;
}

// ---- peers

class TWinPeer : public TControlPeer {
 public:
  explicit TWinPeer(TControl& aControl) : FControl(aControl) {}
  ~TWinPeer() override { Destroy(); }

  void* Handle() const override { return FWnd; }
  void Changed(TChange aWhat) override;
  void Repaint() override;
  std::pair<int, int> TextExtent(const std::string& aText) const override;

  void Create();
  void Destroy();
  // The window went (destroyed with its parent, or by us).
  void Detach() {
    RemoveTool();
    if (FWnd) gPeers.erase(FWnd);
    FWnd = nullptr;
  }
  void RemoveTool();
  TFormPeer* Form() const;
  HFONT Font() const;
  UINT Dpi() const;
  // Places the window from the control's bounds at the form's DPI.
  void Place();
  void UpdateHint();
  void FixFocus();

  TControl& FControl;
  HWND FWnd = nullptr;
  WNDPROC FOldProc = nullptr;
  bool FHot = false;
  bool FHasTool = false;
  HWND FToolParent = nullptr;
  RECT FDirty{};  // parent area a label left behind, redrawn by Repaint
};

class TFormPeer : public TWinPeer {
 public:
  explicit TFormPeer(TForm& aForm) : TWinPeer(aForm) {}
  ~TFormPeer() override {
    Destroy();
    if (FFont) ::DeleteObject(FFont);
  }
  TForm& FormControl() { return static_cast<TForm&>(FControl); }
  void Changed(TChange aWhat) override;
  void CreateForm();
  void MakeFont();
  void SizeToClient(bool aCentre);
  void FitClient();
  void ApplyDpi(UINT aDpi, const RECT* aSuggested);
  void ForEachPeer(TControl& aRoot, const std::function<void(TWinPeer&)>& aDo);

  UINT FDpi = 96;
  HFONT FFont = nullptr;
  size_t FMenuItems = 0;
  bool FCentred = false;
  HWND FLastFocus = nullptr;
};

DWORD FormStyle() { return WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN; }
DWORD FormExStyle() { return WS_EX_CONTROLPARENT; }

TFormPeer* TWinPeer::Form() const {
  TForm* f = FControl.OwnerForm();
  return f ? static_cast<TFormPeer*>(f->Peer()) : nullptr;
}

HFONT TWinPeer::Font() const {
  TFormPeer* f = Form();
  return f ? f->FFont : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

UINT TWinPeer::Dpi() const {
  TFormPeer* f = Form();
  return f ? f->FDpi : 96u;
}

void TWinPeer::Create() {
  TWinControl* parent = FControl.Parent();
  HWND parentWnd = parent ? static_cast<HWND>(parent->Handle()) : nullptr;
  if (parentWnd == nullptr) return;
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
  if (FControl.Visible()) style |= WS_VISIBLE;
  if (!FControl.Enabled()) style |= WS_DISABLED;
  DWORD ex = 0;
  const wchar_t* cls = L"BUTTON";
  bool subclass = true;
  switch (FControl.Kind()) {
    case TControlKind::Panel:
      cls = kPanelClass;
      style |= WS_CLIPCHILDREN;
      ex |= WS_EX_CONTROLPARENT;
      subclass = false;
      break;
    case TControlKind::Button:
      style |= BS_OWNERDRAW | WS_TABSTOP;
      break;
    case TControlKind::CheckBox:
      style |= BS_AUTOCHECKBOX | WS_TABSTOP;
      break;
    case TControlKind::Label:
      cls = L"STATIC";
      // A status line: file names may hold '&', which must show as it is.
      style |= SS_LEFT | SS_NOPREFIX;
      break;
    case TControlKind::ProgressBar:
      cls = kBarClass;
      subclass = false;
      break;
    case TControlKind::Form:
      return;
  }
  FWnd = ::CreateWindowExW(ex, cls, ToWide(FControl.Caption()).c_str(), style, 0, 0, 0, 0, parentWnd,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(FControl.Id())), Instance(), this);
  if (FWnd == nullptr) return;
  gPeers[FWnd] = this;
  if (subclass) {
    FOldProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(FWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc)));
  }
  ::SendMessageW(FWnd, WM_SETFONT, reinterpret_cast<WPARAM>(Font()), FALSE);
  Place();
}

void TWinPeer::Destroy() {
  if (FWnd == nullptr) return;
  HWND wnd = FWnd;
  Detach();
  ::DestroyWindow(wnd);
}

// Also when the window went with its parent, so no tool outlives its control.
void TWinPeer::RemoveTool() {
  if (!FHasTool) return;
  FHasTool = false;
  if (gTip == nullptr || !::IsWindow(gTip)) return;
  TTTOOLINFOW ti{};
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  ti.hwnd = FToolParent;
  ti.uId = reinterpret_cast<UINT_PTR>(FWnd);
  ::SendMessageW(gTip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

SIZE MeasureText(HWND aWnd, HFONT aFont, const std::wstring& aText, UINT aFormat) {
  SIZE result{0, 0};
  HDC dc = ::GetDC(aWnd);
  if (dc == nullptr) return result;
  HGDIOBJ old = ::SelectObject(dc, aFont);
  TEXTMETRICW tm{};
  ::GetTextMetricsW(dc, &tm);
  RECT r{0, 0, 0, 0};
  if (!aText.empty()) ::DrawTextW(dc, aText.c_str(), static_cast<int>(aText.size()), &r, aFormat | DT_CALCRECT);
  result.cx = r.right - r.left;
  result.cy = std::max<LONG>(r.bottom - r.top, tm.tmHeight);
  ::SelectObject(dc, old);
  ::ReleaseDC(aWnd, dc);
  return result;
}

void TWinPeer::Place() {
  if (FWnd == nullptr) return;
  UINT dpi = Dpi();
  const TBounds& b = FControl.Bounds();
  int w = Scale(b.Width, dpi);
  int h = Scale(b.Height, dpi);
  if (FControl.Kind() == TControlKind::Label) {
    SIZE s = MeasureText(FWnd, Font(), ToWide(FControl.Caption()), DT_NOPREFIX | DT_EXPANDTABS);
    w = static_cast<int>(s.cx);
    h = static_cast<int>(s.cy);
    RECT old{};
    ::GetWindowRect(FWnd, &old);
    ::MapWindowPoints(nullptr, ::GetParent(FWnd), reinterpret_cast<POINT*>(&old), 2);
    ::UnionRect(&FDirty, &FDirty, &old);
  } else if (FControl.Kind() == TControlKind::CheckBox) {
    // The box and its caption must not be cut off: widen it up to the
    // parent's edge when the caption needs it.
    SIZE s = MeasureText(FWnd, Font(), ToWide(FControl.Caption()), DT_SINGLELINE);
    RECT pr{};
    ::GetClientRect(::GetParent(FWnd), &pr);
    int need = static_cast<int>(s.cx) + Scale(24, dpi);
    int room = static_cast<int>(pr.right) - Scale(b.Left, dpi);
    if (need > w) w = std::max(w, std::min(need, room));
  }
  ::SetWindowPos(FWnd, nullptr, Scale(b.Left, dpi), Scale(b.Top, dpi), w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWinPeer::UpdateHint() {
  if (FWnd == nullptr) return;
  HWND tip = nullptr;
  if (FHasTool || !FControl.Hint().empty()) tip = TipWindow();
  if (tip == nullptr) return;
  std::wstring text = ToWide(FControl.Hint());
  TTTOOLINFOW ti{};
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = ::GetParent(FWnd);
  ti.uId = reinterpret_cast<UINT_PTR>(FWnd);
  ti.lpszText = text.data();
  RemoveTool();
  FToolParent = ti.hwnd;
  if (!text.empty()) FHasTool = ::SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)) != 0;
}

bool Focusable(HWND aWnd) { return aWnd && ::IsWindowVisible(aWnd) && ::IsWindowEnabled(aWnd); }

// A control that lost its focus by being hidden or disabled hands it on, so
// the keyboard keeps working.
void TWinPeer::FixFocus() {
  TFormPeer* f = Form();
  if (f == nullptr || f->FWnd == nullptr || ::GetActiveWindow() != f->FWnd) return;
  HWND focus = ::GetFocus();
  if (focus && focus != f->FWnd && ::IsChild(f->FWnd, focus) && Focusable(focus)) return;
  HWND next = ::GetNextDlgTabItem(f->FWnd, nullptr, FALSE);
  ::SetFocus(Focusable(next) ? next : f->FWnd);
}

void TWinPeer::Changed(TChange aWhat) {
  if (FWnd == nullptr) return;
  switch (aWhat) {
    case TChange::Caption:
      ::SetWindowTextW(FWnd, ToWide(FControl.Caption()).c_str());
      if (FControl.Kind() == TControlKind::Label) Place();
      ::InvalidateRect(FWnd, nullptr, TRUE);
      break;
    case TChange::Enabled:
      ::EnableWindow(FWnd, FControl.Enabled() ? TRUE : FALSE);
      ::InvalidateRect(FWnd, nullptr, TRUE);
      FixFocus();
      break;
    case TChange::Visible:
      ::ShowWindow(FWnd, FControl.Visible() ? SW_SHOWNA : SW_HIDE);
      FixFocus();
      break;
    case TChange::Bounds:
      Place();
      break;
    case TChange::Hint:
      UpdateHint();
      break;
    case TChange::State:
      if (FControl.Kind() == TControlKind::CheckBox)
        ::SendMessageW(FWnd, BM_SETCHECK, static_cast<TCheckBox&>(FControl).Checked() ? BST_CHECKED : BST_UNCHECKED,
                       0);
      ::InvalidateRect(FWnd, nullptr, TRUE);
      break;
    case TChange::Image:
    case TChange::Font:
      ::InvalidateRect(FWnd, nullptr, TRUE);
      break;
  }
}

void TWinPeer::Repaint() {
  if (FWnd == nullptr) return;
  const UINT flags = RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN;
  if (FControl.Kind() == TControlKind::Label && !::IsRectEmpty(&FDirty)) {
    RECT now{};
    ::GetWindowRect(FWnd, &now);
    ::MapWindowPoints(nullptr, ::GetParent(FWnd), reinterpret_cast<POINT*>(&now), 2);
    ::UnionRect(&FDirty, &FDirty, &now);
    ::RedrawWindow(::GetParent(FWnd), &FDirty, nullptr, flags);
    FDirty = RECT{};
    return;
  }
  ::RedrawWindow(FWnd, nullptr, nullptr, flags);
}

std::pair<int, int> TWinPeer::TextExtent(const std::string& aText) const {
  if (FWnd == nullptr) return {-1, -1};
  UINT format = DT_SINGLELINE;
  if (FControl.Kind() == TControlKind::Label) format = DT_NOPREFIX | DT_EXPANDTABS;
  SIZE s = MeasureText(FWnd, Font(), ToWide(aText), format);
  return {static_cast<int>(s.cx), static_cast<int>(s.cy)};
}

// ---- form peer

void TFormPeer::ForEachPeer(TControl& aRoot, const std::function<void(TWinPeer&)>& aDo) {
  if (aRoot.Kind() != TControlKind::Form && aRoot.Kind() != TControlKind::Panel) return;
  for (TControl* c : static_cast<TWinControl&>(aRoot).Controls()) {
    if (auto* p = static_cast<TWinPeer*>(c->Peer())) aDo(*p);
    ForEachPeer(*c, aDo);
  }
}

void TFormPeer::CreateForm() {
  std::wstring cls = ToWide(FormControl().ClassName());
  if (cls.empty()) cls = L"TForm";
  if (gFormClasses.insert(cls).second) RegisterClassOnce(cls.c_str(), FormProc, ProgramIcon());
  FWnd = ::CreateWindowExW(FormExStyle(), cls.c_str(), ToWide(FControl.Caption()).c_str(), FormStyle(),
                           CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, nullptr, nullptr, Instance(), this);
  if (FWnd == nullptr) return;
  FDpi = WindowDpi(FWnd);
  MakeFont();
}

void TFormPeer::Changed(TChange aWhat) {
  if (FWnd == nullptr) return;
  switch (aWhat) {
    case TChange::Bounds:
      // Centred until it is first shown; then it keeps its place.
      SizeToClient(!FCentred);
      break;
    case TChange::Font:
      MakeFont();
      ::RedrawWindow(FWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
      break;
    case TChange::Visible:
      ::ShowWindow(FWnd, FControl.Visible() ? SW_SHOW : SW_HIDE);
      break;
    default:
      TWinPeer::Changed(aWhat);
      break;
  }
}

void TFormPeer::MakeFont() {
  LOGFONTW lf{};
  lf.lfHeight = Scale(FormControl().FontHeight(), FDpi);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = CLEARTYPE_QUALITY;
  std::wstring face = ResolveFontFace(FormControl().FontName());
  std::wmemcpy(lf.lfFaceName, face.c_str(), std::min<size_t>(face.size(), LF_FACESIZE - 1));
  HFONT font = ::CreateFontIndirectW(&lf);
  if (font == nullptr) return;
  HFONT old = FFont;
  FFont = font;
  ForEachPeer(FControl, [font](TWinPeer& p) {
    if (p.FWnd) ::SendMessageW(p.FWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (p.FControl.Kind() == TControlKind::Label) p.Place();
  });
  if (old) ::DeleteObject(old);
}

void TFormPeer::SizeToClient(bool aCentre) {
  if (FWnd == nullptr) return;
  RECT r{0, 0, Scale(FormControl().ClientWidth(), FDpi), Scale(FormControl().ClientHeight(), FDpi)};
  if (User32().AdjustWindowRectExForDpi)
    User32().AdjustWindowRectExForDpi(&r, FormStyle(), FALSE, FormExStyle(), FDpi);
  else
    ::AdjustWindowRectEx(&r, FormStyle(), FALSE, FormExStyle());
  int w = static_cast<int>(r.right - r.left);
  int h = static_cast<int>(r.bottom - r.top);
  if (!aCentre) {
    ::SetWindowPos(FWnd, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    FitClient();
    return;
  }
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  RECT work{0, 0, 1024, 768};
  if (::GetMonitorInfoW(::MonitorFromWindow(FWnd, MONITOR_DEFAULTTOPRIMARY), &mi)) work = mi.rcWork;
  int x = static_cast<int>(work.left + (work.right - work.left - w) / 2);
  int y = static_cast<int>(work.top + (work.bottom - work.top - h) / 2);
  x = std::max(x, static_cast<int>(work.left));
  y = std::max(y, static_cast<int>(work.top));
  ::SetWindowPos(FWnd, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  FitClient();
}

// Where the frame is not drawn at the DPI it was computed for (Wine), the
// client area comes out a little off: correct by the difference.
void TFormPeer::FitClient() {
  RECT client{}, win{};
  if (!::GetClientRect(FWnd, &client) || !::GetWindowRect(FWnd, &win)) return;
  int dw = Scale(FormControl().ClientWidth(), FDpi) - static_cast<int>(client.right);
  int dh = Scale(FormControl().ClientHeight(), FDpi) - static_cast<int>(client.bottom);
  if (dw == 0 && dh == 0) return;
  ::SetWindowPos(FWnd, nullptr, 0, 0, static_cast<int>(win.right - win.left) + dw,
                 static_cast<int>(win.bottom - win.top) + dh, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TFormPeer::ApplyDpi(UINT aDpi, const RECT* aSuggested) {
  if (aDpi == 0) return;
  FDpi = ClampDpi(aDpi);
  MakeFont();
  if (aSuggested)
    ::SetWindowPos(FWnd, nullptr, aSuggested->left, aSuggested->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SizeToClient(false);
  ForEachPeer(FControl, [](TWinPeer& p) { p.Place(); });
  FormControl().ChangeScale(static_cast<double>(FDpi) / 96.0);
  ::RedrawWindow(FWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

// ---- window procedures

TButtonLook LookOf(const TWinPeer& aPeer, UINT aState) {
  TButtonLook look;
  look.Hot = aPeer.FHot;
  look.Pressed = (aState & ODS_SELECTED) != 0;
  // The focus shows once the keyboard is used, as everywhere in Windows.
  look.Focused = (aState & ODS_FOCUS) != 0 && (aState & ODS_NOFOCUSRECT) == 0;
  look.Disabled = (aState & ODS_DISABLED) != 0;
  return look;
}

void DrawOwnerButton(const DRAWITEMSTRUCT& aItem) {
  TWinPeer* p = PeerOf(aItem.hwndItem);
  if (p == nullptr || p->FControl.Kind() != TControlKind::Button) return;
  const RECT& r = aItem.rcItem;
  int w = static_cast<int>(r.right - r.left);
  int h = static_cast<int>(r.bottom - r.top);
  if (w <= 0 || h <= 0) return;
  // Drawn off screen first, so the button never flickers.
  HDC mem = ::CreateCompatibleDC(aItem.hDC);
  HBITMAP bmp = ::CreateCompatibleBitmap(aItem.hDC, w, h);
  HGDIOBJ oldBmp = ::SelectObject(mem, bmp);
  RECT local{0, 0, w, h};
  DrawButton(mem, local, static_cast<TButton&>(p->FControl), p->Font(), p->Dpi(), LookOf(*p, aItem.itemState));
  ::BitBlt(aItem.hDC, r.left, r.top, w, h, mem, 0, 0, SRCCOPY);
  ::SelectObject(mem, oldBmp);
  ::DeleteObject(bmp);
  ::DeleteDC(mem);
}

// What forms and panels share: their children's commands, drawing and
// colours, the background and the program's cursor.
bool HandleContainer(HWND aWnd, UINT aMsg, WPARAM wParam, LPARAM lParam, LRESULT& aResult) {
  switch (aMsg) {
    case WM_COMMAND: {
      HWND child = reinterpret_cast<HWND>(lParam);
      UINT code = HIWORD(wParam);
      TWinPeer* p = child ? PeerOf(child) : nullptr;
      if (p == nullptr && child == nullptr) {
        // Enter on a button reaches the form by ID only.
        if (TWinPeer* self = PeerOf(aWnd)) {
          TForm* form = self->FControl.OwnerForm();
          int id = static_cast<int>(LOWORD(wParam));
          TControl* c = (form && id != 0) ? form->FindControl(id) : nullptr;
          if (c && c->Kind() == TControlKind::Button) p = static_cast<TWinPeer*>(c->Peer());
        }
      }
      if (p == nullptr) return false;
      TControl& c = p->FControl;
      if (c.Kind() == TControlKind::Button && (code == BN_CLICKED || code == BN_DOUBLECLICKED)) {
        c.Click();
      } else if (c.Kind() == TControlKind::CheckBox && code == BN_CLICKED) {
        auto& box = static_cast<TCheckBox&>(c);
        if (box.Showing() && box.EnabledInTree()) {
          box.CheckedByUser(::SendMessageW(p->FWnd, BM_GETCHECK, 0, 0) == BST_CHECKED);
          box.Click();
        } else {
          ::SendMessageW(p->FWnd, BM_SETCHECK, box.Checked() ? BST_CHECKED : BST_UNCHECKED, 0);
        }
      }
      aResult = 0;
      return true;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item == nullptr || item->CtlType != ODT_BUTTON) return false;
      DrawOwnerButton(*item);
      aResult = TRUE;
      return true;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      HWND child = reinterpret_cast<HWND>(lParam);
      ::SetTextColor(dc, ::IsWindowEnabled(child) ? Palette().Text : Palette().GrayText);
      ::SetBkColor(dc, Palette().Face);
      ::SetBkMode(dc, TRANSPARENT);
      aResult = reinterpret_cast<LRESULT>(FaceBrush());
      return true;
    }
    case WM_ERASEBKGND: {
      RECT r{};
      ::GetClientRect(aWnd, &r);
      ::FillRect(reinterpret_cast<HDC>(wParam), &r, FaceBrush());
      aResult = 1;
      return true;
    }
    case WM_SETCURSOR:
      if (Screen().Cursor() == TCursor::crHourGlass) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
        aResult = TRUE;
        return true;
      }
      return false;
    default:
      return false;
  }
}

LRESULT PanelMessage(HWND aWnd, UINT aMsg, WPARAM wParam, LPARAM lParam) {
  if (aMsg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* p = static_cast<TWinPeer*>(cs->lpCreateParams);
    p->FWnd = aWnd;
    gPeers[aWnd] = p;
  }
  LRESULT result = 0;
  if (HandleContainer(aWnd, aMsg, wParam, lParam, result)) return result;
  if (aMsg == WM_NCDESTROY) {
    if (TWinPeer* p = PeerOf(aWnd)) p->Detach();
  }
  return ::DefWindowProcW(aWnd, aMsg, wParam, lParam);
}

LRESULT BarMessage(HWND aWnd, UINT aMsg, WPARAM wParam, LPARAM lParam) {
  if (aMsg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* p = static_cast<TWinPeer*>(cs->lpCreateParams);
    p->FWnd = aWnd;
    gPeers[aWnd] = p;
  }
  TWinPeer* p = PeerOf(aWnd);
  const TProgressBar* bar = p ? static_cast<const TProgressBar*>(&p->FControl) : nullptr;
  switch (aMsg) {
    case PBM_GETPOS:
      return bar ? bar->Position() : 0;
    case PBM_GETRANGE: {
      if (bar == nullptr) return 0;
      if (auto* range = reinterpret_cast<PBRANGE*>(lParam)) {
        range->iLow = bar->Min();
        range->iHigh = bar->Max();
      }
      return wParam ? bar->Min() : bar->Max();
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(aWnd, &ps);
      RECT r{};
      ::GetClientRect(aWnd, &r);
      int w = static_cast<int>(r.right);
      int h = static_cast<int>(r.bottom);
      if (bar && w > 0 && h > 0) {
        HDC mem = ::CreateCompatibleDC(dc);
        HBITMAP bmp = ::CreateCompatibleBitmap(dc, w, h);
        HGDIOBJ old = ::SelectObject(mem, bmp);
        DrawProgressBar(mem, r, *bar, p->Dpi());
        ::BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
        ::SelectObject(mem, old);
        ::DeleteObject(bmp);
        ::DeleteDC(mem);
      }
      ::EndPaint(aWnd, &ps);
      return 0;
    }
    case WM_NCDESTROY:
      if (p) p->Detach();
      break;
    default:
      break;
  }
  return ::DefWindowProcW(aWnd, aMsg, wParam, lParam);
}

LRESULT SubclassMessage(HWND aWnd, UINT aMsg, WPARAM wParam, LPARAM lParam) {
  TWinPeer* p = PeerOf(aWnd);
  if (p == nullptr) return ::DefWindowProcW(aWnd, aMsg, wParam, lParam);
  WNDPROC old = p->FOldProc;
  bool button = p->FControl.Kind() == TControlKind::Button;
  switch (aMsg) {
    case WM_MOUSEMOVE:
      if (button && !p->FHot) {
        p->FHot = true;
        TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE, aWnd, 0};
        ::TrackMouseEvent(&tme);
        ::InvalidateRect(aWnd, nullptr, FALSE);
      }
      break;
    case WM_MOUSELEAVE:
      if (button) {
        p->FHot = false;
        ::InvalidateRect(aWnd, nullptr, FALSE);
      }
      break;
    case WM_ERASEBKGND:
      if (button) return 1;
      break;
    case WM_NCDESTROY:
      p->Detach();
      break;
    default:
      break;
  }
  return old ? ::CallWindowProcW(old, aWnd, aMsg, wParam, lParam) : ::DefWindowProcW(aWnd, aMsg, wParam, lParam);
}

LRESULT FormMessage(HWND aWnd, UINT aMsg, WPARAM wParam, LPARAM lParam) {
  if (aMsg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* p = static_cast<TWinPeer*>(cs->lpCreateParams);
    p->FWnd = aWnd;
    gPeers[aWnd] = p;
  }
  auto* p = static_cast<TFormPeer*>(PeerOf(aWnd));
  if (p == nullptr) return ::DefWindowProcW(aWnd, aMsg, wParam, lParam);
  LRESULT result = 0;
  if (HandleContainer(aWnd, aMsg, wParam, lParam, result)) return result;
  TForm& form = p->FormControl();
  switch (aMsg) {
    case WM_CLOSE:
      form.Close();
      return 0;
    case WM_QUERYENDSESSION:
      form.Close();
      return form.Closed() ? TRUE : FALSE;
    case WM_ENDSESSION:
      if (wParam && !form.Closed()) form.Close();
      return 0;
    case WM_SYSCOMMAND: {
      unsigned cmd = static_cast<unsigned>(wParam);
      bool own = false;
      for (const auto& item : form.SystemMenuItems())
        if (item.first != 0 && item.first == cmd) own = true;
      if (form.SysCommand(own ? cmd : (cmd & 0xFFF0u))) return 0;
      break;
    }
    case WM_HELP:
      // F1: the system sends it to the focused control, whose default
      // handling passes it up to the form.
      form.Help();
      return TRUE;
    case WM_SYSCOLORCHANGE:
      if (gFaceBrush) {
        ::DeleteObject(gFaceBrush);
        gFaceBrush = nullptr;
      }
      ::RedrawWindow(aWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
      break;
    case WM_DPICHANGED:
      p->ApplyDpi(LOWORD(wParam), reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = ::GetFocus();
        if (focus && ::IsChild(aWnd, focus)) p->FLastFocus = focus;
      } else if (HIWORD(wParam) == 0) {
        HWND target = p->FLastFocus;
        if (!(target && ::IsWindow(target) && ::IsChild(aWnd, target) && Focusable(target)))
          target = ::GetNextDlgTabItem(aWnd, nullptr, FALSE);
        if (Focusable(target)) ::SetFocus(target);
        return 0;
      }
      break;
    case DM_GETDEFID: {
      // The focused button answers Enter.
      TWinPeer* focus = PeerOf(::GetFocus());
      if (focus && focus->FControl.Kind() == TControlKind::Button && focus->Form() == p)
        return MAKELRESULT(focus->FControl.Id(), DC_HASDEFID);
      return 0;
    }
    case WM_NCDESTROY:
      p->Detach();
      break;
    default:
      break;
  }
  return ::DefWindowProcW(aWnd, aMsg, wParam, lParam);
}

void DispatchOne(MSG& aMsg) {
  HWND root = aMsg.hwnd ? ::GetAncestor(aMsg.hwnd, GA_ROOT) : nullptr;
  TWinPeer* rp = root ? PeerOf(root) : nullptr;
  if (rp && rp->FControl.Kind() == TControlKind::Form && ::IsDialogMessageW(root, &aMsg)) return;
  ::TranslateMessage(&aMsg);
  ::DispatchMessageW(&aMsg);
}

// ---- timers

LRESULT TimerMessage(HWND aWnd, UINT aMsg, WPARAM wParam, LPARAM lParam) {
  if (aMsg == WM_TIMER) {
    auto it = gTimers.find(static_cast<UINT_PTR>(wParam));
    if (it != gTimers.end()) it->second->Fire();
    return 0;
  }
  return ::DefWindowProcW(aWnd, aMsg, wParam, lParam);
}

HWND TimerWindow() {
  if (gTimerWnd == nullptr) {
    RegisterClassOnce(kTimerClass, TimerProc, nullptr);
    gTimerWnd = ::CreateWindowExW(0, kTimerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, Instance(), nullptr);
  }
  return gTimerWnd;
}

class TTimerPeer : public TControlPeer {
 public:
  explicit TTimerPeer(TTimer& aTimer) : FTimer(aTimer), FId(gNextTimerId++) { gTimers[FId] = &aTimer; }
  ~TTimerPeer() override {
    if (FRunning && gTimerWnd) ::KillTimer(gTimerWnd, FId);
    gTimers.erase(FId);
  }
  void* Handle() const override { return gTimerWnd; }
  void Changed(TChange) override {
    HWND wnd = TimerWindow();
    if (wnd == nullptr) return;
    if (FTimer.Enabled() && FTimer.Interval() > 0) {
      // Setting it again starts the interval anew.
      FRunning = ::SetTimer(wnd, FId, FTimer.Interval(), nullptr) != 0;
    } else if (FRunning) {
      ::KillTimer(wnd, FId);
      FRunning = false;
    }
  }
  void Repaint() override {}
  std::pair<int, int> TextExtent(const std::string&) const override { return {-1, -1}; }

 private:
  TTimer& FTimer;
  UINT_PTR FId;
  bool FRunning = false;
};

void RedrawAllForms() {
  for (auto& entry : gPeers)
    if (entry.second->FControl.Kind() == TControlKind::Form)
      ::RedrawWindow(entry.first, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

}  // namespace

// Used by Dialogs_win.cpp for the owner of boxes and dialogs.
namespace FormsWin {
HWND FormWindow(TForm* aForm) { return aForm ? static_cast<HWND>(aForm->Handle()) : nullptr; }
}  // namespace FormsWin

namespace FormsPlatform {

void InitializeApplication() { CommonControls(); }

std::unique_ptr<TControlPeer> CreatePeer(TControl& aControl) {
  CommonControls();
  RegisterClassOnce(kPanelClass, PanelProc, nullptr);
  RegisterClassOnce(kBarClass, BarProc, nullptr);
  if (aControl.Kind() == TControlKind::Form) {
    auto peer = std::make_unique<TFormPeer>(static_cast<TForm&>(aControl));
    peer->CreateForm();
    return peer;
  }
  auto peer = std::make_unique<TWinPeer>(aControl);
  peer->Create();
  return peer;
}

std::unique_ptr<TControlPeer> CreateTimerPeer(TTimer& aTimer) { return std::make_unique<TTimerPeer>(aTimer); }

void ShowForm(TForm& aForm) {
  auto* p = static_cast<TFormPeer*>(aForm.Peer());
  if (p == nullptr || p->FWnd == nullptr) return;
  if (!p->FCentred) {
    p->FCentred = true;
    p->SizeToClient(true);
    // Tell the program the scale it starts at, so its pictures match.
    double factor = static_cast<double>(p->FDpi) / 96.0;
    if (factor != aForm.ScaleFactor()) aForm.ChangeScale(factor);
  }
  ::ShowWindow(p->FWnd, SW_SHOW);
  ::SetForegroundWindow(p->FWnd);
  ::UpdateWindow(p->FWnd);
  HWND first = ::GetNextDlgTabItem(p->FWnd, nullptr, FALSE);
  if (Focusable(first) && !::IsChild(p->FWnd, ::GetFocus())) ::SetFocus(first);
}

void CloseForm(TForm& aForm) {
  if (auto* p = static_cast<TFormPeer*>(aForm.Peer())) p->Destroy();
}

void SystemMenuChanged(TForm& aForm) {
  auto* p = static_cast<TFormPeer*>(aForm.Peer());
  if (p == nullptr || p->FWnd == nullptr) return;
  HMENU menu = ::GetSystemMenu(p->FWnd, FALSE);
  if (menu == nullptr) return;
  const auto& items = aForm.SystemMenuItems();
  for (; p->FMenuItems < items.size(); ++p->FMenuItems) {
    const auto& item = items[p->FMenuItems];
    if (item.first == 0 && item.second.empty())
      ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    else
      ::AppendMenuW(menu, MF_STRING, item.first, ToWide(item.second).c_str());
  }
}

void RunMessageLoop(TForm& aMainForm) {
  HWND wnd = static_cast<HWND>(aMainForm.Handle());
  if (wnd == nullptr) return;
  MSG msg;
  // The window goes only while a message of this thread is dispatched, so
  // testing after each one is enough.
  while (::IsWindow(wnd)) {
    BOOL r = ::GetMessageW(&msg, nullptr, 0, 0);
    if (r == 0 || r == -1) break;  // WM_QUIT ends the program's loop
    DispatchOne(msg);
  }
}

void ProcessMessages() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Leave it for the loop that owns it.
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    DispatchOne(msg);
  }
}

void SetCursor(TCursor aCursor) {
  POINT pt{};
  if (!::GetCursorPos(&pt)) return;
  HWND under = ::WindowFromPoint(pt);
  if (under == nullptr || ::GetWindowThreadProcessId(under, nullptr) != ::GetCurrentThreadId()) return;
  if (aCursor == TCursor::crHourGlass) {
    ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    return;
  }
  // Let the window choose its own cursor again.
  LRESULT hit = ::SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
  ::SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under), MAKELPARAM(LOWORD(hit), WM_MOUSEMOVE));
}

bool ApplyStyle(const std::string& aName, bool aShowError) {
  bool ok = aName == "Windows11 Modern Light";
  gStyled = ok;
  if (gFaceBrush) {
    ::DeleteObject(gFaceBrush);
    gFaceBrush = nullptr;
  }
  RedrawAllForms();
  if (!ok && aShowError) {
    std::wstring text = ToWide("Style not found: " + aName);
    std::wstring title = ToWide(Application().Title);
    ::MessageBoxW(nullptr, text.c_str(), title.empty() ? nullptr : title.c_str(), MB_OK | MB_ICONERROR);
  }
  return ok;
}

void ImagesChanged(TImageList& aImages) {
  for (auto& entry : gPeers) {
    TControl& c = entry.second->FControl;
    if (c.Kind() == TControlKind::Button && static_cast<TButton&>(c).Images() == &aImages)
      ::InvalidateRect(entry.first, nullptr, FALSE);
  }
}

}  // namespace FormsPlatform
