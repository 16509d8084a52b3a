// Timers of the Win32 window layer: the WM_TIMER messages of one hidden
// message window fire them.
#include "classlib/forms/FormsPeer_win.h"

#include <unordered_map>

using namespace FormsWin;

namespace {

HWND gTimerWnd = nullptr;
std::unordered_map<UINT_PTR, TTimer*> gTimers;
UINT_PTR gNextTimerId = 1;

const wchar_t kTimerClass[] = L"ZenTimerWindow";

LRESULT TimerMessage(HWND aWnd, UINT aMsg, WPARAM wParam, LPARAM lParam) {
  if (aMsg == WM_TIMER) {
    auto it = gTimers.find(static_cast<UINT_PTR>(wParam));
    if (it != gTimers.end()) it->second->Fire();
    return 0;
  }
  return ::DefWindowProcW(aWnd, aMsg, wParam, lParam);
}

// Guarded like every window procedure of the layer.
constexpr WNDPROC TimerProc = &Guarded<LRESULT, TimerMessage>;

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
    if (FTimer.Enabled() && !FTimer.Refused() && FTimer.Interval() > 0) {
      // Setting it again starts the interval anew. Without its window or
      // the system's timer it would never fire: the timer says so.
      HWND wnd = TimerWindow();
      FRunning = wnd != nullptr && ::SetTimer(wnd, FId, FTimer.Interval(), nullptr) != 0;
      if (!FRunning) FTimer.RefusedBySystem();
    } else if (FRunning) {
      ::KillTimer(gTimerWnd, FId);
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

}  // namespace

namespace FormsPlatform {

std::unique_ptr<TControlPeer> CreateTimerPeer(TTimer& aTimer) { return std::make_unique<TTimerPeer>(aTimer); }

}  // namespace FormsPlatform
