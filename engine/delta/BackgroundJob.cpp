#include "engine/delta/BackgroundJob.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {
std::atomic<bool> GThreadStartsFail{false};
}  // namespace

bool TryStartThread(std::thread& aThread, std::function<void()> aBody) {
  if (GThreadStartsFail.load(std::memory_order_relaxed)) return false;
  try {
    WithAbortSignalsHeld([&] { aThread = std::thread(std::move(aBody)); });
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void SetThreadStartsFailForTesting(bool aFail) { GThreadStartsFail.store(aFail, std::memory_order_relaxed); }

int32_t UsableProcessors() {
  if (const int32_t affinity = AffinityProcessors(); affinity > 0) return affinity;
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int32_t>(n) : 1;
}

// The fields after Sync are shared by the job object's thread and the
// worker's, and read and written only with Sync held: Start sets Job and
// Busy (and clears Error); the worker takes Job, and once the job has run
// sets Error and clears Busy; Wait takes Error once Busy is clear. Quit is
// set by ReleaseWorker, once the worker is idle.
struct TBackgroundJob::TWorker {
  TJobSignal Sync;
  std::function<void()> Job;  // set while a job waits for the worker or runs
  std::exception_ptr Error;
  bool Busy = false;
  bool Quit = false;

  // Runs jobs until told to quit, then frees itself.
  void Run() {
    std::unique_lock<TJobSignal> lock(Sync);
    for (;;) {
      while (!Quit && !Busy) Sync.WaitOnce();
      if (Quit) break;
      std::function<void()> job = std::move(Job);
      lock.unlock();
      std::exception_ptr error;
      try {
        job();
      } catch (...) {
        error = std::current_exception();
      }
      job = nullptr;
      lock.lock();
      Error = error;
      Busy = false;
      Sync.NotifyAll();
    }
    lock.unlock();
    delete this;
  }
};

namespace {

// Idle workers beyond this many quit.
constexpr size_t kIdleKept = 16;

// Made on first use and never freed: workers may go idle while the program
// ends.
struct TIdleWorkers {
  std::mutex Lock;
  std::vector<TBackgroundJob::TWorker*> Workers;
};

TIdleWorkers& IdleWorkers() {
  static TIdleWorkers* idle = new TIdleWorkers;
  return *idle;
}

// Null when no thread can be started. (Under the test seam that stands for
// a process that never could, the idle workers are not taken either.)
TBackgroundJob::TWorker* TakeWorker() {
  if (GThreadStartsFail.load(std::memory_order_relaxed)) return nullptr;
  TIdleWorkers& idle = IdleWorkers();
  {
    std::lock_guard<std::mutex> lock(idle.Lock);
    if (!idle.Workers.empty()) {
      TBackgroundJob::TWorker* w = idle.Workers.back();
      idle.Workers.pop_back();
      return w;
    }
  }
  auto w = std::make_unique<TBackgroundJob::TWorker>();
  std::thread t;
  if (!TryStartThread(t, [p = w.get()] { p->Run(); })) return nullptr;
  t.detach();
  return w.release();
}

void ReleaseWorker(TBackgroundJob::TWorker* w) {
  TIdleWorkers& idle = IdleWorkers();
  {
    std::lock_guard<std::mutex> lock(idle.Lock);
    if (idle.Workers.size() < kIdleKept) {
      idle.Workers.push_back(w);
      return;
    }
  }
  // Notified under the lock: the worker frees itself once it has it.
  std::lock_guard<TJobSignal> lock(w->Sync);
  w->Quit = true;
  w->Sync.NotifyAll();
}

}  // namespace

TBackgroundJob::~TBackgroundJob() {
  if (!FWorker) return;
  {
    std::lock_guard<TJobSignal> lock(FWorker->Sync);
    while (FWorker->Busy) FWorker->Sync.WaitOnce();
    FWorker->Error = nullptr;
  }
  ReleaseWorker(FWorker);
}

void TBackgroundJob::Start(std::function<void()> aJob) {
  if (!FWorker && !FInline) FInline = (FWorker = TakeWorker()) == nullptr;
  if (FInline) {
    FInlineError = nullptr;
    try {
      aJob();
    } catch (...) {
      FInlineError = std::current_exception();
    }
    FPending = true;
    return;
  }
  {
    std::lock_guard<TJobSignal> lock(FWorker->Sync);
    FWorker->Job = std::move(aJob);
    FWorker->Error = nullptr;
    FWorker->Busy = true;
  }
  FPending = true;
  FWorker->Sync.NotifyAll();
}

void TBackgroundJob::Wait() {
  if (!FPending) return;
  std::exception_ptr error;
  if (FInline) {
    error = std::exchange(FInlineError, nullptr);
  } else {
    std::lock_guard<TJobSignal> lock(FWorker->Sync);
    while (FWorker->Busy) FWorker->Sync.WaitOnce();
    error = std::exchange(FWorker->Error, nullptr);
  }
  FPending = false;
  if (error) std::rethrow_exception(error);
}
