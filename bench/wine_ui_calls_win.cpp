// What the window calls that the self-executing patch runner makes at every
// step of a job cost on this system (under Wine: mostly round trips to its
// server and to the X server). Prints microseconds per call, the median of
// five rounds of 2000 calls each:
//
//   wine build/windows-x64/wine_ui_calls.exe     (needs a display)
//
// The rows:
//   caption (SetWindowText)   a static control takes a new caption and paints it
//   caption text only         of that, the system's own copy of the text
//   message check, idle       PeekMessage with nothing pending and nothing painted
//   caption + message check   a runner step that changes the caption (Wine sends
//                             the painted pixels to the X server in the check)
//   repaint by the system     InvalidateRect + UpdateWindow of a small window
//   paint in a kept DC        text drawn straight into a window's own DC
//   kept DC + message check   the same, then the message check
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <vector>

namespace {

double NowUs() {
  static LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) * 1e6 / static_cast<double>(freq.QuadPart);
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// The median over rounds of the time per call of aBody(i).
double PerCall(const std::function<void(int)>& aBody) {
  constexpr int kCalls = 2000, kRounds = 5;
  std::vector<double> rounds;
  for (int r = 0; r < kRounds; ++r) {
    Pump();
    const double t0 = NowUs();
    for (int i = 0; i < kCalls; ++i) aBody(r * kCalls + i);
    rounds.push_back((NowUs() - t0) / kCalls);
  }
  std::sort(rounds.begin(), rounds.end());
  return rounds[kRounds / 2];
}

wchar_t gText[128] = L"";
const wchar_t* Status(int i) {
  std::swprintf(gText, 128, L"%d.%02dMB written, 12 seconds to go...", i / 100, i % 100);
  return gText;
}

LRESULT CALLBACK PlainProc(HWND aWnd, UINT aMsg, WPARAM wParam, LPARAM lParam) {
  if (aMsg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(aWnd, &ps);
    RECT r;
    GetClientRect(aWnd, &r);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, gText, static_cast<UINT>(wcslen(gText)), nullptr);
    EndPaint(aWnd, &ps);
    return 0;
  }
  return DefWindowProcW(aWnd, aMsg, wParam, lParam);
}

}  // namespace

int main() {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = inst;
  wc.lpszClassName = L"ZenUiCallsForm";
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  RegisterClassW(&wc);
  WNDCLASSW pc{};
  pc.lpfnWndProc = PlainProc;
  pc.hInstance = inst;
  pc.lpszClassName = L"ZenUiCallsPlain";
  pc.style = CS_OWNDC;
  RegisterClassW(&pc);

  HWND form = CreateWindowW(L"ZenUiCallsForm", L"Zentor", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 100,
                            100, 440, 150, nullptr, nullptr, inst, nullptr);
  HWND label = CreateWindowW(L"STATIC", L"Progress", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 8, 6, 300, 15,
                             form, nullptr, inst, nullptr);
  HWND plain = CreateWindowW(L"ZenUiCallsPlain", L"", WS_CHILD | WS_VISIBLE, 8, 30, 300, 15, form, nullptr, inst,
                             nullptr);
  HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Segoe UI");
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (!form || !label || !plain) {
    std::fprintf(stderr, "wine_ui_calls: no window could be made\n");
    return 2;
  }
  for (int i = 0; i < 20; ++i) {
    Pump();
    Sleep(10);
  }
  HDC own = GetDC(plain);
  SelectObject(own, font);
  MSG msg;
  struct TRow {
    const char* Name;
    std::function<void(int)> Body;
  };
  const TRow rows[] = {
      {"caption (SetWindowText)", [&](int i) { SetWindowTextW(label, Status(i)); }},
      {"caption text only", [&](int i) { DefWindowProcW(label, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Status(i))); }},
      {"message check, idle", [&](int) { PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); }},
      {"caption + message check", [&](int i) {
         SetWindowTextW(label, Status(i));
         PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
       }},
      {"repaint by the system", [&](int i) {
         Status(i);
         InvalidateRect(plain, nullptr, FALSE);
         UpdateWindow(plain);
       }},
      {"paint in a kept DC", [&](int i) {
         RECT r;
         GetClientRect(plain, &r);
         const wchar_t* t = Status(i);
         ExtTextOutW(own, 0, 0, ETO_OPAQUE, &r, t, static_cast<UINT>(wcslen(t)), nullptr);
       }},
      {"kept DC + message check", [&](int i) {
         RECT r;
         GetClientRect(plain, &r);
         const wchar_t* t = Status(i);
         ExtTextOutW(own, 0, 0, ETO_OPAQUE, &r, t, static_cast<UINT>(wcslen(t)), nullptr);
         PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
       }},
  };
  for (const TRow& row : rows) std::printf("%-26s %8.1f us per call\n", row.Name, PerCall(row.Body));
  ReleaseDC(plain, own);
  DestroyWindow(form);
  DeleteObject(font);
  return 0;
}
