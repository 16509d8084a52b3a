/*
 * Supplies the POSIX side of background jobs: the affinity count, the signal hold around a thread
 * start, and TJobSignal as a mutex with a condition variable. That pair is built inside the
 * header's raw storage, and the methods reach it through SignalIn.
 */
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <new>

#include "engine/delta/BackgroundJob.h"

int32_t AffinityProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return ::sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 0;
}

// A new thread inherits its creator's signal mask, so the block must precede aStart. The old mask
// is put back even when aStart throws.
void WithAbortSignalsHeld(const std::function<void()>& aStart) {
  sigset_t held, old;
  sigemptyset(&held);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, sig);
  ::pthread_sigmask(SIG_BLOCK, &held, &old);
  try {
    aStart();
  } catch (...) {
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    throw;
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

namespace {

struct TPosixSignal {
  std::mutex Lock;
  std::condition_variable Changed;
};

TPosixSignal& SignalIn(unsigned char* aStorage) { return *std::launder(reinterpret_cast<TPosixSignal*>(aStorage)); }

}  // namespace

TJobSignal::TJobSignal() {
  static_assert(sizeof(TPosixSignal) <= sizeof(FStorage) && alignof(TPosixSignal) <= 8);
  new (FStorage) TPosixSignal;
}

TJobSignal::~TJobSignal() { SignalIn(FStorage).~TPosixSignal(); }

void TJobSignal::lock() { SignalIn(FStorage).Lock.lock(); }

void TJobSignal::unlock() { SignalIn(FStorage).Lock.unlock(); }

void TJobSignal::WaitOnce() {
  TPosixSignal& s = SignalIn(FStorage);
  // The caller already holds the mutex, so it is adopted here, and release() leaves it locked on
  // return.
  std::unique_lock<std::mutex> held(s.Lock, std::adopt_lock);
  s.Changed.wait(held);
  held.release();
}

void TJobSignal::NotifyAll() { SignalIn(FStorage).Changed.notify_all(); }
