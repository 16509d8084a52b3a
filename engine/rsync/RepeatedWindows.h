// What the delta writer knows of windows that repeat: inside a run of one
// byte value, or of a pattern of any period up to the block size, the block
// at a position holds the same bytes as the block a period before it, so it
// has the same weak sum, the same strong sum and the same answer from the
// signature. Without this the scan would work out the same strong-sum miss
// again at every position of such a run (a block of zeros in the original
// has the weak sum of a run of spaces, of 0x10 bytes, of UTF-16 spaces; a
// small hash file can list the weak sums of every phase of a pattern).
//
// A run is proved from the bytes alone, as the scan goes. Every block that
// the scan tested and found missing since its last match is listed under
// its weak sum. Where the tests of one weak sum come a few bytes apart, its blocks are
// listed by a 64-bit hash of all their bytes instead, rolled from one test
// of that sum to the next (made afresh with the block tested before, of
// the same sum, when such a stretch begins): where nearly every phase of a
// run has one weak sum, as in spaces with changes that keep it, a list of
// that sum would hold it at every position and the block a period back
// would lie too far down it, but it has the hash of the block at hand. The
// hash follows one sum at a time: where the sums differ from test to test
// the weak-sum lists find a period, and a hash would cost without helping.
// A hash is made afresh only while half the credit stays for the lists:
// where the tests of one sum come now a few bytes apart and now further,
// the stretches begin too often for that, and the lists find the period.
// A block that is not hashed is listed once more by its sum and eight
// words of its bytes, spread over it, and a test looks there first: where
// the tests of one sum come at regular distances further apart than the
// hash is rolled, or alternate between sums, the list of that sum holds
// one at each, and only its bytes tell the block a period back from the
// others. The list of its sum is then walked only at its newest entries
// (the first block that missed may have none of its words listed).
// Before the scan tests a block, the newest listed blocks of its hash,
// where it was hashed, else of its sum and words, of its weak sum and the
// block a block size back (a block size back at most) are compared with it
// byte by byte; a hash, a sum or a word only chooses what to compare. One
// that has the same bytes proves that its distance d is a period of all
// the bytes between them, and so starts a run of period d.
// From there every byte k is compared with the byte d before it, each byte
// once; every block that lies inside the proved bytes repeats one a period
// before it, which the scan has passed without a match, and so is a miss:
// the scan passes over them in steps of d, which keep its weak sum.
//
// A comparison runs from the end of the blocks, where two blocks that only
// collide differ soonest, and a difference found is kept: a distance whose
// bytes are known to differ inside a block is not compared again there.
// The search is paid for by the work it may save, in instructions as a
// profile counts them: each tested block earns a quarter of what its test
// costs at the least (its lookups and a CRC128 of its bytes) less what the
// run logic spends on it whatever it finds (the look at the heads of the
// lists, the hash's checks and the listing), each byte the scan passes a
// sixteenth of one, and every look past the heads, step, comparison, byte
// rolled and hash made afresh is charged what it costs; the search stops
// when the credit is spent (a comparison once begun runs to its end; a run
// found gives back what it cost). So on bytes made to collide without
// repeating, where the search finds nothing, it adds a quarter of the
// tests at most.
//
// Positions are offsets in the modified file; the caller hands in its
// window of bytes with the offset of its first byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

class TRepeatedWindows {
 public:
  // The scan's window: its bytes, the offset of the first and their count.
  struct TWindow {
    const uint8_t* Bytes;
    int64_t Base;
    int64_t Count;
  };

  // A match ends what is known: the positions from Next on (the first after
  // the copied block) have not been tested, and no block before Next counts
  // as one that missed.
  void Forget(int64_t Next) {
    FActive = false;
    FValidFrom = Next;
  }

  // When the block at Pos lies inside the proved run, the furthest position
  // up to Last whose block is the same as the one at Pos and up to which
  // every block is known to miss; else -1. A result lies from Pos to Last:
  // the scan moves to it and goes on from there, so one before Pos would
  // send it back over the same positions and one past Last out of its
  // window.
  int64_t KnownMissesFrom(const TWindow& W, int64_t Pos, int32_t BlockSize, int64_t Last) {
    return FActive ? RunFrom(W, Pos, BlockSize, Last) : -1;
  }

  // Before the block at Pos, whose weak sum Sum the signature holds, is
  // tested: when its bytes are those of a block that the scan passed
  // without a match since the last match, at most BlockSize before it, a
  // run of that period starts and the result is that of KnownMissesFrom;
  // else -1 and the caller tests it. A block of the same bytes has the same
  // weak sum: with none of that sum listed a block size near (most tests),
  // there is nothing to compare.
  int64_t SameAsMissed(const TWindow& W, int64_t Pos, int32_t BlockSize, int64_t Last, uint32_t Sum) {
    if (!FDiffersAt) {
      // Nothing has missed yet: the first block that may gets its key of
      // words too, once, before there is credit.
      KeyOfWords(W, Pos, BlockSize, Sum);
      return -1;
    }
    FCredit = std::min(FCredit + ((Pos - FCreditedUpTo) >> 4), FMostCredit);
    FCreditedUpTo = Pos;
    const int64_t oldest = std::max({FValidFrom, W.Base, Pos - BlockSize});
    if (HashTo(W, Pos, BlockSize, Sum)) {
      // The stretch's blocks are listed by their hash alone.
      if (FByHash.HeadOf(HashKey(FHash)) < oldest) return -1;
      return SearchHashed(W, Pos, BlockSize, Last, oldest);
    }
    // Every block that is not hashed gets its key of a few words, so that
    // a block a period on finds it whether its sum recurred or not; without
    // credit for the key there is none for a look either.
    if (FCredit < SampleCost) return -1;
    FCredit -= SampleCost;
    KeyOfWords(W, Pos, BlockSize, Sum);
    if (FBySum.HeadOf(Sum) < oldest) return -1;
    return Search(W, Pos, BlockSize, Last, Sum, oldest);
  }

  // The block at Pos, of weak sum Sum, was tested and missed.
  void Missed(int64_t Pos, int32_t BlockSize, uint32_t Sum) {
    if (!FDiffersAt) Begin(Pos, BlockSize);
    FCredit += FTestEarns;
    // A block that was hashed is listed by its hash alone: its sum is the
    // one the hash follows, which a dense stretch holds at every position.
    if (FHashAt == Pos)
      FByHash.Add(Pos, HashKey(FHash), FRingMask, FValidFrom, BlockSize);
    else
      FBySum.Add(Pos, Sum, FRingMask, FValidFrom, BlockSize);
    // Its key of a few words, where the search made one.
    if (FSampleAt == Pos) FBySample.Add(Pos, FSampleKey, FRingMask, FValidFrom, BlockSize);
    FLastMissed = Pos;
    FLastSum = Sum;
  }

  // The comparisons of two blocks begun so far: the search's work, which a
  // difference found saves where it is kept.
  int64_t BlocksCompared() const { return FBlocksCompared; }
  // The bytes the hash has taken in so far: a block's for each hash made
  // afresh, and one for each byte rolled.
  int64_t BytesHashed() const { return FBytesHashed; }
  // The farthest apart two tests of one weak sum are rolled over: what a
  // test earns covers the bytes rolled twice over.
  static int64_t DenseGap(int32_t BlockSize);

 private:
  static constexpr int HeadBits = 12;
  // A hash of the block rolls a byte for RollCost, and is made afresh for
  // FreshCost a byte; an odd factor keeps every byte's weight odd, so a
  // change of one byte always changes it.
  static constexpr uint64_t HashFactor = 0x9E3779B97F4A7C15ull;
  static constexpr int64_t RollCost = 16;
  static constexpr int64_t FreshCost = 6;
  // The key of a few words of a block, and a look at its list's head.
  static constexpr int64_t SampleCost = 60;
  static uint32_t Bucket(uint32_t Key, int Bits) { return (Key * 0x9E3779B1u) >> (32 - Bits); }
  static uint32_t HashKey(uint64_t Hash) { return static_cast<uint32_t>(Hash >> 32); }
  // The weak sum together with eight words of the block, spread over it
  // from its first byte to its last: blocks of the same bytes have the
  // same key, and blocks of one sum that a run holds at regular distances
  // rarely share one.
  static uint32_t SampleKey(const uint8_t* Block, int32_t BlockSize, uint32_t Sum) {
    const int64_t stride = (int64_t(BlockSize) - 8) / 7;
    uint64_t h = Sum;
    for (int k = 0; k < 8; ++k) {
      uint64_t w;
      std::memcpy(&w, Block + k * stride, 8);
      h = (h ^ w) * HashFactor;
      h ^= h >> 29;
    }
    return static_cast<uint32_t>(h >> 32) ^ static_cast<uint32_t>(h);
  }
  // The block at Pos gets its key of words, listed if it misses.
  void KeyOfWords(const TWindow& W, int64_t Pos, int32_t BlockSize, uint32_t Sum) {
    FSampleKey = SampleKey(W.Bytes + (Pos - W.Base), BlockSize, Sum);
    FSampleAt = Pos;
  }

  // One list of the blocks that missed: the latest position of each bucket
  // of keys (-1 for none), and for each listed position, in a ring longer
  // than any block, its key and the distance back to the one listed before
  // it in its bucket (0 when none is a block size near).
  struct TList {
    int Bits = HeadBits;
    std::unique_ptr<int64_t[]> Head;
    std::unique_ptr<uint32_t[]> Keys;
    std::unique_ptr<uint16_t[]> Back;
    int64_t& HeadOf(uint32_t Key) const { return Head[Bucket(Key, Bits)]; }
    // Lists Pos under Key, linked to the one of its bucket before it where
    // that is a block size near.
    void Add(int64_t Pos, uint32_t Key, uint32_t Mask, int64_t ValidFrom, int32_t BlockSize) {
      int64_t& head = HeadOf(Key);
      const uint32_t slot = static_cast<uint32_t>(Pos) & Mask;
      const bool linked = head >= ValidFrom && Pos - head <= BlockSize;
      Keys[slot] = Key;
      Back[slot] = linked ? static_cast<uint16_t>(Pos - head) : 0;
      head = Pos;
    }
  };

  // KnownMissesFrom while a run is active.
  int64_t RunFrom(const TWindow& W, int64_t Pos, int32_t BlockSize, int64_t Last);
  // The lists and the credit, made when the first block misses.
  void Begin(int64_t Pos, int32_t BlockSize);
  // The comparisons of SameAsMissed once the lists hold something near,
  // for a block that was not hashed, and for one that was.
  int64_t Search(const TWindow& W, int64_t Pos, int32_t BlockSize, int64_t Last, uint32_t Sum, int64_t Oldest);
  int64_t SearchHashed(const TWindow& W, int64_t Pos, int32_t BlockSize, int64_t Last, int64_t Oldest);
  // A run of period Pos - From starts: the result of KnownMissesFrom.
  int64_t StartRun(const TWindow& W, int64_t From, int64_t Pos, int32_t BlockSize, int64_t Last);
  // The hash follows one weak sum (FHashSum) while the tests of it come a
  // few bytes apart: true when FHash is made the hash of the block at Pos,
  // rolled from FHashAt, or afresh from the block missed before it where
  // that has the same sum (it is listed then). False where the sum is not
  // the one followed, the tests are not dense or there is no credit.
  bool HashTo(const TWindow& W, int64_t Pos, int32_t BlockSize, uint32_t Sum) {
    const int64_t from = FHashAt;
    if (Sum == FHashSum && from >= W.Base && static_cast<uint64_t>(Pos - from) <= static_cast<uint64_t>(FDenseGap)) {
      const int64_t cost = RollCost * (Pos - from);
      if (FCredit < cost) {
        FHashAt = -1;
        return false;
      }
      FCredit -= cost;
      FHash = Rolled(W, FHash, from, Pos, BlockSize);
      FBytesHashed += Pos - from;
      FHashAt = Pos;
      return true;
    }
    if (Sum != FLastSum || FLastMissed < std::max(FValidFrom, W.Base) || Pos - FLastMissed > FDenseGap) return false;
    return HashAfresh(W, Pos, BlockSize, Sum);
  }
  bool HashAfresh(const TWindow& W, int64_t Pos, int32_t BlockSize, uint32_t Sum);
  // The hash of the block at From rolled on to the one at Pos.
  uint64_t Rolled(const TWindow& W, uint64_t Hash, int64_t From, int64_t Pos, int32_t BlockSize) const {
    const uint8_t* at = W.Bytes - W.Base;
    for (const uint8_t *out = at + From, *in = out + BlockSize, *end = at + Pos; out < end; ++out, ++in)
      Hash = Hash * HashFactor + *in - FHashPower * *out;
    return Hash;
  }
  // Proves bytes of the run up to Target (an offset in the file), as far as
  // the window holds them; false when the run breaks first.
  bool Prove(const TWindow& W, int64_t Target);
  // Whether the BlockSize bytes at Pos are those at From; no when there is
  // no credit to begin the comparison.
  bool SameBytes(const TWindow& W, int64_t From, int64_t Pos, int32_t BlockSize);
  // Compares the blocks of the newest entries of List under Key; the
  // position whose block has the bytes of the one at Pos, or -1.
  int64_t SearchList(const TList& List, uint32_t Key, const TWindow& W, int64_t Pos, int32_t BlockSize,
                     int64_t Oldest, int MostCompared, int MostWalked);
  // Whether the blocks at Pos and Pos - D are known to differ.
  bool KnownToDiffer(int64_t D, int64_t Pos, int32_t BlockSize) const {
    return FDiffersAt[D] >= Pos && FDiffersAt[D] < Pos + BlockSize;
  }

  // The run: bytes from FStart + FPeriod up to FEnd repeat those a period
  // before them; FBroken when the byte at FEnd does not.
  bool FActive = false;
  bool FBroken = false;
  int32_t FPeriod = 0;
  int64_t FStart = 0;
  int64_t FEnd = 0;

  // Blocks that missed from FValidFrom on, by weak sum; the last of them
  // and its sum.
  int64_t FValidFrom = 0;
  int64_t FLastMissed = -1;
  uint32_t FLastSum = 0;
  uint32_t FRingMask = 0;
  TList FBySum;
  // The blocks that missed and were not hashed, by their sum and a few of
  // their words, and the key of the block at FSampleAt (-1 for none).
  TList FBySample;
  int64_t FSampleAt = -1;
  uint32_t FSampleKey = 0;
  // Where tests come a few bytes apart: a hash of the whole block at
  // FHashAt (-1 for none), rolled from test to test, and the blocks that
  // missed listed by it. FHashPower is the factor of a byte a block back.
  TList FByHash;
  uint64_t FHash = 0;
  uint64_t FHashPower = 0;
  int64_t FHashAt = -1;
  uint32_t FHashSum = 0;
  // The farthest apart two tests are rolled over, and what a test earns.
  int64_t FDenseGap = 0;
  int64_t FTestEarns = 0;
  // For each distance d up to a block size, the last byte k known to differ
  // from the byte d before it (-1 for none).
  std::unique_ptr<int64_t[]> FDiffersAt;

  // What the search may still spend, and the position up to which the
  // scan's bytes have earned their share of it.
  int64_t FCredit = 0;
  int64_t FMostCredit = 0;
  int64_t FCreditedUpTo = 0;
  int64_t FBlocksCompared = 0;
  int64_t FBytesHashed = 0;
};
