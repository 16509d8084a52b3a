// The hash writer sums the blocks of its source on worker threads while its
// step reads on. Every step must report what it reports on the caller's
// thread alone: its result, the bytes saved, how far the source has been
// read and how much hash has been written, and then the same hash file.
#include <gtest/gtest.h>

#include "engine/delta/BackgroundJob.h"
#include "engine_helpers.h"

namespace {

// More than one step of signature (a step holds the sums of about 107 MB),
// ending inside a chunk.
constexpr int64_t kTwoSteps = 900 * int64_t{131072} + 4321;

// The generated source, failing every read that reaches past an offset.
class TFailingSource : public TGeneratedStream {
 public:
  TFailingSource(int64_t size, int64_t failAt, bool readAt) : TGeneratedStream(size, readAt), FFailAt(failAt) {}
  int32_t Read(void* buffer, int32_t count) override {
    if (Position() + count > FFailAt) throw EReadError("The device is not ready");
    return TGeneratedStream::Read(buffer, count);
  }
  int32_t ReadAt(int64_t offset, void* buffer, int32_t count) override {
    if (offset + count > FFailAt) throw EReadError("The device is not ready");
    return TGeneratedStream::ReadAt(offset, buffer, count);
  }

 private:
  int64_t FFailAt;
};

struct THashRun {
  std::vector<std::string> Steps;  // result, bytes saved, source and hash position
  TJobResult Result;
  std::string SourceHash;
  int64_t HashSize = 0;
  Bytes Hash;
};

THashRun HashWith(TStream& source, int32_t sumThreads, bool threadsFail) {
  SetThreadStartsFailForTesting(threadsFail);
  THashRun run;
  TBytesStream hash;
  {
    TDeltaHashing e(EBD_CRC128, true, ECL_Fastest, &source, &hash);
    e.SetSumThreads(sumThreads);
    int64_t saved = 0;
    run.Result = RunEngine(e, [&] {
      int32_t n = e.ProduceHashValues(saved);
      run.Steps.push_back(std::to_string(n) + " " + std::to_string(saved) + " " + std::to_string(e.SourcePosition()) +
                          " " + std::to_string(e.HashPosition()));
      return n;
    });
    run.SourceHash = e.SourceHash();
    run.HashSize = e.HashSize();
  }
  SetThreadStartsFailForTesting(false);
  run.Hash = hash.Data();
  return run;
}

void ExpectSameRun(const THashRun& r, const THashRun& alone) {
  EXPECT_EQ(r.Steps, alone.Steps);
  EXPECT_EQ(r.Result.code, alone.Result.code);
  EXPECT_EQ(r.Result.msg, alone.Result.msg);
  EXPECT_EQ(r.Result.last, alone.Result.last);
  EXPECT_EQ(r.SourceHash, alone.SourceHash);
  EXPECT_EQ(r.HashSize, alone.HashSize);
  EXPECT_TRUE(r.Hash == alone.Hash);
}

}  // namespace

// A source that can be read at an offset (a file) is read by the workers.
TEST(HashSums, EveryStepReportsWhatTheCallerAloneReports) {
  TGeneratedStream source(kTwoSteps);
  TGeneratedStream file(kTwoSteps, true);
  const THashRun alone = HashWith(source, 0, false);
  ASSERT_EQ(alone.Result.code, EBD_Success) << alone.Result.msg;
  ASSERT_EQ(alone.Steps.size(), 3u);
  EXPECT_EQ(alone.Steps[0].substr(0, 7), "262144 ");
  // Where no thread can be started, the workers' jobs run on the caller's.
  for (TGeneratedStream* s : {&source, &file}) {
    for (auto [threads, fail] : {std::pair{1, false}, std::pair{3, false}, std::pair{3, true}}) {
      SCOPED_TRACE(std::to_string(threads) + (fail ? " threads that cannot start" : " threads") +
                   (s == &file ? ", read at offsets" : ""));
      ExpectSameRun(HashWith(*s, threads, fail), alone);
    }
  }
}

// A source that fails to read in the first step or in a later one: the same
// result code, text and hash bytes, with or without worker threads.
TEST(HashSums, AReadThatFailsMidFileEndsAsOnTheCallersThread) {
  for (int64_t failAt : {int64_t{5} * 131072 + 77, int64_t{850} * 131072 + 77}) {
    SCOPED_TRACE(failAt);
    TFailingSource source(kTwoSteps, failAt, false);
    TFailingSource file(kTwoSteps, failAt, true);
    const THashRun alone = HashWith(source, 0, false);
    EXPECT_EQ(alone.Result.code, EBD_WritingToHashFile);
    EXPECT_EQ(alone.Result.msg, "The device is not ready");
    EXPECT_EQ(alone.Result.last, -1);
    ExpectSameRun(HashWith(source, 3, false), alone);
    ExpectSameRun(HashWith(file, 3, false), alone);
  }
}
