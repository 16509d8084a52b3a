#include "engine/delta/BackgroundJob.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

int32_t UsableProcessors() {
  if (const int32_t affinity = AffinityProcessors(); affinity > 0) return affinity;
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int32_t>(n) : 1;
}

struct TBackgroundJob::TWorker {
  std::mutex Lock;
  std::condition_variable Changed;
  std::function<void()> Job;  // set while a job waits for the worker or runs
  std::exception_ptr Error;
  bool Busy = false;
  bool Quit = false;

  // Runs jobs until told to quit, then frees itself.
  void Run() {
    std::unique_lock<std::mutex> lock(Lock);
    for (;;) {
      Changed.wait(lock, [this] { return Quit || Busy; });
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
      Changed.notify_all();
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

TBackgroundJob::TWorker* TakeWorker() {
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
  std::thread(&TBackgroundJob::TWorker::Run, w.get()).detach();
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
  std::lock_guard<std::mutex> lock(w->Lock);
  w->Quit = true;
  w->Changed.notify_all();
}

}  // namespace

TBackgroundJob::~TBackgroundJob() {
  if (!FWorker) return;
  {
    std::unique_lock<std::mutex> lock(FWorker->Lock);
    FWorker->Changed.wait(lock, [this] { return !FWorker->Busy; });
    FWorker->Error = nullptr;
  }
  ReleaseWorker(FWorker);
}

void TBackgroundJob::Start(std::function<void()> aJob) {
  if (!FWorker) FWorker = TakeWorker();
  {
    std::lock_guard<std::mutex> lock(FWorker->Lock);
    FWorker->Job = std::move(aJob);
    FWorker->Error = nullptr;
    FWorker->Busy = true;
  }
  FPending = true;
  FWorker->Changed.notify_all();
}

void TBackgroundJob::Wait() {
  if (!FPending) return;
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> lock(FWorker->Lock);
    FWorker->Changed.wait(lock, [this] { return !FWorker->Busy; });
    error = std::exchange(FWorker->Error, nullptr);
  }
  FPending = false;
  if (error) std::rethrow_exception(error);
}
