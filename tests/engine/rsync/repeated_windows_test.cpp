// Runs of repeated bytes in the modified file: the delta is the one the scan
// wrote when it tested every position, and a block that repeats one that
// missed is not summed again.
#include <string>

#include "RSyncTestUtil.h"
#include "classlib/ByteOrder.h"
#include "engine/rsync/RepeatedWindows.h"
#include "engine/rsync/WeakSumScan.h"
#include "tests/common/KernelWays.h"

namespace {

// Counts the strong sums of single blocks, the scan's test of a window.
class TCountingCRCUtil : public TCRCUtil {
 public:
  TCardinal128 CalcCRC128(const void* Buff, int32_t Len) override {
    ++Blocks;
    return TCRCUtil::CalcCRC128(Buff, Len);
  }
  using TCRCUtil::CalcCRC128;
  int64_t Blocks = 0;
};

struct TCounted {
  Bytes Delta;
  int64_t StrongSums;
};

TCounted CountedDelta(const Bytes& signature, const Bytes& modified) {
  auto util = std::make_shared<TCountingCRCUtil>();
  auto sig = MemIn(signature);
  auto d = NewDiffCalcStream(sig.get(), MemIn(modified), std::make_shared<TCRC128>(util));
  Bytes out = ReadAll(*d);
  return {out, util->Blocks};
}

Bytes Repeat(const std::string& pattern, size_t n) {
  Bytes b(n);
  for (size_t k = 0; k < n; ++k) b[k] = static_cast<uint8_t>(pattern[k % pattern.size()]);
  return b;
}

Bytes Pattern(size_t period, uint32_t seed) { return RandomBytes(period, seed); }

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A signature written by hand: block size, then one weak sum per record with
// a strong sum that no block has, then the totals of an original of Size
// bytes.
Bytes HandSignature(int16_t blockSize, const std::vector<uint32_t>& weakSums, int64_t size) {
  Bytes s(2);
  PutU16LE(s.data(), static_cast<uint16_t>(blockSize));
  for (size_t k = 0; k < weakSums.size(); k += 16) {
    const size_t n = std::min<size_t>(16, weakSums.size() - k);
    s.push_back(static_cast<uint8_t>(n));
    for (size_t j = 0; j < n; ++j) {
      uint8_t rec[20] = {};
      PutU32LE(rec, weakSums[k + j]);
      for (int b = 4; b < 20; ++b) rec[b] = static_cast<uint8_t>(0xA5 ^ b ^ j);
      s.insert(s.end(), rec, rec + 20);
    }
  }
  s.push_back(0);
  uint8_t t[24] = {};
  PutI64LE(t, size);
  s.insert(s.end(), t, t + 24);
  return s;
}

// The scan passes over repeated blocks outside its kernels, but jumps in
// among the positions that they pass: every way of the kernel writes the
// same delta.
class RepeatedRuns : public TKernelWays<weak_sum_scan::Ways> {};
INSTANTIATE_TEST_SUITE_P(Ways, RepeatedRuns, RepeatedRuns::All(), RepeatedRuns::Name);

}  // namespace

TEST(RepeatedWindows, PeriodOfTheHeadOfABlock) {
  const Bytes random = RandomBytes(256, 7);
  Bytes almost = Repeat("abc", 256);
  almost[TRepeatedWindows::PeriodProbe - 1] = 'x';
  Bytes lateBreak = Repeat("abc", 256);
  lateBreak[TRepeatedWindows::PeriodProbe] = 'x';  // past the head: not seen
  const struct {
    const char* Name;
    Bytes Data;
    int32_t Period;
  } cases[] = {
      {"zeros", Bytes(256, 0), 1},
      {"spaces", Bytes(256, ' '), 1},
      {"UTF-16 spaces", Repeat(std::string(" \0", 2), 256), 2},
      {"00 00 00 20", Repeat(std::string("\0\0\0 ", 4), 256), 4},
      {"aab", Repeat("aab", 256), 3},
      {"period 64", Repeat(Text(Pattern(64, 3)), 256), 64},
      {"period 65", Repeat(Text(Pattern(65, 4)), 256), 0},
      {"random", random, 0},
      {"last byte of the head differs", almost, 0},
      {"a byte after the head differs", lateBreak, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(TRepeatedWindows::PeriodOf(c.Data.data()), c.Period) << c.Name;
}

// Each delta's CRC128 was taken from the writer before it learned to pass
// over repeated blocks, which summed the block at every position of a run
// whose weak sum the original has.
TEST_P(RepeatedRuns, RunsGiveTheSameDeltaWithoutSummingEachBlock) {
  const size_t kSize = 1 << 20, kRun = 512 << 10, kBlockAt = 8192 * 20;
  const struct {
    const char* Name;
    std::string Block;  // fills one aligned block of the original
    std::string Run;    // repeated in the middle of the modified file
    const char* DeltaCrc;
    int64_t MostStrongSums;  // a phase of the run once; a matched block once
  } cases[] = {
      {"zeros, spaces", std::string(1, '\0'), " ", "3f3fdb79dcea5eaf64adf5978c443735", 1},
      {"0x10 bytes, zeros", "\x10", std::string(1, '\0'), "28cdca57378a15e2abdeb547b325c407", 1},
      {"zeros, UTF-16 spaces", std::string(1, '\0'), std::string(" \0", 2), "c3a97ee4b6dc0ad9c5f730e1638ceba1", 2},
      {"zeros, 00 00 00 20", std::string(1, '\0'), std::string("\0\0\0 ", 4), "2991a9b14c2f14f93deeb2306d71892a", 4},
      {"zeros, zeros (blocks match)", std::string(1, '\0'), std::string(1, '\0'),
       "4c6824d6ca467fb2851a5463d00637e2", 64},
      {"0x01 bytes, spaces (no collision)", "\x01", " ", "3f3fdb79dcea5eaf64adf5978c443735", 0},
  };
  for (const auto& c : cases) {
    Bytes orig = RandomBytes(kSize, 1);
    const Bytes block = Repeat(c.Block, 8192);
    std::copy(block.begin(), block.end(), orig.begin() + kBlockAt);
    Bytes mod = RandomBytes(kSize, 2);
    const Bytes run = Repeat(c.Run, kRun);
    std::copy(run.begin(), run.end(), mod.begin() + kSize / 4);
    const TCounted got = CountedDelta(Signature(orig), mod);
    EXPECT_EQ(Crc128Text(got.Delta), c.DeltaCrc) << c.Name;
    EXPECT_LE(got.StrongSums, c.MostStrongSums) << c.Name;
    EXPECT_EQ(Reconstruct(got.Delta, orig), mod) << c.Name;
  }
}

// Hash files made to collide: one weak sum of a block of zeros, or the weak
// sums of every phase of a pattern, each with a strong sum that no block has.
TEST_P(RepeatedRuns, SignaturesOfCollidingWeakSums) {
  const size_t kSize = 3 << 20;
  struct TCase {
    const char* Name;
    int16_t BlockSize;
    Bytes Period;  // the modified file repeats it
    bool AllPhases;
    const char* DeltaCrc;
  };
  const TCase cases[] = {
      {"a block of zeros, 32767", 32767, Bytes(1, 0), false, "08fcd78507c4cf28716b5ff8e667331c"},
      {"16 phases of a 16-byte pattern", 8192, Pattern(16, 5), true, "1f2dbed8e7a4019c91f3fbf855983c97"},
      {"64 phases of a 64-byte pattern", 4096, Pattern(64, 6), true, "b92d13539090da837990cc8d30b7280c"},
      {"one phase of a 48-byte pattern", 1024, Pattern(48, 8), false, "e39b075222d6a29f0912b3c208753eba"},
  };
  for (const auto& c : cases) {
    Bytes mod(kSize);
    for (size_t k = 0; k < kSize; ++k) mod[k] = c.Period[k % c.Period.size()];
    std::vector<uint32_t> sums;
    const size_t phases = c.AllPhases ? c.Period.size() : 1;
    for (size_t j = 0; j < phases; ++j) sums.push_back(WeakSum(&mod[j], c.BlockSize, 0));
    const Bytes sig = HandSignature(c.BlockSize, sums, 1 << 20);
    const TCounted got = CountedDelta(sig, mod);
    EXPECT_EQ(Crc128Text(got.Delta), c.DeltaCrc) << c.Name;
    // Each phase of the run once: the blocks after it repeat one that missed.
    EXPECT_LE(got.StrongSums, static_cast<int64_t>(phases)) << c.Name;
  }
}

// Runs that break, restart and change their period; blocks that match in
// between. Only the delta is checked: it must not change.
TEST_P(RepeatedRuns, BrokenAndMixedRunsGiveTheSameDelta) {
  Bytes orig = RandomBytes(600000, 11);
  std::fill(orig.begin() + 8192 * 3, orig.begin() + 8192 * 4, 0);
  const Bytes pat = Pattern(24, 12);
  for (size_t k = 0; k < 8192; ++k) orig[8192 * 6 + k] = pat[k % 24];
  Bytes mod = RandomBytes(900000, 13);
  // Zeros with a byte changed every 5000 bytes: the run breaks and restarts.
  for (size_t k = 100000; k < 300000; ++k) mod[k] = (k % 5000 == 0) ? 1 : 0;
  // The pattern, then the same pattern shifted by a byte.
  for (size_t k = 300000; k < 400000; ++k) mod[k] = pat[k % 24];
  for (size_t k = 400000; k < 500000; ++k) mod[k] = pat[(k + 1) % 24];
  // Spaces around a block of zeros that matches.
  std::fill(mod.begin() + 500000, mod.begin() + 600000, ' ');
  std::fill(mod.begin() + 550000, mod.begin() + 550000 + 8192, 0);
  // Period 2, then 4, without a byte between.
  for (size_t k = 600000; k < 700000; ++k) mod[k] = (k % 2) ? 0x20 : 0;
  for (size_t k = 700000; k < 800000; ++k) mod[k] = (k % 4 == 3) ? 0x20 : 0;
  const Bytes sig = Signature(orig);
  const TCounted got = CountedDelta(sig, mod);
  EXPECT_EQ(Crc128Text(got.Delta), "87cbddcdcc13ac683eb7622013053734");
  EXPECT_EQ(Reconstruct(got.Delta, orig), mod);
}
