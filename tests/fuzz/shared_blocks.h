// The original and the modified file of the hash-and-apply harness, and the
// runs of the modified file that its hand-made hash files collide with.
// Plain data: the fuzz harnesses (fuzz_common.h), the seed writer and the
// test that shows the seeds reach the delta writer's run logic share it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace shared_blocks {

// Bytes that no pattern of the seeds repeats.
inline std::vector<uint8_t> Scrambled(size_t n, uint32_t seed) {
  std::vector<uint8_t> b(n);
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (uint8_t& v : b) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    v = static_cast<uint8_t>(x >> 32);
  }
  return b;
}

// Where a run of a period up to the block size holds the one block of the
// original that its windows truly match. The run logic passes a run only
// from its second period on (a block a period back must have missed), so
// the block lies past the run's first block of the second period, in bytes
// that break the run: the scan passes the run up to them, stops, and must
// test the block. Or the run starts in a match, which proves nothing.
enum class TTrueBlock {
  // At the first or the last phase of the first period whose block ends
  // past the run's first block of the second period. Its last three bytes
  // are changed (+1, -2, +1), which keeps its weak sum, the run's window's:
  // the block of that weak sum that missed in the first period is at most a
  // block size back (but for the first phase of a period of the block
  // size), so the search is entered there and must find that no block has
  // the same bytes.
  FirstPhase,
  LastPhase,
  // At the first phase of the third period, with its last byte changed: the
  // run, proved from its second period on, breaks where the block ends, and
  // the block's weak sum is its own. A scan that passed one block past the
  // proved bytes would step over it.
  PastTheProof,
  // Right after a match, a run of the block size: its first block starts
  // at the matched block's last byte and is the original's too, and so is
  // its second, the true block. The first was never tested, so the block a
  // block size back from the true block proves nothing. The block a byte on
  // from the first, a rotation of it, keeps its weak sum (its first byte,
  // times the block size, is its byte sum modulo 2^16): it is tested and
  // misses, the search is entered at the true block and must test it.
  AfterAMatch,
};

// Scrambled bytes, a run of the period, scrambled bytes.
struct TRunStretch {
  std::vector<uint8_t> Bytes;
  size_t RunAt = 0;   // the run's first byte
  size_t RunEnd = 0;  // the first byte after it
  size_t Period = 0;
  size_t BlockSize = 0;
  size_t TrueAt = 0;     // the true block's first byte
  size_t MatchedAt = 0;  // AfterAMatch: the block matched before the run
};

// AfterAMatch's stretch, for blocks of B bytes.
inline TRunStretch RunAfterAMatch(size_t B, uint32_t seed) {
  TRunStretch r;
  r.Period = r.BlockSize = B;
  r.MatchedAt = 300;
  r.RunAt = r.MatchedAt + B - 1;
  r.TrueAt = r.RunAt + B;
  r.RunEnd = r.TrueAt + B;
  // The run's block o: B o[0] = o[0] + the rest's sum (mod 2^16), with o[0]
  // the byte that needs the least change of the rest.
  std::vector<uint8_t> o = Scrambled(B, seed);
  const uint32_t rest = [&] {
    uint32_t sum = 0;
    for (size_t k = 1; k < B; ++k) sum += o[k];
    return sum;
  }();
  int32_t change = 0;
  for (uint32_t c = 0; c < 256; ++c) {
    const auto d = static_cast<int16_t>(static_cast<uint16_t>((B - 1) * c - rest));
    if (c == 0 || std::abs(d) < std::abs(change)) change = d, o[0] = static_cast<uint8_t>(c);
  }
  for (size_t k = 1; change != 0; k = k % (B - 1) + 1) {
    if (change > 0 && o[k] < 255) ++o[k], --change;
    if (change < 0 && o[k] > 0) --o[k], ++change;
  }
  std::vector<uint8_t> matched = Scrambled(B, seed + 1);
  matched[B - 1] = o[0];
  r.Bytes = Scrambled(r.MatchedAt, seed + 2);
  r.Bytes.insert(r.Bytes.end(), matched.begin(), matched.end());
  r.Bytes.insert(r.Bytes.end(), o.begin() + 1, o.end());
  r.Bytes.insert(r.Bytes.end(), o.begin(), o.end());
  std::vector<uint8_t> suffix = Scrambled(300, seed + 3);
  if (suffix[0] == o[0]) suffix[0] ^= 0x55;
  r.Bytes.insert(r.Bytes.end(), suffix.begin(), suffix.end());
  return r;
}

// A run of the period around a true block placed as `at` says, for blocks
// of B bytes; runLength 0 ends the run 16 bytes after the true block.
inline TRunStretch RunStretch(size_t period, size_t B, TTrueBlock at, size_t runLength, uint32_t seed) {
  if (at == TTrueBlock::AfterAMatch) return RunAfterAMatch(B, seed);
  std::vector<uint8_t> u = Scrambled(period, seed);
  if (period == 3) u = {'a', 'b', 'c'};
  if (period == 1) u = {'A'};
  TRunStretch r;
  r.Period = period;
  r.BlockSize = B;
  r.RunAt = 300;
  size_t trueAt = 2 * period;  // from the run's first byte
  if (at != TTrueBlock::PastTheProof) {
    // The changed bytes, the block's last three, lie past the block that
    // proves the run (a period on).
    const size_t phase = at == TTrueBlock::FirstPhase ? 0 : period - 1;
    trueAt = period + phase;
    while (trueAt < period + 3) trueAt += period;
  }
  r.TrueAt = r.RunAt + trueAt;
  if (runLength == 0) runLength = trueAt + B + 16;
  r.RunEnd = r.RunAt + runLength;
  r.Bytes = Scrambled(r.RunAt, seed + 1);
  for (size_t k = 0; k < runLength; ++k) r.Bytes.push_back(u[k % period]);
  std::vector<uint8_t> suffix = Scrambled(300, seed + 2);
  // The run ends where it is meant to.
  if (suffix[0] == u[runLength % period]) suffix[0] ^= 0x55;
  r.Bytes.insert(r.Bytes.end(), suffix.begin(), suffix.end());
  uint8_t* end = &r.Bytes[r.TrueAt + B - 1];
  if (at == TTrueBlock::PastTheProof) {
    end[0] ^= 0x5A;
  } else if (end[-2] < 255 && end[-1] >= 2 && end[0] < 255) {
    ++end[-2], end[-1] -= 2, ++end[0];
  } else {
    // A byte of 255 there, or a middle one below 2: the other way round.
    --end[-2], end[-1] += 2, --end[0];
  }
  return r;
}

// The runs appended to the modified file, each in a stretch of its own: a
// period of one byte, periods that divide the block size and ones that do
// not, and periods equal to it, at blocks of 512 and 1024 bytes.
struct TSharedRun {
  size_t Period;
  size_t BlockSize;
  TTrueBlock At;
};
inline constexpr TSharedRun kSharedRuns[] = {
    {1, 512, TTrueBlock::FirstPhase},     {3, 512, TTrueBlock::PastTheProof},  {100, 512, TTrueBlock::LastPhase},
    {300, 512, TTrueBlock::PastTheProof}, {512, 512, TTrueBlock::LastPhase},   {512, 512, TTrueBlock::PastTheProof},
    {64, 1024, TTrueBlock::FirstPhase},   {1024, 1024, TTrueBlock::LastPhase}, {512, 512, TTrueBlock::AfterAMatch},
};

inline TRunStretch SharedRun(size_t k) {
  const TSharedRun& r = kSharedRuns[k];
  return RunStretch(r.Period, r.BlockSize, r.At, 0, 500 + static_cast<uint32_t>(k));
}

}  // namespace shared_blocks

// The original is built from a few repeated 8 KiB blocks, so that its
// signature repeats and its hash blocks really compress; the modified file
// moves, repeats and edits blocks of it, so that a patch of it has copy
// records, and then holds the runs of kSharedRuns.
inline const std::vector<uint8_t>& SharedBlocksOriginal() {
  static const std::vector<uint8_t> o = [] {
    std::vector<uint8_t> v;
    auto block = [](uint32_t k) {
      std::vector<uint8_t> b(8192);
      for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(((i + 1) * (2654435761u + 40503u * k)) >> 15);
      return b;
    };
    const uint32_t order[] = {0, 1, 2, 0, 3, 1, 0, 0, 4, 2, 5, 0, 1, 6, 0, 3, 7, 0, 2, 1, 0, 4, 0, 5};
    for (uint32_t k : order) {
      auto b = block(k);
      v.insert(v.end(), b.begin(), b.end());
    }
    v.resize(v.size() + 1234, 0x5A);  // a tail without a record
    return v;
  }();
  return o;
}

inline const std::vector<uint8_t>& SharedBlocksModified() {
  static const std::vector<uint8_t> m = [] {
    const auto& o = SharedBlocksOriginal();
    std::vector<uint8_t> v;
    auto copy = [&](size_t off, size_t len) { v.insert(v.end(), o.begin() + off, o.begin() + off + len); };
    copy(3 * 8192, 4 * 8192);
    v.insert(v.end(), 777, 'x');
    copy(10 * 8192, 8192);
    copy(100, 20000);
    copy(16 * 8192, 8192);
    v.insert(v.end(), {'e', 'n', 'd'});
    copy(0, 3 * 8192);
    for (size_t k = 0; k < std::size(shared_blocks::kSharedRuns); ++k) {
      const std::vector<uint8_t> run = shared_blocks::SharedRun(k).Bytes;
      v.insert(v.end(), run.begin(), run.end());
    }
    return v;
  }();
  return m;
}
