// The peers of the Win32 window layer: each control's window made, placed
// and kept in step with the control's state and hint, and the form's window
// with its font, size and DPI.
#include "classlib/forms/FormsPeer_win.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <set>

#include "classlib/WinText.h"

namespace FormsWin {

namespace {

std::set<std::wstring> gFormClasses;
HWND gTip = nullptr;

const wchar_t kPanelClass[] = L"ZenPanel";
const wchar_t kBarClass[] = L"ZenProgressBar";

// The window procedures the system calls: every message runs guarded, so a
// handler that raises is reported and the program goes on.
constexpr WNDPROC FormProc = &Guarded<LRESULT, FormMessage>;
constexpr WNDPROC PanelProc = &Guarded<LRESULT, PanelMessage>;
constexpr WNDPROC BarProc = &Guarded<LRESULT, BarMessage>;
constexpr WNDPROC SubclassProc = &Guarded<LRESULT, SubclassMessage>;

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

DWORD FormStyle() { return WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN; }
DWORD FormExStyle() { return WS_EX_CONTROLPARENT; }

// A memory DC measures as the window's DC does (the font carries the size in
// pixels) but needs no display: under Wine selecting a font into a window's
// DC asks the X server for its resources, and a label is measured at every
// change of its caption. One DC serves every measurement (a status line is
// measured at every step of a job); no font stays selected in it between
// two. Windows are the main thread's only. The DC lives as long as the
// process and is never deleted: at exit the system's graphics may be gone
// before the program's static objects, and a GDI call then faults.
SIZE MeasureText(HFONT aFont, const std::wstring& aText, UINT aFormat) {
  SIZE result{0, 0};
  static const HDC measureDC = ::CreateCompatibleDC(nullptr);
  HDC dc = measureDC;
  if (dc == nullptr) return result;
  HGDIOBJ old = ::SelectObject(dc, aFont);
  TEXTMETRICW tm{};
  ::GetTextMetricsW(dc, &tm);
  RECT r{0, 0, 0, 0};
  if (!aText.empty()) ::DrawTextW(dc, aText.c_str(), static_cast<int>(aText.size()), &r, aFormat | DT_CALCRECT);
  result.cx = r.right - r.left;
  result.cy = std::max<LONG>(r.bottom - r.top, tm.tmHeight);
  ::SelectObject(dc, old);
  return result;
}

}  // namespace

std::unordered_map<HWND, TWinPeer*> gPeers;

TWinPeer* PeerOf(HWND aWnd) {
  auto it = gPeers.find(aWnd);
  return it == gPeers.end() ? nullptr : it->second;
}

bool Focusable(HWND aWnd) { return aWnd && ::IsWindowVisible(aWnd) && ::IsWindowEnabled(aWnd); }

// ---- peers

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

void TWinPeer::Place() {
  if (FWnd == nullptr) return;
  UINT dpi = Dpi();
  const TBounds& b = FControl.Bounds();
  int w = Scale(b.Width, dpi);
  int h = Scale(b.Height, dpi);
  if (FControl.Kind() == TControlKind::Label) {
    SIZE s = MeasureText(Font(), ToWide(FControl.Caption()), DT_NOPREFIX | DT_EXPANDTABS);
    w = static_cast<int>(s.cx);
    h = static_cast<int>(s.cy);
    RECT old{};
    ::GetWindowRect(FWnd, &old);
    ::MapWindowPoints(nullptr, ::GetParent(FWnd), reinterpret_cast<POINT*>(&old), 2);
    const int left = Scale(b.Left, dpi);
    const int top = Scale(b.Top, dpi);
    const RECT now{left, top, left + w, top + h};
    // A new caption of the same extent (a counter in a status line) leaves
    // the label where it is: nothing to move and no area of the parent to
    // redraw.
    if (::EqualRect(&old, &now)) return;
    ::UnionRect(&FDirty, &FDirty, &old);
  } else if (FControl.Kind() == TControlKind::CheckBox) {
    // The box and its caption must not be cut off: widen it up to the
    // parent's edge when the caption needs it.
    SIZE s = MeasureText(Font(), ToWide(FControl.Caption()), DT_SINGLELINE);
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
      FPainted = false;
      ::SetWindowTextW(FWnd, ToWide(FControl.Caption()).c_str());
      if (FControl.Kind() == TControlKind::Label) {
        // The static control shows its new text itself (it paints at once
        // or marks itself for painting); invalidating it here would paint it
        // a second time, and a status line changes at every step of a job.
        Place();
      } else {
        ::InvalidateRect(FWnd, nullptr, TRUE);
      }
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
      // A bar paints its new state at once, as a label's static control
      // paints its caption: through the system (invalidate, then the paint
      // message) a repaint cost a third of a millisecond under Wine, and the
      // runner's bar changes at many steps of a job.
      if (FControl.Kind() == TControlKind::ProgressBar) {
        if (PaintBarNow()) break;
        FPainted = false;  // only marked: Repaint paints it
      }
      ::InvalidateRect(FWnd, nullptr, TRUE);
      break;
    case TChange::Image:
    case TChange::Font:
      ::InvalidateRect(FWnd, nullptr, TRUE);
      break;
  }
}

// Every change of state marks what it changed for painting (or, for a
// label's text, the system control paints it): painting what is marked, now,
// is all a repaint has to do.
void TWinPeer::Repaint() {
  if (FWnd == nullptr) return;
  const bool painted = FPainted;
  FPainted = false;
  if (FControl.Kind() != TControlKind::Label) {
    // A bar that painted its change has nothing marked for it.
    if (FControl.Kind() == TControlKind::ProgressBar && painted) return;
    ::UpdateWindow(FWnd);
    return;
  }
  if (!::IsRectEmpty(&FDirty)) {
    RECT now{};
    ::GetWindowRect(FWnd, &now);
    ::MapWindowPoints(nullptr, ::GetParent(FWnd), reinterpret_cast<POINT*>(&now), 2);
    ::UnionRect(&FDirty, &FDirty, &now);
    ::RedrawWindow(::GetParent(FWnd), &FDirty, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    FDirty = RECT{};
    return;
  }
  // A label that painted its new caption as it took it (Wine's static control
  // does) has nothing left to paint, and asking the system costs a round trip
  // to its server at every step of a job; one that only marked itself (as
  // Windows' does) is painted here.
  if (!painted) ::UpdateWindow(FWnd);
}

void TWinPeer::PaintBar(HDC aDC) {
  RECT r{};
  ::GetClientRect(FWnd, &r);
  const int w = static_cast<int>(r.right), h = static_cast<int>(r.bottom);
  if (w <= 0 || h <= 0) return;
  if (FBarDC == nullptr || FBarSize.cx != w || FBarSize.cy != h) {
    DropBarBuffer();
    FBarDC = ::CreateCompatibleDC(aDC);
    FBarBitmap = FBarDC ? ::CreateCompatibleBitmap(aDC, w, h) : nullptr;
    if (FBarBitmap == nullptr) {
      DropBarBuffer();
      return;
    }
    FBarOld = ::SelectObject(FBarDC, FBarBitmap);
    FBarSize = SIZE{w, h};
  }
  DrawProgressBar(FBarDC, r, static_cast<const TProgressBar&>(FControl), Dpi());
  ::BitBlt(aDC, 0, 0, w, h, FBarDC, 0, 0, SRCCOPY);
}

bool TWinPeer::PaintBarNow() {
  if (FWnd == nullptr || !::IsWindowVisible(FWnd)) return false;
  // A minimised form shows none of its controls (asked through the style,
  // which the runner's imports already read).
  if (::GetWindowLongPtrW(::GetAncestor(FWnd, GA_ROOT), GWL_STYLE) & WS_MINIMIZE) return false;
  HDC dc = ::GetDC(FWnd);
  if (dc == nullptr) return false;
  PaintBar(dc);
  ::ReleaseDC(FWnd, dc);
  FPainted = true;
  return true;
}

void TWinPeer::DropBarBuffer() {
  if (FBarDC) {
    if (FBarOld) ::SelectObject(FBarDC, FBarOld);
    ::DeleteDC(FBarDC);
  }
  if (FBarBitmap) ::DeleteObject(FBarBitmap);
  FBarDC = nullptr;
  FBarBitmap = nullptr;
  FBarOld = nullptr;
  FBarSize = SIZE{};
}

std::pair<int, int> TWinPeer::TextExtent(const std::string& aText) const {
  if (FWnd == nullptr) return {-1, -1};
  UINT format = DT_SINGLELINE;
  if (FControl.Kind() == TControlKind::Label) format = DT_NOPREFIX | DT_EXPANDTABS;
  SIZE s = MeasureText(Font(), ToWide(aText), format);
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

}  // namespace FormsWin

using namespace FormsWin;

namespace FormsPlatform {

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

bool FormWindowMade(const TForm& aForm) { return aForm.Handle() != nullptr; }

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

void ImagesChanged(TImageList& aImages) {
  for (auto& entry : gPeers) {
    TControl& c = entry.second->FControl;
    if (c.Kind() == TControlKind::Button && static_cast<TButton&>(c).Images() == &aImages)
      ::InvalidateRect(entry.first, nullptr, FALSE);
  }
}

}  // namespace FormsPlatform
