// Byte layouts of hash files, patch files and self-executing patches.
#include <gtest/gtest.h>

#include "engine/checksums/NVCRC.h"
#include "engine/rsync/NVRSync.h"
#include "engine/streams/NVStreams.h"
#include "engine_helpers.h"

namespace {
// Returns the bare signature of data, without block prefixes or compression, as the expected
// content of a hash file. It takes a single read into a 1 MiB buffer and trims to the count
// returned, so a longer signature would be cut off there.
Bytes SignatureOf(const Bytes& data) {
  TBytesStream s(data);
  auto sig = NewSumCalcStream(NewInputStream(&s, false));
  Bytes out(1 << 20);
  int32_t n = sig->ReadBytes(out.data(), static_cast<int32_t>(out.size()), true);
  out.resize(static_cast<size_t>(n));
  return out;
}
}  // namespace

TEST(HashFileFormat, CRC128WithRawDeflateHasNoHeader) {
  Bytes src = RandomBytes(100, 1);
  Bytes h = MakeHash(src, EBD_CRC128, false, ECL_Default);
  ASSERT_GE(h.size(), 8u);
  EXPECT_EQ(U32At(h, 0), 48u);  // the first block's raw length: the 48-byte signature
  // The second word of a block tells how its bytes are stored. A value above the raw length means
  // the raw bytes follow as they are: 49 here would mean 48 raw bytes. Otherwise it is the
  // compressed length. Either way the file ends right after this one block.
  uint32_t s = U32At(h, 4);
  EXPECT_EQ(h.size(), 8u + (s > 48 ? 48 : s));
}

TEST(HashFileFormat, V3HeaderNamesBothMethods) {
  Bytes src = RandomBytes(5000, 2);
  Bytes a = MakeHash(src, EBD_CRC128, true);
  ASSERT_GE(a.size(), 6u);
  // Byte 4 is the checksum method and byte 5 the compression: 0 and 1 here for CRC128 with zlib, 1
  // and 0 below for MD5 with raw deflate.
  EXPECT_EQ(Bytes(a.begin(), a.begin() + 6), (Bytes{0xEB, 0xEB, 0x1F, 0x00, 0x00, 0x01}));
  Bytes b = MakeHash(src, EBD_MD5, false);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 6), (Bytes{0xEB, 0xEB, 0x1F, 0x00, 0x01, 0x00}));
}

TEST(HashFileFormat, LevelNoneStoresRawBlocks) {
  Bytes src = RandomBytes(300000, 3);
  TBytesStream s(src), hash;
  TDeltaHashing e(EBD_CRC128, false, ECL_None, &s, &hash);
  int64_t saved = 0;
  ASSERT_EQ(RunHash(e, &saved).code, EBD_Success);
  Bytes h = hash.Data();
  Bytes sig = SignatureOf(src);
  ASSERT_EQ(h.size(), 8 + sig.size());
  EXPECT_EQ(U32At(h, 0), sig.size());
  // Raw length plus one is the mark of a block stored uncompressed.
  EXPECT_EQ(U32At(h, 4), sig.size() + 1);
  EXPECT_EQ(Bytes(h.begin() + 8, h.end()), sig);
  EXPECT_EQ(saved, 0);
  EXPECT_EQ(e.HashSize(), static_cast<int64_t>(h.size()));
  EXPECT_EQ(e.SourceSize(), 300000);
  EXPECT_EQ(e.SourceHash().size(), 32u);
}

TEST(HashFileFormat, EmptySourceGivesOneBlockOfTheEmptySignature) {
  Bytes h = MakeHash(Bytes(), EBD_CRC128, false, ECL_None);
  // With no chunks, only the fixed parts of the signature remain: 2 + 1 + 8 + 16 = 27 bytes, after
  // the 8-byte block prefix.
  ASSERT_EQ(h.size(), 8u + 27u);
  EXPECT_EQ(U32At(h, 0), 27u);
  EXPECT_EQ(U32At(h, 4), 28u);
}

TEST(HashFileFormat, LongSignatureIsCutIntoFullBlocks) {
  // 1000 chunks of 128 KiB give 1000 * 321 signature bytes: more than one block.
  TGeneratedStream src(int64_t(1000) * 131072);
  TBytesStream hash;
  TDeltaHashing e(EBD_CRC128, false, ECL_None, &src, &hash);
  ASSERT_EQ(RunHash(e).code, EBD_Success);
  Bytes h = hash.Data();
  size_t pos = 0, blocks = 0, total = 0;
  while (pos < h.size()) {
    uint32_t r = U32At(h, pos);
    ++blocks;
    total += r;
    // Stepping by the raw length works only because ECL_None stores every block raw; a compressed
    // block would have to be stepped over by its second word.
    pos += 8 + r;
    // If bytes remain, the block just passed was not the last and must be full. The total is
    // 321027 bytes, so the blocks hold 262144 and 58883.
    if (pos < h.size()) {
      EXPECT_EQ(r, 0x40000u);
    }
  }
  EXPECT_EQ(blocks, 2u);
  EXPECT_EQ(total, 2u + 1000u * 321u + 1u + 8u + 16u);
}

TEST(PatchFileFormat, HeaderlessHashGivesOldMagic) {
  Bytes orig = RandomBytes(70000, 4), mod = orig;
  mod[100] ^= 1;
  Bytes p = MakePatch(MakeHash(orig, EBD_CRC128, false), mod);
  ASSERT_GE(p.size(), 13u);
  // The old layout is a 4-byte magic, an 8-byte size and the flag at offset 12. The V3 header is
  // two bytes longer, which moves the size to offset 6 and the flag to 14.
  EXPECT_EQ(U32At(p, 0), 18042004u);
  EXPECT_EQ(I64At(p, 4), 70000);
  EXPECT_LE(p[12], 1);
}

TEST(PatchFileFormat, V3HashGivesV3MagicAndMethods) {
  Bytes orig = RandomBytes(70000, 5), mod = orig;
  Bytes p = MakePatch(MakeHash(orig, EBD_CRC128, true), mod);
  ASSERT_GE(p.size(), 15u);
  EXPECT_EQ(Bytes(p.begin(), p.begin() + 6), (Bytes{0xEB, 0xEB, 0x1F, 0x00, 0x00, 0x01}));
  EXPECT_EQ(I64At(p, 6), 70000);
}

// Method bytes that name no method mean CRC128 and raw deflate to the hash
// writer, the patch writer and the applier alike: the patch is the one of
// the CRC128 hash file but for the two bytes, which it copies, its blocks
// were found by CRC128 sums, and it is applied.
TEST(PatchFileFormat, UnknownMethodBytesAreCopiedAndReadAsCRC128RawDeflate) {
  Bytes orig = RandomBytes(60000, 6), mod = RandomBytes(3000, 7);
  // The shared run is 40960 - 4096 = 36864 bytes, the exact figure expected in saved below. The
  // random bytes before it and the filler after it have no match in the original.
  mod.insert(mod.end(), orig.begin() + 4096, orig.begin() + 40960);
  mod.insert(mod.end(), 700, 'z');
  const Bytes rawBody = MakeHash(orig, EBD_CRC128, false);
  const Bytes zlibHash = MakeHash(orig, EBD_CRC128, true);
  // Puts a six-byte V3 header with the given method bytes before the blocks. skip drops the header
  // that the zlib hash file already has; the headerless one needs none dropped.
  auto headed = [](uint8_t method, uint8_t comp, const Bytes& blocks, size_t skip) {
    Bytes h(6 + blocks.size() - skip);
    const uint8_t header[6] = {0xEB, 0xEB, 0x1F, 0x00, method, comp};
    std::copy(header, header + 6, h.begin());
    std::copy(blocks.begin() + static_cast<ptrdiff_t>(skip), blocks.end(), h.begin() + 6);
    return h;
  };
  const struct {
    uint8_t Method, Comp;
  } cases[] = {{7, 7}, {3, 0}, {3, 1}, {0x22, 0}, {0x22, 1}, {0x22, 2}, {0x80, 0}, {0xFF, 0xFF}, {0xFF, 1}, {0, 2}};
  for (const auto& c : cases) {
    const std::string tag = "method bytes " + std::to_string(c.Method) + ", " + std::to_string(c.Comp);
    const bool zlib = c.Comp == 1;
    const Bytes& blocks = zlib ? zlibHash : rawBody;
    const size_t skip = zlib ? 6 : 0;
    const Bytes h = headed(c.Method, c.Comp, blocks, skip);
    // MakeHash takes the compression as a bool, so it can only write 0 or 1 in that byte; other
    // values exist only in the hand-built header.
    if (c.Comp <= 1) {
      EXPECT_TRUE(MakeHash(orig, static_cast<TBDHashing>(c.Method), zlib) == h) << tag;
    }
    TBytesStream hash(h), in(mod), patch;
    // MD5 is passed on purpose: the checksum expected below is CRC128, so the hash file's method
    // byte decides, not this argument.
    TDeltaDiff d(true, ECL_Default, &in, &hash, &patch, nullptr, EBD_MD5);
    int64_t saved = 0;
    ASSERT_EQ(RunDiff(d, 0, &saved).code, EBD_Success) << tag;
    EXPECT_EQ(saved, 36864) << tag;
    EXPECT_EQ(d.ModifiedFileHash(), SharedCRC128()->CheckSumText(mod.data(), static_cast<int32_t>(mod.size()))) << tag;
    Bytes p = patch.Data();
    ASSERT_GE(p.size(), 6u);
    EXPECT_EQ(p[4], c.Method) << tag;
    EXPECT_EQ(p[5], c.Comp) << tag;
    // Once the two copied bytes are checked, they are set to the known methods so that the whole
    // patch can be compared with an ordinary one.
    p[4] = EBD_CRC128, p[5] = zlib ? EBD_ZLib : EBD_madZip;
    EXPECT_TRUE(p == MakePatch(headed(EBD_CRC128, p[5], blocks, skip), mod)) << tag;
    // The applier gets patch.Data(), not p, whose method bytes have just been overwritten.
    TBytesStream orig2(orig), patchIn(patch.Data()), output;
    TDeltaPatch a(&orig2, &patchIn, &output, -1);
    EXPECT_EQ(RunPatch(a).code, EBD_Success) << tag;
    EXPECT_TRUE(output.Data() == mod) << tag;
    EXPECT_EQ(a.OutputHash(), d.ModifiedFileHash()) << tag;
  }
}

TEST(PatchFileFormat, CompressedFlagNeedsAShrinkOfMoreThan1024Bytes) {
  Bytes orig = RandomBytes(50000, 8);
  Bytes hash = MakeHash(orig);
  // An empty modified file: the body is the 32-byte end record, stored as it is.
  Bytes p = MakePatch(hash, Bytes());
  ASSERT_EQ(p.size(), 6u + 8u + 1u + 32u);
  EXPECT_EQ(p[14], 0);
  // Unrelated random data does not shrink: flag 0, body = the delta itself.
  Bytes q = MakePatch(hash, RandomBytes(100000, 9));
  EXPECT_EQ(q[14], 0);
  // Highly compressible data: flag 1, body in blocks.
  Bytes r = MakePatch(hash, Bytes(100000, 'x'));
  EXPECT_EQ(r[14], 1);
  EXPECT_LE(U32At(r, 15), 0x40000u);  // the first block's raw length
}

TEST(PatchFileFormat, SelfExecutingLayout) {
  Bytes orig = RandomBytes(200000, 10), mod = orig;
  mod.insert(mod.begin() + 5000, 77, 'q');
  Bytes runner = RandomBytes(12345, 11);
  Bytes hash = MakeHash(orig);
  Bytes plain = MakePatch(hash, mod);
  Bytes sfx = MakePatch(hash, mod, ECL_Default, &runner);
  ASSERT_EQ(sfx.size(), runner.size() + plain.size() + 8);
  EXPECT_EQ(Bytes(sfx.begin(), sfx.begin() + runner.size()), runner);
  EXPECT_EQ(Bytes(sfx.begin() + runner.size(), sfx.end() - 8), plain);
  int64_t trailer = I64At(sfx, sfx.size() - 8);
  // The file is runner, patch, then an 8-byte trailer holding the patch's length, which counts
  // neither the runner nor the trailer itself. The applier is then given the runner's size as the
  // offset and this value as the length.
  EXPECT_EQ(trailer, static_cast<int64_t>(sfx.size() - runner.size() - 8));
  Bytes out;
  EXPECT_EQ(ApplyPatch(orig, sfx, out, static_cast<int64_t>(runner.size()), trailer).code, EBD_Success);
  EXPECT_EQ(out, mod);
  // Opened as a plain patch file from offset 0, the runner is no magic.
  EXPECT_EQ(ApplyPatch(orig, sfx, out).code, EBD_NotValidPatchFile);
}
