/*
 * Checks the delta engine's progress estimate and its block coder, the latter mostly on input it
 * must refuse. The estimate runs on a clock that the test sets, so its figures are exact. The
 * coder tests compress data, then misstate lengths or damage bytes and expect the decoder to
 * accept only the exact combination. The last test does the same one layer up, where each block
 * arrives from a source callback behind two length fields.
 */
#include <gtest/gtest.h>

#include "delta_test_util.h"
#include "engine/delta/BlockCompression.h"
#include "engine/delta/TimeEstimate.h"

namespace {
// Replaces the elapsed time with a number the test sets, so that no result depends on the speed of
// the machine.
class TFixedClockEstimate : public TTimeEstimate {
 public:
  using TTimeEstimate::TTimeEstimate;
  int64_t ms = 0;

 protected:
  int64_t ElapsedMs() const override { return ms; }
};
}  // namespace

// 10000000 bytes in 10000 ms give 1000 bytes per ms, and the 10000000 still to go then take 10000
// ms, or 10 s. A rate that rounds down to 0, as 999 / 10000 does, yields 0 and no division by it.
// Progress past the stated total leaves a negative remainder and so a negative time.
TEST(TimeEstimate, AverageRateInWholeBytesPerMillisecond) {
  TFixedClockEstimate t(20000000);
  EXPECT_EQ(t.SecondsToGo(5000), 0);  // within the first millisecond
  EXPECT_EQ(t.BytesPerMS(), 0);
  t.ms = 10000;
  EXPECT_EQ(t.SecondsToGo(10000000), 10);
  EXPECT_EQ(t.BytesPerMS(), 1000);
  EXPECT_EQ(t.SecondsToGo(0), 0);
  EXPECT_EQ(t.SecondsToGo(999), 0);  // below 1 byte per ms
  EXPECT_LT(t.SecondsToGo(40000000), 0);
}

TEST(BlockCoder, BlocksDecodeOnlyToTheirExactLength) {
  TBlockCoder c;
  Bytes data = RandomBytes(100000, 1);
  // Random bytes alone hardly compress; a fixed value in every third place gives the coder
  // something to gain.
  for (size_t i = 0; i < data.size(); i += 3) data[i] = 'a';
  // One byte more than the data, so that asking for n + 1 bytes stays inside the buffer.
  Bytes z(0x80000), out(data.size() + 1);
  const int32_t n = static_cast<int32_t>(data.size());
  for (bool zlib : {true, false}) {
    int32_t s = zlib ? c.ZLibCompress(data.data(), n, z.data(), 0x80000, 6) : c.RawCompress(data.data(), n, z.data(), 0x80000);
    ASSERT_GT(s, 0);
    auto dec = [&](int32_t stored, int32_t raw) {
      return zlib ? c.ZLibDecompress(z.data(), stored, out.data(), raw) : c.RawDecompress(z.data(), stored, out.data(), raw);
    };
    EXPECT_TRUE(dec(s, n));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + n), data);
    // Index n - 1 is the first byte past a stated length of n - 1. The marker planted there shows
    // whether the decoder wrote beyond its limit before it refused.
    out[n - 1] = 0xEE;
    EXPECT_FALSE(dec(s, n - 1)) << "more data than the stated length";
    EXPECT_EQ(out[n - 1], 0xEE) << "written past the stated length";
    EXPECT_FALSE(dec(s, n + 1)) << "less data than the stated length";
    EXPECT_FALSE(dec(s - 1, n)) << "cut short";
    // The stream itself is still whole here, so a decoder that merely stopped at its end would
    // wrongly accept the extra byte.
    z[s] = 0;
    EXPECT_FALSE(dec(s + 1, n)) << "bytes after the end";
  }
}

TEST(BlockCoder, RawDeflateIgnoresTheLevelAndZLibStreamsHaveTheirHeader) {
  TBlockCoder c;
  Bytes data(5000, 'x');
  Bytes a(0x80000), b(0x80000);
  int32_t s1 = c.RawCompress(data.data(), 5000, a.data(), 0x80000);
  int32_t s2 = c.RawCompress(data.data(), 5000, b.data(), 0x80000);
  EXPECT_EQ(Bytes(a.begin(), a.begin() + s1), Bytes(b.begin(), b.begin() + s2));
  int32_t z = c.ZLibCompress(data.data(), 5000, a.data(), 0x80000, 9);
  ASSERT_GT(z, 2);
  EXPECT_EQ(a[0], 0x78);
  // A zlib stream opens with two bytes that, read as one big-endian number, are a multiple of 31:
  // 78 DA is 30938, or 31 * 998.
  EXPECT_EQ((a[0] * 256 + a[1]) % 31, 0);
  EXPECT_EQ(ZLibLevelOf(ECL_Fastest), 1);
  // -1 is zlib's own value for its default level.
  EXPECT_EQ(ZLibLevelOf(ECL_Default), -1);
  EXPECT_EQ(ZLibLevelOf(ECL_Max), 9);
}

TEST(BlockCoder, FramedReaderChecksEveryBoundBeforeReading) {
  TBlockCoder coder;
  Bytes raw = RandomBytes(3000, 5);
  for (size_t i = 0; i < raw.size(); i += 3) raw[i] = 'z';  // compressible
  Bytes packed(kDeltaBufferSize);
  int32_t s = coder.PackBlock(TBlockFrame::PatchBody, EBD_ZLib, ECL_Default, raw.data(), 3000, packed.data());
  ASSERT_GT(s, 0);
  // The block has to come out smaller than its input, since the rows below use it as a compressed
  // payload.
  ASSERT_LT(s, 3000);
  packed.resize(static_cast<size_t>(s));
  // Builds a block as the reader meets it: raw length, stored length, both 4 bytes with the low
  // byte first, then the payload. A length of 3000 is written B8 0B 00 00.
  auto frame = [](uint32_t r, uint32_t st, const Bytes& payload) {
    Bytes b;
    for (uint32_t v : {r, st})
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
  };
  const uint32_t S = static_cast<uint32_t>(s), big = kDeltaBufferSize + 1;
  Bytes bad = packed;
  bad[bad.size() / 2] ^= 0x55;
  // One input and the expected return: the decoded length, 0 when the source is already at its
  // end, or -1 for a refused block. A stored length one above the raw length, 3001 for 3000, marks
  // an uncompressed block, which only the hash file kind accepts.
  struct Row {
    const char* what;
    TBlockFrame kind;
    Bytes input;
    int32_t want;
  } rows[] = {
      {"nothing left", TBlockFrame::PatchBody, {}, 0},
      {"a cut length", TBlockFrame::PatchBody, {1, 2}, -1},
      {"no stored length", TBlockFrame::HashFile, {0xB8, 0x0B, 0, 0}, -1},
      {"a good block", TBlockFrame::PatchBody, frame(3000, S, packed), 3000},
      {"a good hash block", TBlockFrame::HashFile, frame(3000, S, packed), 3000},
      {"raw length 0", TBlockFrame::PatchBody, frame(0, S, packed), -1},
      {"raw length past the buffer", TBlockFrame::HashFile, frame(big, S, packed), -1},
      {"stored length 0", TBlockFrame::HashFile, frame(3000, 0, packed), -1},
      {"stored length past the buffer", TBlockFrame::PatchBody, frame(3000, big, packed), -1},
      {"a raw hash block", TBlockFrame::HashFile, frame(3000, 3001, raw), 3000},
      {"a raw hash block cut short", TBlockFrame::HashFile, frame(3000, 3001, Bytes(raw.begin(), raw.end() - 1)), -1},
      {"no raw blocks in a patch", TBlockFrame::PatchBody, frame(3000, 3001, raw), -1},
      {"stored bytes cut short", TBlockFrame::PatchBody, frame(3000, S, Bytes(packed.begin(), packed.end() - 1)), -1},
      {"decodes short of R", TBlockFrame::PatchBody, frame(3001, S, packed), -1},
      {"decodes past R", TBlockFrame::PatchBody, frame(2999, S, packed), -1},
      {"stored bytes left unused", TBlockFrame::PatchBody,
       frame(3000, S + 1,
             [&] {
               // The extra byte is counted in the stored length, so the input is complete and only
               // the decoder can notice that it was left over.
               Bytes p = packed;
               p.push_back(0);
               return p;
             }()),
       -1},
      {"corrupt data", TBlockFrame::PatchBody, frame(3000, S, bad), -1},
  };
  // Both buffers have exactly the largest size allowed, so a length of kDeltaBufferSize + 1 must
  // be refused before anything is read into them.
  Bytes stored(kDeltaBufferSize), decoded(kDeltaBufferSize);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    size_t pos = 0;
    TBlockSource source = [&](uint8_t* buf, int32_t n) {
      // Hands out no more than is left, so a cut block shows up as a short count and an empty
      // input as 0.
      int32_t k = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(n), row.input.size() - pos));
      std::copy_n(row.input.begin() + static_cast<ptrdiff_t>(pos), k, buf);
      pos += static_cast<size_t>(k);
      return k;
    };
    const uint8_t* data = nullptr;
    EXPECT_EQ(coder.ReadFramedBlock(row.kind, EBD_ZLib, source, stored.data(), decoded.data(), data), row.want);
    // The reader sets data to wherever the decoded bytes lie, so it has a meaning only for
    // accepted rows.
    if (row.want > 0) {
      EXPECT_TRUE(std::equal(raw.begin(), raw.end(), data));
    }
  }
}
