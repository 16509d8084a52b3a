/*
 * Checks the rolling weak sum against hand-worked values, a plain loop and its own fresh results,
 * then reads whole signature streams back and compares them with sums computed directly from the
 * file. The sum tests come first because the layout test takes WeakSum as its reference for each
 * record. Random data is made from fixed seeds, so every run sees the same bytes. The last test
 * covers the constructor checks of the signature, delta and reconstruction streams.
 */
#include "RSyncTestUtil.h"

// The low half is the running byte total and the high half the total of those totals: 1, 2, 3 give
// 1+2+3 = 6 and 1+3+6 = 10. A length of zero hands the seed back unchanged.
TEST(WeakSum, KnownValues) {
  const uint8_t abc[] = {1, 2, 3};
  EXPECT_EQ(WeakSum(abc, 3, 0), (10u << 16) | 6u);
  EXPECT_EQ(WeakSum(abc, 0, 0x12345678u), 0x12345678u);

  // Modulo 2^16 in both halves; a modulus of 65521 would give other values.
  Bytes ff(258, 255);
  // 258 * 255 = 65790, which leaves 254 modulo 65536; the high half, 255 * (258 * 259 / 2) =
  // 8519805, leaves 125.
  EXPECT_EQ(WeakSum(ff.data(), 258, 0), (125u << 16) | 254u);

  const uint8_t next[] = {2, 3, 4};
  // The roll takes out the leaving 1 and adds the entering 4: low 6 - 1 + 4 = 9, high 10 - 3 * 1 +
  // 9 = 16.
  EXPECT_EQ(RollWeakSum(WeakSum(abc, 3, 0), 3, 1, 4), (16u << 16) | 9u);
  EXPECT_EQ(RollWeakSum(WeakSum(abc, 3, 0), 3, 1, 4), WeakSum(next, 3, 0));
}

TEST(WeakSum, EqualsTheByteByByteDefinition) {
  Bytes data = RandomBytes(70001, 11);
  for (int i = 0; i < 5000; ++i) data[i] = 255;
  // Lengths on both sides of 16 and 32 catch a sum that handles blocks and leftover bytes
  // differently, and the run of 255 makes both halves wrap.
  for (int32_t len : {15, 16, 17, 31, 32, 33, 1000, 8192, 70001}) {
    for (uint32_t seed : {0u, 0xFFFFFFFFu, 0x1234ABCDu}) {
      uint32_t a = seed & 0xFFFF, b = seed >> 16;
      for (int32_t i = 0; i < len; ++i) {
        a = (a + data[i]) & 0xFFFF;
        b = (b + a) & 0xFFFF;
      }
      EXPECT_EQ(WeakSum(data.data(), len, seed), (b << 16) | a) << "len=" << len << " seed=" << seed;
    }
  }
}

TEST(WeakSum, RollingEqualsFreshSum) {
  Bytes data = RandomBytes(20000, 7);
  for (int i = 0; i < 600; ++i) data[i] = 255;  // wrap-around in both halves
  for (int32_t B : {1, 3, 5, 512, 8192}) {
    uint32_t sum = WeakSum(data.data(), B, 0);
    // The bound is strict because each step reads the entering byte at i + B.
    for (size_t i = 0; i + B < data.size(); ++i) {
      sum = RollWeakSum(sum, B, data[i], data[i + B]);
      ASSERT_EQ(sum, WeakSum(data.data() + i + 1, B, 0)) << "B=" << B << " i=" << i;
    }
  }
}

namespace {

struct SigCase {
  int32_t Size;
  int16_t Block;
  int Records;
  size_t Length;
};

class TCountingSumCalc : public TSumCalcStream {
 public:
  using TSumCalcStream::TSumCalcStream;
  void FillInternalBuffer() override {
    TSumCalcStream::FillInternalBuffer();
    // Noted after the base class has filled the buffer, so each entry is the size of that fill,
    // and the 0 at the end of the stream is recorded too.
    Refills.push_back(FCount);
  }
  std::vector<int64_t> Refills;
};

}  // namespace

// The length is 2 bytes of block size, a count byte before each group of up to 16 records, 20
// bytes per record, a zero byte, 8 bytes of file size and a 16-byte total. For 200000 bytes that
// is 2 + (1 + 320) + (1 + 160) + 1 + 24 = 509; the 3392 bytes after the 24th whole block count
// only in the total.
TEST(SumCalcStream, LayoutForBlockSizeTable) {
  const SigCase cases[] = {
      {0, 0, 0, 27},          {100, 100, 1, 48},          {1023, 1023, 1, 48},        {1024, 512, 2, 68},
      {8191, 512, 15, 328},   {8192, 1024, 8, 188},       {16383, 1024, 15, 328},     {16384, 2048, 8, 188},
      {32767, 2048, 15, 328}, {32768, 4096, 8, 188},      {65535, 4096, 15, 328},     {65536, 8192, 8, 188},
      {131072, 8192, 16, 348}, {131073, 8192, 16, 348},   {200000, 8192, 24, 509},
  };
  for (const SigCase& c : cases) {
    SCOPED_TRACE(c.Size);
    Bytes file = RandomBytes(static_cast<size_t>(c.Size), static_cast<uint32_t>(c.Size));
    auto stream = NewSumCalcStream(MemIn(file));
    Bytes sig = ReadAll(*stream);
    ASSERT_EQ(sig.size(), c.Length);
    EXPECT_EQ(int16_t(sig[0] | sig[1] << 8), c.Block);

    // Walk the groups: every record holds the sums of block m at m*B.
    size_t pos = 2;
    int m = 0;
    while (sig[pos] != 0) {
      int n = sig[pos++];
      EXPECT_GE(n, 1);
      EXPECT_LE(n, 16);
      for (int k = 0; k < n; ++k, ++m) {
        const uint8_t* block = file.data() + static_cast<size_t>(m) * c.Block;
        uint32_t weak = uint32_t(sig[pos]) | uint32_t(sig[pos + 1]) << 8 | uint32_t(sig[pos + 2]) << 16 |
                        uint32_t(sig[pos + 3]) << 24;
        EXPECT_EQ(weak, WeakSum(block, c.Block, 0));
        TCardinal128 strong = SharedCRC128()->CheckSum(block, c.Block);
        EXPECT_EQ(Bytes(&sig[pos + 4], &sig[pos + 20]), Card128Bytes(strong));
        pos += 20;
      }
    }
    EXPECT_EQ(m, c.Records);
    ++pos;
    EXPECT_EQ(GetI64(&sig[pos]), c.Size);
    TCardinal128 total = SharedCRC128()->CheckSum(file.data(), c.Size);
    EXPECT_EQ(Bytes(&sig[pos + 8], &sig[pos + 24]), Card128Bytes(total));
    EXPECT_EQ(stream->TotalSize(), c.Size);
    EXPECT_EQ(stream->CheckSumText(), Crc128Text(file));
    EXPECT_EQ(stream->Bits(), 128);
  }
}

TEST(SumCalcStream, EmptyFileStreamIsExact) {
  Bytes sig = Signature({});
  Bytes expected(27, 0);
  EXPECT_EQ(sig, expected);
}

TEST(SumCalcStream, OneReadSpansRefills) {
  Bytes file = RandomBytes(131072, 1);
  auto s = std::make_shared<TCountingSumCalc>(MemIn(file), SharedCRC128());
  Bytes buf(0x40000);
  // A request for nothing must not start the calculation, even when a full read is asked for.
  EXPECT_EQ(s->ReadBytes(buf.data(), 0, true), 0);
  EXPECT_TRUE(s->Refills.empty());
  EXPECT_EQ(s->ReadBytes(buf.data(), 0x40000, false), 348);
  // 323 is the block size with one full group (2 + 1 + 320), 25 the closing zero byte with the
  // totals (1 + 24), and 0 tells the reader to stop.
  EXPECT_EQ(s->Refills, (std::vector<int64_t>{323, 25, 0}));
  EXPECT_EQ(s->ReadBytes(buf.data(), 0x40000, false), 0);
  // Small reads give the same bytes.
  EXPECT_EQ(ReadAll(*NewSumCalcStream(MemIn(file)), 7), Bytes(buf.begin(), buf.begin() + 348));
}

TEST(RSyncStreams, MissingArgumentsAreRefused) {
  auto expectText = [](auto&& f, const std::string& text) {
    try {
      f();
      ADD_FAILURE() << "no exception, expected " << text;
    } catch (const ENVValidation& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
  };
  Bytes sig = Signature(RandomBytes(2000, 3));
  expectText([] { NewSumCalcStream(MemIn({}), nullptr); },
             "NVRSync.TRSyncStream.Create: parameter \"CheckSumCalc\" is nil");
  expectText([] { NewDiffCalcStream(nullptr, MemIn({})); },
             "NVRSync.TDiffCalcStream.Create: parameter \"SumStream\" is nil");
  expectText([] { NewReconstructStream(MemIn({}), nullptr); },
             "NVRSync.TReconstructStream.Create: parameter \"RawStreamA\" is nil");
  // The wrapped stream is checked first, by the filter base.
  EXPECT_THROW(NewSumCalcStream(nullptr), ENVValidation);
  auto s = MemIn(sig);
  EXPECT_THROW(NewDiffCalcStream(s.get(), nullptr, nullptr), ENVValidation);
  EXPECT_THROW(NewReconstructStream(nullptr, MemRandomIn({})), ENVValidation);
}
