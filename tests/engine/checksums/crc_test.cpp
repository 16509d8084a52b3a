/*
 * Compares the 32, 64 and 128-bit CRC calculators with known texts, with each other and with a
 * slow reference that works bit by bit. The CRC128Lanes tests repeat for each way of running the
 * lanes and hold the result against TRefCRC128. Data goes in at once, in parts with the caller
 * carrying value and lane index, or through a running calculator, and the split must not change
 * the result. One later test lets the shared calculators go, so it depends on nobody else holding
 * them at that point.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <thread>

#include "engine/checksums/CRC128Fold.h"
#include "engine/checksums/NVCRC.h"
#include "tests/engine/checksums/TestSupport.h"
#include "tests/common/ExceptionText.h"
#include "tests/common/KernelWays.h"

namespace {

// Byte-by-byte definition: byte k goes to lane k mod 4, each lane a
// standard reflected CRC-32, the lane carried across calls.
struct TRefCRC128 {
  // The lanes hold the inverted running value. Starting from all ones and inverting in Value() is
  // what leaves a lane without bytes at 0.
  uint32_t lane[4] = {~0u, ~0u, ~0u, ~0u};
  int index = 0;
  void Add(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      uint32_t& c = lane[index];
      c ^= p[i];
      // One turn for each bit, lowest first: the bit shifted out decides whether the reflected
      // polynomial is mixed in.
      for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      index = (index + 1) & 3;
    }
  }
  // Reading does not change the lanes, so a test can take the value after each byte and go on
  // adding.
  TCardinal128 Value() const { return {~lane[0], ~lane[1], ~lane[2], ~lane[3]}; }
};

TCardinal128 RefCRC128(const std::vector<uint8_t>& b) {
  TRefCRC128 r;
  r.Add(b.data(), b.size());
  return r.Value();
}

}  // namespace

// The CRC128 tests run on every way of running the lanes that this
// processor has (the table among them); the others are skipped.
class CRC128Lanes : public TKernelWays<crc128_fold::Ways> {};

// GoogleTest picks this overload when it prints a parameter, so a failure shows the name of the
// way instead of a raw value.
void PrintTo(TCRC128Lanes lanes, std::ostream* os) { *os << crc128_fold::Ways.Way(lanes).Name; }

INSTANTIATE_TEST_SUITE_P(Ways, CRC128Lanes, CRC128Lanes::All(), CRC128Lanes::Name);

TEST_P(CRC128Lanes, KnownValues) {
  auto crc = SharedCRC128();
  EXPECT_EQ(crc->Bits(), 128);
  // The three bytes land in lanes 0, 1 and 2. Lane 0 is 0xE8B7BE43 and prints as "43beb7e8",
  // lowest byte first; the untouched lane 3 gives the eight zeros at the end.
  EXPECT_EQ(crc->CheckSumText("abc", 3), "43beb7e8f9efbe716fdfb90600000000");
  TCardinal128 v = crc->CheckSum(std::string("abc"));
  EXPECT_EQ(v[0], 0xE8B7BE43u);  // CRC-32 of "a"
  EXPECT_EQ(v[3], 0u);           // a lane that gets no byte stays 0
  EXPECT_EQ(crc->CheckSumText(std::string()), std::string(32, '0'));
  // A null pointer is accepted when the length is 0 and gives the same value as empty text.
  EXPECT_EQ(crc->CheckSum(nullptr, 0), (TCardinal128{0, 0, 0, 0}));
}

// The fast engine against the byte-by-byte definition: random data and
// lengths, one-shot and running calculator with random split points.
TEST_P(CRC128Lanes, MatchesByteByByteDefinition) {
  std::mt19937 rng(20240611);
  auto shared = SharedCRC128();
  for (int round = 0; round < 200; ++round) {
    // The first 80 rounds walk through the lengths 0 to 79, where head and tail handling matter
    // most; the rest draw up to 100000. The generator has a fixed seed, so a failing round comes
    // back on the next run.
    size_t len = round < 80 ? static_cast<size_t>(round) : rng() % 100001;
    auto data = RandomBytes(len, rng());
    TCardinal128 expected = RefCRC128(data);
    ASSERT_EQ(shared->CheckSum(data.data(), static_cast<int32_t>(len)), expected) << "len " << len;

    auto chunk = NewChunkCRC128();
    size_t pos = 0;
    while (pos < len) {
      // About a third of the parts are 0 to 7 bytes long, which leaves the lane index in the
      // middle of a cycle. A part of 0 is allowed: it tests an empty update, and the loop simply
      // draws again.
      size_t n = std::min<size_t>(len - pos, rng() % 3 == 0 ? rng() % 8 : rng() % 20000);
      chunk->Update(data.data() + pos, static_cast<int32_t>(n));
      pos += n;
    }
    ASSERT_EQ(chunk->CheckSum(), expected) << "len " << len;
    ASSERT_EQ(chunk->TotalSize(), static_cast<int64_t>(len));
  }
}

// Every length up to 4096, from every lane, from a running value that is not
// zero and at odd addresses, against the byte-by-byte definition: the whole
// blocks, the head that brings the lane to 0 and every tail length.
TEST_P(CRC128Lanes, EveryLengthLaneAndAlignment) {
  constexpr size_t kMax = 4096;
  auto data = RandomBytes(kMax, 4711);
  const TCardinal128 start{0x01234567u, 0x89ABCDEFu, 0xDEADBEEFu, 0x00C0FFEEu};
  // The spare 64 bytes make room for the largest offset below, 33 + 4096.
  std::vector<uint8_t> space(kMax + 64);
  auto util = NewCRCUtil();
  for (int32_t lane = 0; lane < 4; ++lane) {
    // expected[n]: the definition over the first n bytes.
    std::vector<TCardinal128> expected;
    TRefCRC128 ref;
    // CalcCRC128 takes and returns finished values, while the reference keeps them inverted. With
    // this, expected[0] is start itself, so a call with length 0 must hand the value back
    // unchanged.
    for (int k = 0; k < 4; ++k) ref.lane[k] = ~start[k];
    ref.index = lane;
    // A single pass over the data gives the expected value for all 4097 lengths, where a fresh
    // calculation for each length would take quadratic time in this slow reference.
    for (size_t n = 0; n <= kMax; ++n) {
      expected.push_back(ref.Value());
      if (n < kMax) ref.Add(&data[n], 1);
    }
    for (size_t offset : {0, 1, 3, 6, 13, 33}) {
      uint8_t* p = space.data() + offset;
      std::copy(data.begin(), data.end(), p);
      for (size_t n = 0; n <= kMax; ++n) {
        int32_t index = lane;
        TCardinal128 v = util->CalcCRC128(p, static_cast<int32_t>(n), start, index);
        ASSERT_EQ(v, expected[n]) << "lane " << lane << " offset " << offset << " length " << n;
        // The index is passed in and out: starting at lane 3, 6 bytes end at (3 + 6) % 4 = 1.
        ASSERT_EQ(index, static_cast<int32_t>((lane + n) % 4));
      }
    }
  }
}

TEST_P(CRC128Lanes, EngineCarriesLaneIndex) {
  auto util = NewCRCUtil();
  auto data = RandomBytes(1000, 7);
  TRefCRC128 ref;
  // Zero is the finished value of no data, so it is the right start for a new calculation.
  TCardinal128 crc{0, 0, 0, 0};
  int32_t index = 0;
  // The part sizes run 1, 4, 13, 40, 24, 73 and so on, never above 97, so that calls begin in
  // different lanes. The comma order matters: pos moves on by the old n before the next size is
  // worked out.
  for (size_t pos = 0, n = 1; pos < data.size(); pos += n, n = n * 3 % 97 + 1) {
    n = std::min(n, data.size() - pos);
    crc = util->CalcCRC128(data.data() + pos, static_cast<int32_t>(n), crc, index);
    ref.Add(data.data() + pos, n);
    ASSERT_EQ(index, ref.index);
    ASSERT_EQ(crc, ref.Value());
  }
}

TEST_P(CRC128Lanes, RunningCalculator) {
  auto c = NewChunkCRC128();
  c->Update("ab", 2);
  // Zero and negative counts must add nothing; the total of 3 further down counts only "ab" and
  // "c".
  c->Update("x", 0);
  c->Update("x", -5);
  c->Update("c", 1);
  EXPECT_EQ(c->CheckSumText(), "43beb7e8f9efbe716fdfb90600000000");
  EXPECT_EQ(c->TotalSize(), 3);
  EXPECT_EQ(c->Bits(), 128);
  // Reading the value does not end the calculation.
  c->Update("d", 1);
  EXPECT_EQ(c->CheckSum(), SharedCRC128()->CheckSum(std::string("abcd")));
}

struct TFamilyCase {
  const char* name;
  // A factory instead of an object, so that nothing is created before the test runs. The CRC128
  // case hands out the shared instance, the others a new one.
  std::function<ICheckSumPtr()> make;
  std::string input;
  std::string text;
  int32_t bits;
};

void PrintTo(const TFamilyCase& k, std::ostream* os) { *os << k.name; }

class CRCFamilies : public ::testing::TestWithParam<TFamilyCase> {};

// One-shot text, and the running calculator of both factories, give the
// known value of each family.
TEST_P(CRCFamilies, KnownTextAndRunningCalculator) {
  const TFamilyCase& k = GetParam();
  ICheckSumPtr calc = k.make();
  EXPECT_EQ(calc->Bits(), k.bits);
  EXPECT_EQ(calc->CheckSumText(k.input), k.text);
  EXPECT_EQ(calc->CheckSumText(k.input.data(), static_cast<int32_t>(k.input.size())), k.text);
  // Both ends are included, so one of the two updates is empty at split 0 and at the full length.
  // An empty input still gets one pass, with two empty updates.
  for (size_t split = 0; split <= k.input.size(); ++split) {
    IChunkCheckSumPtr chunk = calc->NewChunkCalc();
    chunk->Update(k.input.data(), static_cast<int32_t>(split));
    chunk->Update(k.input.data() + split, static_cast<int32_t>(k.input.size() - split));
    EXPECT_EQ(chunk->CheckSumText(), k.text) << "split " << split;
    EXPECT_EQ(chunk->Bits(), k.bits);
    EXPECT_EQ(chunk->TotalSize(), static_cast<int64_t>(k.input.size()));
  }
  // The typed factories are reachable only through the sized interfaces, so the casts find out
  // which one this calculator has. If none fits, typed stays null and the assertion stops the test
  // before it is used.
  IChunkCheckSumPtr typed;
  if (auto c32 = std::dynamic_pointer_cast<ICheckSum32>(calc)) typed = c32->NewChunkCalc32();
  if (auto c64 = std::dynamic_pointer_cast<ICheckSum64>(calc)) typed = c64->NewChunkCalc64();
  if (auto c128 = std::dynamic_pointer_cast<ICheckSum128>(calc)) typed = c128->NewChunkCalc128();
  ASSERT_TRUE(typed);
  typed->Update(k.input.data(), static_cast<int32_t>(k.input.size()));
  EXPECT_EQ(typed->CheckSumText(), k.text);
}

INSTANTIATE_TEST_SUITE_P(
    Known, CRCFamilies,
    ::testing::Values(
        TFamilyCase{"CRC32", [] { return std::make_shared<TCRC32>(NewCRCUtil()); }, "abc", "352441C2", 32},
        TFamilyCase{"CRC32Empty", [] { return std::make_shared<TCRC32>(NewCRCUtil()); }, "", "00000000", 32},
        TFamilyCase{"Wide", [] { return std::make_shared<TCRC32_Wide>(NewCRCUtil()); }, "abc", "AD957AB0", 32},
        TFamilyCase{"WideUpper", [] { return std::make_shared<TCRC32_Wide>(NewCRCUtil()); }, "ABC", "9F8FF41A",
                    32},
        TFamilyCase{"WideLowerCase", [] { return std::make_shared<TCRC32_WideLowerCase>(NewCRCUtil()); }, "ABC",
                    "AD957AB0", 32},
        TFamilyCase{"CRC64", [] { return std::make_shared<TCRC64>(NewCRCUtil()); }, "abc", "E98478FB71BEEFF9",
                    64},
        TFamilyCase{"CRC64Empty", [] { return std::make_shared<TCRC64>(NewCRCUtil()); }, "",
                    "0000000000000000", 64},
        TFamilyCase{"CRC128", [] { return SharedCRC128(); }, "abc", "43beb7e8f9efbe716fdfb90600000000", 128}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CRC, WideLowerCaseLeavesHighBytes) {
  auto util = NewCRCUtil();
  // Only A-Z are lowered: bytes from 0x80 up (and "@", "[") stay as they are.
  const uint8_t in[] = {0x40, 0x41, 0x5A, 0x5B, 0xC4, 0xFF};
  const uint8_t wide[] = {0x40, 0, 0x61, 0, 0x7A, 0, 0x5B, 0, 0xC4, 0, 0xFF, 0};
  // The wide forms work as if a zero byte followed each input byte, so 6 bytes must equal the
  // plain CRC-32 over 12. Here 0x41 and 0x5A become 0x61 and 0x7A, while their neighbours 0x40 and
  // 0x5B mark the ends of the range.
  EXPECT_EQ(util->CalcCRC32_WideLowerCase(in, 6, 0), util->CalcCRC32(wide, 12, 0));
  const uint8_t same[] = {0x40, 0, 0x41, 0, 0x5A, 0, 0x5B, 0, 0xC4, 0, 0xFF, 0};
  EXPECT_EQ(util->CalcCRC32_Wide(in, 6, 0), util->CalcCRC32(same, 12, 0));
}

TEST(CRC, CRC64LanesAreEvenAndOddBytes) {
  auto util = NewCRCUtil();
  TCardinal64 v = util->CalcCRC64("abc", 3);
  EXPECT_EQ(v[0], util->CalcCRC32("ac", 2, 0));
  EXPECT_EQ(v[1], util->CalcCRC32("b", 1, 0));
  TCardinal64 crc{0, 0};
  int32_t index = 0;
  crc = util->CalcCRC64("a", 1, crc, index);
  EXPECT_EQ(index, 1);
  // The index is 1 on entry, so "b" goes to lane 1 and "c" back to lane 0, as in the one-shot
  // call. The index then ends at (1 + 2) % 2 = 1.
  crc = util->CalcCRC64("bc", 2, crc, index);
  EXPECT_EQ(crc, v);
  EXPECT_EQ(index, 1);
}

// Every input kind hands the calculator the same bytes: a stream from where
// it stands, a file from its position, UTF-16 as little-endian code units.
TEST(CRC, InputKindsAgree) {
  auto data = RandomBytes(100003, 99);  // several read buffers, odd tail
  // An odd start that is not 0: an input read from its beginning, or with its lanes shifted by
  // one, would give another value.
  const long kStart = 5;
  std::vector<uint8_t> rest(data.begin() + kStart, data.end());
  std::vector<ICheckSumPtr> calcs = {std::make_shared<TCRC32>(NewCRCUtil()),
                                     std::make_shared<TCRC32_Wide>(NewCRCUtil()),
                                     std::make_shared<TCRC64>(NewCRCUtil()), SharedCRC128()};
  TTempFile file(data);
  for (const auto& calc : calcs) {
    std::string expected = calc->CheckSumText(rest.data(), static_cast<int32_t>(rest.size()));

    TMemoryStream ms;
    ms.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    ms.SetPosition(kStart);
    EXPECT_EQ(calc->CheckSumText(static_cast<TStream*>(&ms)), expected);

    // The part size is odd, so the CRC64 and CRC128 lanes are in the middle of a cycle after the
    // first read and must be carried to the next.
    TDribbleStream dribble(rest, 4099);
    EXPECT_EQ(calc->CheckSumText(static_cast<IInputStream*>(&dribble)), expected);

    std::FILE* f = file.Open("rb", kStart);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(calc->CheckSumText(f), expected);
    std::fclose(f);

    EXPECT_EQ(calc->CheckSumText(AsString(rest)), expected);
  }

  std::u16string text = u"h\u00e9llo \u4e16\u754c";
  std::vector<uint8_t> le;
  for (char16_t ch : text) {
    // Low byte first, so 0x4E16 becomes 16 4E. The vector is built by hand to keep the expected
    // value independent of the machine's byte order.
    le.push_back(static_cast<uint8_t>(ch));
    le.push_back(static_cast<uint8_t>(ch >> 8));
  }
  // The wide calculator, calcs[1], is left out because it refuses UTF-16, as WideFormsRefuseUtf16
  // checks.
  for (const auto& calc : {calcs[0], calcs[2], calcs[3]}) {
    std::string expected = calc->CheckSumText(le.data(), static_cast<int32_t>(le.size()));
    EXPECT_EQ(calc->CheckSumText(text), expected);
    EXPECT_EQ(calc->CheckSumText_W(text), expected);
  }
}

// Short reads from a stream must carry the lane index from one part to the
// next.
TEST_P(CRC128Lanes, StreamWithShortReadsCarriesLane) {
  auto data = RandomBytes(5000, 3);
  // None of these sizes is a multiple of 4, so a reader that began each part at lane 0 would go
  // wrong from the second part on.
  for (int32_t part : {1, 3, 5, 7, 4093}) {
    TDribbleStream s(data, part);
    EXPECT_EQ(SharedCRC128()->CheckSum(static_cast<IInputStream*>(&s)), RefCRC128(data)) << part;
  }
}

TEST(CRC, StreamReadInBufferSizedBlocks) {
  auto util = NewCRCUtil();
  EXPECT_EQ(util->GetBufferSize(), 32768);
  // The part limit is far above the buffer size, so each read is cut only by what the reader asks
  // for: 3 * 32768 = 98304 bytes, then 1696, then 0.
  TDribbleStream s(RandomBytes(100000, 1), 1 << 30);
  util->CalcCRC128(static_cast<IInputStream*>(&s));
  EXPECT_EQ(s.Reads, 5);  // 3 full buffers, the rest, and the read that gives 0
}

TEST(CRC, BufferSizeRule) {
  // The cases show rounding up to a multiple of 16 with a floor of 4096: 4097 becomes 4112, 40000
  // is a multiple already, and zero or negative sizes end at the floor.
  const std::pair<int32_t, int32_t> cases[] = {
      {1, 4096}, {4080, 4096}, {4081, 4096}, {4097, 4112}, {40000, 40000}, {0, 4096}, {-100, 4096}};
  auto util = NewCRCUtil();
  for (auto [in, out] : cases) {
    util->SetBufferSize(in);
    EXPECT_EQ(util->GetBufferSize(), out) << in;
  }
  // Rounding the largest 32-bit value up would overflow into a negative size, so the result has to
  // stay positive.
  util->SetBufferSize(INT32_MAX);
  EXPECT_GT(util->GetBufferSize(), 0);
}

TEST(CRC, SameHash) {
  auto util = NewCRCUtil();
  EXPECT_TRUE(util->SameHash(5u, 5u));
  EXPECT_FALSE(util->SameHash(5u, 6u));
  EXPECT_TRUE(util->SameHash(TCardinal64{1, 2}, TCardinal64{1, 2}));
  EXPECT_FALSE(util->SameHash(TCardinal64{1, 2}, TCardinal64{1, 3}));
  EXPECT_FALSE(util->SameHash(TCardinal128{1, 2, 3, 4}, TCardinal128{1, 2, 3, 5}));
  EXPECT_TRUE(util->SameHash(TCardinal128{1, 2, 3, 4}, TCardinal128{1, 2, 3, 4}));
}


TEST(CRC, NilStreamTexts) {
  auto util = NewCRCUtil();
  // Typed null pointers pick the overload; a bare nullptr would fit more than one of them.
  IInputStream* noIn = nullptr;
  TStream* noTs = nullptr;
  struct TCase {
    std::function<void()> in, ts;
    const char* text;
  } cases[] = {
      {[&] { util->CalcCRC32(noIn); }, [&] { util->CalcCRC32(noTs); },
       "NVCRC.TCRCUtil.CalcCRC32: parameter \"s\" is nil"},
      {[&] { util->CalcCRC32_Wide(noIn); }, [&] { util->CalcCRC32_Wide(noTs); },
       "NVCRC.TCRCUtil.CalcCRC32_Wide: parameter \"s\" is nil"},
      {[&] { util->CalcCRC32_WideLowerCase(noIn); }, [&] { util->CalcCRC32_WideLowerCase(noTs); },
       "NVCRC.TCRCUtil.CalcCRC32_WideLowerCase: parameter \"s\" is nil"},
      {[&] { util->CalcCRC64(noIn); }, [&] { util->CalcCRC64(noTs); },
       "NVCRC.TCRCUtil.CalcCRC64: parameter \"s\" is nil"},
      {[&] { SharedCRC128()->CheckSum(noIn); }, [&] { SharedCRC128()->CheckSumText(noTs); },
       "NVCRC.TCRCUtil.CalcCRC128: parameter \"s\" is nil"},
  };
  // Both stream kinds must report the same text. For CRC128 the call goes through the shared
  // calculator, and the message still names the TCRCUtil method beneath it.
  for (const auto& c : cases) {
    EXPECT_EQ(MessageOf<ENVValidation>(c.in), c.text);
    EXPECT_EQ(MessageOf<ENVValidation>(c.ts), c.text);
  }
}

// The wide forms expect single bytes to widen, so UTF-16 input is an error for them. The message
// tells the plain calls from the _W ones by its suffix.
TEST(CRC, WideFormsRefuseUtf16) {
  std::u16string s = u"abc";
  auto wide = std::make_shared<TCRC32_Wide>(NewCRCUtil());
  auto lower = std::make_shared<TCRC32_WideLowerCase>(NewCRCUtil());
  EXPECT_EQ(MessageOf<ENVValidation>([&] { wide->CheckSumText(s); }), "NVCRC.TCRCUtil.CalcCRC32_Wide: not supported");
  EXPECT_EQ(MessageOf<ENVValidation>([&] { wide->CheckSum_W(s); }), "NVCRC.TCRCUtil.CalcCRC32_Wide_W: not supported");
  EXPECT_EQ(MessageOf<ENVValidation>([&] { lower->CheckSum(s); }), "NVCRC.TCRCUtil.CalcCRC32_WideLowerCase: not supported");
  EXPECT_EQ(MessageOf<ENVValidation>([&] { lower->CheckSumText_W(s); }),
            "NVCRC.TCRCUtil.CalcCRC32_WideLowerCase_W: not supported");
}

TEST(CRC, FileReadErrorRaisesInOutError) {
  TTempFile file(RandomBytes(10, 1));
  std::FILE* f = file.OpenFailing();
  ASSERT_NE(f, nullptr);
  // A failed read must raise an error and not pass for the end of the file, which would give the
  // checksum of empty data.
  EXPECT_THROW(SharedCRC128()->CheckSum(f), EInOutError);
  std::fclose(f);
}

// Unless a test chooses otherwise, the fastest way this processor has runs.
TEST(CRC128, FastestWayByDefault) {
  TCRC128Lanes fastest = TCRC128Lanes::Table;
  // The list runs from slower to faster and the last available entry wins, so a new way has to be
  // put in at its place by speed.
  for (TCRC128Lanes l : {TCRC128Lanes::Clmul, TCRC128Lanes::Clmul512})
    if (crc128_fold::Ways.Available(l)) fastest = l;
  EXPECT_EQ(crc128_fold::Ways.InUse().Id, fastest);
  EXPECT_TRUE(crc128_fold::Ways.Available(TCRC128Lanes::Table));
}

TEST(CRC128, SharedInstanceAndFactories) {
  EXPECT_EQ(SharedCRC128(), SharedCRC128());
  // Both temporaries live until the comparison is done, so different pointers prove that each call
  // makes its own running calculator.
  EXPECT_NE(NewChunkCRC128(), NewChunkCRC128());
  EXPECT_NE(std::dynamic_pointer_cast<TChunkCRC128>(SharedCRC128()->NewChunkCalc()), nullptr);
}

// The unit's start-up is counted: only the last shut-down lets the shared
// calculators go, and the next use creates them afresh.
TEST(CRC128, StartUpAndShutDownAreCounted) {
  // A weak pointer watches the instance without keeping it alive; a shared one would stop it from
  // ever expiring. The test also needs the start-up count to be 0 on entry, since two shut-downs
  // must be enough to match its two start-ups.
  std::weak_ptr<ICheckSum128> before = SharedCRC128();
  NVCRC_Init();
  NVCRC_Init();
  EXPECT_EQ(SharedCRC128(), before.lock());
  NVCRC_Done();
  EXPECT_FALSE(before.expired());
  NVCRC_Done();
  EXPECT_TRUE(before.expired());
  NVCRC_Done();  // unbalanced: no effect
  EXPECT_EQ(SharedCRC128()->CheckSumText(std::string("abc")), "43beb7e8f9efbe716fdfb90600000000");
}

// The shared one-shot calculator keeps no state, so threads may share it.
TEST_P(CRC128Lanes, SharedInstanceServesThreads) {
  auto data = RandomBytes(1 << 16, 11);
  TCardinal128 expected = RefCRC128(data);
  auto crc = SharedCRC128();
  // The threads only count mismatches, and the check is made once after all have joined. The
  // counter is atomic because the four of them may raise it at the same time.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i)
        if (crc->CheckSum(data.data(), static_cast<int32_t>(data.size())) != expected) ++wrong;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}
