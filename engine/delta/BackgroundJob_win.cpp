/*
 * Supplies the Windows side of background jobs, with TJobSignal as a slim lock and a condition
 * variable kept in the header's raw storage. SignalIn turns that storage back into the pair for
 * each method.
 */
#include <windows.h>

#include <bitset>
#include <new>

#include "engine/delta/BackgroundJob.h"

int32_t AffinityProcessors() {
  DWORD_PTR process = 0, system = 0;
  // A result of 0 makes UsableProcessors fall back to the hardware thread count.
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return 0;
  // One set bit stands for one processor: mask 1011 in binary counts 3.
  return static_cast<int32_t>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
}

void WithAbortSignalsHeld(const std::function<void()>& aStart) { aStart(); }

namespace {

struct TWinSignal {
  SRWLOCK Lock;
  CONDITION_VARIABLE Changed;
};

TWinSignal& SignalIn(unsigned char* aStorage) { return *reinterpret_cast<TWinSignal*>(aStorage); }

}  // namespace

TJobSignal::TJobSignal() {
  static_assert(sizeof(TWinSignal) <= sizeof(FStorage) && alignof(TWinSignal) <= 8);
  TWinSignal& s = *new (FStorage) TWinSignal;
  ::InitializeSRWLock(&s.Lock);
  ::InitializeConditionVariable(&s.Changed);
}

// Windows has no call to destroy either object, so there is nothing to release.
TJobSignal::~TJobSignal() = default;

void TJobSignal::lock() { ::AcquireSRWLockExclusive(&SignalIn(FStorage).Lock); }

void TJobSignal::unlock() { ::ReleaseSRWLockExclusive(&SignalIn(FStorage).Lock); }

void TJobSignal::WaitOnce() {
  TWinSignal& s = SignalIn(FStorage);
  ::SleepConditionVariableSRW(&s.Changed, &s.Lock, INFINITE, 0);
}

void TJobSignal::NotifyAll() { ::WakeAllConditionVariable(&SignalIn(FStorage).Changed); }
