// The fuzz seeds that are meant to reach the delta writer's run logic: round
// trips whose modified file holds a run that collides with the original's
// blocks by weak sum, and hash files of the hash-and-apply harness that
// collide with the runs of its modified file. fuzz_seeds writes them; the
// rsync tests (run_seeds_test.cpp) show that each one has the writer pass a
// run without testing every block of it, or, where no run may be passed,
// test every block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "engine/delta/DeltaCommon.h"
#include "shared_blocks.h"
#include "tests/common/ReferenceDelta.h"

namespace seed_recipes {

using shared_blocks::TRunStretch;
using shared_blocks::TTrueBlock;

inline void Put(std::vector<uint8_t>& b, uint32_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// The blocks of an original that a run collides with: weak twins (the same
// weak sum, other bytes, so a strong sum refutes each) of the run's windows
// at its first, second and last phase, then the true block; for a run right
// after a match, the matched block and the true block.
inline std::vector<uint8_t> CollidingBlocks(const TRunStretch& r) {
  std::vector<uint8_t> blocks;
  const size_t B = r.BlockSize;
  auto block = [&](size_t at) {
    blocks.insert(blocks.end(), r.Bytes.begin() + static_cast<ptrdiff_t>(at),
                  r.Bytes.begin() + static_cast<ptrdiff_t>(at + B));
  };
  if (r.MatchedAt) {
    block(r.MatchedAt);
    block(r.TrueAt);
    return blocks;
  }
  std::vector<size_t> phases{0};
  if (r.Period > 1) phases.push_back(1);
  if (r.Period > 2) phases.push_back(r.Period - 1);
  for (size_t ph : phases) {
    std::vector<uint8_t> twin;
    if (reference_delta::WeakTwin(&r.Bytes[r.RunAt + ph], B, twin))
      blocks.insert(blocks.end(), twin.begin(), twin.end());
  }
  block(r.TrueAt);
  return blocks;
}

// An original of those blocks over and over, 15 blocks long, so that the
// signature writer chooses their size.
inline std::vector<uint8_t> CollidingOriginal(const TRunStretch& r) {
  const std::vector<uint8_t> blocks = CollidingBlocks(r);
  std::vector<uint8_t> o;
  while (o.size() < 15 * r.BlockSize) o.insert(o.end(), blocks.begin(), blocks.end());
  o.resize(15 * r.BlockSize);
  return o;
}

// A round-trip input (format in fuzz_roundtrip.cpp) of a run's stretch: the
// original's pattern is CollidingBlocks, its length 15 blocks; the modified
// file is the stretch, as literals of at most 256 bytes up to the run's
// second period and then as copies from a period back (or a few, past bytes
// that break the run), with literals where no such copy fits.
inline std::vector<uint8_t> CollidingRun(uint8_t opts, const TRunStretch& r) {
  const std::vector<uint8_t> pattern = CollidingBlocks(r);
  const std::vector<uint8_t>& mod = r.Bytes;
  std::vector<uint8_t> b{opts, 0};
  Put(b, static_cast<uint32_t>(15 * r.BlockSize / 4), 2);
  Put(b, static_cast<uint32_t>(pattern.size()), 2);
  b.insert(b.end(), pattern.begin(), pattern.end());
  auto literal = [&](size_t from, size_t n) {
    for (size_t k = 0; k < n; k += 256) {
      const size_t m = std::min<size_t>(256, n - k);
      b.push_back(1), b.push_back(static_cast<uint8_t>(m - 1));
      b.insert(b.end(), mod.begin() + static_cast<ptrdiff_t>(from + k),
               mod.begin() + static_cast<ptrdiff_t>(from + k + m));
    }
  };
  const size_t p = r.Period;
  size_t x = r.RunAt + p, lit = 0;
  literal(0, x);
  while (x < r.RunEnd) {
    size_t d = 0;
    for (size_t k = 1; k <= 4 && k * p <= x - r.RunAt && !d; ++k)
      if (mod[x] == mod[x - k * p]) d = k * p;
    if (!d) {
      ++lit, ++x;
      continue;
    }
    literal(x - lit, lit);
    lit = 0;
    size_t n = 0;
    while (x + n < r.RunEnd && n < 65535 && mod[x + n] == mod[x + n - d]) ++n;
    b.push_back(2), Put(b, static_cast<uint32_t>(d - 1), 3), Put(b, static_cast<uint32_t>(n), 2);
    x += n;
  }
  literal(x - lit, lit + mod.size() - r.RunEnd);
  return b;
}

// The round-trip runs: short ones and long ones (across the first refill),
// the true block at each place of TTrueBlock in a run, and runs right after
// a match; every strong sum, both block methods, plain and self-executing,
// a body stored as it is.
struct TRoundTripRun {
  size_t Period, BlockSize;
};
// A period longer than the block size is no run that the logic may pass
// (a block a period back is too far to be compared): 1000 at 512 is there
// to show that every block of it is tested.
inline constexpr TRoundTripRun kRoundTripRuns[] = {
    {1, 512},   {3, 512},  {64, 512},  {65, 512},  {132, 512},   {1000, 512},
    {512, 512}, {1, 2048}, {64, 2048}, {65, 1024}, {2048, 2048},
};

struct TRoundTripSeed {
  std::string Name;
  size_t Period, BlockSize;
  TTrueBlock At;
  std::vector<uint8_t> Input;
};

inline std::vector<TRoundTripSeed> RoundTripRunSeeds() {
  std::vector<TRoundTripSeed> seeds;
  uint32_t k = 0;
  auto add = [&](size_t period, size_t B, TTrueBlock at, size_t runLength) {
    const auto opts = static_cast<uint8_t>((k % 3) | (k & 1) << 2 | 1 << 3 | ((k / 2) % 4) << 5 | (k % 5 == 4) << 7);
    const TRunStretch run = shared_blocks::RunStretch(period, B, at, runLength, 100 + k);
    seeds.push_back({"run" + std::to_string(k), period, B, at, CollidingRun(opts, run)});
    ++k;
  };
  for (const TRoundTripRun& r : kRoundTripRuns)
    for (TTrueBlock at : {TTrueBlock::FirstPhase, TTrueBlock::LastPhase, TTrueBlock::PastTheProof}) {
      // A period of one byte has one phase.
      if (r.Period == 1 && at == TTrueBlock::LastPhase) continue;
      for (size_t runLength : {size_t{0}, size_t{150000}}) add(r.Period, r.BlockSize, at, runLength);
    }
  // Three of each, one for each strong sum.
  for (size_t B : {512, 1024})
    for (int m = 0; m < 3; ++m) add(B, B, TTrueBlock::AfterAMatch, 0);
  return seeds;
}

// The hash-and-apply harness's hand-made hash files: for each run of its
// modified file, a hash file of CollidingOriginal (a true hash file of that
// original, not of the harness's), with each strong sum, both block methods
// and blocks kept raw or compressed.
struct THashApplySeed {
  std::string Name;
  TTrueBlock At;
  std::vector<uint8_t> Original;
  TBDHashing Method;
  bool ZLib;
  TCompLevel Level;
};

inline std::vector<THashApplySeed> HashApplyRunSeeds() {
  std::vector<THashApplySeed> seeds;
  uint32_t n = 0;
  for (size_t k = 0; k < std::size(shared_blocks::kSharedRuns); ++k) {
    const std::vector<uint8_t> original = CollidingOriginal(shared_blocks::SharedRun(k));
    for (TBDHashing m : {EBD_CRC128, EBD_MD5, EBD_MD4}) {
      const bool zlib = (n & 1) != 0;
      const TCompLevel level = (n / 2) % 2 ? ECL_Default : ECL_None;
      seeds.push_back({"run" + std::to_string(n), shared_blocks::kSharedRuns[k].At, original, m, zlib, level});
      ++n;
    }
  }
  return seeds;
}

}  // namespace seed_recipes
