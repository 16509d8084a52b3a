// Runs of repeated bytes in the modified file: the delta is the one the scan
// wrote when it tested every position, and a block that repeats one that
// missed is not summed again.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "RSyncTestUtil.h"
#include "classlib/ByteOrder.h"
#include "engine/rsync/RepeatedWindows.h"
#include "engine/rsync/WeakSumScan.h"
#include "tests/common/KernelWays.h"
#include "tests/common/ReferenceDelta.h"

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

size_t SumOf(const Bytes& b) {
  size_t s = 0;
  for (uint8_t x : b) s += x;
  return s;
}

// A signature written by hand: block size, then one record per weak sum
// with a strong sum that no block has, then one true record (weak and
// strong sum) of each block in Blocks, then the totals of an original of
// Size bytes.
Bytes HandSignature(int16_t blockSize, const std::vector<uint32_t>& weakSums, int64_t size,
                    const std::vector<Bytes>& blocks = {}) {
  std::vector<Bytes> records;
  for (size_t j = 0; j < weakSums.size(); ++j) {
    Bytes rec(20);
    PutU32LE(rec.data(), weakSums[j]);
    for (int b = 4; b < 20; ++b) rec[b] = static_cast<uint8_t>(0xA5 ^ b ^ (j % 16));
    records.push_back(rec);
  }
  for (const Bytes& block : blocks) {
    Bytes rec(4);
    PutU32LE(rec.data(), WeakSum(block.data(), static_cast<int32_t>(block.size()), 0));
    const Bytes strong = Card128Bytes(SharedCRC128()->CheckSum(block.data(), static_cast<int32_t>(block.size())));
    rec.insert(rec.end(), strong.begin(), strong.end());
    records.push_back(rec);
  }
  Bytes s(2);
  PutU16LE(s.data(), static_cast<uint16_t>(blockSize));
  for (size_t k = 0; k < records.size(); k += 16) {
    const size_t n = std::min<size_t>(16, records.size() - k);
    s.push_back(static_cast<uint8_t>(n));
    for (size_t j = 0; j < n; ++j) s.insert(s.end(), records[k + j].begin(), records[k + j].end());
  }
  s.push_back(0);
  uint8_t t[24] = {};
  PutI64LE(t, size);
  s.insert(s.end(), t, t + 24);
  return s;
}

// The weak sums of the windows of every phase of a run of Pattern.
std::vector<uint32_t> PhaseSums(const Bytes& pattern, int32_t blockSize) {
  const Bytes run = Repeat(std::string(pattern.begin(), pattern.end()), pattern.size() + blockSize);
  std::vector<uint32_t> sums;
  for (size_t f = 0; f < pattern.size(); ++f) sums.push_back(WeakSum(&run[f], blockSize, 0));
  return sums;
}

// The delta that the scan writes when it tests every position whose weak
// sum the signature holds.
Bytes PlainDelta(const Bytes& signature, const Bytes& modified) {
  auto d = reference_delta::ReferenceDeltaOfSignature(signature, modified, *SharedCRC128());
  EXPECT_TRUE(d.has_value());
  return d.value_or(Bytes());
}

// The scan passes over repeated blocks outside its kernels, but jumps in
// among the positions that they pass: every way of the kernel writes the
// same delta.
class RepeatedRuns : public TKernelWays<weak_sum_scan::Ways> {};
INSTANTIATE_TEST_SUITE_P(Ways, RepeatedRuns, RepeatedRuns::All(), RepeatedRuns::Name);

}  // namespace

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

// The strong sums that a scan of one window needs when it tests no block
// whose bytes are those of a block tested since its last match, at most a
// block size back: the blocks whose weak sum is in Sums or that are one of
// Blocks, each of which matches.
int64_t TestsNeeded(const std::vector<uint32_t>& sums, const std::vector<Bytes>& blocks, const Bytes& mod,
                    size_t blockSize) {
  EXPECT_LT(mod.size(), size_t(65536));
  std::unordered_set<uint32_t> weak(sums.begin(), sums.end());
  for (const Bytes& b : blocks) weak.insert(WeakSum(b.data(), static_cast<int32_t>(b.size()), 0));
  std::unordered_map<std::string, size_t> seen;  // bytes of a block tested or known, its last place
  int64_t tests = 0;
  size_t validFrom = 0;
  for (size_t p = 0; p + blockSize <= mod.size();) {
    const Bytes block(mod.begin() + p, mod.begin() + p + blockSize);
    if (!weak.count(WeakSum(block.data(), static_cast<int32_t>(blockSize), 0))) {
      ++p;
      continue;
    }
    const std::string key(block.begin(), block.end());
    const auto it = seen.find(key);
    const bool known = it != seen.end() && it->second >= validFrom && p - it->second <= blockSize;
    seen[key] = p;
    if (!known) {
      ++tests;
      if (std::find(blocks.begin(), blocks.end(), block) != blocks.end()) {
        p += blockSize;
        validFrom = p;
        continue;
      }
    }
    ++p;
  }
  return tests;
}

// A match at each edge of a run's first period, for short and long periods
// up to the block size: every phase's weak sum is in the signature (with a
// strong sum that no block has) and one block is there for real. The delta
// must be the one the scan writes when it tests every hit, and the scan
// tests just the blocks whose bytes it has not tested since its last match.
TEST_P(RepeatedRuns, AMatchAtEachEdgeOfTheFirstPeriod) {
  constexpr int32_t B = 1024;
  constexpr size_t kRunAt = 5000;
  enum TEdge { First, Last, PastTheProof };
  const char* const names[] = {"first phase", "last phase", "block ending at the byte that breaks the run"};
  for (const int32_t period : {1, 3, 64, 65, 132, 1000, B}) {
    const Bytes pattern = Pattern(static_cast<size_t>(period), 40 + period);
    const std::vector<uint32_t> sums = PhaseSums(pattern, B);
    const size_t runLength = 3 * B + 3 * period;
    for (const TEdge edge : {First, Last, PastTheProof}) {
      Bytes mod = RandomBytes(kRunAt + runLength + 5000, 41);
      for (size_t k = 0; k < runLength; ++k) mod[kRunAt + k] = pattern[k % period];
      size_t at = edge == First ? 0 : edge == Last ? period - 1 : 2 * period;
      // From its second period on the run is proved byte by byte: the block
      // at two periods is the first that holds a byte that breaks it, as
      // its last.
      if (edge == PastTheProof) mod[kRunAt + at + B - 1] ^= 0x5A;
      const Bytes block(mod.begin() + kRunAt + at, mod.begin() + kRunAt + at + B);
      const Bytes sig = HandSignature(B, sums, 1 << 20, {block});
      const Bytes want = PlainDelta(sig, mod);
      const TCounted got = CountedDelta(sig, mod);
      const std::string what = std::string(names[edge]) + ", period " + std::to_string(period);
      EXPECT_EQ(reference_delta::FirstDifference(got.Delta, want), "") << what;
      EXPECT_EQ(got.StrongSums, TestsNeeded(sums, {block}, mod, B)) << what;
      // The model found the true block: the case shows what it means to.
      EXPECT_NE(want, PlainDelta(HandSignature(B, sums, 1 << 20), mod)) << what;
    }
  }
}

// The run logic on its own. A block is known to miss only when its bytes
// were compared with those of a block that missed since the last match, at
// most a block size back and still in the window; the weak sums that the
// caller gives only choose what to compare. A difference found is kept for
// the blocks that hold it, and for those alone. Each case is a few calls,
// the last of which is judged; every bound of the search (the oldest block
// compared, the bytes a difference rules out, the end of the proof) has a
// case on each side of it.
TEST(RepeatedWindows, ABlockIsKnownOnlyFromItsBytes) {
  constexpr int32_t B = 512;
  constexpr uint32_t kSum = 0x12345678;  // the same for every block: sums prove nothing
  constexpr uint32_t kOther = 0x0BADF00D;  // the sum of an 'o' call
  const int64_t g = TRepeatedWindows::DenseGap(B);
  constexpr int64_t kBase = 1 << 20;     // the window's place in the file
  constexpr int64_t kRun = 1000;         // the run's first byte in the buffer
  constexpr int64_t kSize = 8 * B;
  constexpr int64_t kBreak = 128 + B + 200;  // past the first block that starts a run
  constexpr int64_t q = kBase + kRun;
  // Calls, at offsets from the run's first byte: m the block missed, o the
  // block of another weak sum missed, f the next position after a match, a
  // SameAsMissed, k KnownMissesFrom, t a test as the scan makes it (a
  // SameAsMissed, and where the block is not known, the miss).
  struct TCall {
    char Kind;
    int64_t At;
  };
  const struct {
    const char* Name;
    int32_t Period;
    int64_t Flip;      // a byte changed, or -1
    int64_t FlipFrom;  // from this byte on, that byte of each period changed, or -1
    std::vector<TCall> Calls;
    int64_t EarlierTo;   // the window of the calls before the last ends here, or -1 (the buffer's end)
    int64_t WindowFrom;  // the last call's window starts here (an offset from the run's first byte), or -1
    bool Known;
    int64_t Compared;     // the blocks that the last call compares, or -1
    int64_t Hashed = -1;  // the bytes that the last call hashes, or -1
  } cases[] = {
      {"a period on", 128, -1, -1, {{'m', 0}, {'a', 128}}, -1, -1, true, -1},
      {"first byte differs", 128, 128, -1, {{'m', 0}, {'a', 128}}, -1, -1, false, -1},
      {"a middle byte differs", 128, 128 + B / 2, -1, {{'m', 0}, {'a', 128}}, -1, -1, false, -1},
      {"last byte differs", 128, 128 + B - 1, -1, {{'m', 0}, {'a', 128}}, -1, -1, false, -1},
      {"the block missed before the last match", 128, -1, -1, {{'m', 0}, {'f', 1}, {'a', 128}}, -1, -1, false, -1},
      {"a block size on", 128, -1, -1, {{'m', 0}, {'a', B}}, -1, -1, true, -1},
      {"a block size on, first byte differs", 128, B, -1, {{'m', 0}, {'a', B}}, -1, -1, false, -1},
      {"a block size on, from the last match on", 128, -1, -1, {{'m', 0}, {'f', 0}, {'a', B}}, -1, -1, true, -1},
      {"a block size on, a byte before the last match", 128, -1, -1, {{'m', 0}, {'f', 1}, {'a', B}}, -1, -1, false,
       -1},
      // The oldest block compared: the first after the last match, the
      // window's first, the one a block size back; each reached both as the
      // block a block size back and through the lists.
      {"a block size back is the last byte of the match", 128, -1, -1, {{'m', 0}, {'f', 1}, {'m', 4}, {'a', B}}, -1,
       -1, false, -1},
      {"a block size back is a byte before the window", 128, -1, -1, {{'m', 4}, {'a', B}}, -1, 1, false, -1},
      {"a listed block a byte before the window", 128, -1, -1, {{'m', 0}, {'m', 10}, {'a', 128}}, -1, 1, false, -1},
      {"the window's first block", 128, -1, -1, {{'m', 0}, {'m', 10}, {'a', 128}}, -1, 0, true, -1},
      {"a listed block a block size and a byte back", 27, -1, -1, {{'m', 0}, {'m', 10}, {'a', B + 1}}, -1, -1, false,
       -1},
      // A difference rules out its distance for the blocks that hold it:
      // the second look at a block is free when the difference found is its
      // first byte or its last; one a byte past a block (asked out of
      // order, as the scan never does) says nothing of it.
      {"known to differ at the first byte", 128, -1, 128, {{'f', 0}, {'m', 0}, {'a', 128}, {'a', 128}}, -1, -1, false,
       0},
      {"known to differ at the last byte", 128, -1, 128 + B - 1, {{'f', 0}, {'m', 0}, {'a', 128}, {'a', 128}}, -1, -1,
       false, 0},
      {"a difference a byte past the block", 128, 128 + B, -1, {{'m', 0}, {'m', 1}, {'a', 129}, {'a', 128}}, -1, -1,
       true, -1},
      // Where a proved run breaks: the block that starts on the byte that
      // breaks it is not compared at that distance again; the one after it,
      // which repeats the block a period back, is known.
      {"the byte that breaks the run, not compared again", 128, -1, kBreak,
       {{'m', 0}, {'a', 128}, {'f', kBreak - 128}, {'m', kBreak - 128}, {'a', kBreak}}, -1, -1, false, 0},
      {"a byte past the one that breaks the run", 128, -1, kBreak,
       {{'m', 0}, {'a', 128}, {'f', kBreak + 1 - 128}, {'m', kBreak + 1 - 128}, {'a', kBreak + 1}}, -1, -1, true, -1},
      // The end of the proof: the first period is not in it; the bytes a
      // period back must be in the window.
      {"the last phase of the first period", 128, -1, -1, {{'m', 0}, {'a', 128}, {'k', 127}}, -1, -1, false, -1},
      {"the first block of the second period", 128, -1, -1, {{'m', 0}, {'a', 128}, {'k', 128}}, -1, -1, true, -1},
      {"a byte a period back is before the window", 128, -1, -1, {{'m', 0}, {'a', 128}, {'k', kBreak - 127}}, kBreak,
       kBreak - 127, false, -1},
      {"the bytes a period back are in the window", 128, -1, -1, {{'m', 0}, {'a', 128}, {'k', kBreak - 128}}, kBreak,
       kBreak - 128, true, -1},
      // The hash follows the weak sum of the block missed before it, made
      // afresh from that block (a block and the bytes to the one at hand)
      // when it lies the dense gap back at most, in the window and after
      // the last match, and rolled on from the block hashed before (a byte
      // each) on the same terms. A block that was hashed is listed by its
      // hash alone: the weak sum would not find it. Unhashed, a block is
      // compared with the one a block size back and the one listed.
      {"afresh, the dense gap back", 128, -1, -1, {{'m', 0}, {'a', g}}, -1, -1, false, 0, B + g},
      {"afresh, a byte past the dense gap", 128, -1, -1, {{'m', 0}, {'a', g + 1}}, -1, -1, false, 2, 0},
      {"rolled over the dense gap", 128, -1, -1, {{'m', 0}, {'t', 1}, {'a', 1 + g}}, -1, -1, false, 0, g},
      {"rolled a byte past the dense gap", 128, -1, -1, {{'m', 0}, {'t', 1}, {'a', 2 + g}}, -1, -1, false, 2, 0},
      {"rolled from the window's first block", 128, -1, -1, {{'m', 0}, {'t', 1}, {'a', 1 + g}}, -1, 1, false, 0, g},
      {"rolled from a block a byte before the window", 128, -1, -1, {{'m', 0}, {'t', 1}, {'a', 1 + g}}, -1, 2, false,
       0, 0},
      {"afresh from the window's first block", 128, -1, -1, {{'m', 0}, {'t', 1}, {'m', 2}, {'a', 3}}, -1, 2, false, 0,
       B + 1},
      {"afresh from a block a byte before the window", 128, -1, -1, {{'m', 0}, {'t', 1}, {'m', 2}, {'a', 3}}, -1, 3,
       false, 0, 0},
      {"afresh from the first block after the last match", 128, -1, -1, {{'m', 0}, {'f', 0}, {'a', 2}}, -1, -1, false,
       0, B + 2},
      {"afresh from a block before the last match", 128, -1, -1, {{'m', 0}, {'f', 1}, {'a', 2}}, -1, -1, false, 0, 0},
      {"the block missed before of another weak sum", 128, -1, -1, {{'m', 0}, {'o', 1}, {'a', 2}}, -1, -1, false, 2,
       0},
      {"found by its hash alone a period on", 128, -1, -1, {{'t', 0}, {'t', 1}, {'t', 127}, {'a', 129}}, -1, -1, true,
       1, B + 2},
  };
  for (const auto& c : cases) {
    Bytes w = RandomBytes(kSize, 61);
    const Bytes pattern = Pattern(static_cast<size_t>(c.Period), 60);
    for (int64_t k = kRun; k < kSize; ++k) w[k] = pattern[(k - kRun) % c.Period];
    if (c.Flip >= 0) w[kRun + c.Flip] ^= 0x01;
    if (c.FlipFrom >= 0)
      for (int64_t k = kRun + c.FlipFrom; k < kSize; k += c.Period) w[k] ^= 0x01;
    const auto windowOf = [&](int64_t from, int64_t to) {
      return TRepeatedWindows::TWindow{w.data() + from, kBase + from, to - from};
    };
    const TRepeatedWindows::TWindow earlier = windowOf(0, c.EarlierTo < 0 ? kSize : kRun + c.EarlierTo);
    const TRepeatedWindows::TWindow final = windowOf(c.WindowFrom < 0 ? 0 : kRun + c.WindowFrom, kSize);
    TRepeatedWindows r;
    int64_t known = -1, compared = 0, hashed = 0;
    for (size_t j = 0; j < c.Calls.size(); ++j) {
      const bool last = j + 1 == c.Calls.size();
      const TRepeatedWindows::TWindow& window = last ? final : earlier;
      const int64_t at = q + c.Calls[j].At, lastPos = window.Base + window.Count - B;
      const int64_t before = r.BlocksCompared(), hashedBefore = r.BytesHashed();
      switch (c.Calls[j].Kind) {
        case 'm': r.Missed(at, B, kSum); break;
        case 'o': r.Missed(at, B, kOther); break;
        case 't':
          known = r.SameAsMissed(window, at, B, lastPos, kSum);
          if (known < 0) r.Missed(at, B, kSum);
          break;
        case 'f': r.Forget(at); break;
        case 'a': known = r.SameAsMissed(window, at, B, lastPos, kSum); break;
        case 'k': known = r.KnownMissesFrom(window, at, B, lastPos); break;
      }
      compared = r.BlocksCompared() - before;
      hashed = r.BytesHashed() - hashedBefore;
    }
    const int64_t at = q + c.Calls.back().At;
    if (c.Known) {
      // The furthest block of the same phase up to the window's last whose
      // bytes, and all those between, repeat the ones a period back.
      int64_t end = at - kBase;
      while (end < kSize && w[end] == w[end - c.Period]) ++end;
      const int64_t furthest = std::min(kSize, end) - B;
      EXPECT_EQ(known, kBase + (at - kBase) + (furthest - (at - kBase)) / c.Period * c.Period) << c.Name;
    } else {
      EXPECT_EQ(known, -1) << c.Name;
    }
    if (c.Compared >= 0) {
      EXPECT_EQ(compared, c.Compared) << c.Name;
    }
    if (c.Hashed >= 0) {
      EXPECT_EQ(hashed, c.Hashed) << c.Name;
    }
  }
}

// Runs of longer periods, up to the block size, in the middle of a file:
// hash files that list the weak sums of the run's phases (or of one block
// that every phase but a few shares) with strong sums that no block has.
// The delta is the one the scan writes when it tests every hit; the scan
// tests each phase of the first period once, or, where many phases share
// one weak sum, the positions of two periods at most (one, where the
// changes that keep the sum are a few bytes apart).
TEST_P(RepeatedRuns, LongPeriodsOfCollidingWeakSums) {
  constexpr size_t kSize = 512 << 10, kRunAt = 128 << 10, kRun = 192 << 10;
  // Bytes that are multiples of 8 and add up to a multiple of 8192 over a
  // period that divides 8192: every window of 8192 of them has one weak sum.
  Bytes oneSum = RandomBytes(1024, 70);
  for (auto& x : oneSum) x &= 0xF8;
  for (size_t k = 0; SumOf(oneSum) % 8192; k = (k + 1) % oneSum.size())
    if (oneSum[k] < 0xF8) oneSum[k] += 8;
  // 0x10 bytes with 11 0E 11 every 300 bytes, which keeps the weak sum of
  // the 0x10 bytes it replaces.
  Bytes keeps(300, 0x10);
  keeps[150] = 0x11, keeps[151] = 0x0E, keeps[152] = 0x11;
  // Spaces with changes of +5, -10, +5 at irregular offsets: a window that
  // holds whole changes keeps the weak sum of spaces, so nearly every phase
  // has it, and the block a period back lies far down that sum's list.
  const auto spaces = [](size_t period, std::vector<size_t> at) {
    Bytes b(period, 0x20);
    for (size_t k : at) b[k] += 5, b[k + 1] -= 10, b[k + 2] += 5;
    return b;
  };
  const Bytes spaces1000 =
      spaces(1000, {17, 80, 141, 230, 301, 355, 420, 502, 577, 610, 688, 731, 805, 870, 921, 975});
  const Bytes spaces300 = spaces(300, {5, 41, 90, 133, 171, 200, 251, 280});
  // As many changes as fit with a byte or more between most of them: the
  // windows that hold whole changes come a few bytes apart, often further
  // than the hash of the whole block is rolled, now and then much further.
  const auto crowded = [&](size_t period, size_t changes, uint32_t seed) {
    const Bytes r = RandomBytes(changes, seed);
    std::vector<size_t> cuts;
    for (uint8_t x : r) cuts.push_back(x * (period - 2 - 3 * changes) / 255);
    std::sort(cuts.begin(), cuts.end());
    std::vector<size_t> at;
    for (size_t k = 0; k < changes; ++k) at.push_back(3 * k + cuts[k]);
    return spaces(period, at);
  };
  // A change in every slot of a few bytes, of another size in each: the
  // windows that hold whole changes come exactly a slot apart, further than
  // the hash of the whole block is rolled, and each is a test after the
  // same distance. Turned so that the run starts with such a window.
  const auto slotted = [&](size_t slot, size_t period, int32_t blockSize, uint32_t seed) {
    const Bytes r = RandomBytes(period / slot, seed);
    Bytes b(period, 0x20);
    for (size_t k = 0; k < r.size(); ++k) {
      const uint8_t d = static_cast<uint8_t>(1 + r[k] % 5);
      b[slot * k] += d, b[slot * k + 1] -= 2 * d, b[slot * k + 2] += d;
    }
    const Bytes spacesBlock(static_cast<size_t>(blockSize), 0x20);
    const uint32_t keep = WeakSum(spacesBlock.data(), blockSize, 0);
    const std::vector<uint32_t> phases = PhaseSums(b, blockSize);
    const size_t at = static_cast<size_t>(std::find(phases.begin(), phases.end(), keep) - phases.begin());
    EXPECT_LT(at, phases.size());
    std::rotate(b.begin(), b.begin() + static_cast<ptrdiff_t>(at % period), b.end());
    return b;
  };
  // The same changes on bytes 20 21 over and over: the windows that hold
  // whole changes alternate between two weak sums, one at each position.
  Bytes twoSums(500);
  for (size_t k = 0; k < twoSums.size(); ++k) twoSums[k] = static_cast<uint8_t>(0x20 + k % 2);
  for (size_t k : {13, 70, 121, 190, 260, 333, 402, 461}) twoSums[k] += 5, twoSums[k + 1] -= 10, twoSums[k + 2] += 5;
  Bytes late(132, 0);  // a period that shows only after 128 bytes
  late[130] = 0x37, late[131] = 0x5C;
  Bytes almost(128, 0x80);  // nearly one byte value, period 128
  almost[127] = 0x81;
  const struct {
    const char* Name;
    int16_t BlockSize;
    Bytes Period;
    bool AllPhases;  // else the weak sum of the block that starts the run
    int64_t MostStrongSums;
  } cases[] = {
      {"period 65", 8192, Pattern(65, 71), true, 65},
      {"period 132, zeros and two bytes", 8192, late, true, 132},
      {"period 1000", 8192, Pattern(1000, 72), true, 1000},
      {"period 4096", 8192, Pattern(4096, 73), true, 4096},
      {"period 8192, the block size", 8192, Pattern(8192, 74), true, 8192},
      {"period 128, 0x80 and one 0x81, block 512", 512, almost, true, 128},
      {"period 300 of one weak sum but a few", 8192, keeps, false, 2 * 300},
      {"period 1024 of one weak sum", 8192, oneSum, false, 8192},
      {"period 1000 of spaces, 16 changes that keep the weak sum", 8192, spaces1000, false, 1000},
      {"period 300 of spaces, 8 changes that keep the weak sum, block 512", 512, spaces300, false, 300},
      {"period 450 of spaces, 100 changes that keep the weak sum, block 512", 512, crowded(450, 100, 76), false, 450},
      {"period 900 of spaces, 250 changes that keep the weak sum, block 1024", 1024, crowded(900, 250, 77), false,
       900},
      {"period 400 of spaces, a change every 5 bytes, block 512", 512, slotted(5, 400, 512, 78), false, 400},
      {"period 480 of spaces, a change every 6 bytes, block 512", 512, slotted(6, 480, 512, 79), false, 480},
      {"period 6000 of spaces, a change every 60 bytes", 8192, slotted(60, 6000, 8192, 80), false, 6000},
      {"period 500 of two sums, one at each position, block 512", 512, twoSums, true, 500},
  };
  for (const auto& c : cases) {
    Bytes mod = RandomBytes(kSize, 75);
    for (size_t k = 0; k < kRun; ++k) mod[kRunAt + k] = c.Period[k % c.Period.size()];
    std::vector<uint32_t> sums = PhaseSums(c.Period, c.BlockSize);
    if (!c.AllPhases) sums.resize(1);
    const Bytes sig = HandSignature(c.BlockSize, sums, 1 << 20);
    const TCounted got = CountedDelta(sig, mod);
    EXPECT_EQ(reference_delta::FirstDifference(got.Delta, PlainDelta(sig, mod)), "") << c.Name;
    // Random bytes around the run hit a listed weak sum now and then.
    const std::unordered_set<uint32_t> listed(sums.begin(), sums.end());
    int64_t around = 0;
    uint32_t sum = WeakSum(mod.data(), c.BlockSize, 0);
    for (size_t p = 0; p + c.BlockSize <= kSize; ++p) {
      if ((p + c.BlockSize <= kRunAt || p >= kRunAt + kRun - c.BlockSize) && listed.count(sum)) ++around;
      if (p + c.BlockSize < kSize) sum = RollWeakSum(sum, c.BlockSize, mod[p], mod[p + c.BlockSize]);
    }
    EXPECT_LE(got.StrongSums, c.MostStrongSums + around) << c.Name;
  }
}
