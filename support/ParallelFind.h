// A directory search that runs ahead of its consumer: a worker thread lists
// the folder and hands the entries over through a locked queue. Chosen with
// aParallelFind of TFindingFiles::FindFirst.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/FindingFiles.h"

enum TQueueState : uint8_t { QS_Busy, QS_Failed, QS_Finished, QS_Terminated };

// First-in first-out queue of pointers; popped slots are not reused, the
// capacity doubles. Not thread-safe and not owning.
class TFastQueue {
 public:
  explicit TFastQueue(int aStartCapacity);
  void Push(void* aItem);
  void* Pop();
  bool IsEmpty() const { return FNextItem >= FLastItem; }
  int Count() const { return FLastItem - FNextItem; }
  int Capacity() const { return static_cast<int>(FItems.size()); }

 private:
  std::vector<void*> FItems;
  int FNextItem = 0;
  int FLastItem = 0;
};

// The search the worker runs on its own record. The real one calls
// TFindingFiles; tests give their own.
class TParallelFindSource {
 public:
  virtual ~TParallelFindSource() = default;
  virtual bool First(const std::string& aPattern, TFindingFilesRec& aRec) = 0;
  virtual bool Next(TFindingFilesRec& aRec) = 0;
  virtual void Close(TFindingFilesRec& aRec) noexcept = 0;
};

std::unique_ptr<TParallelFindSource> NewFindingFilesSource(bool aFastFind, bool aLegacy, bool aDiskOnly,
                                                           bool aDoNotFollowFileSymLink, bool aDoNotFollowDirLink);

// A count of events that a thread can wait to see change.
class TFindSignal {
 public:
  uint32_t Seen();
  void Notify();
  void WaitPast(uint32_t aSeen);

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  uint32_t FCount = 0;
};

// The hand-over between worker and consumer. Entries are copies owned by the
// list until popped; the last Add of a listing is the end marker.
class TParallelFindList {
 public:
  static constexpr int kMaxQueued = 65536;

  explicit TParallelFindList(const std::string& aFilename, int aMaxQueued = kMaxQueued);
  ~TParallelFindList();
  TParallelFindList(const TParallelFindList&) = delete;
  TParallelFindList& operator=(const TParallelFindList&) = delete;

  const std::string& FindFirstStart() const { return FFindFirst; }

  // Worker: queue a copy of aRec's entry with the new state. A busy entry
  // waits while the queue is full; false when the wait ended by aTerminate.
  bool Add(const TFindingFilesRec& aRec, TQueueState aQS, const std::atomic<bool>* aTerminate = nullptr);
  // Worker: ends the listing without a marker entry, when even that could
  // not be made.
  void EndWithoutMarker(TQueueState aQS, uint32_t aLastError) noexcept;
  // Consumer: one try. aCallAgain when nothing is queued yet.
  bool Pop(TFindingFilesRec& aRec, bool& aCallAgain);
  // Consumer: waits for the worker's next signal after a Pop that asked to
  // be called again.
  void WaitForEntries(uint32_t aSeenSignal) { FAdded.WaitPast(aSeenSignal); }
  uint32_t EntrySignal() { return FAdded.Seen(); }
  // Wakes a worker waiting for room.
  void WakeWorker();
  int QueueCapacity();

 private:
  void Lock();
  void Unlock() { FSL.clear(std::memory_order_release); }

  std::atomic_flag FSL = ATOMIC_FLAG_INIT;
  TFastQueue FQueue{4096};
  TQueueState FQueueState = QS_Busy;
  const std::string FFindFirst;
  uint32_t FLastError = 0;
  // The last queued entry is the end marker (not set by EndWithoutMarker).
  bool FMarkerQueued = false;
  const int FMaxQueued;
  TFindSignal FAdded;   // after every Add
  TFindSignal FPopped;  // after every Pop, and to wake a waiting worker
};

// The consumer's handle of one parallel search; the worker runs from
// creation until the handle is destroyed.
class TParallelFind {
 public:
  // Throws std::system_error when the worker cannot start.
  TParallelFind(const std::string& aFilename, std::unique_ptr<TParallelFindSource> aSource,
                int aMaxQueued = TParallelFindList::kMaxQueued);
  ~TParallelFind();  // stops the worker and waits for it
  TParallelFind(const TParallelFind&) = delete;
  TParallelFind& operator=(const TParallelFind&) = delete;

  bool Pop(TFindingFilesRec& aRec);

 private:
  void Execute() noexcept;

  std::unique_ptr<TParallelFindList> FList;
  std::unique_ptr<TParallelFindSource> FSource;
  std::atomic<bool> FTerminated{false};
  std::thread FThread;
};
