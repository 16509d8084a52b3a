#include "engine/rsync/RepeatedWindows.h"

#include <algorithm>
#include <cstring>

namespace {

// Buckets of each list of blocks that missed.
constexpr int HeadBits = 12;
constexpr size_t HeadSize = size_t(1) << HeadBits;
// Before a test: the blocks compared at most from each list (newest first,
// as the nearest is the shortest period), and the entries walked at most
// to find them (a bucket holds other keys too, and distances known to
// differ are passed over).
constexpr int MostBySum = 8;
constexpr int MostByStep = 4;
constexpr int MostSteps = 32;
// What a step through a list and a look at one candidate cost besides its
// bytes, in bytes compared.
constexpr int64_t StepCost = 4;
constexpr int64_t CandidateCost = 16;

uint32_t Bucket(uint32_t Key) { return (Key * 0x9E3779B1u) >> (32 - HeadBits); }

// The weak sum together with the distance from the block tested before.
uint32_t StepKey(uint32_t Sum, int64_t Step) {
  return Sum ^ (static_cast<uint32_t>(std::min<int64_t>(Step, 0xFFFF)) * 0x85EBCA77u + 1);
}

}  // namespace

void TRepeatedWindows::TList::Add(int64_t Pos, uint32_t Key, uint32_t Mask, int64_t ValidFrom, int32_t BlockSize) {
  int64_t& head = Head[Bucket(Key)];
  const uint32_t slot = static_cast<uint32_t>(Pos) & Mask;
  Keys[slot] = Key;
  Back[slot] = (head >= ValidFrom && Pos - head <= BlockSize) ? static_cast<uint16_t>(Pos - head) : 0;
  head = Pos;
}

void TRepeatedWindows::Forget(int64_t Next) {
  FActive = false;
  FValidFrom = Next;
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

int64_t TRepeatedWindows::KnownMissesFrom(const TWindow& W, int64_t Pos, int32_t BlockSize, int64_t Last) {
  // The positions of the first period were each passed by the scan.
  if (!FActive || Pos < FStart + FPeriod) return -1;
  if (!Prove(W, Pos + BlockSize)) return -1;
  // As far as the window goes: the further the run is proved, the further
  // the scan passes at once.
  Prove(W, W.Base + W.Count);
  const int64_t furthest = std::min(Last, FEnd - BlockSize);
  return Pos + (furthest - Pos) / FPeriod * FPeriod;
}

bool TRepeatedWindows::SameBytes(const TWindow& W, int64_t From, int64_t Pos, int32_t BlockSize) {
  const uint8_t* a = W.Bytes + (Pos - W.Base);
  const uint8_t* b = W.Bytes + (From - W.Base);
  const int64_t before = FCredit;
  FCredit -= CandidateCost;
  // The last bytes first, then back in pieces as long as the credit covers
  // them; a piece that differs is searched for its last differing byte.
  int64_t hi = BlockSize;
  int64_t piece = 16;
  while (hi > 0) {
    const int64_t n = std::min(hi, piece);
    if (FCredit < n) return false;
    FCredit -= n;
    if (std::memcmp(a + hi - n, b + hi - n, static_cast<size_t>(n)) != 0) {
      int64_t k = hi - 1;
      while (a[k] == b[k]) --k;
      FDiffersAt[Pos - From] = std::max(FDiffersAt[Pos - From], Pos + k);
      return false;
    }
    hi -= n;
    piece = 512;
  }
  // Found: the test it saves pays for it.
  FCredit = before;
  return true;
}

int64_t TRepeatedWindows::SearchList(const TList& List, uint32_t Key, const TWindow& W, int64_t Pos,
                                     int32_t BlockSize, int64_t Oldest, int MostCompared) {
  int64_t q = List.Head[Bucket(Key)];
  for (int steps = 0, compared = 0; q >= Oldest && q < Pos && steps < MostSteps && compared < MostCompared; ++steps) {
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

int64_t TRepeatedWindows::SameAsMissed(const TWindow& W, int64_t Pos, int32_t BlockSize, int64_t Last, uint32_t Sum) {
  if (!FDiffersAt) return -1;  // nothing has missed yet
  const int64_t oldest = std::max({FValidFrom, W.Base, Pos - BlockSize});
  if (oldest >= Pos) return -1;
  int64_t from = SearchList(FBySum, Sum, W, Pos, BlockSize, oldest, MostBySum);
  if (from < 0 && FLastMissed >= FValidFrom)
    from = SearchList(FByStep, StepKey(Sum, Pos - FLastMissed), W, Pos, BlockSize, oldest, MostByStep);
  if (from < 0 && Pos - BlockSize >= oldest && !KnownToDiffer(BlockSize, Pos, BlockSize) &&
      SameBytes(W, Pos - BlockSize, Pos, BlockSize))
    from = Pos - BlockSize;
  if (from < 0) return -1;
  FActive = true;
  FBroken = false;
  FPeriod = static_cast<int32_t>(Pos - from);
  FStart = from;
  FEnd = Pos + BlockSize;
  return KnownMissesFrom(W, Pos, BlockSize, Last);
}

void TRepeatedWindows::Missed(int64_t Pos, int32_t BlockSize, uint32_t Sum) {
  if (!FDiffersAt) {
    // A ring longer than any block: a listed position is overwritten only
    // by one a ring's length later, when it is too far back to compare.
    uint32_t ring = 1;
    while (ring <= static_cast<uint32_t>(BlockSize)) ring <<= 1;
    FRingMask = ring - 1;
    for (TList* list : {&FBySum, &FByStep}) {
      list->Head.reset(new int64_t[HeadSize]);
      std::fill_n(list->Head.get(), HeadSize, int64_t(-1));
      list->Keys.reset(new uint32_t[ring]());
      list->Back.reset(new uint16_t[ring]());
    }
    FDiffersAt.reset(new int64_t[size_t(BlockSize) + 1]);
    std::fill_n(FDiffersAt.get(), size_t(BlockSize) + 1, int64_t(-1));
    FCredit = 2 * int64_t(BlockSize);
  }
  FCredit = std::min(FCredit + BlockSize / 4, 4 * int64_t(BlockSize));
  FBySum.Add(Pos, Sum, FRingMask, FValidFrom, BlockSize);
  if (FLastMissed >= FValidFrom) FByStep.Add(Pos, StepKey(Sum, Pos - FLastMissed), FRingMask, FValidFrom, BlockSize);
  FLastMissed = Pos;
}
