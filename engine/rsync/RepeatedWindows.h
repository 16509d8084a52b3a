// What the delta writer knows of windows that repeat: inside a run of one
// byte value, or of a short pattern, the block at a position holds the same
// bytes as the block a period before it, so it has the same weak sum, the
// same strong sum and the same answer from the signature. Without this the
// scan would work out the same strong-sum miss again at every position of
// such a run (a block of zeros in the original has the weak sum of a run of
// spaces, of 0x10 bytes, of UTF-16 spaces and of many short patterns).
//
// A run is proved from the bytes alone, as the scan goes: a period P found
// in the first bytes of a block that missed, then every byte k after the
// first period compared with the byte P before it, each byte once. Once
// the scan has tested a whole period of positions from the run's start and
// found no match, every later block that lies inside the proved bytes is a
// miss, and the scan may pass over them in steps of P, which keep its weak
// sum as it is.
//
// Positions are offsets in the modified file; the caller hands in its
// window of bytes with the offset of its first byte.
#pragma once

#include <cstdint>

class TRepeatedWindows {
 public:
  // The longest period looked for, and the bytes at the head of a block in
  // which it is looked for: twice the period, so that the smallest period of
  // the head is also that of a whole block that repeats within MaxPeriod.
  // The scan tests no block shorter than 512 bytes.
  static constexpr int32_t MaxPeriod = 64;
  static constexpr int32_t PeriodProbe = 2 * MaxPeriod;

  // The scan's window: its bytes, the offset of the first and their count.
  struct TWindow {
    const uint8_t* Bytes;
    int64_t Base;
    int64_t Count;
  };

  // A match ends what is known: the positions after it have not all been
  // tested.
  void Forget() { FActive = false; }

  // When the block at Pos is known to miss, the furthest position up to
  // Last whose block is the same as the one at Pos and up to which every
  // block is known to miss; else -1. Pos and the result are offsets in the
  // file; every position from the run's start to Pos must have been tested.
  // A result lies from Pos to Last: the scan moves to it and goes on from
  // there, so one before Pos would send it back over the same positions and
  // one past Last out of its window.
  int64_t KnownMissesFrom(const TWindow& W, int64_t Pos, int32_t BlockSize, int64_t Last);

  // The block at Pos was tested and missed, and KnownMissesFrom did not
  // know it: it may start a run.
  void Missed(const TWindow& W, int64_t Pos);

  // The smallest period up to MaxPeriod of the PeriodProbe bytes at P, or 0.
  static int32_t PeriodOf(const uint8_t* P);

 private:
  // Proves bytes of the run up to Target (an offset in the file), as far as
  // the window holds them; false when the run breaks first.
  bool Prove(const TWindow& W, int64_t Target);

  bool FActive = false;
  bool FBroken = false;  // a byte differs from the one a period before it at FEnd
  int32_t FPeriod = 0;
  int64_t FStart = 0;  // the block that started the run
  int64_t FEnd = 0;    // bytes from FStart + FPeriod up to here repeat the period
};
