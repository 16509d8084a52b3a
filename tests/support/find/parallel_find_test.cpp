/*
 * Tests the parallel search from its queue up to the worker, with a made-up source in place of the
 * disk. FakeSearch produces numbered entries and can fail, throw or be slow at will; TParallelFind
 * takes ownership of it and hands its entries to the test through Pop. Drain empties such a search
 * and checks order and content on the way. The queue and list classes are also driven directly,
 * without a worker. The last test covers name patterns, retry waits and volume entries of
 * TFindingFiles.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/FindingFiles.h"
#include "support/ParallelFind.h"

namespace {

std::string EntryName(int aIndex) {
  char buf[16];
  std::snprintf(buf, sizeof(buf), "e%d", aIndex);
  return buf;
}

// A listing of aCount entries e0, e1, ...; optionally failing with aFailError
// or throwing at entry aStopAt, optionally slow per entry.
struct FakeSearch : TParallelFindSource {
  int Count = 0;
  // -1 never equals Next_, which counts up from 0, so by default the source runs to Count.
  int StopAt = -1;
  uint32_t FailError = 0;  // 0 = throw at StopAt
  std::chrono::milliseconds Delay{0};
  // Both counters belong to the test and must outlive the source, because they are read after the
  // search has been destroyed. Produced is atomic also because the test reads it while the worker
  // runs.
  std::atomic<int>* Closed = nullptr;
  std::atomic<int>* Produced = nullptr;
  int Next_ = 0;

  // Serves First and Next alike. StopAt is tested before Count, so StopAt 0 breaks the very first
  // call. A false return leaves the reason in LastError, and the name still holds the entry
  // before.
  bool Produce(TFindingFilesRec& aRec) {
    if (Delay.count()) std::this_thread::sleep_for(Delay);
    if (Next_ == StopAt) {
      if (FailError == 0) throw std::runtime_error("broken entry");
      aRec.Details.LastError = FailError;
      return false;
    }
    if (Next_ >= Count) {
      // As on Windows, 2 says that nothing matched at all and 18 that the entries are used up.
      aRec.Details.LastError = Next_ == 0 ? 2 : 18;
      return false;
    }
    aRec.Details.Name = EntryName(Next_);
    aRec.Details.Size = Next_;
    // Links and plain entries alternate, so a link type left over from the entry before would be
    // noticed in Drain.
    aRec.Details.LinkType = Next_ % 2 ? EFSLT_JunctionPoint : EFSLT_None;
    aRec.Details.LinkTo.assign(static_cast<size_t>(Next_ % 2), 'T');
    aRec.Details.LastError = 0;
    ++Next_;
    if (Produced) ++*Produced;
    return true;
  }
  bool First(const std::string& aPattern, TFindingFilesRec& aRec) override {
    EXPECT_EQ(aPattern, "C:\\x\\*");
    return Produce(aRec);
  }
  bool Next(TFindingFilesRec& aRec) override { return Produce(aRec); }
  void Close(TFindingFilesRec&) noexcept override {
    if (Closed) ++*Closed;
  }
};

struct Listing {
  std::vector<std::string> Names;
  uint32_t EndError = 0;
};

// Pops until the end and returns the names with the final error. Entry i must have size i and the
// link type of its parity, so a lost, doubled or swapped entry fails here at once. The optional
// delay makes the consumer the slow side.
Listing Drain(TParallelFind& aFind, std::chrono::milliseconds aConsumerDelay = {}) {
  Listing out;
  TFindingFilesRec rec;
  while (aFind.Pop(rec)) {
    EXPECT_EQ(rec.Details.LastError, 0u);
    size_t i = out.Names.size();
    // Size was set to the entry's number, so it must equal the count of names taken so far.
    EXPECT_EQ(rec.Details.Size, static_cast<int64_t>(i));
    EXPECT_EQ(rec.Details.LinkType, i % 2 ? EFSLT_JunctionPoint : EFSLT_None);
    out.Names.push_back(rec.Details.Name);
    if (aConsumerDelay.count()) std::this_thread::sleep_for(aConsumerDelay);
  }
  out.EndError = rec.Details.LastError;
  // The end stays the end.
  EXPECT_FALSE(aFind.Pop(rec));
  EXPECT_EQ(rec.Details.LastError, out.EndError);
  return out;
}

std::vector<std::string> Expected(int aCount) {
  std::vector<std::string> v;
  for (int i = 0; i < aCount; ++i) v.push_back(EntryName(i));
  return v;
}

// The start capacity is at least 64; a larger request is kept as it is. From 64, 200 pushes double
// it twice, by 128 to 256.
TEST(FastQueue, StartCapacityAndOrder) {
  EXPECT_EQ(TFastQueue(10).Capacity(), 64);
  EXPECT_EQ(TFastQueue(100).Capacity(), 100);
  TFastQueue q(10);
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_EQ(q.Pop(), nullptr);
  std::vector<int> items(200);
  // The queue holds bare pointers into items, so the vector must not be resized while they are
  // queued.
  for (int& i : items) q.Push(&i);
  EXPECT_EQ(q.Capacity(), 256);
  for (int& i : items) EXPECT_EQ(q.Pop(), &i);
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_EQ(q.Pop(), nullptr);
}

// The last Add carries a state other than QS_Busy and acts as the end marker. A failure hands on
// the record's own error, 53 here, while the two other states supply 18 and 1067 although the
// record says 0.
TEST(ParallelFindList, EndMarkerCarriesTheFinalState) {
  struct Case {
    TQueueState State;
    uint32_t RecError, Expected;
  };
  for (Case c : {Case{QS_Failed, 53, 53}, Case{QS_Finished, 0, 18}, Case{QS_Terminated, 0, 1067}}) {
    TParallelFindList list("p");
    TFindingFilesRec w, r;
    bool again = false;
    EXPECT_FALSE(list.Pop(r, again));
    // False with again set means "nothing yet, ask later"; false without it is the end.
    EXPECT_TRUE(again);
    w.Details.Name = "a";
    list.Add(w, QS_Busy);
    w.Details.Name = "marker";
    w.Details.LastError = c.RecError;
    list.Add(w, c.State);
    ASSERT_TRUE(list.Pop(r, again));
    EXPECT_EQ(r.Details.Name, "a");
    EXPECT_EQ(r.Details.LastError, 0u);
    // The marker only turns into the end code and is not delivered as an entry. Asking again below
    // must give the same answer.
    EXPECT_FALSE(list.Pop(r, again));
    EXPECT_FALSE(again);
    EXPECT_EQ(r.Details.LastError, c.Expected);
    EXPECT_FALSE(list.Pop(r, again));
    EXPECT_FALSE(again);
    EXPECT_EQ(r.Details.LastError, c.Expected);
  }
}

TEST(ParallelFindList, EndWithoutAMarkerDeliversEveryQueuedEntry) {
  // With no memory left for the marker, the end comes without one: the last
  // queued entry is an entry of the listing like the others.
  TParallelFindList list("p");
  TFindingFilesRec w, r;
  bool again = false;
  for (const char* name : {"a", "b"}) {
    w.Details.Name = name;
    list.Add(w, QS_Busy);
  }
  // Takes the state and the end code directly, as no record is there to carry them.
  list.EndWithoutMarker(QS_Failed, 1);
  for (const char* name : {"a", "b"}) {
    ASSERT_TRUE(list.Pop(r, again)) << name;
    EXPECT_EQ(r.Details.Name, name);
    EXPECT_EQ(r.Details.LastError, 0u);
  }
  EXPECT_FALSE(list.Pop(r, again));
  EXPECT_FALSE(again);
  EXPECT_EQ(r.Details.LastError, 1u);
}

TEST(ParallelFind, ListsEveryEntryOnceInOrder) {
  // 10000 is well above the list's start capacity of 4096, so this count covers a growing or
  // refilled queue too.
  for (int count : {1, 2, 10000}) {
    auto src = std::make_unique<FakeSearch>();
    src->Count = count;
    TParallelFind find("C:\\x\\*", std::move(src));
    Listing l = Drain(find);
    EXPECT_EQ(l.Names, Expected(count)) << count;
    EXPECT_EQ(l.EndError, 18u);
  }
}

TEST(ParallelFind, QueueGrowsByDoubling) {
  auto src = std::make_unique<FakeSearch>();
  src->Count = 10000;
  TParallelFindList list("C:\\x\\*");
  TFindingFilesRec rec;
  EXPECT_EQ(list.QueueCapacity(), 4096);
  // Keeps ownership in src and calls the source on this thread. With nothing popped in between,
  // the queue has to hold everything.
  FakeSearch& s = *src;
  ASSERT_TRUE(s.First("C:\\x\\*", rec));
  do list.Add(rec, QS_Busy);
  while (s.Next(rec));
  // After the loop rec holds the failed Next, which makes it the end marker. The 10000 entries and
  // the marker need 4096 doubled twice, as 8192 is too small.
  list.Add(rec, QS_Finished);
  EXPECT_EQ(list.QueueCapacity(), 16384);
}

TEST(ParallelFind, FailuresEndTheListingAfterTheEntriesBeforeThem) {
  struct Case {
    int Count, StopAt;
    uint32_t FailError, Expected;
    int Delivered;
  };
  // For {100, 50, 64}, e0 to e49 arrive first and then the end with 64. An exception has no code
  // of its own and is reported as 1.
  const Case cases[] = {
      {0, -1, 0, 2, 0},        // nothing found
      {100, 50, 64, 64, 50},   // failure half way
      {100, 50, 0, 1, 50},     // an exception half way
      {100, 0, 0, 1, 0},       // an exception in the first call
  };
  for (const Case& c : cases) {
    // Declared outside the inner block: leaving the block destroys the search, and only then is
    // the count final. The source must be closed exactly once, even if its first call threw or
    // found nothing.
    std::atomic<int> closed{0};
    {
      auto src = std::make_unique<FakeSearch>();
      src->Count = c.Count;
      src->StopAt = c.StopAt;
      src->FailError = c.FailError;
      src->Closed = &closed;
      TParallelFind find("C:\\x\\*", std::move(src));
      Listing l = Drain(find);
      EXPECT_EQ(l.Names, Expected(c.Delivered)) << c.StopAt;
      EXPECT_EQ(l.EndError, c.Expected) << c.StopAt;
    }
    EXPECT_EQ(closed.load(), 1);
  }
}

TEST(ParallelFind, SlowSearchAndSlowConsumer) {
  auto src = std::make_unique<FakeSearch>();
  src->Count = 20;
  src->Delay = std::chrono::milliseconds(5);
  TParallelFind slowSearch("C:\\x\\*", std::move(src));
  EXPECT_EQ(Drain(slowSearch).Names, Expected(20));

  // A small bound makes the worker wait for the consumer; nothing is lost.
  src = std::make_unique<FakeSearch>();
  src->Count = 300;
  // The last argument is the queue bound. With 300 entries against 4 places and a consumer waiting
  // 1 ms each time, the worker is held up again and again.
  TParallelFind bounded("C:\\x\\*", std::move(src), 4);
  EXPECT_EQ(Drain(bounded, std::chrono::milliseconds(1)).Names, Expected(300));
}

TEST(ParallelFind, EarlyStopEndsTheWorker) {
  // A worker blocked by a full queue and one in a slow search both stop.
  for (int bound : {4, TParallelFindList::kMaxQueued}) {
    std::atomic<int> closed{0}, produced{0};
    {
      auto src = std::make_unique<FakeSearch>();
      src->Count = 1000000;
      // Without a delay the small queue fills at once; with 2 ms per entry the worker spends its
      // time inside the search instead.
      src->Delay = std::chrono::milliseconds(bound == 4 ? 0 : 2);
      src->Closed = &closed;
      src->Produced = &produced;
      TParallelFind find("C:\\x\\*", std::move(src), bound);
      TFindingFilesRec rec;
      for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(find.Pop(rec));
        EXPECT_EQ(rec.Details.Name, EntryName(i));
      }
      // Three entries are taken and four may be queued, so the eighth is one more than both hold.
      // Waiting for it brings the worker to the full queue before the search is destroyed.
      if (bound == 4)
        while (produced.load() < 8) std::this_thread::yield();
    }
    EXPECT_EQ(closed.load(), 1);
    // A worker that ignored the stop would go on to the full million, over half an hour at 2 ms
    // each.
    EXPECT_LT(produced.load(), 1000000);
  }
}

TEST(FindingFiles, PatternsAndRetrySchedule) {
  EXPECT_EQ(TFindingFiles::AllVolumesBase(), "\\\\?\\");
  EXPECT_TRUE(TFindingFiles::IsAllVolumes("\\\\?\\"));
  EXPECT_TRUE(TFindingFiles::IsAllVolumes("\\\\?"));
  EXPECT_FALSE(TFindingFiles::IsAllVolumes("\\\\?\\C:\\"));
  EXPECT_TRUE(TFindingFiles::IsVolumeListing("\\\\?\\*.*"));
  EXPECT_FALSE(TFindingFiles::IsVolumeListing("\\\\?\\*"));
  EXPECT_FALSE(TFindingFiles::IsVolumeListing("\\\\?\\C:\\*.*"));
  std::vector<uint32_t> waits;
  // The wait grows by 250 ms per attempt, and the last attempt gets 0 because no other follows it.
  // The expected list also fixes the number of attempts at five.
  for (int k = 1; k <= TFindingFiles::kSearchAttempts; ++k) waits.push_back(TFindingFiles::RetryDelayMs(k));
  EXPECT_EQ(waits, (std::vector<uint32_t>{250, 500, 750, 1000, 0}));

  // The record is filled with leftovers first, since FillVolumeEntry must reset the fields of an
  // earlier entry and not just set the name.
  TFindingFilesDetails d;
  d.Name = "old";
  d.Size = 5;
  d.LinkTo = "x";
  d.LinkType = EFSLT_PlaceHolder;
  d.LastError = 7;
  d.LastWriteTime.dwLowDateTime = 9;
  TFindingFiles::FillVolumeEntry(d, "Volume{1}");
  EXPECT_EQ(d.Name, "Volume{1}");
  EXPECT_EQ(d.Attr, 0x10u);
  EXPECT_EQ(d.Size, 0);
  EXPECT_EQ(d.LinkTo, "");
  EXPECT_EQ(d.LinkType, EFSLT_None);
  EXPECT_EQ(d.LastError, 0u);
  EXPECT_EQ(d.LastWriteTime.dwLowDateTime, 0u);
}

}  // namespace
