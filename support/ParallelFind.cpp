/*
 * Lists files on a worker thread and hands the entries to a consumer through a bounded queue. The
 * worker copies what the source finds into the list, waits while the queue is full, and ends with
 * a marker whose state tells finished, failed or terminated. The consumer waits while the queue is
 * empty and the worker still busy. A spin lock guards the queue and its state, and two counting
 * signals carry the waits, one for added entries and one for popped ones.
 */
#include "support/ParallelFind.h"

#include <exception>
#include <system_error>

#include "support/WindowsInfo.h"

namespace {

constexpr uint32_t kErrorNoMoreFiles = 18;
constexpr uint32_t kErrorProcessAborted = 1067;

// LastError is not copied; TParallelFindList::Pop sets it after copying.
void CopyEntry(const TFindingFilesDetails& aFrom, TFindingFilesDetails& aTo) {
  aTo.Name = aFrom.Name;
  aTo.Attr = aFrom.Attr;
  aTo.LastWriteTime = aFrom.LastWriteTime;
  aTo.CreationTime = aFrom.CreationTime;
  aTo.LastAccessTime = aFrom.LastAccessTime;
  aTo.Size = aFrom.Size;
  aTo.LinkTo = aFrom.LinkTo;
  aTo.LinkType = aFrom.LinkType;
}

class TFindingFilesSource : public TParallelFindSource {
 public:
  TFindingFilesSource(bool aFastFind, bool aLegacy, bool aDiskOnly, bool aNoFileLinks, bool aNoDirLinks)
      : FFastFind(aFastFind), FLegacy(aLegacy), FDiskOnly(aDiskOnly), FNoFileLinks(aNoFileLinks), FNoDirLinks(aNoDirLinks) {}
  bool First(const std::string& aPattern, TFindingFilesRec& aRec) override {
    // The legacy search wins over the other modes: FFastFind and FDiskOnly play no part in it.
    if (FLegacy) return TFindingFiles::FindFirstLegacy(aPattern, aRec, false, FNoFileLinks, FNoDirLinks);
    return TFindingFiles::FindFirst(aPattern, aRec, FFastFind, false, FDiskOnly, FNoFileLinks, FNoDirLinks);
  }
  bool Next(TFindingFilesRec& aRec) override { return TFindingFiles::FindNext(aRec); }
  void Close(TFindingFilesRec& aRec) noexcept override {
    try {
      TFindingFiles::FindClose(aRec);
    } catch (...) {
    }
  }

 private:
  bool FFastFind, FLegacy, FDiskOnly, FNoFileLinks, FNoDirLinks;
};

}  // namespace

std::unique_ptr<TParallelFindSource> NewFindingFilesSource(bool aFastFind, bool aLegacy, bool aDiskOnly,
                                                           bool aDoNotFollowFileSymLink, bool aDoNotFollowDirLink) {
  return std::make_unique<TFindingFilesSource>(aFastFind, aLegacy, aDiskOnly, aDoNotFollowFileSymLink,
                                               aDoNotFollowDirLink);
}

uint32_t TFindSignal::Seen() {
  std::lock_guard<std::mutex> hold(FLock);
  return FCount;
}

void TFindSignal::Notify() {
  {
    std::lock_guard<std::mutex> hold(FLock);
    ++FCount;
  }
  FChanged.notify_all();
}

// Returns at once if the count has moved since the caller read it, so a Notify between reading and
// waiting is not lost: seen 5, count 6, no sleep. Callers must therefore read Seen before they
// check the queue.
void TFindSignal::WaitPast(uint32_t aSeen) {
  std::unique_lock<std::mutex> hold(FLock);
  FChanged.wait(hold, [&] { return FCount != aSeen; });
}

// At least 64 slots, so that doubling in Push grows the vector; zero doubled would stay zero.
TFastQueue::TFastQueue(int aStartCapacity) : FItems(static_cast<size_t>(aStartCapacity > 64 ? aStartCapacity : 64)) {}

void TFastQueue::Push(void* aItem) {
  if (FLastItem >= Capacity()) FItems.resize(FItems.size() * 2);
  FItems[static_cast<size_t>(FLastItem++)] = aItem;
}

// The caller takes over the returned item; nullptr means empty. The slot is not reused, so
// capacity follows the number of pushes, not the items waiting.
void* TFastQueue::Pop() {
  if (FNextItem >= FLastItem) return nullptr;
  return FItems[static_cast<size_t>(FNextItem++)];
}

// A limit below 1 becomes 1; with 0 no busy entry would ever find room.
TParallelFindList::TParallelFindList(const std::string& aFilename, int aMaxQueued)
    : FFindFirst(aFilename), FMaxQueued(aMaxQueued > 0 ? aMaxQueued : 1) {}

TParallelFindList::~TParallelFindList() {
  while (void* p = FQueue.Pop()) delete static_cast<TFindingFilesDetails*>(p);
}

void TParallelFindList::Lock() {
  // Each hold is one push or pop; yield so that a preempted holder can finish.
  while (FSL.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
}

int TParallelFindList::QueueCapacity() {
  Lock();
  int c = FQueue.Capacity();
  Unlock();
  return c;
}

bool TParallelFindList::Add(const TFindingFilesRec& aRec, TQueueState aQS, const std::atomic<bool>* aTerminate) {
  auto entry = std::make_unique<TFindingFilesDetails>();
  CopyEntry(aRec.Details, *entry);
  for (;;) {
    // Read before the room and terminate checks: a pop or WakeWorker after this point changes the
    // count, so WaitPast returns and the loop looks again.
    uint32_t seen = FPopped.Seen();
    Lock();
    // Only busy entries wait for room: the end marker must always get in.
    if (aQS != QS_Busy || FQueue.Count() < FMaxQueued) {
      FQueueState = aQS;
      if (aQS == QS_Failed)
        FLastError = aRec.Details.LastError;
      else if (aQS == QS_Finished)
        FLastError = kErrorNoMoreFiles;
      else if (aQS == QS_Terminated)
        FLastError = kErrorProcessAborted;
      FQueue.Push(entry.release());
      if (aQS != QS_Busy) FMarkerQueued = true;
      Unlock();
      FAdded.Notify();
      return true;
    }
    Unlock();
    if (aTerminate && aTerminate->load(std::memory_order_acquire)) return false;
    FPopped.WaitPast(seen);
  }
}

// FMarkerQueued is left alone; while it is false, Pop delivers the queued entries as real ones and
// then reports aLastError from the empty queue.
void TParallelFindList::EndWithoutMarker(TQueueState aQS, uint32_t aLastError) noexcept {
  Lock();
  FQueueState = aQS;
  FLastError = aLastError;
  Unlock();
  try {
    FAdded.Notify();
  } catch (...) {
  }
}

// Two files and a finished marker give true, true, then false with LastError 18; later calls find
// the queue empty and repeat the 18. aCallAgain is true only when the queue is empty and the state
// still busy.
bool TParallelFindList::Pop(TFindingFilesRec& aRec, bool& aCallAgain) {
  aCallAgain = false;
  bool result = false;
  Lock();
  if (FQueue.IsEmpty()) {
    if (FQueueState == QS_Busy)
      aCallAgain = true;
    else
      aRec.Details.LastError = FLastError;
    Unlock();
    return false;
  }
  std::unique_ptr<TFindingFilesDetails> entry(static_cast<TFindingFilesDetails*>(FQueue.Pop()));
  // Only the marker's own entry is no entry of the listing; a listing
  // ended without one delivers every queued entry.
  result = !(FMarkerQueued && FQueue.IsEmpty());
  uint32_t lastError = FLastError;
  Unlock();
  FPopped.Notify();
  CopyEntry(*entry, aRec.Details);
  aRec.Details.LastError = result ? 0 : lastError;
  return result;
}

void TParallelFindList::WakeWorker() { FPopped.Notify(); }

TParallelFind::TParallelFind(const std::string& aFilename, std::unique_ptr<TParallelFindSource> aSource,
                             int aMaxQueued)
    : FList(std::make_unique<TParallelFindList>(aFilename, aMaxQueued)), FSource(std::move(aSource)) {
  // Started in the body, once FList and FSource are set, since Execute uses both.
  FThread = std::thread([this] { Execute(); });
}

TParallelFind::~TParallelFind() {
  // The flag goes first: a worker woken before it was set could find it false, wait again and
  // never be joined.
  FTerminated.store(true, std::memory_order_release);
  FList->WakeWorker();
  // The list and the source are freed only after the worker has ended; join
  // cannot fail here, as the worker never ends its own search.
  if (FThread.joinable()) FThread.join();
}

bool TParallelFind::Pop(TFindingFilesRec& aRec) {
  for (;;) {
    uint32_t seen = FList->EntrySignal();
    bool callAgain = false;
    bool result = FList->Pop(aRec, callAgain);
    if (!callAgain) return result;
    FList->WaitForEntries(seen);
  }
}

void TParallelFind::Execute() noexcept {
  uint32_t oldMode = 0;
  // Listing a folder on an empty removable drive must not ask for a disk.
  bool modeSet = SetThreadErrorModeCompat(1 /* SEM_FAILCRITICALERRORS */, oldMode);
  TFindingFilesRec rec;
  TQueueState final = QS_Busy;
  try {
    if (FTerminated.load(std::memory_order_acquire)) {
      final = QS_Terminated;
    } else if (!FSource->First(FList->FindFirstStart(), rec)) {
      final = QS_Failed;
    } else {
      // The first call's entry is the first of the listing.
      for (;;) {
        if (FTerminated.load(std::memory_order_acquire) || !FList->Add(rec, QS_Busy, &FTerminated)) {
          final = QS_Terminated;
          break;
        }
        if (FTerminated.load(std::memory_order_acquire)) {
          final = QS_Terminated;
          break;
        }
        if (!FSource->Next(rec)) {
          // An error of 0 or 18 is a normal end; 5, say, gives QS_Failed, and the consumer gets
          // the 5 with the marker.
          final = rec.Details.LastError != 0 && rec.Details.LastError != kErrorNoMoreFiles ? QS_Failed : QS_Finished;
          break;
        }
      }
    }
  } catch (...) {
    rec.Details.LastError = 1;
    final = QS_Failed;
  }
  try {
    FList->Add(rec, final);
  } catch (...) {
    // No memory for the marker: the consumer must still see the end.
    FList->EndWithoutMarker(QS_Failed, 1);
  }
  FSource->Close(rec);
  RestoreThreadErrorMode(modeSet, oldMode);
}
