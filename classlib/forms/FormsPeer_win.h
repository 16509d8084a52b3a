// What the pieces of the Win32 window layer's control side share: the peers
// that keep a control's window in step with its state (FormsPeer_win.cpp),
// the window procedures and the message loop that feed them
// (FormsMessages_win.cpp), the timers (FormsTimer_win.cpp) and the rest
// (Forms_win.cpp). Not for the programs: they use classlib/forms/Forms.h.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

#include "classlib/forms/Forms_win.h"

namespace FormsWin {

// Functions of user32 that older systems lack, looked up once.
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
struct TUser32 {
  GetDpiForWindowFn GetDpiForWindow = nullptr;
  AdjustWindowRectExForDpiFn AdjustWindowRectExForDpi = nullptr;
};
const TUser32& User32();

// Common controls (the themed buttons of version 6 and the tooltip), loaded
// from the system folder once; false when they cannot be had.
bool CommonControls();
void RegisterClassOnce(const wchar_t* aName, WNDPROC aProc, HICON aIcon);
// The face brush is made again from the palette at its next use.
void DropFaceBrush();

class TWinPeer;
class TFormPeer;

// Every window of ours, for finding the control behind a message.
extern std::unordered_map<HWND, TWinPeer*> gPeers;
TWinPeer* PeerOf(HWND aWnd);
bool Focusable(HWND aWnd);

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
    DropBarBuffer();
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
  // A progress bar is drawn in a memory DC of its size, kept from paint to
  // paint, and copied to aDC.
  void PaintBar(HDC aDC);
  // Paints a bar's new state at once; false when it cannot be seen now.
  bool PaintBarNow();
  void DropBarBuffer();

  TControl& FControl;
  HWND FWnd = nullptr;
  WNDPROC FOldProc = nullptr;
  bool FHot = false;
  bool FHasTool = false;
  HWND FToolParent = nullptr;
  RECT FDirty{};  // parent area a label left behind, redrawn by Repaint
  bool FPainted = false;  // a label painted since its caption last changed, a bar since its state did
  HDC FBarDC = nullptr;
  HBITMAP FBarBitmap = nullptr;
  HGDIOBJ FBarOld = nullptr;
  SIZE FBarSize{};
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

// The bodies of the window procedures of forms, panels, progress bars and
// the subclassed system controls.
LRESULT FormMessage(HWND, UINT, WPARAM, LPARAM);
LRESULT PanelMessage(HWND, UINT, WPARAM, LPARAM);
LRESULT BarMessage(HWND, UINT, WPARAM, LPARAM);
LRESULT SubclassMessage(HWND, UINT, WPARAM, LPARAM);

}  // namespace FormsWin
