/*
 * Puts MD4 and MD5 through one set of tests by giving each digest a table entry of callables, an
 * expected error text and known answers. The parameterised suite takes an entry and compares three
 * routes to a digest: the shared calculator, a running calculator fed in pieces, and the free
 * stream function. Agreement between routes, or with a digest of the same bytes held in memory,
 * stands in for fixed answers where no vector exists. Two plain tests at the end cover what the
 * table cannot: the wiping of the raw contexts, and the life of the shared instances, which they
 * release and then ask for again.
 */
#include <gtest/gtest.h>

#include "engine/checksums/NVMD4.h"
#include "engine/checksums/NVMD5.h"
#include "tests/engine/checksums/TestSupport.h"

// The two digests behind one face, so each test runs for both.
struct TDigestKind {
  const char* name;
  std::function<ICheckSum128Ptr()> shared;
  std::function<IChunkCheckSum128Ptr()> chunk;
  std::function<std::string(IInputStream*)> hashIn;
  // The exact message expected when the shared calculator gets a null stream. For hashIn only the
  // exception type is checked.
  const char* nilText;
  // Pairs of message and digest, the digest in lower case hex because it is compared as text.
  std::vector<std::pair<std::string, std::string>> vectors;
};

// Without this, gtest would describe a parameter by dumping the raw bytes of the struct.
void PrintTo(const TDigestKind& k, std::ostream* os) { *os << k.name; }

class Digests : public ::testing::TestWithParam<TDigestKind> {};

namespace {

const std::string kDigits = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
const std::string kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Padding adds one marker byte and an 8 byte length, and the total must fill 64 byte blocks. So 55
// bytes just fit one block (55 + 1 + 8 = 64), 56 spill into a second, 64 leave a block of padding
// alone, and 119 just fill two (119 + 9 = 128).
const TDigestKind kMD5{"MD5",
                       [] { return SharedMD5(); },
                       [] { return NewMD5ChunkCalc(); },
                       [](IInputStream* s) { return MD5DigestToStr(MD5Hash(s)); },
                       "NVMD5.MD5Hash: parameter \"Stream\" is nil",
                       {{"", "d41d8cd98f00b204e9800998ecf8427e"},
                        {"a", "0cc175b9c0f1b6a831c399e269772661"},
                        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
                        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
                        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
                        {kAlnum, "d174ab98d277d9f5a5611c2c9f419d9f"},
                        {kDigits, "57edf4a22be3c955ac49da2e2107b67a"},
                        // padding boundaries
                        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
                        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
                        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
                        {std::string(119, 'a'), "8a7bd0732ed6a28ce75f6dabc90e1613"}}};

const TDigestKind kMD4{"MD4",
                       [] { return SharedMD4(); },
                       [] { return NewMD4ChunkCalc(); },
                       [](IInputStream* s) { return MD4DigestToStr(MD4Hash(s)); },
                       "NVMD4.MD4Hash: parameter \"Stream\" is nil",
                       {{"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
                        {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
                        {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
                        {"message digest", "d9130a8164549fe818874806e1c7014b"},
                        {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
                        {kAlnum, "043f8582f241db351ce627e153e7f0e4"},
                        {kDigits, "e33b4ddc9c38f2199c3e7b164fcc0536"}}};

}  // namespace

TEST_P(Digests, RfcVectors) {
  const TDigestKind& k = GetParam();
  // One calculator serves all the messages, so state left over from one would spoil the digest of
  // the next. The running calculator below is made afresh for each message.
  auto calc = k.shared();
  EXPECT_EQ(calc->Bits(), 128);
  for (const auto& [msg, hex] : k.vectors) {
    EXPECT_EQ(calc->CheckSumText(msg), hex) << msg;
    EXPECT_EQ(Cardinal128ToStr(calc->CheckSum(msg.data(), static_cast<int32_t>(msg.size()))), hex);
    // Byte by byte through the running calculator.
    auto chunk = k.chunk();
    for (char c : msg) chunk->Update(&c, 1);
    EXPECT_EQ(chunk->CheckSumText(), hex) << msg;
  }
}

// Asking for the digest midway must not close the calculation. 300 bytes are four blocks and 44
// bytes over, so a partly filled block has to survive the first CheckSum for the digest of all
// 1000 to match.
TEST_P(Digests, RunningCalculatorContinuesAfterCheckSum) {
  const TDigestKind& k = GetParam();
  auto data = RandomBytes(1000, 5);
  auto chunk = k.chunk();
  EXPECT_EQ(chunk->Bits(), 128);
  chunk->Update(data.data(), 300);
  EXPECT_EQ(chunk->CheckSum(), k.shared()->CheckSum(data.data(), 300));
  // Counts of zero and below are ignored: neither the total nor the later digest may change.
  chunk->Update(data.data(), 0);
  chunk->Update(data.data(), -1);
  EXPECT_EQ(chunk->TotalSize(), 300);
  chunk->Update(data.data() + 300, 700);
  EXPECT_EQ(chunk->CheckSum(), k.shared()->CheckSum(data.data(), 1000));
  EXPECT_EQ(chunk->TotalSize(), 1000);
  EXPECT_NE(std::dynamic_pointer_cast<IChunkCheckSum128>(k.shared()->NewChunkCalc()), nullptr);
}

TEST_P(Digests, InputKinds) {
  const TDigestKind& k = GetParam();
  auto calc = k.shared();
  auto data = RandomBytes(10007, 8);
  // A start other than 0 exposes an input kind that ignores the current position: only the last
  // 10004 of the 10007 bytes belong to the expected digest.
  const int kStart = 3;
  std::string expected = calc->CheckSumText(data.data() + kStart, static_cast<int32_t>(data.size() - kStart));

  // A memory stream is hashed in place and keeps its position.
  TMemoryStream ms;
  ms.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  ms.SetPosition(kStart);
  // The cast selects the overload for TStream, so the call does not depend on the static type of
  // ms.
  EXPECT_EQ(calc->CheckSumText(static_cast<TStream*>(&ms)), expected);
  EXPECT_EQ(ms.Position(), kStart);
  ms.SetPosition(static_cast<int64_t>(data.size()) + 10);  // past the end: no data
  EXPECT_EQ(calc->CheckSumText(static_cast<TStream*>(&ms)), calc->CheckSumText(std::string()));

  // A file stream is read to its end.
  TTempFile file(data);
  {
    TFileStream fs(file.Name(), fmOpenRead);
    fs.SetPosition(kStart);
    EXPECT_EQ(calc->CheckSumText(static_cast<TStream*>(&fs)), expected);
    EXPECT_EQ(fs.Position(), static_cast<int64_t>(data.size()));
  }

  // Holds just the bytes from kStart on, because this stream is read from its beginning.
  std::vector<uint8_t> rest(data.begin() + kStart, data.end());
  TDribbleStream dribble(rest, 777);
  EXPECT_EQ(calc->CheckSumText(static_cast<IInputStream*>(&dribble)), expected);
  // Relies on the line before having drained the stream.
  EXPECT_EQ(k.hashIn(&dribble), calc->CheckSumText(std::string()));  // at its end: no data

  std::FILE* f = file.Open("rb", kStart);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(calc->CheckSumText(f), expected);
  std::fclose(f);
  f = file.OpenFailing();
  ASSERT_NE(f, nullptr);
  // A read error has to surface as an exception, not as the digest of whatever was read before it.
  EXPECT_THROW(calc->CheckSum(f), EInOutError);
  std::fclose(f);

  EXPECT_EQ(calc->CheckSumText(AsString(rest)), expected);
}

TEST_P(Digests, Utf16Forms) {
  const TDigestKind& k = GetParam();
  auto calc = k.shared();
  std::u16string text = u"Abc\u20ac";
  // The same text as UTF-16 code units, low byte first: the euro sign 0x20AC becomes AC 20, so
  // four units make 8 bytes.
  const uint8_t le[] = {'A', 0, 'b', 0, 'c', 0, 0xAC, 0x20};
  EXPECT_EQ(calc->CheckSumText(text), calc->CheckSumText(le, 8));
  EXPECT_EQ(calc->CheckSumText_W(text), calc->CheckSumText(le, 8));
  // The wide form hashes 6 bytes, 61 00 62 00 63 00, and the narrow one 3, so the digests must
  // differ.
  EXPECT_NE(calc->CheckSumText(u"abc"), calc->CheckSumText(std::string("abc")));
  EXPECT_EQ(calc->CheckSum_W(u"abc"), calc->CheckSum(u"abc"));
}

TEST_P(Digests, NilStream) {
  const TDigestKind& k = GetParam();
  IInputStream* none = nullptr;
  // Caught by hand because the message is compared too, which EXPECT_THROW cannot do.
  try {
    k.shared()->CheckSumText(none);
    ADD_FAILURE() << "no exception";
  } catch (const ENVValidation& e) {
    EXPECT_EQ(e.Message(), k.nilText);
  }
  EXPECT_THROW(k.hashIn(nullptr), ENVValidation);
}

// The name becomes the end of the test name, as in Both/Digests.RfcVectors/MD5, so it must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Both, Digests, ::testing::Values(kMD5, kMD4),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MD5, FinalWipesContext) {
  TMD5Context ctx;
  MD5Init(ctx);
  MD5Update(ctx, "abc", 3);
  TMD5Digest d;
  MD5Final(ctx, d);
  EXPECT_EQ(MD5DigestToStr(d), "900150983cd24fb0d6963f7d28e17f72");
  // Looks at the context as plain bytes, so every field and any padding between them must be zero
  // once the digest has been handed out.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&ctx);
  EXPECT_TRUE(std::all_of(p, p + sizeof(ctx), [](uint8_t b) { return b == 0; }));

  TMD4Context ctx4;
  MD4Init(ctx4);
  MD4Update(ctx4, "abc", 3);
  TMD4Digest d4;
  MD4Final(ctx4, d4);
  const uint8_t* p4 = reinterpret_cast<const uint8_t*>(&ctx4);
  EXPECT_TRUE(std::all_of(p4, p4 + sizeof(ctx4), [](uint8_t b) { return b == 0; }));
}

TEST(MD5, SharedInstanceLifecycle) {
  // Weak pointers do not keep the instances alive, so they can show below that Done dropped the
  // last reference.
  std::weak_ptr<ICheckSum128> md5 = SharedMD5();
  std::weak_ptr<ICheckSum128> md4 = SharedMD4();
  // Holds only if the module keeps its own reference. Otherwise the instance would already be gone
  // and lock() would return null.
  EXPECT_EQ(SharedMD5(), md5.lock());
  NVMD5_Init();
  NVMD4_Init();
  NVMD5_Done();
  NVMD4_Done();
  EXPECT_TRUE(md5.expired());
  EXPECT_TRUE(md4.expired());
  // Asking again after Done must give a working calculator, necessarily a new one since the old
  // has expired.
  EXPECT_EQ(SharedMD5()->CheckSumText(std::string("a")), "0cc175b9c0f1b6a831c399e269772661");
}
