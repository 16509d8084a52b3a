// One job at a time on a thread of its own, so that a step can hand work
// over and go on: the patch writer compresses a block there while its next
// step reads the next block of the delta. The threads outlive the job
// objects: a patch writer of a small file took longer to start and end its
// packing threads than to pack.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

// The processors this process may run on (at least 1): a process confined
// to some of the machine's processors counts only those.
int32_t UsableProcessors();
// The count of the process's affinity mask, 0 when the system does not tell
// (one per platform).
int32_t AffinityProcessors();

// Starts a thread that runs aBody; false when the system cannot start one
// (a process or address-space limit), and then nothing runs. Callers do the
// work on their own thread instead.
bool TryStartThread(std::thread& aThread, std::function<void()> aBody);
// Runs aStart with the signals that end a job (SIGINT, SIGTERM, SIGHUP)
// held back from the calling thread, so that a thread it starts never takes
// them: they must reach the job's own thread, to end a call it waits in.
// Only POSIX has such signals; elsewhere aStart just runs.
void WithAbortSignalsHeld(const std::function<void()>& aStart);
// Makes every TryStartThread fail, as under a limit of one process: for
// tests of the fallback.
void SetThreadStartsFailForTesting(bool aFail);

// The lock and the condition by which a job and its worker thread meet
// (lock and unlock as std::mutex has them). On Windows these are the
// system's slim lock and condition variable: under Wine the C++ library's
// own wait in a round trip to the server at every start and end of a job.
class TJobSignal {
 public:
  TJobSignal();
  ~TJobSignal();
  TJobSignal(const TJobSignal&) = delete;
  TJobSignal& operator=(const TJobSignal&) = delete;

  void lock();
  void unlock();
  // With the lock held: lets it go until a NotifyAll (or a spurious wake-up),
  // and holds it again on return.
  void WaitOnce();
  void NotifyAll();

 private:
  // Room for the platform's lock and condition, kept out of this header so
  // that it needs no <windows.h>: 88 bytes for std::mutex and
  // std::condition_variable with 64-bit glibc (40 + 48), the most that a
  // build needs, with a word to spare; a pointer each for Windows' slim lock
  // and condition variable. Each platform file checks that its pair fits.
  alignas(8) unsigned char FStorage[96];
};

class TBackgroundJob {
 public:
  TBackgroundJob() = default;
  // Waits for a job that still runs; what it raised is dropped.
  ~TBackgroundJob();
  TBackgroundJob(const TBackgroundJob&) = delete;
  TBackgroundJob& operator=(const TBackgroundJob&) = delete;

  // Runs aJob on the worker thread (taken on first use). When no thread
  // can be started, aJob runs here and now, and Wait gives its outcome. A
  // job handed over earlier must have been waited for.
  void Start(std::function<void()> aJob);
  // True from Start until Wait.
  bool Pending() const { return FPending; }
  // Waits until the job has run and raises again what it raised.
  void Wait();

  // A worker thread: it serves one job object at a time, and goes back to
  // the idle workers when that object goes, for the next one.
  struct TWorker;

 private:
  TWorker* FWorker = nullptr;
  bool FPending = false;
  bool FInline = false;  // no worker could be started: jobs run in Start
  std::exception_ptr FInlineError;
};
