#include "engine/rsync/RepeatedWindows.h"

#include <algorithm>
#include <cstring>

namespace {

// Before a test: the blocks compared at most from each list (newest first,
// as the nearest is the shortest period), and the entries walked at most
// to find them (a bucket holds other keys too, and distances known to
// differ are passed over).
constexpr int MostByHash = 4;
constexpr int MostBySample = 4;
constexpr int MostSteps = 12;
// The sum's list is walked this far: a block listed there has its words
// listed too, but for the first block that missed and one tested when
// there was no credit for its words.
constexpr int MostSumSteps = 2;

// The search's costs in instructions, as callgrind counts them (block
// sizes 512 and 1024, spaces whose changes keep the weak sum, and weak
// sums that differ from test to test): a look at the lists past their
// heads costs EntryCost, a step StepCost, a comparison CandidateCost and
// one for every 16 bytes.
constexpr int64_t EntryCost = 100;
constexpr int64_t StepCost = 20;
constexpr int64_t CandidateCost = 80;
// Credit to begin with, and at most: a first period of a block size, each
// position looked at, whatever the tests earn.
int64_t MostCredit(int32_t BlockSize) { return (EntryCost + StepCost) * int64_t(BlockSize) + 65536; }
// A test at the least: a strong sum of CRC128 and the lookups (some 830
// instructions at block size 512). What a test that missed costs the run
// logic whatever it finds (the look at the heads of the lists, the hash's
// checks, the listing) is taken from what its test earns.
int64_t TestCost(int32_t BlockSize) { return 3 * int64_t(BlockSize) / 4 + 400; }
constexpr int64_t MissedCost = 100;
int64_t TestEarns(int32_t BlockSize) { return std::max<int64_t>(TestCost(BlockSize) / 4 - MissedCost, 1); }

}  // namespace

int64_t TRepeatedWindows::DenseGap(int32_t BlockSize) {
  return std::max<int64_t>(TestEarns(BlockSize) / (2 * RollCost), 1);
}

bool TRepeatedWindows::Prove(const TWindow& W, int64_t Target) {
  const int64_t held = std::min(Target, W.Base + W.Count);
  // The byte a period back must still be in the window; a run that can no
  // longer be followed counts as broken.
  if (!FBroken && FEnd - FPeriod < W.Base) FBroken = true;
  while (!FBroken && FEnd < held) {
    const uint8_t* at = W.Bytes + (FEnd - W.Base);
    const uint8_t* back = at - FPeriod;
    const int64_t n = std::min<int64_t>(held - FEnd, 4096);
    if (std::memcmp(at, back, static_cast<size_t>(n)) == 0) {
      FEnd += n;
      continue;
    }
    int64_t k = 0;
    while (at[k] == back[k]) ++k;
    FEnd += k;
    FBroken = true;
    FDiffersAt[FPeriod] = std::max(FDiffersAt[FPeriod], FEnd);
  }
  return FEnd >= Target;
}

int64_t TRepeatedWindows::RunFrom(const TWindow& W, int64_t Pos, int32_t BlockSize, int64_t Last) {
  // The positions of the first period were each passed by the scan.
  if (Pos < FStart + FPeriod) return -1;
  if (!Prove(W, Pos + BlockSize)) return -1;
  // As far as the window goes: the further the run is proved, the further
  // the scan passes at once.
  Prove(W, W.Base + W.Count);
  const int64_t furthest = std::min(Last, FEnd - BlockSize);
  return Pos + (furthest - Pos) / FPeriod * FPeriod;
}

bool TRepeatedWindows::SameBytes(const TWindow& W, int64_t From, int64_t Pos, int32_t BlockSize) {
  // A comparison starts only while there is credit, and then runs to its
  // end: one that found the same bytes gives back what it cost, and the
  // cost of one that did not is paid off by later tests before the next.
  if (FCredit < CandidateCost) return false;
  const int64_t before = FCredit;
  FCredit -= CandidateCost;
  ++FBlocksCompared;
  const uint8_t* a = W.Bytes + (Pos - W.Base);
  const uint8_t* b = W.Bytes + (From - W.Base);
  // The last bytes first, then back in pieces; a piece that differs is
  // searched for its last differing byte.
  int64_t hi = BlockSize;
  int64_t piece = 16;
  while (hi > 0) {
    const int64_t n = std::min(hi, piece);
    FCredit -= n / 16 + 1;
    if (std::memcmp(a + hi - n, b + hi - n, static_cast<size_t>(n)) != 0) {
      int64_t k = hi - 1;
      while (a[k] == b[k]) --k;
      FCredit -= (hi - k) / 4;
      FDiffersAt[Pos - From] = std::max(FDiffersAt[Pos - From], Pos + k);
      return false;
    }
    hi -= n;
    piece = 512;
  }
  FCredit = before;
  return true;
}

int64_t TRepeatedWindows::SearchList(const TList& List, uint32_t Key, const TWindow& W, int64_t Pos,
                                     int32_t BlockSize, int64_t Oldest, int MostCompared, int MostWalked) {
  int64_t q = List.HeadOf(Key);
  for (int steps = 0, compared = 0; q >= Oldest && steps < MostWalked && compared < MostCompared; ++steps) {
    if (FCredit < StepCost) return -1;
    FCredit -= StepCost;
    const uint32_t slot = static_cast<uint32_t>(q) & FRingMask;
    if (List.Keys[slot] == Key && !KnownToDiffer(Pos - q, Pos, BlockSize)) {
      if (SameBytes(W, q, Pos, BlockSize)) return q;
      ++compared;
    }
    if (List.Back[slot] == 0) break;
    q -= List.Back[slot];
  }
  return -1;
}

bool TRepeatedWindows::HashAfresh(const TWindow& W, int64_t Pos, int32_t BlockSize, uint32_t Sum) {
  const int64_t from = FLastMissed;
  const int64_t cost = FreshCost * BlockSize + RollCost * (Pos - from);
  // Half the credit stays for the lists: where the tests of one sum come
  // now a few bytes apart and now further, a hash made afresh at every
  // dense stretch would spend it all, and the lists find the period there.
  if (FCredit < cost + FMostCredit / 2) {
    FHashAt = -1;
    return false;
  }
  FCredit -= cost;
  uint64_t h = 0;
  for (const uint8_t *p = W.Bytes + (from - W.Base), *end = p + BlockSize; p < end; ++p) h = h * HashFactor + *p;
  if (from < Pos) FByHash.Add(from, HashKey(h), FRingMask, FValidFrom, BlockSize);
  FHash = Rolled(W, h, from, Pos, BlockSize);
  FBytesHashed += BlockSize + (Pos - from);
  FHashAt = Pos;
  FHashSum = Sum;
  return true;
}

int64_t TRepeatedWindows::StartRun(const TWindow& W, int64_t From, int64_t Pos, int32_t BlockSize, int64_t Last) {
  FCredit += EntryCost;
  FActive = true;
  FBroken = false;
  FPeriod = static_cast<int32_t>(Pos - From);
  FStart = From;
  FEnd = Pos + BlockSize;
  return RunFrom(W, Pos, BlockSize, Last);
}

int64_t TRepeatedWindows::SearchHashed(const TWindow& W, int64_t Pos, int32_t BlockSize, int64_t Last, int64_t Oldest) {
  if (FCredit < EntryCost) return -1;
  FCredit -= EntryCost;
  const int64_t from = SearchList(FByHash, HashKey(FHash), W, Pos, BlockSize, Oldest, MostByHash, MostSteps);
  return from < 0 ? -1 : StartRun(W, from, Pos, BlockSize, Last);
}

int64_t TRepeatedWindows::Search(const TWindow& W, int64_t Pos, int32_t BlockSize, int64_t Last, uint32_t Sum,
                                 int64_t Oldest) {
  int64_t from = -1;
  // A block of the same bytes has the same key of a few words: its list
  // holds every block of the sum that could be it but those the scan
  // passed in a run.
  if (FBySample.HeadOf(FSampleKey) >= Oldest) {
    from = SearchList(FBySample, FSampleKey, W, Pos, BlockSize, Oldest, MostBySample, MostSteps);
    // A run found gives back what its look cost (StartRun gives back a
    // look past the heads).
    if (from >= 0) {
      FCredit += SampleCost - EntryCost;
      return StartRun(W, from, Pos, BlockSize, Last);
    }
  }
  if (FCredit < EntryCost) return -1;
  FCredit -= EntryCost;
  // The block a block size back: it holds the same bytes only a block size
  // into a run, where a list has found a shorter period if there is one,
  // and a difference found rules it out for the next block; it may be one
  // that a run passed, which no list holds.
  if (Pos - BlockSize >= Oldest && !KnownToDiffer(BlockSize, Pos, BlockSize) &&
      SameBytes(W, Pos - BlockSize, Pos, BlockSize))
    from = Pos - BlockSize;
  // The sum's newest blocks.
  if (from < 0) from = SearchList(FBySum, Sum, W, Pos, BlockSize, Oldest, MostSumSteps, MostSumSteps);
  return from < 0 ? -1 : StartRun(W, from, Pos, BlockSize, Last);
}

void TRepeatedWindows::Begin(int64_t Pos, int32_t BlockSize) {
  // A ring longer than any block: a listed position is overwritten only by
  // one a ring's length later, when it is too far back to compare.
  uint32_t ring = 1;
  while (ring <= static_cast<uint32_t>(BlockSize)) ring <<= 1;
  FRingMask = ring - 1;
  // The hash list holds a key at nearly every position of a block.
  FByHash.Bits = 3;
  while ((uint32_t(1) << FByHash.Bits) < 4 * ring) ++FByHash.Bits;
  FBySample.Bits = FByHash.Bits;
  for (TList* list : {&FBySum, &FByHash, &FBySample}) {
    const size_t headSize = size_t(1) << list->Bits;
    list->Head.reset(new int64_t[headSize]);
    std::fill_n(list->Head.get(), headSize, int64_t(-1));
    list->Keys.reset(new uint32_t[ring]());
    list->Back.reset(new uint16_t[ring]());
  }
  FDiffersAt.reset(new int64_t[size_t(BlockSize) + 1]);
  std::fill_n(FDiffersAt.get(), size_t(BlockSize) + 1, int64_t(-1));
  FHashPower = 1;
  for (int32_t k = 0; k < BlockSize; ++k) FHashPower *= HashFactor;
  FTestEarns = TestEarns(BlockSize);
  FDenseGap = DenseGap(BlockSize);
  FMostCredit = MostCredit(BlockSize);
  FCredit = FMostCredit;
  FCreditedUpTo = Pos;
}
