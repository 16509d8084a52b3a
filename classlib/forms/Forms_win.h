// Shared internals of the Win32 window layer (the *_win.cpp files beside
// this one). Not for the programs: they use classlib/forms/Forms.h.
#pragma once

#include <windows.h>

#include <string>

#include "classlib/forms/Forms.h"

namespace FormsWin {

// Colours of the light style, or of the system when no style is applied.
struct TPalette {
  COLORREF Face;            // form and panel background
  COLORREF Text;
  COLORREF GrayText;
  COLORREF ButtonFace;
  COLORREF ButtonFaceHot;
  COLORREF ButtonFacePressed;
  COLORREF ButtonFaceDisabled;
  COLORREF ButtonBorder;
  COLORREF ButtonBorderDisabled;
  COLORREF Accent;
  COLORREF Track;           // the empty part of the progress bar
};
const TPalette& Palette();
HBRUSH FaceBrush();

HINSTANCE Instance();
// DPI of a window (96 when the system cannot say), never below 96.
UINT WindowDpi(HWND aWnd);
UINT ClampDpi(UINT aDpi);
int Scale(int aValue, UINT aDpi);
// The face that the form's font really uses: its own, or the system's
// message font when that face is not installed.
std::wstring ResolveFontFace(const std::string& aFace);

// What the owner-drawn button needs to draw itself.
struct TButtonLook {
  bool Hot = false;
  bool Pressed = false;
  bool Focused = false;
  bool Disabled = false;
};
void DrawButton(HDC aDC, const RECT& aRect, TButton& aButton, HFONT aFont, UINT aDpi, const TButtonLook& aLook);
void DrawProgressBar(HDC aDC, const RECT& aRect, const TProgressBar& aBar, UINT aDpi);
// A picture at aSize x aSize pixels with its top left corner at (aX, aY),
// drawn over a plain background of colour aBack.
void DrawPicture(HDC aDC, int aX, int aY, int aSize, TPicture aPicture, COLORREF aBack, bool aDisabled);

// The window of a form; nullptr when none.
HWND FormWindow(TForm* aForm);

// What the system calls for a window or dialog procedure: the body runs
// under CallEvent, so no exception reaches the system's frames beneath it;
// a body that raised answers 0.
template <class R, R (*Body)(HWND, UINT, WPARAM, LPARAM)>
R CALLBACK Guarded(HWND aWnd, UINT aMsg, WPARAM wParam, LPARAM lParam) {
  R result = 0;
  CallEvent([&] { result = Body(aWnd, aMsg, wParam, lParam); });
  return result;
}

}  // namespace FormsWin
