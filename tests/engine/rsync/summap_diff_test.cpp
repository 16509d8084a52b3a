#include "RSyncTestUtil.h"

namespace {

ISumMapPtr MapOf(const Bytes& original) {
  Bytes sig = Signature(original);
  auto s = MemIn(sig);
  return NewSumMap(s.get());
}

TCardinal128 Strong(const uint8_t* p, int32_t n) { return SharedCRC128()->CheckSum(p, n); }

// Records the output size of every refill.
class TCountingDiffCalc : public TDiffCalcStream {
 public:
  using TDiffCalcStream::TDiffCalcStream;
  void FillInternalBuffer() override {
    TDiffCalcStream::FillInternalBuffer();
    Refills.push_back(FCount);
  }
  std::vector<int64_t> Refills;
};

}  // namespace

TEST(SumMap, EmptySignature) {
  ISumMapPtr map = MapOf({});
  EXPECT_EQ(map->BlockSize(), 0);
  EXPECT_EQ(map->TotalSize(), 0);
  EXPECT_EQ(map->TotalStrongSum(), (TCardinal128{0, 0, 0, 0}));
  int64_t off = 5;
  EXPECT_FALSE(map->LookupCheapSum(0));
  EXPECT_FALSE(map->LookupStrongSum(TCardinal128{0, 0, 0, 0}, 0, off));
}

TEST(SumMap, RepeatedBlockKeepsLastOffsetAndClearForgets) {
  Bytes orig = RandomBytes(65536 + 100, 11);
  std::memcpy(&orig[8192], &orig[0], 8192);
  std::memcpy(&orig[5 * 8192], &orig[0], 8192);
  ISumMapPtr map = MapOf(orig);
  EXPECT_EQ(map->BlockSize(), 8192);
  EXPECT_EQ(map->TotalSize(), 65636);
  EXPECT_EQ(Cardinal128ToStr(map->TotalStrongSum()), Crc128Text(orig));

  uint32_t weak = WeakSum(orig.data(), 8192, 0);
  int64_t off = -1;
  EXPECT_TRUE(map->LookupCheapSum(weak));
  ASSERT_TRUE(map->LookupStrongSum(Strong(orig.data(), 8192), weak, off));
  EXPECT_EQ(off, 5 * 8192);
  ASSERT_TRUE(map->LookupStrongSum(Strong(&orig[2 * 8192], 8192), WeakSum(&orig[2 * 8192], 8192, 0), off));
  EXPECT_EQ(off, 2 * 8192);
  // The strong sum alone is not the key: a wrong weak sum finds nothing.
  EXPECT_FALSE(map->LookupStrongSum(Strong(orig.data(), 8192), weak + 1, off));
  // The tail after the last whole block has no record.
  EXPECT_FALSE(map->LookupStrongSum(Strong(&orig[65536], 100), WeakSum(&orig[65536], 100, 0), off));

  map->Clear();
  EXPECT_FALSE(map->LookupCheapSum(weak));
  EXPECT_FALSE(map->LookupStrongSum(Strong(orig.data(), 8192), weak, off));
  EXPECT_EQ(map->BlockSize(), 8192);
  EXPECT_EQ(map->TotalSize(), 65636);
}

TEST(SumMap, SameWeakSumDifferentBlocks) {
  // +1, -2, +1 on three neighbouring bytes keeps both halves of the weak sum.
  Bytes orig = RandomBytes(1024, 12);
  std::memcpy(&orig[512], &orig[0], 512);
  orig[100] = 100, orig[101] = 100, orig[102] = 100;
  orig[612] = 101, orig[613] = 98, orig[614] = 101;
  uint32_t weak = WeakSum(orig.data(), 512, 0);
  ASSERT_EQ(weak, WeakSum(&orig[512], 512, 0));
  ISumMapPtr map = MapOf(orig);
  int64_t off = -1;
  EXPECT_TRUE(map->LookupCheapSum(weak));
  ASSERT_TRUE(map->LookupStrongSum(Strong(orig.data(), 512), weak, off));
  EXPECT_EQ(off, 0);
  ASSERT_TRUE(map->LookupStrongSum(Strong(&orig[512], 512), weak, off));
  EXPECT_EQ(off, 512);
}

// The filter in front of the blocks passes every weak sum of the signature,
// however crowded its words: many blocks to few words, and sums that differ
// in one bit only.
TEST(SumMap, FilterPassesEveryBlock) {
  std::mt19937 rng(13);
  std::vector<uint32_t> weak;
  for (int k = 0; k < 60000; ++k) weak.push_back(static_cast<uint32_t>(rng()));
  for (int k = 0; k < 32; ++k) weak.push_back(0x40000000u ^ (1u << k));
  Bytes sig = {0x00, 0x02};
  for (size_t k = 0; k < weak.size(); k += 16) {
    const size_t n = std::min<size_t>(16, weak.size() - k);
    sig.push_back(static_cast<uint8_t>(n));
    for (size_t j = k; j < k + n; ++j) {
      for (int i = 0; i < 4; ++i) sig.push_back(static_cast<uint8_t>(weak[j] >> (8 * i)));
      for (int i = 0; i < 16; ++i) sig.push_back(static_cast<uint8_t>(j >> (i % 4)));
    }
  }
  sig.push_back(0);
  sig.insert(sig.end(), 24, 0);
  ISumMapPtr map = NewSumMap(MemIn(sig).get());
  for (uint32_t w : weak) ASSERT_TRUE(map->LookupCheapSum(w)) << w;
}

TEST(SumMap, NegativeCountByteHoldsNoRecords) {
  Bytes sig = {0x00, 0x02, 0x80, 0xFF, 0x01};  // B = 512, two skipped counts, one record
  Bytes block = RandomBytes(512, 13);
  uint32_t weak = WeakSum(block.data(), 512, 0);
  for (int k = 0; k < 4; ++k) sig.push_back(static_cast<uint8_t>(weak >> (8 * k)));
  Bytes strong = Card128Bytes(Strong(block.data(), 512));
  sig.insert(sig.end(), strong.begin(), strong.end());
  sig.push_back(0);
  PutI64(sig, 512);
  sig.insert(sig.end(), 16, 0xAB);
  auto s = MemIn(sig);
  ISumMapPtr map = NewSumMap(s.get());
  int64_t off = -1;
  ASSERT_TRUE(map->LookupStrongSum(Strong(block.data(), 512), weak, off));
  EXPECT_EQ(off, 0);
  EXPECT_EQ(map->TotalSize(), 512);
  EXPECT_EQ(map->TotalStrongSum()[0], 0xABABABABu);
}

TEST(SumMap, TruncatedSignatureRaisesReadError) {
  Bytes sig = Signature(RandomBytes(3000, 14));
  for (size_t cut = 0; cut < sig.size(); ++cut) {
    Bytes part(sig.begin(), sig.begin() + cut);
    auto s = MemIn(part);
    try {
      NewDiffCalcStream(s.get(), MemIn({1, 2, 3}));
      ADD_FAILURE() << "cut at " << cut << " was accepted";
    } catch (const EReadError& e) {
      EXPECT_STREQ(e.what(), "Stream read error");
    }
  }
}

namespace {

// A file in memory that gives at most Most bytes per read and counts reads.
class TCountingSource : public TMemoryStream {
 public:
  explicit TCountingSource(const Bytes& data, int32_t most = 1 << 30) : Most(most) {
    WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    SetPosition(0);
  }
  int32_t Read(void* buffer, int32_t count) override {
    ++Reads;
    return TMemoryStream::Read(buffer, std::min(count, Most));
  }
  int32_t Most;
  int64_t Reads = 0;
};

// B = 512, Skip count bytes that hold no records, then one group of the
// given blocks' records, the end marker and totals of 0x77 bytes.
Bytes CraftedSignature(size_t Skip, const std::vector<Bytes>& Blocks) {
  Bytes sig = {0x00, 0x02};
  sig.insert(sig.end(), Skip, 0x80);
  sig.push_back(static_cast<uint8_t>(Blocks.size()));
  for (const Bytes& b : Blocks) {
    uint32_t weak = WeakSum(b.data(), 512, 0);
    for (int k = 0; k < 4; ++k) sig.push_back(static_cast<uint8_t>(weak >> (8 * k)));
    Bytes strong = Card128Bytes(Strong(b.data(), 512));
    sig.insert(sig.end(), strong.begin(), strong.end());
  }
  sig.push_back(0);
  sig.insert(sig.end(), 24, 0x77);
  return sig;
}

}  // namespace

// Loading costs reads in proportion to the bytes: a signature that is mostly
// count bytes without records is not read a byte per call.
TEST(SumMap, LoadsInLargeReads) {
  Bytes block = RandomBytes(512, 21);
  TCountingSource src(CraftedSignature(8u << 20, {block}));
  auto in = NewInputStream(&src, false);
  ISumMapPtr map = NewSumMap(in.get());
  int64_t off = -1;
  EXPECT_TRUE(map->LookupStrongSum(Strong(block.data(), 512), WeakSum(block.data(), 512, 0), off));
  EXPECT_EQ(off, 0);
  EXPECT_EQ(map->TotalSize(), 0x7777777777777777);
  EXPECT_LT(src.Reads, 64);
}

// Fields that straddle the reader's pieces, from a source that gives a few
// bytes per read, load as from one piece.
TEST(SumMap, FieldsAcrossReadPieces) {
  std::vector<Bytes> blocks = {RandomBytes(512, 22), RandomBytes(512, 23), RandomBytes(512, 24)};
  for (int32_t most : {7, 1 << 30}) {
    for (size_t skip = 0x40000 - 90; skip < 0x40000 + 4; ++skip) {
      TCountingSource src(CraftedSignature(skip, blocks), most);
      auto in = NewInputStream(&src, false);
      ISumMapPtr map = NewSumMap(in.get());
      for (size_t k = 0; k < blocks.size(); ++k) {
        int64_t off = -1;
        ASSERT_TRUE(map->LookupStrongSum(Strong(blocks[k].data(), 512), WeakSum(blocks[k].data(), 512, 0), off))
            << "skip " << skip << " block " << k;
        EXPECT_EQ(off, static_cast<int64_t>(k) * 512);
      }
      EXPECT_EQ(map->TotalSize(), 0x7777777777777777) << "skip " << skip;
      EXPECT_EQ(map->TotalStrongSum()[3], 0x77777777u);
    }
  }
}

TEST(DiffCalcStream, EmptyModifiedFileIsOnlyTheEndRecord) {
  Bytes d = Delta(Signature(RandomBytes(70000, 15)), {});
  EXPECT_EQ(d, Bytes(32, 0));
}

TEST(DiffCalcStream, UnchangedFileRecords) {
  Bytes orig = RandomBytes(200000, 16);
  Bytes sig = Signature(orig);
  auto sigIn = MemIn(sig);
  auto d = NewDiffCalcStream(sigIn.get(), MemIn(orig));
  Bytes delta = ReadAll(*d);
  ParsedDelta p = ParseDelta(delta);
  EXPECT_EQ(p.Records, (std::vector<Rec>{Cpy(57344, 0), Cpy(57344, 57344), Cpy(57344, 114688), Cpy(24576, 172032),
                                         Lit(3392)}));
  EXPECT_EQ(Bytes(delta.end() - 32 - 3392, delta.end() - 32), Bytes(orig.end() - 3392, orig.end()));
  EXPECT_EQ(p.TotalSize, 200000);
  EXPECT_EQ(p.TotalSum, Card128Bytes(SharedCRC128()->CheckSum(orig.data(), 200000)));
  EXPECT_EQ(std::dynamic_pointer_cast<IEffectiveness>(d)->BytesSaved(), 196608);
  EXPECT_EQ(d->TotalSize(), 200000);
  EXPECT_EQ(d->CheckSumText(), Crc128Text(orig));
}

TEST(DiffCalcStream, InsertedFrontByte) {
  Bytes orig = RandomBytes(200000, 17);
  Bytes mod = orig;
  mod.insert(mod.begin(), 0x5A);
  ParsedDelta p = ParseDelta(Delta(Signature(orig), mod));
  EXPECT_EQ(p.Records, (std::vector<Rec>{Lit(1), Cpy(57344, 0), Cpy(57344, 57344), Cpy(57344, 114688),
                                         Cpy(24576, 172032), Lit(3392)}));
}

TEST(DiffCalcStream, WindowTailWaitsForNextRefill) {
  Bytes sig = Signature(RandomBytes(100000, 18));
  Bytes mod = RandomBytes(65536, 19);
  auto sigIn = MemIn(sig);
  auto d = std::make_shared<TCountingDiffCalc>(sigIn.get(), MemIn(mod), SharedCRC128());
  Bytes delta = ReadAll(*d);
  EXPECT_EQ(d->Refills, (std::vector<int64_t>{8 + 57344, 8 + 8192, 32, 0}));
  EXPECT_EQ(ParseDelta(delta).Records, (std::vector<Rec>{Lit(57344), Lit(8192)}));
  EXPECT_EQ(d->BytesSaved(), 0);
}

TEST(DiffCalcStream, RepeatedBlocks) {
  Bytes orig = RandomBytes(65536, 20);
  std::memcpy(&orig[5 * 8192], &orig[1 * 8192], 8192);
  Bytes sig = Signature(orig);
  // A block that occurs twice in the original is copied from its last place.
  Bytes mod(orig.begin() + 8192, orig.begin() + 2 * 8192);
  EXPECT_EQ(ParseDelta(Delta(sig, mod)).Records, (std::vector<Rec>{Cpy(8192, 5 * 8192)}));
  // The same block twice in the modified file: two copies, not merged.
  Bytes twice(orig.begin() + 2 * 8192, orig.begin() + 3 * 8192);
  twice.insert(twice.end(), orig.begin() + 2 * 8192, orig.begin() + 3 * 8192);
  int64_t saved = 0;
  EXPECT_EQ(ParseDelta(Delta(sig, twice, &saved)).Records,
            (std::vector<Rec>{Cpy(8192, 16384), Cpy(8192, 16384)}));
  EXPECT_EQ(saved, 16384);
}

TEST(DiffCalcStream, LiteralOnlyCases) {
  // An original under 512 bytes is never matched: one literal per window.
  Bytes small = RandomBytes(300, 21);
  Bytes mod = RandomBytes(140000, 22);
  std::memcpy(&mod[1000], small.data(), small.size());
  EXPECT_EQ(ParseDelta(Delta(Signature(small), mod)).Records,
            (std::vector<Rec>{Lit(65536), Lit(65536), Lit(140000 - 131072)}));
  // A modified file shorter than the block size: one literal.
  Bytes orig = RandomBytes(70000, 23);
  Bytes shortMod(orig.begin(), orig.begin() + 5000);
  EXPECT_EQ(ParseDelta(Delta(Signature(orig), shortMod)).Records, (std::vector<Rec>{Lit(5000)}));
}
