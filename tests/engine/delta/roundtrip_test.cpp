// Hash, patch and apply through the engines for every pair of methods.
#include <gtest/gtest.h>

#include <tuple>

#include "engine_helpers.h"

namespace {
// Applies one edit of each kind, in an order that fixes the offsets. For 300000 bytes the size
// goes to 300300, then 295300, and ends at 302300. The original needs at least 174700 bytes, or
// the moved range would be written past the end.
Bytes Edited(const Bytes& orig) {
  Bytes m = orig;
  m[1000] ^= 0xFF;                                     // a flipped byte
  m.insert(m.begin() + 40000, 300, 0x55);              // an insert
  m.erase(m.begin() + 90000, m.begin() + 95000);       // a deletion
  // This overwrites 20000 bytes and leaves the size alone. It reads from the original, so the
  // earlier edits do not shift what is copied.
  std::copy(orig.begin() + 10000, orig.begin() + 30000, m.begin() + 150000);  // a moved range
  Bytes extra = RandomBytes(7000, 99);                 // unrelated data at the end
  m.insert(m.end(), extra.begin(), extra.end());
  return m;
}
}  // namespace

// The parameters are the hash method, the zlib switch, the level and whether a runner precedes the
// patch.
class EngineRoundTrip : public ::testing::TestWithParam<std::tuple<TBDHashing, bool, TCompLevel, bool>> {};

TEST_P(EngineRoundTrip, RebuildsTheModifiedFile) {
  auto [method, zlib, level, sfx] = GetParam();
  Bytes orig = RandomBytes(300000, 42);
  Bytes mod = Edited(orig);
  Bytes runner = RandomBytes(3000, 43);

  TBytesStream src(orig), hash;
  TDeltaHashing h(method, zlib, level, &src, &hash);
  ASSERT_EQ(RunHash(h).code, EBD_Success);

  TBytesStream hashIn(hash.Data()), modIn(mod), patch;
  TBytesStream exe(runner);
  TDeltaDiff d(true, level, &modIn, &hashIn, &patch, sfx ? &exe : nullptr, EBD_CRC128);
  int64_t patchSaved = 0;
  TJobResult dr = RunDiff(d, 0, &patchSaved);
  ASSERT_EQ(dr.code, EBD_Success) << dr.msg;
  EXPECT_EQ(d.ModifiedFileSize(), static_cast<int64_t>(mod.size()));
  // Random data does not compress, so a saving of this size can only come from blocks found in the
  // original.
  EXPECT_GT(patchSaved, 200000);

  Bytes p = patch.Data();
  int64_t start = sfx ? static_cast<int64_t>(runner.size()) : 0;
  // With a runner the file is runner, patch, then the patch's length in the last 8 bytes. The
  // patch therefore starts at 3000 and its length is read from the end; a plain patch starts at 0
  // and passes -1.
  int64_t len = sfx ? I64At(p, p.size() - 8) : -1;
  TBytesStream origIn(orig), patchIn(p), out;
  patchIn.SetPosition(start);
  TDeltaPatch a(&origIn, &patchIn, &out, len);
  TJobResult ar = RunPatch(a);
  ASSERT_EQ(ar.code, EBD_Success) << ar.msg;
  EXPECT_EQ(out.Data(), mod);
  EXPECT_EQ(a.OutputHash(), d.ModifiedFileHash());
  EXPECT_EQ(a.OutputSizeBytes(), static_cast<int64_t>(mod.size()));

  // Every format follows its hash file: a wrong original is the mismatch.
  Bytes wrong = orig;
  // Offset 250000 lies behind the insert and the deletion, so its byte stands at 245300 in the
  // modified file, clear of the moved range and the new tail. The patch refers to it instead of
  // carrying it.
  wrong[250000] ^= 1;  // inside a block that the patch copies
  TBytesStream wrongIn(wrong), patchIn2(p), out2;
  patchIn2.SetPosition(start);
  TDeltaPatch w(&wrongIn, &patchIn2, &out2, len);
  TJobResult wr = RunPatch(w);
  EXPECT_EQ(wr.code, EBD_SourceMayHaveChanged);
  EXPECT_EQ(wr.msg, "");
}

// 3 methods, 2 zlib settings, 4 levels and 2 runner settings give 48 runs.
INSTANTIATE_TEST_SUITE_P(AllMethods, EngineRoundTrip,
                         ::testing::Combine(::testing::Values(EBD_CRC128, EBD_MD5, EBD_MD4), ::testing::Bool(),
                                            ::testing::Values(ECL_None, ECL_Fastest, ECL_Default, ECL_Max),
                                            ::testing::Bool()));

TEST(EngineRoundTrip, ByNamesWithFoldersCreatedAndNoTemporaryFilesLeft) {
  TTestFolder dir;
  Bytes orig = RandomBytes(300000, 1), mod = Edited(orig);
  std::string o = dir.File("orig.bin"), m = dir.File("mod.bin");
  WriteFileBytes(o, orig);
  WriteFileBytes(m, mod);
  const std::string sep = PathSep();
  // Neither a/b nor c/d exists yet; the engines create them along with their outputs.
  std::string h = dir.File(std::string("a").append(sep).append("b").append(sep).append("orig.ztch"));
  std::string p = dir.File(std::string("c").append(sep).append("d").append(sep).append("mod.ztc"));
  std::string out = dir.File("rebuilt.bin");
  {
    // Each stage has its own block, so its engine and streams are gone before the next stage opens
    // the file just written.
    TFileStream src(o, fmOpenRead | fmShareDenyWrite);
    TDeltaHashing e(EBD_CRC128, true, ECL_Max, &src, h);
    ASSERT_EQ(RunHash(e).code, EBD_Success);
  }
  {
    TFileStream modIn(m, fmOpenRead | fmShareDenyWrite);
    TDeltaDiff e(true, ECL_Max, &modIn, h, p, "", EBD_CRC128);
    TJobResult r = RunDiff(e);
    ASSERT_EQ(r.code, EBD_Success) << r.msg;
  }
  {
    TFileStream origIn(o, fmOpenRead | fmShareDenyWrite), patchIn(p, fmOpenRead | fmShareDenyWrite);
    TDeltaPatch e(&origIn, &patchIn, out, -1);
    TJobResult r = RunPatch(e);
    ASSERT_EQ(r.code, EBD_Success) << r.msg;
    EXPECT_TRUE(e.OutputCreated());
  }
  EXPECT_EQ(ReadFileBytes(out), mod);
  // Checked once all three engines are destroyed, so a temporary file that outlives its engine
  // would show up.
  EXPECT_TRUE(dir.TempFiles().empty());
}
