// A runner file named for a self-executing patch must be a whole program
// file: opened before the patch is created, copied in full, and beginning
// with "MZ"; otherwise the patch fails with EBD_CreateDiffFile and is gone.
#include <gtest/gtest.h>

#include "engine_helpers.h"

namespace {

struct TRunnerCase {
  const char* Name;
  Bytes Runner;
  bool Ok;
};

// Random bytes with the first two replaced by the "MZ" signature; n must be at least 2.
Bytes Program(size_t n) {
  Bytes b = RandomBytes(n, 77);
  b[0] = 'M';
  b[1] = 'Z';
  return b;
}

TEST(RunnerCheck, OnlyAWholeProgramFileMakesASelfExecutingPatch) {
  // The refused runners are empty, too short for the signature, or begin with other bytes; the
  // comparison is case-sensitive. The large program has 524305 bytes, 17 more than twice 0x40000,
  // so its size is no round multiple and a copy that drops the tail is noticed.
  const TRunnerCase cases[] = {
      {"program", Program(5000), true},
      {"empty", Bytes(), false},
      {"one byte M", Bytes{'M'}, false},
      {"no MZ", RandomBytes(5000, 5), false},
      {"mz lower case", Bytes{'m', 'z', 1, 2, 3}, false},
      {"large program", Program(0x40000 * 2 + 17), true},
  };
  Bytes orig = RandomBytes(20000, 1);
  Bytes mod = orig;
  mod[100] ^= 0xFF;
  for (const TRunnerCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new folder for each case, so a patch made by an earlier case cannot be mistaken for one
    // left behind by this one.
    TTestFolder dir;
    std::string runner = dir.File("ZentorRun64.exe"), hash = dir.File("orig.ztch"), patch = dir.File("p.ztc.exe");
    WriteFileBytes(runner, c.Runner);
    WriteFileBytes(hash, MakeHash(orig));
    TBytesStream modified(mod);
    TJobResult r;
    {
      TDeltaDiff e(true, ECL_Default, &modified, hash, patch, runner, EBD_CRC128);
      r = RunDiff(e);
    }
    if (c.Ok) {
      ASSERT_EQ(r.code, EBD_Success) << r.msg;
      Bytes sfx = ReadFileBytes(patch);
      // Strictly greater: something must stand between the runner and the 8 length bytes, and the
      // indexing below stays in range.
      ASSERT_GT(sfx.size(), c.Runner.size() + 8);
      EXPECT_EQ(Bytes(sfx.begin(), sfx.begin() + static_cast<std::ptrdiff_t>(c.Runner.size())), c.Runner);
      int64_t trailer = 0;
      // The length is stored lowest byte first, so the loop starts at the highest. Bytes 05 01
      // followed by six zeros give 0x0105, or 261.
      for (int i = 7; i >= 0; --i) trailer = (trailer << 8) | sfx[sfx.size() - 8 + static_cast<size_t>(i)];
      EXPECT_EQ(trailer, static_cast<int64_t>(sfx.size() - c.Runner.size() - 8));
    } else {
      // The refusal comes from the preparation, before any patch step has run.
      EXPECT_FALSE(r.prepared);
      EXPECT_EQ(r.code, EBD_CreateDiffFile);
      EXPECT_EQ(r.msg, "The base patch file is not a complete program file");
      EXPECT_FALSE(FileExistsT(patch));
    }
  }
}

TEST(RunnerCheck, MissingRunnerFailsBeforeThePatchIsCreated) {
  TTestFolder dir;
  std::string hash = dir.File("orig.ztch"), patch = dir.File("p.ztc.exe");
  Bytes orig = RandomBytes(3000, 2);
  WriteFileBytes(hash, MakeHash(orig));
  // An older file under the patch's name shows whether the engine opened it for writing: creating
  // the patch would have lost these three bytes.
  WriteFileBytes(patch, Bytes{1, 2, 3});
  TBytesStream modified(orig);
  TDeltaDiff e(true, ECL_Default, &modified, hash, patch, dir.File("missing.exe"), EBD_CRC128);
  // Prepare is called directly, as the failure must come at this point and not in a later step.
  EXPECT_FALSE(e.Prepare());
  EXPECT_EQ(e.LastResult(), EBD_CreateDiffFile);
  // The file under the patch's name was never touched.
  EXPECT_EQ(ReadFileBytes(patch), (Bytes{1, 2, 3}));
}

}  // namespace
