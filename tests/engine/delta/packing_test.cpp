// The patch writer packs the blocks of a compressed body on worker threads
// while its next steps read on. What it writes must be what packing every
// block in turn writes, and every step must report what has been written,
// with one packer as with several.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "engine/delta/BackgroundJob.h"
#include "engine_helpers.h"
#include "format_pairs.h"

namespace {

// New text against an unrelated original: a body of several blocks, each
// compressible, so that every block after the first goes through a worker.
struct TManyBlocks {
  Bytes Original = FormatText(60000, 7);
  Bytes Modified = FormatText(1500000, 8);
};

// Runs a patch job; after every step the patch stream must hold exactly
// PatchSizeBytes bytes.
TJobResult StepDiff(TDeltaDiff& e, TBytesStream& patch, int64_t maxSize, int& steps) {
  steps = 0;
  int64_t comp = 0, saved = 0;
  return RunEngine(e, [&] {
    int32_t n = e.CreatePatchFile(maxSize, comp, saved);
    ++steps;
    EXPECT_EQ(e.PatchSizeBytes(), patch.Size()) << "after step " << steps;
    return n;
  });
}

// A whole patch job of a compressed body with the given packers: the patch.
Bytes PackedPatch(const Bytes& hashFile, const Bytes& modified, TCompLevel level, int32_t packers, int& steps) {
  TBytesStream hash(hashFile), mod(modified), patch;
  TDeltaDiff e(true, level, &mod, &hash, &patch, nullptr, EBD_CRC128);
  e.SetPackingThreads(packers);
  TJobResult r = StepDiff(e, patch, 0, steps);
  EXPECT_EQ(r.code, EBD_Success) << r.msg;
  return patch.Data();
}

}  // namespace

TEST(PatchPacking, EveryBlockIsWhatPackingItAloneGives) {
  TManyBlocks pair;
  for (bool zlib : {true, false}) {
    for (TCompLevel level : {ECL_Fastest, ECL_Default, ECL_Max}) {
      for (int32_t packers : {1, 3}) {
        SCOPED_TRACE(std::string(zlib ? "zlib " : "raw ") + std::to_string(level) + ", packers " +
                     std::to_string(packers));
        int steps = 0;
        const Bytes file = PackedPatch(MakeHash(pair.Original, EBD_CRC128, zlib), pair.Modified, level, packers, steps);

        // Walk the body: a V3 header has the two method bytes, the older one not.
        size_t pos = zlib ? 4 + 2 + 8 : 4 + 8;
        ASSERT_GT(file.size(), pos);
        ASSERT_EQ(file[pos++], 1) << "the body is compressed";
        TBlockCoder fresh, reader;
        Bytes stored(kDeltaBufferSize), decoded(kDeltaBufferSize), repacked(kDeltaBufferSize);
        int blocks = 0;
        TBlockSource source = [&](uint8_t* buf, int32_t n) {
          int32_t k = static_cast<int32_t>(std::min(file.size() - pos, static_cast<size_t>(n)));
          std::copy_n(file.begin() + static_cast<ptrdiff_t>(pos), k, buf);
          pos += static_cast<size_t>(k);
          return k;
        };
        const TBDCompression method = zlib ? EBD_ZLib : EBD_madZip;
        for (;;) {
          const size_t frameAt = pos;
          const uint8_t* data = nullptr;
          int32_t raw =
              reader.ReadFramedBlock(TBlockFrame::PatchBody, method, source, stored.data(), decoded.data(), data);
          if (raw == 0) break;
          ASSERT_GT(raw, 0) << "block " << blocks;
          ++blocks;
          int32_t s = fresh.PackBlock(TBlockFrame::PatchBody, method, level, data, raw, repacked.data());
          ASSERT_EQ(pos - frameAt, static_cast<size_t>(s) + 8) << "block " << blocks;
          EXPECT_TRUE(
              std::equal(repacked.begin(), repacked.begin() + s, file.begin() + static_cast<ptrdiff_t>(frameAt + 8)))
              << "block " << blocks;
        }
        EXPECT_GE(blocks, 5);
        EXPECT_EQ(steps, blocks + 1);
        Bytes rebuilt;
        EXPECT_EQ(ApplyPatch(pair.Original, file, rebuilt).code, EBD_Success);
        EXPECT_TRUE(rebuilt == pair.Modified);
      }
    }
  }
}

// The last block is written by the last step: a limit that only it passes
// must still fail the job; a limit of exactly the patch's size does not.
TEST(PatchPacking, SizeLimitCountsTheBlockWrittenLast) {
  TManyBlocks pair;
  const Bytes hashFile = MakeHash(pair.Original);
  const int64_t full = static_cast<int64_t>(MakePatch(hashFile, pair.Modified).size());
  ASSERT_GT(full, 0);
  struct Row {
    int64_t limit;
    TBDErrors want;
  } rows[] = {{full, EBD_Success}, {full - 1, EBD_DiffTooBig}, {full / 2, EBD_DiffTooBig}};
  for (int32_t packers : {1, 3})
    for (const Row& row : rows) {
      SCOPED_TRACE(std::to_string(row.limit) + ", packers " + std::to_string(packers));
      TBytesStream hash(hashFile), mod(pair.Modified), patch;
      TDeltaDiff e(true, ECL_Default, &mod, &hash, &patch, nullptr, EBD_CRC128);
      e.SetPackingThreads(packers);
      int steps = 0;
      TJobResult r = StepDiff(e, patch, row.limit, steps);
      EXPECT_EQ(r.code, row.want);
      if (row.want == EBD_DiffTooBig) {
        EXPECT_EQ(r.msg, "The patch file is too big");
      }
    }
}

// A body whose first block does not shrink is written raw, the blocks
// packed meanwhile included, in their order.
TEST(PatchPacking, ABodyTheFirstBlockLeavesRawKeepsItsOrder) {
  std::mt19937 rng(5);
  Bytes original(60000), modified(1200000);
  for (uint8_t& b : original) b = static_cast<uint8_t>(rng());
  for (uint8_t& b : modified) b = static_cast<uint8_t>(rng());
  const Bytes hashFile = MakeHash(original);
  Bytes withOnePacker;
  for (int32_t packers : {1, 3}) {
    SCOPED_TRACE(packers);
    int steps = 0;
    const Bytes file = PackedPatch(hashFile, modified, ECL_Default, packers, steps);
    ASSERT_GT(file.size(), modified.size());
    EXPECT_EQ(file[4 + 2 + 8], 0) << "the body is raw";
    Bytes rebuilt;
    EXPECT_EQ(ApplyPatch(original, file, rebuilt).code, EBD_Success);
    EXPECT_TRUE(rebuilt == modified);
    if (packers == 1)
      withOnePacker = file;
    else
      EXPECT_TRUE(file == withOnePacker);
  }
}

// A job given up between two steps, with blocks still on the workers.
TEST(PatchPacking, AJobLeftHalfWayEndsCleanly) {
  TManyBlocks pair;
  TBytesStream hash(MakeHash(pair.Original)), mod(pair.Modified), patch;
  auto e = std::make_unique<TDeltaDiff>(true, ECL_Max, &mod, &hash, &patch, nullptr, EBD_CRC128);
  e->SetPackingThreads(3);
  ASSERT_TRUE(e->Prepare());
  int64_t comp = 0, saved = 0;
  for (int i = 0; i < 3; ++i) ASSERT_GT(e->CreatePatchFile(0, comp, saved), 0);
  e.reset();
  SUCCEED();
}

TEST(BackgroundJob, WaitRaisesWhatTheJobRaisedAndTheWorkerGoesOn) {
  TBackgroundJob job;
  EXPECT_FALSE(job.Pending());
  job.Wait();  // nothing handed over: returns at once
  int runs = 0;
  job.Start([&] { ++runs; });
  EXPECT_TRUE(job.Pending());
  job.Wait();
  EXPECT_FALSE(job.Pending());
  job.Start([] { throw std::runtime_error("disk full"); });
  try {
    job.Wait();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "disk full");
  }
  job.Start([&] { ++runs; });
  job.Wait();
  EXPECT_EQ(runs, 2);
  job.Start([&] { ++runs; });  // left pending: the destructor waits for it
}

// Where no worker thread can be started (a process or address-space limit),
// the blocks are packed on the caller's thread, into the same bytes.
TEST(PatchPacking, WithoutWorkerThreadsTheCallerPacksTheSameBytes) {
  TManyBlocks pair;
  const Bytes hashFile = MakeHash(pair.Original);
  int steps = 0;
  const Bytes threaded = PackedPatch(hashFile, pair.Modified, ECL_Default, 3, steps);
  SetThreadStartsFailForTesting(true);
  int stepsAlone = 0;
  const Bytes alone = PackedPatch(hashFile, pair.Modified, ECL_Default, 3, stepsAlone);
  SetThreadStartsFailForTesting(false);
  EXPECT_TRUE(alone == threaded);
  EXPECT_EQ(stepsAlone, steps);
}

TEST(BackgroundJob, WithoutAThreadTheJobRunsInStartAndWaitGivesItsOutcome) {
  SetThreadStartsFailForTesting(true);
  {
    TBackgroundJob job;
    int runs = 0;
    job.Start([&] { ++runs; });
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(job.Pending());
    job.Wait();
    EXPECT_FALSE(job.Pending());
    job.Start([] { throw std::runtime_error("disk full"); });
    EXPECT_THROW(job.Wait(), std::runtime_error);
    job.Start([&] { ++runs; });
    job.Wait();
    EXPECT_EQ(runs, 2);
  }
  SetThreadStartsFailForTesting(false);
}

TEST(BackgroundJob, TheWorkerOfAJobObjectThatWentServesTheNextOne) {
  static thread_local int jobsOnThisThread = 0;
  int first = 0, second = 0;
  {
    TBackgroundJob job;
    job.Start([&] { first = ++jobsOnThisThread; });
    job.Wait();
  }
  TBackgroundJob next;
  next.Start([&] { second = ++jobsOnThisThread; });
  next.Wait();
  EXPECT_EQ(second, first + 1);
}
