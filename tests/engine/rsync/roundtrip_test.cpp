/*
 * Checks a signature, delta and reconstruct pipeline end to end on generated data. The original
 * yields a signature, the signature and a modified copy yield a delta, and the delta and the
 * original must give the modified copy back byte for byte. A table of edits supplies the modified
 * copies for the main sweep, and a shared helper runs the three stages in order, since a later
 * stage consumes the output of the one before. The remaining tests feed wrong originals, truncated
 * deltas and random bytes, and expect particular exceptions.
 */
#include "RSyncTestUtil.h"

#include <algorithm>
#include <functional>

namespace {

struct Edit {
  const char* Name;
  std::function<Bytes(const Bytes&, uint32_t)> Apply;
};

Bytes Insert(const Bytes& b, size_t at, const Bytes& what) {
  Bytes r = b;
  // Clamping to the size turns a position past the end into an append.
  r.insert(r.begin() + static_cast<ptrdiff_t>(std::min(at, b.size())), what.begin(), what.end());
  return r;
}

const Edit kEdits[] = {
    {"identical", [](const Bytes& b, uint32_t) { return b; }},
    {"flips",
     [](const Bytes& b, uint32_t) {
       Bytes r = b;
       // On empty input size - 1 wraps to the largest size_t, so the bounds test below rejects it.
       // With one byte, three of the positions are 0, and an odd number of XORs still leaves it
       // changed.
       for (size_t p : {size_t(0), b.size() / 2, b.size() / 3 + 8191, b.size() - 1})
         if (p < r.size()) r[p] ^= 0x5A;
       return r;
     }},
    {"inserts",
     [](const Bytes& b, uint32_t seed) {
       Bytes r = Insert(b, b.size() / 3, RandomBytes(17, seed));
       return Insert(r, r.size() - r.size() / 5, RandomBytes(9000, seed + 1));
     }},
    {"deletion",
     [](const Bytes& b, uint32_t) {
       Bytes r = b;
       // The range always fits, as a quarter plus at most a third is below the size. For 200000
       // bytes, 20000 are removed from 50000 on.
       size_t at = b.size() / 4, n = std::min<size_t>(b.size() / 3, 20000);
       r.erase(r.begin() + static_cast<ptrdiff_t>(at), r.begin() + static_cast<ptrdiff_t>(at + n));
       return r;
     }},
    {"moved",
     [](const Bytes& b, uint32_t) {
       Bytes r = b;
       std::rotate(r.begin(), r.begin() + static_cast<ptrdiff_t>(b.size() / 3), r.end());
       return r;
     }},
    {"unrelated", [](const Bytes& b, uint32_t seed) { return RandomBytes(b.size() + 13, seed ^ 0xBEEF); }},
};

// Low-entropy data: runs and repeated pieces, so that many blocks share
// their sums.
Bytes Repetitive(size_t n, uint32_t seed) {
  Bytes piece = RandomBytes(700, seed);
  Bytes r;
  r.reserve(n);
  while (r.size() < n) {
    r.insert(r.end(), piece.begin(), piece.end());
    // The fill byte follows the current length, so runs differ: 188 (700 mod 256) in the first, 96
    // (2400 mod 256) in the second.
    r.insert(r.end(), 1000, static_cast<uint8_t>(r.size()));
  }
  // The loop adds 1700 bytes at a time and may overshoot, so the tail is cut here.
  r.resize(n);
  return r;
}

// A failed ASSERT returns from this helper only, so the calling loop still goes on to its next
// case.
void CheckRoundTrip(const Bytes& orig, const Bytes& mod) {
  auto sigStream = NewSumCalcStream(MemIn(orig));
  Bytes sig = ReadAll(*sigStream);
  ASSERT_EQ(sigStream->TotalSize(), static_cast<int64_t>(orig.size()));

  // Held in a local because the diff stream gets just a raw pointer, which must stay valid while
  // the delta is read.
  auto sigIn = MemIn(sig);
  auto diff = NewDiffCalcStream(sigIn.get(), MemIn(mod));
  Bytes delta = ReadAll(*diff, 65536 + 3);
  ASSERT_EQ(diff->TotalSize(), static_cast<int64_t>(mod.size()));

  auto rec = NewReconstructStream(MemIn(delta), MemRandomIn(orig));
  Bytes out = ReadAll(*rec, 100000);
  ASSERT_EQ(out.size(), mod.size());
  ASSERT_TRUE(out == mod);
  EXPECT_EQ(rec->TotalSize(), static_cast<int64_t>(mod.size()));
  EXPECT_EQ(rec->CheckSumText(), diff->CheckSumText());
  // The checksum describes the modified data, not the delta bytes.
  EXPECT_EQ(rec->CheckSumText(), Crc128Text(mod));

  // The delta is well formed, its records stay within the writer's limits,
  // and the bytes saved are the copied ones.
  ParsedDelta p = ParseDelta(delta);
  int64_t copied = 0, total = 0;
  for (const Rec& r : p.Records) {
    EXPECT_LE(r.Length, 65536);
    total += r.Length;
    if (r.Copy) copied += r.Length;
  }
  EXPECT_EQ(total, static_cast<int64_t>(mod.size()));
  EXPECT_EQ(std::dynamic_pointer_cast<IEffectiveness>(diff)->BytesSaved(), copied);
}

}  // namespace

TEST(RSyncRoundTrip, SizesAroundBoundariesAndEdits) {
  // 65536 is also the longest record the helper accepts, so 65537 bytes need at least two records.
  const size_t sizes[] = {0,     1,     511,    512,    1023,   1024,   8191,   8192,
                          65535, 65536, 65537, 131071, 131072, 131073, 200000, 3 * 1024 * 1024 + 77};
  uint32_t seed = 100;
  for (size_t n : sizes) {
    for (bool repetitive : {false, true}) {
      if (repetitive && n > 200000) continue;
      Bytes orig = repetitive ? Repetitive(n, seed) : RandomBytes(n, seed);
      for (const Edit& e : kEdits) {
        SCOPED_TRACE(testing::Message() << "size " << n << (repetitive ? " repetitive " : " random ") << e.Name);
        CheckRoundTrip(orig, e.Apply(orig, seed));
        ++seed;
      }
    }
  }
}

TEST(RSyncRoundTrip, DifferentBlockSizeOriginals) {
  // Modified files against originals of another size class.
  Bytes big = RandomBytes(300000, 200);
  for (size_t origSize : {size_t(600), size_t(5000), size_t(20000), size_t(40000), size_t(100000)}) {
    SCOPED_TRACE(origSize);
    // The original is a slice of the modified data starting at 1234, so its content reappears
    // there shifted, with unrelated bytes on both sides.
    Bytes orig(big.begin() + 1234, big.begin() + 1234 + static_cast<ptrdiff_t>(origSize));
    CheckRoundTrip(orig, big);
  }
}

TEST(RSyncRoundTrip, WrongOriginalIsDetected) {
  Bytes orig = RandomBytes(200000, 300);
  Bytes mod = orig;
  mod[100000] ^= 1;
  Bytes delta = Delta(Signature(orig), mod);
  Bytes other = orig;
  other[5] ^= 1;  // inside a copied block
  // The length is unchanged, so the copies can still be read and the damage shows up as a
  // mismatch, not as a read error.
  EXPECT_THROW(Reconstruct(delta, other), ENVValidationPatchMismatch);
  Bytes shorter(orig.begin(), orig.begin() + 150000);
  // Unchanged data beyond 150000 can no longer be copied, so reading fails first.
  EXPECT_THROW(Reconstruct(delta, shorter), EReadError);
}

TEST(RSyncRoundTrip, CutStreamsRaiseReadError) {
  // Two blocks swapped with a few bytes between them: every kind of record
  // in a small stream.
  Bytes orig = RandomBytes(1024, 400);
  Bytes mod(orig.begin() + 512, orig.end());
  Bytes between = RandomBytes(10, 401);
  mod.insert(mod.end(), between.begin(), between.end());
  mod.insert(mod.end(), orig.begin(), orig.begin() + 512);
  Bytes delta = Delta(Signature(orig), mod);
  ASSERT_EQ(Reconstruct(delta, orig), mod);
  ASSERT_EQ(ParseDelta(delta).Records, (std::vector<Rec>{Cpy(512, 512), Lit(10), Cpy(512, 0)}));
  // The range runs from an empty stream to one lacking its last byte; the full length is left out
  // because it is valid.
  for (size_t cut = 0; cut < delta.size(); ++cut) {
    Bytes part(delta.begin(), delta.begin() + static_cast<ptrdiff_t>(cut));
    EXPECT_THROW(Reconstruct(part, orig), EReadError) << "cut at " << cut;
  }
}

TEST(RSyncRoundTrip, RandomStreamsEndInNamedExceptions) {
  std::mt19937 rng(500);
  Bytes orig = RandomBytes(4000, 501);
  for (int round = 0; round < 300; ++round) {
    Bytes junk = RandomBytes(rng() % 400, static_cast<uint32_t>(rng()));
    // Mostly small record lengths, so that records are really read.
    if (junk.size() >= 8 && round % 2) junk[1] = junk[2] = junk[3] = junk[4] = junk[5] = junk[6] = junk[7] = 0;
    // Success is accepted too; an exception of a type not listed escapes and fails the test.
    try {
      Reconstruct(junk, orig);
    } catch (const ENVValidation&) {
    } catch (const ENVValidationPatchMismatch&) {
    } catch (const EReadError&) {
    }
    try {
      // The same bytes now serve as a signature, where only a read error is tolerated. Declared
      // before the diff stream, s is destroyed after it.
      auto s = MemIn(junk);
      auto d = NewDiffCalcStream(s.get(), MemIn(orig));
      ReadAll(*d);
    } catch (const EReadError&) {
    }
  }
}
