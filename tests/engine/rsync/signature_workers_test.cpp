// A signature writer with workers sums the blocks of its chunks elsewhere
// while its reader reads on. Every read must give the bytes it gives alone,
// after reading the same chunks of the file, and the total must stay exact.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <tuple>
#include <stdexcept>
#include <utility>

#include "RSyncTestUtil.h"
#include "engine/delta/DeltaHashing.h"
#include "tests/common/ExceptionText.h"

namespace {

// Runs a job only when it is waited for: a job whose outcome is read or
// whose memory is reused before the wait shows up as a wrong byte.
class TLateWorker final : public ISumWorker {
 public:
  void Start(std::function<void()> Job) override {
    if (FJob) throw std::logic_error("a job was started over one not waited for");
    FJob = std::move(Job);
  }
  void Wait() override {
    if (auto job = std::exchange(FJob, nullptr)) job();
  }

 private:
  std::function<void()> FJob;
};

enum class TWorkers { None, Late, Threads };

// A memory stream that can also be read at an offset, as a file can. A read
// that reaches past FailAt fails, either way, until Heal (a fault that has
// passed).
class TOffsetMem : public TMemoryStream {
 public:
  explicit TOffsetMem(const Bytes& data, int64_t failAt = INT64_MAX) : FFailAt(failAt) {
    if (!data.empty()) WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    SetPosition(0);
  }
  int32_t Read(void* buffer, int32_t count) override {
    Fail(Position(), count);
    return TMemoryStream::Read(buffer, count);
  }
  bool CanReadAt() override { return true; }
  int32_t ReadAt(int64_t offset, void* buffer, int32_t count) override {
    Fail(offset, count);
    const int64_t n = std::clamp<int64_t>(static_cast<int64_t>(FData.size()) - offset, 0, count);
    if (n > 0) std::memcpy(buffer, FData.data() + offset, static_cast<size_t>(n));
    return static_cast<int32_t>(n);
  }
  void Heal() { FFailAt = INT64_MAX; }

 private:
  void Fail(int64_t offset, int32_t count) {
    if (offset + count > FFailAt) throw EReadError("Read error at the test's offset");
  }

  std::atomic<int64_t> FFailAt;
};

struct TSigRun {
  std::vector<int32_t> Results;
  std::vector<int64_t> Positions;  // of the file after every read
  Bytes Stream;
  std::string Total;
};

// Block workers of a kind, and one for the running total or none (the
// reader keeps it).
void AddWorkers(TSumCalcStream& s, TWorkers kind, int blockWorkers, bool totalWorker, TStream* readAt = nullptr) {
  if (kind == TWorkers::None) return;
  auto make = [kind]() -> ISumWorkerPtr {
    if (kind == TWorkers::Late) return std::make_unique<TLateWorker>();
    return NewSumWorkerThread();
  };
  std::vector<ISumWorkerPtr> workers;
  for (int k = 0; k < blockWorkers; ++k) workers.push_back(make());
  s.UseWorkers(std::move(workers), totalWorker ? make() : nullptr, readAt);
}

// readAt: the workers read the chunks themselves, at their offsets.
TSigRun ReadSignature(const Bytes& file, int32_t part, TWorkers kind, int blockWorkers, bool totalWorker,
                      bool readAt = false) {
  auto* source = new TOffsetMem(file);
  auto s = std::make_shared<TSumCalcStream>(NewInputStream(source, true), SharedCRC128());
  AddWorkers(*s, kind, blockWorkers, totalWorker, readAt ? source : nullptr);
  TSigRun r;
  Bytes buf(static_cast<size_t>(part));
  for (;;) {
    int32_t n = s->ReadBytes(buf.data(), part, false);
    r.Results.push_back(n);
    r.Positions.push_back(source->Position());
    r.Stream.insert(r.Stream.end(), buf.begin(), buf.begin() + n);
    if (n == 0) break;
  }
  r.Total = s->CheckSumText();
  return r;
}

}  // namespace

TEST(SignatureWorkers, EveryReadGivesWhatTheWriterAloneGives) {
  constexpr int32_t kChunk = TSumCalcStream::ChunkSize;
  // Files that end within a chunk, on a chunk's end (the last read finds
  // nothing), within the first chunk and right after it; reads that end
  // inside a group, on a group's end, and that span many pieces.
  const int32_t sizes[] = {100, kChunk, kChunk + 1, 3 * kChunk, 37 * kChunk, 37 * kChunk + 8191,
                           37 * kChunk + 20000};
  const int32_t parts[] = {7, 321, 644, 5000, 0x40000};
  for (int32_t size : sizes) {
    const Bytes file = RandomBytes(static_cast<size_t>(size), static_cast<uint32_t>(size));
    for (int32_t part : parts) {
      const TSigRun alone = ReadSignature(file, part, TWorkers::None, 0, false);
      ASSERT_EQ(alone.Stream, Signature(file));
      for (TWorkers kind : {TWorkers::Late, TWorkers::Threads}) {
        for (auto [workers, total, readAt] : {std::tuple{1, false, false}, std::tuple{1, true, false},
                                              std::tuple{3, true, false}, std::tuple{1, false, true},
                                              std::tuple{1, true, true}, std::tuple{3, false, true},
                                              std::tuple{3, true, true}}) {
          SCOPED_TRACE("size " + std::to_string(size) + ", part " + std::to_string(part) + ", " +
                       (kind == TWorkers::Late ? "late" : "threads") + ", " + std::to_string(workers) +
                       (total ? " workers and one for the total" : " workers") +
                       (readAt ? ", reading at offsets" : ""));
          const TSigRun r = ReadSignature(file, part, kind, workers, total, readAt);
          EXPECT_EQ(r.Results, alone.Results);
          EXPECT_EQ(r.Positions, alone.Positions);
          EXPECT_TRUE(r.Stream == alone.Stream);
          EXPECT_EQ(r.Total, Crc128Text(file));
        }
      }
    }
  }
}

// A read that fails passes its error out as the writer alone does; the chunks
// read before it are in the total, and reading on fails the same way, or,
// once the fault has passed, goes on as it goes on alone.
TEST(SignatureWorkers, AFailedReadLeavesTheWriterAsItLeavesItAlone) {
  constexpr int32_t kChunk = TSumCalcStream::ChunkSize;
  const Bytes file = RandomBytes(20 * kChunk, 5);
  for (auto [failAt, once] : {std::pair{int64_t{kChunk} + 5, false}, std::pair{int64_t{10} * kChunk + 100, false},
                              std::pair{int64_t{kChunk} + 5, true}, std::pair{int64_t{10} * kChunk + 100, true}}) {
    std::vector<std::string> outcomes;
    for (auto [kind, total, readAt] :
         {std::tuple{TWorkers::None, false, false}, std::tuple{TWorkers::Late, true, false},
          std::tuple{TWorkers::Late, false, false}, std::tuple{TWorkers::Threads, true, false},
          std::tuple{TWorkers::Late, true, true}, std::tuple{TWorkers::Late, false, true},
          std::tuple{TWorkers::Threads, true, true}, std::tuple{TWorkers::Threads, false, true}}) {
      auto* source = new TOffsetMem(file, failAt);
      auto s = std::make_shared<TSumCalcStream>(NewInputStream(source, true), SharedCRC128());
      AddWorkers(*s, kind, 3, total, readAt ? source : nullptr);
      std::string outcome;
      Bytes buf(5000), stream;
      for (int read = 0; read < 40 && outcome.size() < 200; ++read) {
        try {
          const int32_t n = s->ReadBytes(buf.data(), 5000, false);
          stream.insert(stream.end(), buf.begin(), buf.begin() + n);
          outcome += std::to_string(n) + " ";
        } catch (const std::exception& e) {
          outcome += std::string(e.what()) + " at " + std::to_string(source->Position()) + "; ";
          if (once) source->Heal();
        }
      }
      outcome += std::to_string(s->TotalSize()) + " " + s->CheckSumText() + " " + std::to_string(stream.size()) +
                 " bytes, CRC128 " + Crc128Text(stream);
      outcomes.push_back(outcome);
    }
    for (size_t k = 1; k < outcomes.size(); ++k)
      EXPECT_EQ(outcomes[k], outcomes[0]) << failAt << (once ? " once" : "") << ", run " << k;
    EXPECT_NE(outcomes[0].find("Read error at the test's offset"), std::string::npos);
  }
}

namespace {

// A ring whose bookkeeping a fault has broken: a free piece that still
// holds a block worker, or a piece in a state that no step moves on. No
// worker can do this (the ring's loops read only what the reader writes),
// so the test breaks it by hand.
class TBrokenRing : public TSumCalcStream {
 public:
  using TSumCalcStream::TSumCalcStream;
  void HoldWorkerInFreePiece() { FPieces.back().Worker = FBlockWorkers.front().get(); }
  void PutPieceInUnknownState() { FPieces[FNext].State = static_cast<TPieceState>(0x7F); }
};

}  // namespace

// A read that waits for what the ring cannot give ends in the internal
// error rather than spinning, both ways of reading.
TEST(SignatureWorkers, ARingThatCannotMoveOnEndsInTheInternalError) {
  const Bytes file = RandomBytes(8 * TSumCalcStream::ChunkSize, 3);
  for (auto fault : {&TBrokenRing::HoldWorkerInFreePiece, &TBrokenRing::PutPieceInUnknownState}) {
    for (bool readAt : {false, true}) {
      SCOPED_TRACE(readAt ? "reading at offsets" : "reading here");
      auto* source = new TOffsetMem(file);
      auto s = std::make_shared<TBrokenRing>(NewInputStream(source, true), SharedCRC128());
      AddWorkers(*s, TWorkers::Late, 2, true, readAt ? source : nullptr);
      ((*s).*fault)();
      Bytes buf(5000);
      EXPECT_EQ(MessageOf<ENVValidation>([&] { s->ReadBytes(buf.data(), 5000, false); }),
                "NVRSync.TSumCalcStream.ReadBytes: internal error");
    }
  }
}
