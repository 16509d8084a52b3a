// The ways of the delta writer's scan against the byte-by-byte roll: each
// kernel on its own over synthetic filters, and whole deltas written with
// each batch kernel against the portable loop's.
#include <algorithm>

#include "RSyncTestUtil.h"
#include "engine/rsync/WeakSumScan.h"
#include "tests/common/ExceptionText.h"
#include "tests/common/KernelWays.h"

namespace {

// The tests run on every way that this processor has; the others are
// skipped.
class WeakScanWays : public TKernelWays<weak_sum_scan::Ways> {};

// The ways that pass more than one position at a time, compared with the
// portable loop.
class WeakScanBatches : public WeakScanWays {};

INSTANTIATE_TEST_SUITE_P(Ways, WeakScanWays, WeakScanWays::All(), WeakScanWays::Name);
INSTANTIATE_TEST_SUITE_P(Ways, WeakScanBatches, WeakScanWays::AllButPortable(), WeakScanWays::Name);

// A filter of 2^(32 - Shift) words whose bits are each set with the given
// chance in 1/256.
std::vector<uint32_t> RandomFilter(uint32_t Shift, int Chance, uint32_t Seed) {
  std::mt19937 rng(Seed);
  std::vector<uint32_t> f(size_t(1) << (32 - Shift));
  for (auto& w : f)
    for (int k = 0; k < 32; ++k)
      if (static_cast<int>(rng() & 0xFF) < Chance) w |= 1u << k;
  return f;
}

Bytes Pattern(const char* Kind, size_t n, uint32_t Seed) {
  const std::string kind = Kind;
  if (kind == "zeros") return Bytes(n, 0);
  if (kind == "ones") return Bytes(n, 0xFF);
  Bytes b = RandomBytes(n, Seed);
  // Runs of one byte between random stretches: a window that leaves one run
  // and enters another keeps its sums for a while.
  if (kind == "runs")
    for (size_t p = 0; p < n; p += 1500) std::fill(b.begin() + p, b.begin() + std::min(n, p + 900), b[p]);
  return b;
}

}  // namespace

void PrintTo(TWeakScan way, std::ostream* os) { *os << weak_sum_scan::Ways.Way(way).Name; }

// From every start, the kernel passes exactly the positions the roll finds
// ruled out, stops at the first the filter may hold, or at the end of its
// last whole batch, and hands back the sum of the block it stops at. The
// bytes are in a buffer of exactly the length the contract allows, so that
// the sanitizer build sees any read past it.
TEST_P(WeakScanWays, KernelStopsWhereTheRollFindsTheFirstCandidate) {
  const weak_sum_scan::TScanFn kernel = weak_sum_scan::Ways.Kernel();
  ASSERT_NE(kernel, nullptr);
  const int64_t batch = GetParam() == TWeakScan::Portable ? 1 : 16;
  constexpr uint32_t kShift = 20;
  struct TFilterCase {
    const char* Name;
    int Chance;
  };
  // Nothing held, the usual few candidates, many, and every position.
  const TFilterCase filters[] = {{"empty", 0}, {"sparse", 40}, {"dense", 150}, {"full", 256}};
  int stops = 0;
  for (const TFilterCase& fc : filters) {
    const std::vector<uint32_t> filter = RandomFilter(kShift, fc.Chance, 7);
    for (uint32_t bs : {512u, 777u, 4096u, 8192u, 32767u})
      for (const char* kind : {"random", "zeros", "ones", "runs"})
        for (int64_t count : {0, 1, 15, 16, 17, 31, 32, 33, 1000, 4099}) {
          SCOPED_TRACE(testing::Message() << fc.Name << " B=" << bs << " " << kind << " count=" << count);
          const Bytes data = Pattern(kind, static_cast<size_t>(count) + bs, bs ^ static_cast<uint32_t>(count));
          // The halves as the scan keeps them: only the low 16 bits count.
          TWeakSumHalves at = TWeakSumHalves::Of(WeakSum(data.data(), static_cast<int32_t>(bs), 0));
          at.A += 0x12340000u;
          at.B += 0xABCD0000u;
          const uint8_t* p = data.data();
          int64_t done = 0;
          while (done < count) {
            TWeakSumHalves got = at;
            const int64_t n = kernel(p + done, count - done, bs, got, filter.data(), kShift);
            // The roll from the same start: the first candidate, within the
            // whole batches of the positions left.
            const int64_t batches = (count - done) / batch * batch;
            TWeakSumHalves roll = at;
            int64_t want = 0;
            while (want < batches) {
              roll.Roll(bs, p[done + want], p[done + want + bs]);
              ++want;
              if (TSumMap::FilterHas(filter.data(), kShift, roll.Sum())) break;
            }
            ASSERT_EQ(n, want);
            ASSERT_EQ(got.Sum(), roll.Sum());
            if (n == 0) break;
            ++stops;
            done += n;
            at = got;
          }
        }
  }
  // The full filter stops the kernel at every position it can.
  EXPECT_GT(stops, 20000);
}

namespace {

// A signature made by hand, for block sizes the signature writer never
// chooses: the whole blocks of Original and its totals.
Bytes HandSignature(const Bytes& Original, int32_t B) {
  Bytes sig = {static_cast<uint8_t>(B), static_cast<uint8_t>(B >> 8)};
  const size_t blocks = Original.size() / static_cast<size_t>(B);
  for (size_t k = 0; k < blocks; k += 16) {
    const size_t n = std::min<size_t>(16, blocks - k);
    sig.push_back(static_cast<uint8_t>(n));
    for (size_t j = k; j < k + n; ++j) {
      const uint8_t* b = Original.data() + j * static_cast<size_t>(B);
      const uint32_t weak = WeakSum(b, B, 0);
      for (int i = 0; i < 4; ++i) sig.push_back(static_cast<uint8_t>(weak >> (8 * i)));
      Bytes strong = Card128Bytes(SharedCRC128()->CheckSum(b, B));
      sig.insert(sig.end(), strong.begin(), strong.end());
    }
  }
  sig.push_back(0);
  PutI64(sig, static_cast<int64_t>(Original.size()));
  Bytes total = Card128Bytes(SharedCRC128()->CheckSum(Original.data(), static_cast<int32_t>(Original.size())));
  sig.insert(sig.end(), total.begin(), total.end());
  return sig;
}

Bytes Cat(std::initializer_list<Bytes> Parts) {
  Bytes r;
  for (const Bytes& p : Parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

Bytes Piece(const Bytes& b, size_t From, size_t Len) { return Bytes(b.begin() + From, b.begin() + From + Len); }

struct TDeltaCase {
  const char* Name;
  Bytes Signature;
  Bytes Modified;
};

std::vector<TDeltaCase> DeltaCases() {
  std::vector<TDeltaCase> cases;
  // Originals for each block size the writer chooses, 512 to 8192, edited:
  // a byte in front shifts every match off the block grid.
  const std::pair<size_t, int32_t> sizes[] = {{6000, 512}, {12000, 1024}, {24000, 2048}, {48000, 4096}, {200000, 8192}};
  for (auto [len, B] : sizes) {
    Bytes orig = RandomBytes(len, static_cast<uint32_t>(B));
    Bytes mod = Cat({{0x5A}, orig, RandomBytes(70000, 1), orig});
    mod[len / 2] ^= 1;
    cases.push_back({"edited", Signature(orig), mod});
  }
  const Bytes orig = RandomBytes(200000, 2);
  const Bytes sig = Signature(orig);
  // Matches at the first position of a window and at the last one it tests
  // while more input follows (a byte after the block), one across the next
  // window's end, and the last block ending the input.
  cases.push_back({"windowEdges", sig,
                   Cat({Piece(orig, 8192, 8192), RandomBytes(65536 - 8192 - 1 - 2 * 8192, 3), Piece(orig, 0, 8192),
                        RandomBytes(1, 4), Piece(orig, 16384, 8192), RandomBytes(65536 - 8192 - 100, 5),
                        Piece(orig, 40960, 8192), RandomBytes(77, 6), Piece(orig, 24576, 8192)})});
  cases.push_back({"unrelated", sig, RandomBytes(300000, 7)});
  // Runs of one byte: every window in a run has the same sums, and a run
  // of the original's block matches everywhere.
  Bytes zeros = Cat({Bytes(20000, 0), RandomBytes(30000, 8), Bytes(9000, 0)});
  cases.push_back({"zeros", Signature(zeros), Cat({Bytes(100000, 0), RandomBytes(5000, 9), Bytes(40000, 0)})});
  Bytes runs = Pattern("runs", 100000, 10);
  cases.push_back({"runs", Signature(runs), Cat({Pattern("runs", 80000, 11), Piece(runs, 777, 50000)})});
  // Block sizes that only a crafted signature has.
  for (int32_t B : {513, 777, 32767}) {
    Bytes o = RandomBytes(150000, static_cast<uint32_t>(B));
    cases.push_back({"handMade", HandSignature(o, B), Cat({RandomBytes(1000, 12), o, Piece(o, 3, 70000)})});
  }
  return cases;
}

}  // namespace

// Every way writes the portable loop's delta byte for byte.
TEST_P(WeakScanBatches, DeltaEqualsThePortableLoops) {
  const TWeakScan way = GetParam();
  for (const TDeltaCase& c : DeltaCases()) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(weak_sum_scan::Ways.Use(TWeakScan::Portable));
    const Bytes want = Delta(c.Signature, c.Modified);
    ASSERT_TRUE(weak_sum_scan::Ways.Use(way));
    const Bytes got = Delta(c.Signature, c.Modified);
    EXPECT_TRUE(got == want) << "deltas of " << got.size() << " and " << want.size() << " bytes differ";
    // The cases match blocks, so that copies come through the kernels too.
    if (std::string(c.Name) != "unrelated") {
      bool copies = false;
      for (const Rec& r : ParseDelta(got).Records) copies = copies || r.Copy;
      EXPECT_TRUE(copies);
    }
  }
}

namespace {

// Kernels that break the contract: a count past the positions given, one
// that goes back, and none at all while whole batches are left.
int64_t PastTheEnd(const uint8_t*, int64_t Count, uint32_t, TWeakSumHalves&, const uint32_t*, uint32_t) {
  return Count + 1;
}
int64_t Backwards(const uint8_t*, int64_t, uint32_t, TWeakSumHalves&, const uint32_t*, uint32_t) { return -1; }
int64_t Stopped(const uint8_t*, int64_t, uint32_t, TWeakSumHalves&, const uint32_t*, uint32_t) { return 0; }

constexpr kernel_choice::TWay<TWeakScan, weak_sum_scan::TScanFn> kBrokenWays[] = {
    {TWeakScan::Avx2, "PastTheEnd", 0, PastTheEnd},
    {TWeakScan::Avx2, "Backwards", 0, Backwards},
    {TWeakScan::Avx2, "Stopped", 0, Stopped},
};

}  // namespace

// The delta writer stops at a kernel that breaks its contract, with its
// internal error, rather than stepping past its window or going on without
// the kernel.
TEST(WeakScanGuard, AKernelThatBreaksItsContractEndsTheScan) {
  const Bytes sig = Signature(RandomBytes(100000, 21));
  const Bytes modified = RandomBytes(100000, 22);
  const TWeakScan before = weak_sum_scan::Ways.InUse().Id;
  for (const auto& way : kBrokenWays) {
    SCOPED_TRACE(way.Name);
    weak_sum_scan::Ways.UseForTesting(way);
    EXPECT_EQ(MessageOf<ENVValidation>([&] { Delta(sig, modified); }),
              "NVRSync.TDiffCalcStream.FillInternalBuffer: internal error");
  }
  weak_sum_scan::Ways.Use(before);
}
