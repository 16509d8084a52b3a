#include <signal.h>

#include <initializer_list>

#include "classlib/Interrupt_posix.h"
#include "cli/ZTCAbort.h"

namespace {

volatile sig_atomic_t GAbort = 0;

void OnAbortSignal(int) {
  GAbort = 1;
  StopInterruptedCalls();
}

}  // namespace

void InstallAbortHandlers() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal that the caller left ignored (nohup, a background job of a
    // shell) stays ignored.
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = OnAbortSignal;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a file call that waits (a FIFO without its reader, a
    // hung network mount) returns, and the job ends as at any other step.
    sa.sa_flags = 0;
    ::sigaction(sig, &sa, nullptr);
  }
}

bool AbortRequested() { return GAbort != 0; }

void AbortCleanUpDone() {}
