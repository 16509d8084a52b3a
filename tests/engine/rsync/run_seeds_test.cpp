// The fuzz seeds that are meant to reach the delta writer's run logic
// (tests/fuzz/seed_recipes.h) reach it: built as their harnesses build
// them, each has the writer compute exactly as many strong sums as a scan
// that tests no block whose bytes it tested or passed since its last match,
// at most a block size back, and so fewer than the scan that tests every
// weak-sum hit; those where no run may be passed (a period longer than the
// block size, a run that starts in a match) as many as that scan. Their
// delta is the reference model's, with the true block matched.
#include <unordered_map>

#include "RSyncTestUtil.h"
#include "engine/checksums/NVMD4.h"
#include "engine/checksums/NVMD5.h"
#include "tests/common/ReferenceDelta.h"
#include "tests/fuzz/seed_recipes.h"

namespace {

// A strong sum that counts the blocks it sums: the scan's tests (the
// total's running calculator is another object).
template <class TCalc>
class TCounting : public TCalc {
 public:
  using TCalc::CheckSum;
  using TCalc::TCalc;
  TCardinal128 CheckSum(const void* Buff, int32_t Len) override {
    ++Blocks;
    return TCalc::CheckSum(Buff, Len);
  }
  int64_t Blocks = 0;
};

ICheckSum128Ptr StrongOf(TBDHashing m) {
  return m == EBD_MD5 ? SharedMD5() : m == EBD_MD4 ? SharedMD4() : SharedCRC128();
}

struct TCounted {
  Bytes Delta;
  int64_t StrongSums;
};

// The engine's delta stream of the modified file against the original's
// signature, made with the method's strong sum, and the blocks it summed.
TCounted CountedDelta(const Bytes& original, const Bytes& modified, TBDHashing m) {
  auto sig = NewSumCalcStream(MemIn(original), StrongOf(m));
  const Bytes signature = ReadAll(*sig);
  auto in = MemIn(signature);
  const int64_t* blocks = nullptr;
  ICheckSum128Ptr strong;
  auto counted = [&](auto calc) {
    blocks = &calc->Blocks;
    strong = calc;
  };
  if (m == EBD_MD5)
    counted(std::make_shared<TCounting<TMD5Calc>>());
  else if (m == EBD_MD4)
    counted(std::make_shared<TCounting<TMD4Calc>>());
  else
    counted(std::make_shared<TCounting<TCRC128>>(std::make_shared<TCRCUtil>()));
  auto d = NewDiffCalcStream(in.get(), MemIn(modified), strong);
  Bytes out = ReadAll(*d);
  return {out, *blocks};
}

// The strong sums of two scans of the modified file against the blocks of
// the original: the plain scan tests every position whose weak sum is one
// of theirs, the one with the run logic none whose bytes are those of a
// position it tested or passed since its last match, at most a block size
// back. Both take the same matches.
struct TTests {
  int64_t Plain = 0;
  int64_t Needed = 0;
};

TTests TestsOf(const Bytes& original, const Bytes& mod, size_t B) {
  std::unordered_map<uint32_t, std::vector<size_t>> blocks;  // the original's, by weak sum
  for (size_t off = 0; off + B <= original.size(); off += B)
    blocks[reference_delta::WeakSum(&original[off], B)].push_back(off);
  // The blocks' bytes are told apart by a rolling hash, and a hit of the
  // same hash is compared byte by byte.
  constexpr uint64_t kMul = 0x100000001B3ull;
  uint64_t top = 1;  // kMul to the power B - 1
  for (size_t k = 1; k < B; ++k) top *= kMul;
  std::unordered_map<uint64_t, size_t> last;  // the last hit of a hash
  TTests t;
  size_t validFrom = 0;
  uint32_t weak = 0;
  uint64_t hash = 0;
  bool valid = false;
  for (size_t p = 0; p + B <= mod.size();) {
    if (!valid) {
      weak = reference_delta::WeakSum(&mod[p], B);
      hash = 0;
      for (size_t k = 0; k < B; ++k) hash = hash * kMul + mod[p + k];
      valid = true;
    }
    const auto it = blocks.find(weak);
    if (it != blocks.end()) {
      ++t.Plain;
      const auto seen = last.find(hash);
      const bool known = seen != last.end() && seen->second >= validFrom && p - seen->second <= B &&
                         std::equal(mod.begin() + p, mod.begin() + p + B, mod.begin() + seen->second);
      last[hash] = p;
      if (!known) {
        ++t.Needed;
        bool match = false;
        for (size_t off : it->second) match = match || std::equal(mod.begin() + p, mod.begin() + p + B, &original[off]);
        if (match) {
          p += B;
          validFrom = p;
          valid = false;
          continue;
        }
      }
    }
    if (p + B < mod.size()) {
      weak = reference_delta::RollWeakSum(weak, static_cast<uint32_t>(B), mod[p], mod[p + B]);
      hash = (hash - mod[p] * top) * kMul + mod[p + B];
    }
    ++p;
  }
  return t;
}

// The round trip's original and modified file, as its harness reads an
// input (the format is in tests/fuzz/fuzz_roundtrip.cpp), and its strong sum.
struct TRoundTripFiles {
  TBDHashing Method;
  Bytes Original, Modified;
};

TRoundTripFiles RoundTripFiles(const Bytes& in) {
  size_t at = 0;
  auto get = [&](int bytes) {
    uint32_t v = 0;
    for (int k = 0; k < bytes; ++k, ++at) v |= uint32_t(at < in.size() ? in[at] : 0) << (8 * k);
    return v;
  };
  auto take = [&](size_t n) {
    const size_t from = std::min(at, in.size());
    at += n;
    return Bytes(in.begin() + from, in.begin() + std::min(at, in.size()));
  };
  TRoundTripFiles f;
  const uint32_t opts = get(1);
  f.Method = static_cast<TBDHashing>((opts & 3) % 3);
  const uint8_t noise = static_cast<uint8_t>(get(1));
  f.Original.resize(size_t(get(2)) * 4);
  const Bytes pattern = take(get(2));
  for (size_t i = 0; i < f.Original.size(); ++i) {
    f.Original[i] = pattern.empty() ? 0 : pattern[i % pattern.size()];
    f.Original[i] ^= static_cast<uint8_t>(((i + 1) * 2654435761u >> 13) & noise);
  }
  Bytes& m = f.Modified;
  while (at < in.size()) {
    const uint32_t op = get(1) & 3;
    if (op == 0) {
      const size_t off = get(3), len = get(2);
      if (f.Original.empty()) continue;
      const size_t from = off % f.Original.size();
      m.insert(m.end(), f.Original.begin() + from, f.Original.begin() + from + std::min(len, f.Original.size() - from));
    } else if (op == 1) {
      const Bytes lit = take(get(1) + 1);
      m.insert(m.end(), lit.begin(), lit.end());
    } else if (op == 2) {
      const size_t back = get(3), len = get(2);
      if (m.empty()) continue;
      const size_t from = m.size() - 1 - back % m.size();
      for (size_t k = 0; k < len; ++k) m.push_back(m[from + k]);
    } else {
      const size_t len = get(2);
      m.insert(m.end(), len, static_cast<uint8_t>(get(1)));
    }
  }
  return f;
}

// The bytes that the delta copies: the true block once, and before a run
// right after a match the block matched.
int64_t Matched(shared_blocks::TTrueBlock at, size_t B) {
  return static_cast<int64_t>(at == shared_blocks::TTrueBlock::AfterAMatch ? 2 * B : B);
}

// A run of a period up to the block size is passed; one of a longer period
// is not (a block a period back is too far to be compared), nor one that
// starts in a match (its first block was never tested).
void ExpectTests(const TTests& t, int64_t strongSums, size_t period, size_t B, shared_blocks::TTrueBlock at,
                 const std::string& what) {
  EXPECT_EQ(strongSums, t.Needed) << what;
  if (period <= B && at != shared_blocks::TTrueBlock::AfterAMatch)
    EXPECT_LT(t.Needed, t.Plain) << what;
  else
    EXPECT_EQ(t.Needed, t.Plain) << what;
}

}  // namespace

TEST(RunSeeds, RoundTripRunsArePassed) {
  for (const seed_recipes::TRoundTripSeed& s : seed_recipes::RoundTripRunSeeds()) {
    const std::string what = s.Name + ", period " + std::to_string(s.Period) + ", block " + std::to_string(s.BlockSize);
    EXPECT_LE(s.Input.size(), 16384u) << what << ": longer than the fuzzer takes";
    const TRoundTripFiles f = RoundTripFiles(s.Input);
    const size_t B = static_cast<size_t>(reference_delta::BlockSizeOf(static_cast<int64_t>(f.Original.size())));
    ASSERT_EQ(B, s.BlockSize) << what;
    const TCounted got = CountedDelta(f.Original, f.Modified, f.Method);
    int64_t saved = 0;
    const Bytes want = reference_delta::ReferenceDelta(f.Original, f.Modified, *StrongOf(f.Method), &saved);
    EXPECT_EQ(reference_delta::FirstDifference(got.Delta, want), "") << what;
    EXPECT_EQ(saved, Matched(s.At, B)) << what;
    ExpectTests(TestsOf(f.Original, f.Modified, B), got.StrongSums, s.Period, B, s.At, what);
  }
}

TEST(RunSeeds, HashApplyRunsArePassed) {
  const Bytes& mod = SharedBlocksModified();
  for (const seed_recipes::THashApplySeed& s : seed_recipes::HashApplyRunSeeds()) {
    const size_t B = static_cast<size_t>(reference_delta::BlockSizeOf(static_cast<int64_t>(s.Original.size())));
    const TCounted got = CountedDelta(s.Original, mod, s.Method);
    int64_t saved = 0;
    const Bytes want = reference_delta::ReferenceDelta(s.Original, mod, *StrongOf(s.Method), &saved);
    EXPECT_EQ(reference_delta::FirstDifference(got.Delta, want), "") << s.Name;
    EXPECT_EQ(saved, Matched(s.At, B)) << s.Name;
    ExpectTests(TestsOf(s.Original, mod, B), got.StrongSums, B, B, s.At, s.Name);
  }
}
