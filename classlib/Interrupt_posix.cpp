#include "classlib/Interrupt_posix.h"

#include <atomic>
#include <cerrno>

namespace {

// Set by a signal handler on any thread, read by the thread in the call.
std::atomic<bool> GStop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop is set from a signal handler");

}  // namespace

void StopInterruptedCalls() { GStop.store(true, std::memory_order_relaxed); }

bool StoppedBeforeCall() {
  if (!GStop.load(std::memory_order_relaxed)) return false;
  errno = EINTR;
  return true;
}

bool RetryInterrupted() { return errno == EINTR && !GStop.load(std::memory_order_relaxed); }
