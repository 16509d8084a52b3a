// The window procedures of the Win32 window layer (forms, panels, the
// progress bar and the subclassed system controls) and the message loop.
#include "classlib/forms/FormsPeer_win.h"

#include <commctrl.h>

namespace FormsWin {

namespace {

// Hover comes from the peer, where SubclassMessage keeps it; the other states come from the flags
// of the draw request.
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
  // The kind must be checked before the control is cast to TButton below.
  if (p == nullptr || p->FControl.Kind() != TControlKind::Button) return;
  const RECT& r = aItem.rcItem;
  int w = static_cast<int>(r.right - r.left);
  int h = static_cast<int>(r.bottom - r.top);
  if (w <= 0 || h <= 0) return;
  // Drawn off screen first, so the button never flickers.
  HDC mem = ::CreateCompatibleDC(aItem.hDC);
  // The bitmap is made from the target DC, not from mem: a new memory DC holds a monochrome
  // bitmap, and one compatible with it would lose the colours.
  HBITMAP bmp = ::CreateCompatibleBitmap(aItem.hDC, w, h);
  HGDIOBJ oldBmp = ::SelectObject(mem, bmp);
  // The button is drawn at the origin of the bitmap, and the copy moves it to its place in the
  // target DC.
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
  // Returning true means the message is finished and aResult is the answer. False leaves it to the
  // calling window procedure.
  switch (aMsg) {
    case WM_COMMAND: {
      // For a control's notification lParam holds its window; it is null when only an ID is known.
      HWND child = reinterpret_cast<HWND>(lParam);
      UINT code = HIWORD(wParam);
      TWinPeer* p = child ? PeerOf(child) : nullptr;
      if (p == nullptr && child == nullptr) {
        // Enter on a button reaches the form by ID only.
        if (TWinPeer* self = PeerOf(aWnd)) {
          TForm* form = self->FControl.OwnerForm();
          // ID 0 counts as no control. The notification code that comes with Enter is BN_CLICKED,
          // so a button found here goes through the same click branch as the mouse.
          int id = static_cast<int>(LOWORD(wParam));
          TControl* c = (form && id != 0) ? form->FindControl(id) : nullptr;
          if (c && c->Kind() == TControlKind::Button) p = static_cast<TWinPeer*>(c->Peer());
        }
      }
      if (p == nullptr) return false;
      TControl& c = p->FControl;
      // The second of two quick clicks arrives as a double click and counts as a click of its own.
      if (c.Kind() == TControlKind::Button && (code == BN_CLICKED || code == BN_DOUBLECLICKED)) {
        c.Click();
      } else if (c.Kind() == TControlKind::CheckBox && code == BN_CLICKED) {
        auto& box = static_cast<TCheckBox&>(c);
        // The control's new mark is stored before Click, so that click handlers see the new state.
        // If the box is hidden or disabled, possibly through a parent, the mark is put back to the
        // stored value instead.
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
      // The answer to these messages is the brush for the control's background. It is shared and
      // must outlive the painting, so nothing here deletes it.
      HDC dc = reinterpret_cast<HDC>(wParam);
      HWND child = reinterpret_cast<HWND>(lParam);
      // A static control asks for its colours when it paints.
      if (aMsg == WM_CTLCOLORSTATIC)
        if (TWinPeer* p = PeerOf(child)) p->FPainted = true;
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
      // Only the hourglass is forced. In other cases false lets the default handling choose the
      // cursor.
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

// A window of our own classes meets its peer in its first message, before
// CreateWindowExW has returned the handle.
void BindPeer(HWND aWnd, LPARAM aCreate) {
  // The last argument of CreateWindowExW arrives here as a bare pointer, so it must have been
  // passed as a TWinPeer*, not as a pointer to some other type.
  auto* cs = reinterpret_cast<CREATESTRUCTW*>(aCreate);
  auto* p = static_cast<TWinPeer*>(cs->lpCreateParams);
  p->FWnd = aWnd;
  gPeers[aWnd] = p;
}

}  // namespace

LRESULT PanelMessage(HWND aWnd, UINT aMsg, WPARAM wParam, LPARAM lParam) {
  if (aMsg == WM_NCCREATE) BindPeer(aWnd, lParam);
  LRESULT result = 0;
  if (HandleContainer(aWnd, aMsg, wParam, lParam, result)) return result;
  // This is the last message a window receives, so the peer lets go of the handle here. The
  // default handling that follows needs only the window.
  if (aMsg == WM_NCDESTROY) {
    if (TWinPeer* p = PeerOf(aWnd)) p->Detach();
  }
  return ::DefWindowProcW(aWnd, aMsg, wParam, lParam);
}

// The bar is a window of our own class, yet it answers the system progress bar's position and
// range queries, so they can be read from outside in the usual way.
LRESULT BarMessage(HWND aWnd, UINT aMsg, WPARAM wParam, LPARAM lParam) {
  if (aMsg == WM_NCCREATE) BindPeer(aWnd, lParam);
  TWinPeer* p = PeerOf(aWnd);
  // The cast isn't checked: this procedure must serve progress bars only.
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
      // As with the system control, a nonzero wParam asks for the low limit and zero for the high
      // one. The structure above is optional.
      return wParam ? bar->Min() : bar->Max();
    }
    case WM_ERASEBKGND:
      // Claiming the background as erased avoids a flash of empty background before WM_PAINT draws
      // the bar.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint and EndPaint run even without a bar, because they mark the area as painted;
      // otherwise WM_PAINT would keep coming back.
      HDC dc = ::BeginPaint(aWnd, &ps);
      if (bar) p->PaintBar(dc);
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
  // Read before the switch because WM_NCDESTROY detaches the peer, while the old procedure is
  // still called afterwards.
  WNDPROC old = p->FOldProc;
  bool button = p->FControl.Kind() == TControlKind::Button;
  switch (aMsg) {
    case WM_MOUSEMOVE:
      // Mouse moves come in a stream, but only the first one after entering needs a repaint and a
      // tracking request.
      if (button && !p->FHot) {
        p->FHot = true;
        // Tracking is used up by a single WM_MOUSELEAVE, which clears FHot so that the next entry
        // asks again. Without it the button would stay hot.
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
  if (aMsg == WM_NCCREATE) BindPeer(aWnd, lParam);
  auto* p = static_cast<TFormPeer*>(PeerOf(aWnd));
  // Some messages, such as WM_GETMINMAXINFO, can arrive before WM_NCCREATE, when there is no peer
  // yet.
  if (p == nullptr) return ::DefWindowProcW(aWnd, aMsg, wParam, lParam);
  LRESULT result = 0;
  if (HandleContainer(aWnd, aMsg, wParam, lParam, result)) return result;
  TForm& form = p->FormControl();
  switch (aMsg) {
    case WM_CLOSE:
      // The message stops here because the default handling would destroy the window whatever the
      // form had decided.
      form.Close();
      return 0;
    case WM_QUERYENDSESSION:
      form.Close();
      // Windows is told the session may end only if the form really closed; a form that stays open
      // answers no.
      return form.Closed() ? TRUE : FALSE;
    case WM_ENDSESSION:
      // A zero wParam means the shutdown was called off, so the form is left as it is.
      if (wParam && !form.Closed()) form.Close();
      return 0;
    case WM_SYSCOMMAND: {
      // The system uses the low four bits of its own commands, so SC_CLOSE, 0xF060, may arrive as
      // 0xF063 and has to be masked. The form's own items are matched and passed on whole, since
      // masking would turn 0x0011 into 0x0010.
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
      // The brush holds the old colour, so it must go before the redraw below erases the windows
      // with it.
      DropFaceBrush();
      ::RedrawWindow(aWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
      break;
    case WM_DPICHANGED:
      p->ApplyDpi(LOWORD(wParam), reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = ::GetFocus();
        // Remembered on deactivation, so that the same control gets the focus when the user comes
        // back.
        if (focus && ::IsChild(aWnd, focus)) p->FLastFocus = focus;
      } else if (HIWORD(wParam) == 0) {
        // The remembered control may since have been destroyed, moved or disabled, so it is
        // checked before use, with the first tab stop as the fallback. Returning 0 skips the
        // default handling, which would focus the form itself.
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
      // IsDialogMessageW asks this when Enter is pressed and sends the ID back as WM_COMMAND,
      // which HandleContainer turns into a click.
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

namespace {

// Gives forms the dialog keys, such as Tab and Enter. A message that IsDialogMessageW has handled
// must not be dispatched again. Thread messages without a window have no root and take the plain
// path.
void DispatchOne(MSG& aMsg) {
  HWND root = aMsg.hwnd ? ::GetAncestor(aMsg.hwnd, GA_ROOT) : nullptr;
  TWinPeer* rp = root ? PeerOf(root) : nullptr;
  if (rp && rp->FControl.Kind() == TControlKind::Form && ::IsDialogMessageW(root, &aMsg)) return;
  ::TranslateMessage(&aMsg);
  ::DispatchMessageW(&aMsg);
}

}  // namespace

}  // namespace FormsWin

using namespace FormsWin;

namespace FormsPlatform {

void RunMessageLoop(TForm& aMainForm) {
  HWND wnd = static_cast<HWND>(aMainForm.Handle());
  if (wnd == nullptr) return;
  MSG msg;
  // The window goes only while a message of this thread is dispatched, so
  // testing after each one is enough.
  while (::IsWindow(wnd)) {
    // The result has three values: -1 reports an error, so testing for nonzero alone would
    // dispatch an unfilled message.
    BOOL r = ::GetMessageW(&msg, nullptr, 0, 0);
    if (r == 0 || r == -1) break;  // WM_QUIT ends the program's loop
    DispatchOne(msg);
  }
}

// Handles what is waiting and returns without blocking. Handlers run inside this call, so the
// caller must expect clicks or even a closed form by the time it returns.
void ProcessMessages() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Leave it for the loop that owns it.
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      // Leaving the loop is essential: the next peek would fetch the quit message just posted, and
      // this would go on forever.
      break;
    }
    DispatchOne(msg);
  }
}

}  // namespace FormsPlatform
