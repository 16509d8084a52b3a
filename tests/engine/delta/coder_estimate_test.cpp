#include <gtest/gtest.h>

#include "delta_test_util.h"
#include "engine/delta/BlockCompression.h"
#include "engine/delta/TimeEstimate.h"

namespace {
class TFixedClockEstimate : public TTimeEstimate {
 public:
  using TTimeEstimate::TTimeEstimate;
  int64_t ms = 0;

 protected:
  int64_t ElapsedMs() const override { return ms; }
};
}  // namespace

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
  for (size_t i = 0; i < data.size(); i += 3) data[i] = 'a';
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
    EXPECT_FALSE(dec(s, n - 1)) << "more data than the stated length";
    EXPECT_FALSE(dec(s, n + 1)) << "less data than the stated length";
    EXPECT_FALSE(dec(s - 1, n)) << "cut short";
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
  EXPECT_EQ((a[0] * 256 + a[1]) % 31, 0);
  EXPECT_EQ(ZLibLevelOf(ECL_Fastest), 1);
  EXPECT_EQ(ZLibLevelOf(ECL_Default), -1);
  EXPECT_EQ(ZLibLevelOf(ECL_Max), 9);
}
