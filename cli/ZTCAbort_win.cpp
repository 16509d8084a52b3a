#include <windows.h>

#include <atomic>

#include "cli/ZTCAbort.h"

namespace {

std::atomic<bool> GAbort{false};
// Set once the run has cleaned up (manual reset).
HANDLE GCleanedUp = nullptr;

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD aEvent) {
  switch (aEvent) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      GAbort = true;
      return TRUE;
    case CTRL_CLOSE_EVENT:
      GAbort = true;
      // The process ends as soon as this returns, and at the latest after
      // about five seconds: the job's next step removes its output first.
      if (GCleanedUp) ::WaitForSingleObject(GCleanedUp, 4500);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void InstallAbortHandlers() {
  GCleanedUp = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool AbortRequested() { return GAbort; }

void AbortCleanUpDone() {
  if (GCleanedUp) ::SetEvent(GCleanedUp);
}
