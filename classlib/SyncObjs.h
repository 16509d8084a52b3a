// A re-entrant lock of the class library: the owning thread may enter it
// again; other threads wait (Enter) or give up at once (TryEnter).
#pragma once

#include <cstddef>

class TCriticalSection {
 public:
  TCriticalSection();
  virtual ~TCriticalSection();
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void Enter();
  void Leave();
  bool TryEnter();
  // Names of the same steps used by std::lock_guard and std::unique_lock.
  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

 protected:
  // Room for the platform's lock object (a Windows critical section or a
  // recursive POSIX mutex); each platform file checks that it fits.
  static constexpr size_t kStorageSize = 48;
  alignas(8) unsigned char FStorage[kStorageSize];
};
