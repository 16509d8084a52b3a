#include "engine/delta/BackgroundJob.h"

#include <atomic>
#include <system_error>
#include <utility>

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

TBackgroundJob::~TBackgroundJob() {
  if (!FThread.joinable()) return;
  {
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [this] { return !FBusy; });
    FQuit = true;
  }
  FChanged.notify_all();
  FThread.join();
}

void TBackgroundJob::Start(std::function<void()> aJob) {
  if (!FInline && !FThread.joinable() && !TryStartThread(FThread, [this] { Run(); })) FInline = true;
  if (FInline) {
    FError = nullptr;
    try {
      aJob();
    } catch (...) {
      FError = std::current_exception();
    }
    FPending = true;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(FLock);
    FJob = std::move(aJob);
    FError = nullptr;
    FBusy = true;
  }
  FPending = true;
  FChanged.notify_all();
}

void TBackgroundJob::Wait() {
  if (!FPending) return;
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [this] { return !FBusy; });
    error = std::exchange(FError, nullptr);
  }
  FPending = false;
  if (error) std::rethrow_exception(error);
}

void TBackgroundJob::Run() {
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    FChanged.wait(lock, [this] { return FQuit || FBusy; });
    if (FQuit) return;
    std::function<void()> job = std::move(FJob);
    lock.unlock();
    std::exception_ptr error;
    try {
      job();
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    FError = error;
    FBusy = false;
    FChanged.notify_all();
  }
}
