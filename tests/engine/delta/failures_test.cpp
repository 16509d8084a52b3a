// Every failure path ends in its result code and text, leaves no temporary
// file, and removes only what the engine itself created.
#include <gtest/gtest.h>

#include "engine/delta/LittleEndian.h"
#include "engine_helpers.h"
#include "tests/common/CraftedPatch.h"
#include "tests/common/FileFaults.h"

namespace {
// Both texts belong to damage found while blocks are decoded. BadPatchHeaders expects the same
// kind of result code with an empty text, so the message tells a bad body from a bad header.
const std::string kCorruptHash = "The hash file is corrupted or not a hash file";
const std::string kCorruptPatch = "The patch file is corrupted or not a patch file";

// Builds one block as the files store it: raw length r, stored length s, both 32-bit
// little-endian, then the data. Neither length is taken from data.size(), so a test can make the
// fields disagree with the bytes that follow; Block(r, 0, Bytes()) is just the eight length bytes.
Bytes Block(uint32_t r, uint32_t s, const Bytes& data) {
  Bytes b(8 + data.size());
  PutU32LE(b.data(), r);
  PutU32LE(b.data() + 4, s);
  std::copy(data.begin(), data.end(), b.begin() + 8);
  return b;
}

// The first argument is taken by value, so a header kept in a variable stays unchanged and can
// start several crafted files.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Lays out a patch header by hand. For V3 that is 4 bytes of magic, 2 method bytes, 8 of output
// size and 1 flag, 15 in all, which puts the size at offset 6 and the flag at 14; the tests below
// patch those offsets directly. With kMagicOld the method bytes are absent and the size starts at
// offset 4.
Bytes PatchHeader(uint32_t magic, int64_t outSize, int flag = -1, bool methods = true) {
  uint8_t b[15];
  size_t n = 0;
  PutU32LE(b, magic);
  n = 4;
  if (magic == kMagicV3 && methods) {
    b[n++] = 0;
    b[n++] = 1;
  }
  PutI64LE(b + n, outSize);
  n += 8;
  // A negative flag writes no byte, so the header ends right after the size. The "no flag" case
  // uses this: 4 + 8 = 12 bytes and nothing behind them.
  if (flag >= 0) b[n++] = static_cast<uint8_t>(flag);
  return Bytes(b, b + n);
}

// Runs the patch writer on a crafted hash file and keeps just the result; the patch bytes are
// dropped. The streams are declared before the engine, which holds pointers to them, so they are
// destroyed after it.
TJobResult DiffWithHash(const Bytes& hashFile, const Bytes& modified = Bytes(100, 'm')) {
  TBytesStream hash(hashFile), mod(modified), patch;
  TDeltaDiff e(true, ECL_Default, &mod, &hash, &patch, nullptr, EBD_CRC128);
  return RunDiff(e);
}
}  // namespace

TEST(EngineBase, ErrorMessages) {
  EXPECT_EQ(TDeltaBase::ErrorMessage(EBD_Success), "");
  // Codes without a text of their own give an empty string, not the text of EBD_UnknownError.
  EXPECT_EQ(TDeltaBase::ErrorMessage(25), "");
  EXPECT_EQ(TDeltaBase::ErrorMessage(27), "");
  EXPECT_EQ(TDeltaBase::ErrorMessage(EBD_UnknownError), "An unknown error occurred");
  EXPECT_EQ(TDeltaBase::ErrorMessage(EBD_Aborted), "User aborted");
  EXPECT_EQ(TDeltaBase::ErrorMessage(EBD_SourceMayHaveChanged),
            "The source file may have been changed since the patch file was created, or the patch file is corrupted.");
  EXPECT_EQ(TDeltaBase::ErrorMessage(EBD_OldPatchFile),
            "The patch file was created by an older version and cannot be used with this version of the program");
  EXPECT_EQ(TDeltaBase::ErrorMessage(EBD_IncompatibleCompression),
            "The hash or patch file was created using an incompatible compression method and so cannot be used with "
            "this version of the program");
  EXPECT_EQ(TDeltaBase::ErrorMessage(EBD_CreateOriginalStreamFailed),
            "There was an error creating the original file stream");
}

TEST(EngineBase, StepWithoutSuccessfulPrepareIsRefused) {
  TBytesStream src(RandomBytes(10, 1)), hash, mod, patch, out;
  int64_t a = 0, b = 0;
  TDeltaHashing h(EBD_CRC128, true, ECL_Default, &src, &hash);
  // The step reports failure through its return value of -1; the reason is read from the engine
  // afterwards, as LastResult and LastErrMsg.
  EXPECT_EQ(h.ProduceHashValues(a), -1);
  EXPECT_EQ(h.LastResult(), EBD_UnknownError);
  EXPECT_EQ(h.LastErrMsg(), "Prepare was not called");
  TDeltaDiff d(true, ECL_Default, &mod, &hash, &patch, nullptr, EBD_CRC128);
  EXPECT_EQ(d.CreatePatchFile(0, a, b), -1);
  EXPECT_EQ(d.LastErrMsg(), "Prepare was not called");
  TDeltaPatch p(&src, &patch, &out, -1);
  EXPECT_EQ(p.PatchFile(), -1);
  EXPECT_EQ(p.LastResult(), EBD_UnknownError);

  // A second Prepare after a failed first returns true, but the step still
  // refuses to run on the unprepared engine.
  TDeltaHashing none(EBD_CRC128, true, ECL_Default, nullptr, &hash);
  // The null source makes this Prepare fail, which leaves the engine unprepared for the calls that
  // follow.
  EXPECT_FALSE(none.Prepare());
  EXPECT_EQ(none.LastResult(), EBD_OpenSourceFailed);
  EXPECT_TRUE(none.Prepare());
  // The second Prepare also resets the result to success, so neither its return value nor
  // LastResult shows that the engine is still unusable. The refusal has to come from the step
  // itself.
  EXPECT_EQ(none.LastResult(), EBD_Success);
  EXPECT_EQ(none.ProduceHashValues(a), -1);
  EXPECT_EQ(none.LastErrMsg(), "Prepare was not called");
}

// A null stream pointer and an empty file name take different constructors and fail differently:
// the null stream gives a code with no text, the empty name a code with a text. The inner scopes
// destroy one engine before the next uses the shared streams s and t.
TEST(EngineFailures, MissingStreamsAndNames) {
  TBytesStream s(RandomBytes(10, 1)), t;
  {
    TDeltaHashing e(EBD_CRC128, true, ECL_Default, nullptr, &t);
    TJobResult r = RunHash(e);
    EXPECT_EQ(r.code, EBD_OpenSourceFailed);
    EXPECT_EQ(r.msg, "");
  }
  {
    TDeltaHashing e(EBD_CRC128, true, ECL_Default, &s, std::string());
    TJobResult r = RunHash(e);
    EXPECT_EQ(r.code, EBD_CreateHashFile);
    EXPECT_EQ(r.msg, "No hash filename was given");
  }
  {
    // One stream stands in for both hash and patch here, because the missing modified stream is
    // what must be reported.
    TDeltaDiff e(true, ECL_Default, nullptr, &t, &t, nullptr, EBD_CRC128);
    TJobResult r = RunDiff(e);
    EXPECT_EQ(r.code, EBD_OpenNewFailed);
    EXPECT_EQ(r.msg, "");
  }
  {
    TDeltaDiff e(true, ECL_Default, &s, std::string(), "x", "", EBD_CRC128);
    TJobResult r = RunDiff(e);
    EXPECT_EQ(r.code, EBD_OpenHashFailed);
    EXPECT_EQ(r.msg, "No hash filename was given");
  }
  {
    TDeltaPatch e(nullptr, &t, &t, -1);
    EXPECT_EQ(RunPatch(e).code, EBD_OpenSourceFailed);
  }
  {
    TDeltaPatch e(&s, nullptr, &t, -1);
    TJobResult r = RunPatch(e);
    EXPECT_EQ(r.code, EBD_OpenDiffFile);
    EXPECT_EQ(r.msg, "");
  }
}

TEST(EngineFailures, EmptyPatchNameIsRefusedAfterTheHashIsRead) {
  TTestFolder dir;
  Bytes hashBytes = MakeHash(RandomBytes(5000, 2));
  std::string h = dir.File("h.ztch");
  WriteFileBytes(h, hashBytes);
  TBytesStream mod(RandomBytes(5000, 3));
  {
    // The hash file is valid and the modified stream is present, so the empty patch name is the
    // one thing left to fail. The code must therefore be EBD_CreateDiffFile and not one of the
    // hash codes.
    TDeltaDiff e(true, ECL_Default, &mod, h, "", "", EBD_CRC128);
    TJobResult r = RunDiff(e);
    EXPECT_EQ(r.code, EBD_CreateDiffFile);
    EXPECT_EQ(r.msg, "No patch filename was given");
  }
  // Checked after the engine's scope has closed, so a temporary file that outlived the destructor
  // would be seen.
  EXPECT_TRUE(dir.TempFiles().empty());
}

TEST(EngineFailures, CorruptHashBlocks) {
  Bytes good = MakeHash(RandomBytes(20000, 4), EBD_CRC128, true);  // V3, zlib blocks
  // Six bytes come before the first block of a V3 hash file: the magic and two method bytes.
  // Keeping them intact makes the reader get as far as the damaged block.
  Bytes header(good.begin(), good.begin() + 6);
  // The first block's raw length is at offset 6, its stored length at 10 and its data at 14.
  uint32_t r = U32At(good, 6), s = U32At(good, 10);
  // A stored length above the raw one means that r bytes follow unpacked, so the block holds the
  // smaller of the two. With r = 100 and s = 101 the data is 100 bytes; with s = 60 it is 60.
  Bytes data(good.begin() + 14, good.begin() + 14 + (s > r ? r : s));
  // The cases spoil one property of a block at a time. Block(r + 1, s, data) keeps good data but
  // claims one byte more than it decodes to. The last two end inside the length fields: three
  // bytes of a four-byte raw length, then a complete raw length of 1 followed by a single byte of
  // the stored length.
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"stored length 0", Cat(header, Block(r, 0, Bytes()))},
      {"data cut short", Cat(header, Block(r, s, Bytes(data.begin(), data.end() - 1)))},
      {"decodes to another length", Cat(header, Block(r + 1, s, data))},
      {"raw length above the buffers", Cat(header, Block(0x80001, 0x80002, Bytes()))},
      {"raw length 0", Cat(header, Block(0, 5, Bytes(5, 0)))},
      {"length field cut", Cat(header, Bytes{1, 2, 3})},
      {"stored length field cut", Cat(header, Bytes{1, 0, 0, 0, 9})},
  };
  for (const Case& c : cases) {
    TJobResult jr = DiffWithHash(c.file);
    EXPECT_EQ(jr.code, EBD_NotValidHashFile) << c.name;
    EXPECT_EQ(jr.msg, kCorruptHash) << c.name;
  }
  // A hash file that ends right after its magic has no signature at all.
  EXPECT_EQ(DiffWithHash(header).code, EBD_CreateDiffStream);
  // A signature cut inside its records cannot be loaded either.
  Bytes sig = Cat(Bytes{0, 2}, Bytes{1});
  // The block itself is sound: sig has 3 bytes and the stored length 4 is above the raw length 3,
  // so they are held unpacked. The failure thus comes from loading the signature, and its code
  // differs from that of a corrupt block.
  EXPECT_EQ(DiffWithHash(Block(3, 4, sig)).code, EBD_CreateDiffStream);
}

TEST(EngineFailures, BadPatchHeaders) {
  Bytes orig = RandomBytes(1000, 5);
  // The short cases stop inside different fields. "output size cut" has a whole magic and then
  // three of the eight size bytes, while "three bytes" does not even complete the magic. An old
  // magic has its own code, so that the user is told about the version and not about damage.
  struct Case {
    const char* name;
    Bytes patch;
    TBDErrors code;
  } cases[] = {
      {"empty", Bytes(), EBD_NotValidPatchFile},
      {"three bytes", Bytes{0xEB, 0xEB, 0x1F}, EBD_NotValidPatchFile},
      {"old magic", PatchHeader(kMagicRefused, 5, 0), EBD_OldPatchFile},
      {"unknown magic", PatchHeader(12345, 5, 0), EBD_NotValidPatchFile},
      {"V3 without method bytes", Bytes{0xEB, 0xEB, 0x1F, 0x00}, EBD_NotValidPatchFile},
      {"negative output size", PatchHeader(kMagicV3, -1, 0), EBD_NotValidPatchFile},
      {"output size cut", Bytes{0x94, 0x4C, 0x13, 0x01, 1, 2, 3}, EBD_NotValidPatchFile},
      {"no flag", PatchHeader(kMagicOld, 5), EBD_NotValidPatchFile},
  };
  for (const Case& c : cases) {
    Bytes out;
    TJobResult r = ApplyPatch(orig, c.patch, out);
    EXPECT_EQ(r.code, c.code) << c.name;
    // Header failures carry a code alone; the text of kCorruptPatch is expected once the body is
    // being decoded.
    EXPECT_EQ(r.msg, "") << c.name;
  }
}

TEST(EngineFailures, BadPatchBodies) {
  Bytes orig = RandomBytes(70000, 6), mod = Bytes(90000, 'z');
  Bytes good = MakePatch(MakeHash(orig), mod);
  // The offsets below hold for a compressed body, where blocks start right after the 15-byte
  // header. If the flag were 0, the lengths read at 15 and 19 would be delta bytes, so the test
  // stops here.
  ASSERT_EQ(good[14], 1);  // compressed body
  Bytes head(good.begin(), good.begin() + 15);
  uint32_t r = U32At(good, 15), s = U32At(good, 19);
  // Copying s bytes relies on the block being packed, with s no larger than r. The 90000 equal
  // letters in mod see to that.
  Bytes data(good.begin() + 23, good.begin() + 23 + s);
  // The stored data stays valid in the cases that change r: it unpacks to exactly r bytes, so r -
  // 1 makes it overrun the claimed length and r + 1 makes it fall short. Both must be refused,
  // since the claimed length has to match exactly.
  struct Case {
    const char* name;
    Bytes patch;
  } cases[] = {
      {"data cut short", Cat(head, Block(r, s, Bytes(data.begin(), data.end() - 3)))},
      {"decodes to more than its length", Cat(head, Block(r - 1, s, data))},
      {"decodes to less than its length", Cat(head, Block(r + 1, s, data))},
      {"stored length 0", Cat(head, Block(r, 0, Bytes()))},
      {"stored length above the buffers", Cat(head, Block(r, 0x80001, data))},
      {"length cut", Cat(head, Bytes{1, 2})},
  };
  for (const Case& c : cases) {
    Bytes out;
    TJobResult jr = ApplyPatch(orig, c.patch, out);
    EXPECT_EQ(jr.code, EBD_NotValidPatchFile) << c.name;
    EXPECT_EQ(jr.msg, kCorruptPatch) << c.name;
  }
  // A flag byte of 2 counts as compressed.
  Bytes two = good;
  two[14] = 2;
  Bytes out;
  EXPECT_EQ(ApplyPatch(orig, two, out).code, EBD_Success);
  EXPECT_EQ(out, mod);
}

TEST(EngineFailures, HostilePatchesStayBounded) {
  Bytes orig = RandomBytes(70000, 7), mod = orig;
  Bytes good = MakePatch(MakeHash(orig), mod);
  // The header promises fewer bytes than the delta rebuilds: refused before
  // anything beyond the promise is written.
  Bytes small = good;
  // Offset 6 is the output size in a V3 header. The delta still rebuilds 70000 bytes, but the
  // header now promises 10.
  PutI64LE(small.data() + 6, 10);
  Bytes out;
  TJobResult r = ApplyPatch(orig, small, out);
  EXPECT_EQ(r.code, EBD_NotValidPatchFile);
  // An upper bound, because the test leaves open how many of the promised bytes are written before
  // the refusal.
  EXPECT_LE(out.size(), 10u);

  // A compressed body that unpacks to far more than its output could need.
  Bytes zeros(0x40000, 0);
  TBlockCoder coder;
  Bytes z(0x80000);
  int32_t zs = coder.ZLibCompress(zeros.data(), 0x40000, z.data(), 0x80000, 9);
  z.resize(static_cast<size_t>(zs));
  Bytes bomb = PatchHeader(kMagicV3, 0, 1);
  // Eight blocks of 0x40000 zeros unpack to 2097152 bytes, though the header promises an empty
  // output. A delta for zero bytes needs no more than its 32-byte end record, so the reader can
  // refuse long before all blocks are unpacked.
  for (int i = 0; i < 8; ++i) bomb = Cat(bomb, Block(0x40000, static_cast<uint32_t>(zs), z));
  r = ApplyPatch(orig, bomb, out);
  EXPECT_EQ(r.code, EBD_NotValidPatchFile);
  EXPECT_EQ(r.msg, kCorruptPatch);
}

// The rebuilt file must have the header's size, also when the delta proves
// its own totals: zeros where a download or the unpacked body lost its
// bytes read as the end record of an empty file.
TEST(EngineFailures, RebuiltSizeOtherThanTheHeaderSaysIsCorrupt) {
  Bytes orig = RandomBytes(70000, 16), mod = orig;
  // The insertion forces literal data between two copies and makes the modified file 75000 bytes
  // long.
  mod.insert(mod.begin() + 30000, 5000, 'x');
  const Bytes hash = MakeHash(orig);
  // The same change with an uncompressed and a compressed body, because the two are read in
  // different ways and both must check the size.
  const Bytes plain = MakePatch(hash, mod, ECL_None), packed = MakePatch(hash, mod);
  ASSERT_EQ(plain[14], 0);
  ASSERT_EQ(packed[14], 1);
  auto headOf = [](const Bytes& p) { return Bytes(p.begin(), p.begin() + 15); };
  // Works on its own copy of the patch, so plain and packed keep their true size for the other
  // cases.
  auto withSize = [](Bytes p, int64_t size) {
    PutI64LE(p.data() + 6, size);
    return p;
  };
  // As long as an end record: 8 bytes of zero length, 8 of size and 16 of checksum.
  const Bytes zeroEnd(32, 0);
  const int64_t size = static_cast<int64_t>(mod.size());
  // The "16th of the top" case targets the limit 16 * size + 32. INT64_MAX / 16 is 2^59 - 1, and
  // 16 times that plus 32 is 2^63 + 16, just past the largest int64_t. A limit computed without
  // regard to overflow would turn negative.
  struct Case {
    const char* name;
    Bytes patch;
    // Bytes in the output when the run fails. A body of zeros ends at once and writes none; a
    // header that says 75001 is found wrong after all 75000 bytes are out.
    size_t written;
  } cases[] = {
      {"uncompressed body zeroed", Cat(headOf(plain), Bytes(plain.size() - 15, 0)), 0},
      {"compressed body unpacks to zeros", Cat(headOf(packed), crafted::ZLibBody(zeroEnd)), 0},
      {"uncompressed, header one byte more", withSize(plain, size + 1), mod.size()},
      {"compressed, header one byte more", withSize(packed, size + 1), mod.size()},
      // Sizes whose largest delta is beyond 64 bits.
      {"header size at the top", Cat(crafted::PatchHeader(INT64_MAX, true), crafted::ZLibBody(zeroEnd)), 0},
      {"header size a 16th of the top", Cat(crafted::PatchHeader(INT64_MAX / 16, true), crafted::ZLibBody(zeroEnd)), 0},
  };
  for (const Case& c : cases) {
    Bytes out;
    TJobResult r = ApplyPatch(orig, c.patch, out);
    // Prepare must succeed here and the patching step must fail: the body can be read, and the
    // mismatch shows up during the rebuild.
    EXPECT_TRUE(r.prepared) << c.name;
    EXPECT_EQ(r.last, -1) << c.name;
    EXPECT_EQ(r.code, EBD_NotValidPatchFile) << c.name;
    EXPECT_EQ(r.msg, kCorruptPatch) << c.name;
    EXPECT_EQ(out.size(), c.written) << c.name;
  }
}

// A compressed body may hold the densest delta that a file of the header's
// size can need: a one-byte copy for every byte, then the end record. A
// byte more is no delta of such a file.
TEST(EngineFailures, DensestDeltaOfTheHeaderSizeIsTaken) {
  Bytes orig = RandomBytes(300000, 17), mod;
  Bytes delta = crafted::ReversingDelta(orig, mod);
  // A copy record takes 16 bytes, 8 of length and 8 of offset, and the end record 32. One copy per
  // output byte gives 16032 bytes of delta for 1000 bytes of output. The assertion ensures that
  // the crafted delta sits exactly on the limit.
  ASSERT_EQ(delta.size(), 16 * mod.size() + 32);
  const Bytes head = crafted::PatchHeader(static_cast<int64_t>(mod.size()), true);
  Bytes out;
  TJobResult r = ApplyPatch(orig, Cat(head, crafted::ZLibBody(delta)), out);
  EXPECT_EQ(r.code, EBD_Success) << r.msg;
  EXPECT_TRUE(out == mod);

  // One byte over the limit is refused already in Prepare, unlike the size mismatches of the test
  // above, which fail in the step.
  delta.push_back(0);
  r = ApplyPatch(orig, Cat(head, crafted::ZLibBody(delta)), out);
  EXPECT_FALSE(r.prepared);
  EXPECT_EQ(r.code, EBD_NotValidPatchFile);
  EXPECT_EQ(r.msg, kCorruptPatch);
}

TEST(EngineFailures, DeltaCutShortOrCopyPastTheOriginalFailsWithTheReadError) {
  Bytes orig = RandomBytes(300000, 14), mod = orig;
  Bytes fresh = RandomBytes(150000, 15);  // literals longer than any read-ahead
  mod.insert(mod.begin() + 100000, fresh.begin(), fresh.end());
  // Without compression the delta lies in the patch as it is, so its records can be walked below
  // to find the cut points.
  Bytes plain = MakePatch(MakeHash(orig), mod, ECL_None);
  ASSERT_EQ(plain[14], 0);  // uncompressed body
  const Bytes head(plain.begin(), plain.begin() + 15), delta(plain.begin() + 15, plain.end());

  // Cut points inside each kind of field: a length, a copy's offset, literal
  // data, the end record's size and checksum, and no end record at all.
  std::vector<size_t> cuts = {4};
  size_t pos = 0;
  bool copyCut = false, literalCut = false;
  // Walks the records. Each starts with a signed 64-bit length: negative is a copy with an 8-byte
  // offset behind it, positive is that many literal bytes, and zero starts the end record. The
  // loop leaves pos at that end record.
  for (;;) {
    int64_t len = I64At(delta, pos);
    if (len == 0) break;
    // Twelve bytes in is past the 8-byte length and halfway through the copy's offset.
    if (len < 0 && !copyCut) cuts.push_back(pos + 12), copyCut = true;
    // Half the literal is left in: a run of 1000 bytes is cut 508 bytes after the start of its
    // record.
    if (len > 0 && !literalCut) cuts.push_back(pos + 8 + static_cast<size_t>(len) / 2), literalCut = true;
    pos += 8 + (len < 0 ? 8 : static_cast<size_t>(len));
  }
  // Without both kinds of record in the delta, the loop would have silently left out a cut.
  ASSERT_TRUE(copyCut && literalCut);
  // Cutting at pos removes the whole end record, pos + 12 stops halfway through its size field,
  // and five bytes off the end stops inside the checksum.
  cuts.insert(cuts.end(), {pos, pos + 12, delta.size() - 5});

  for (size_t cut : cuts) {
    const Bytes part(delta.begin(), delta.begin() + static_cast<std::ptrdiff_t>(cut));
    // The same cut delta, read from the patch itself and unpacked from a block.
    Bytes packed(0x80000);
    int32_t zs = TBlockCoder().ZLibCompress(part.data(), static_cast<int32_t>(part.size()), packed.data(), 0x80000, 1);
    packed.resize(static_cast<size_t>(zs));
    Bytes zhead = head;
    zhead[14] = 1;
    // The flag byte tells the reader which form it gets. Both must end in the same code and text,
    // so a block that unpacks well does not hide that the delta inside is incomplete.
    for (const Bytes& p :
         {Cat(head, part), Cat(zhead, Block(static_cast<uint32_t>(cut), static_cast<uint32_t>(zs), packed))}) {
      Bytes out;
      TJobResult r = ApplyPatch(orig, p, out);
      EXPECT_EQ(r.code, EBD_WritingToNewFile) << cut << " flag " << int(p[14]);
      EXPECT_EQ(r.msg, "Stream read error") << cut << " flag " << int(p[14]);
    }
  }

  Bytes out;
  // The uncut patch must work, which shows that the failures above come from the cuts alone.
  ASSERT_EQ(ApplyPatch(orig, plain, out).code, EBD_Success);
  EXPECT_EQ(out, mod);
  // An original shorter than the copies need.
  TJobResult r = ApplyPatch(Bytes(orig.begin(), orig.begin() + 250000), plain, out);
  EXPECT_EQ(r.code, EBD_WritingToNewFile);
  EXPECT_EQ(r.msg, "Stream read error");
}

TEST(EngineFailures, PatchTooBigAndItsFileIsRemoved) {
  TTestFolder dir;
  Bytes orig = RandomBytes(50000, 8), mod = RandomBytes(50000, 9);
  std::string h = dir.File("h.ztch"), p = dir.File("p.ztc");
  WriteFileBytes(h, MakeHash(orig));
  TBytesStream m(mod);
  {
    // The two random files share nothing, so the patch needs about 50000 bytes of literals and
    // cannot stay within the limit of 100 passed to RunDiff.
    TDeltaDiff e(true, ECL_Default, &m, h, p, "", EBD_CRC128);
    TJobResult r = RunDiff(e, 100);
    EXPECT_EQ(r.code, EBD_DiffTooBig);
    EXPECT_EQ(r.msg, "The patch file is too big");
    // The refused patch file still exists while the engine lives; its destructor removes it, so
    // the next check stands outside the scope.
    EXPECT_TRUE(FileExistsT(p));
  }
  EXPECT_FALSE(FileExistsT(p));
  EXPECT_TRUE(dir.TempFiles().empty());
}

TEST(EngineFailures, FullDiskEndsInTheWriteCodeOfEachEngine) {
  TTestFolder dir;
  // Unrelated random data gives outputs far larger than the number handed to each TFullDiskStream:
  // the patch is almost all literals and the rebuilt file is 400000 bytes.
  Bytes orig = RandomBytes(400000, 10), mod = RandomBytes(400000, 11);
  {
    TBytesStream src(orig);
    TFullDiskStream hash(100);
    TDeltaHashing e(EBD_CRC128, true, ECL_None, &src, &hash);
    TJobResult r = RunHash(e);
    EXPECT_EQ(r.code, EBD_WritingToHashFile);
    EXPECT_EQ(r.last, -1);
  }
  Bytes hashBytes = MakeHash(orig);
  {
    TBytesStream hash(hashBytes), m(mod);
    TFullDiskStream patch(1000);
    TDeltaDiff e(true, ECL_Default, &m, &hash, &patch, nullptr, EBD_CRC128);
    TJobResult r = RunDiff(e);
    EXPECT_EQ(r.code, EBD_WritingToDiffFile);
  }
  Bytes patchBytes = MakePatch(hashBytes, mod);
  {
    TBytesStream o(orig), p(patchBytes);
    TFullDiskStream out(1000);
    TDeltaPatch e(&o, &p, &out, -1);
    TJobResult r = RunPatch(e);
    EXPECT_EQ(r.code, EBD_WritingToNewFile);
  }
  EXPECT_TRUE(dir.TempFiles().empty());
}

// A file system that reports only at the close that it lost written bytes:
// the last step fails with the engine's write code and the system's text,
// and a writer removes the output it made.
TEST(EngineFailures, FailedCloseOfTheOutputFailsTheLastStep) {
  TTestFolder dir;
  Bytes orig = RandomBytes(300000, 30), mod = orig;
  mod[1000] ^= 1;
  const Bytes hashBytes = MakeHash(orig), patchBytes = MakePatch(hashBytes, mod);
  struct TCase {
    const char* output;
    TBDErrors code;
    bool removes;
  };
  const TCase cases[] = {{"h.ztch", EBD_WritingToHashFile, true},
                         {"p.ztc", EBD_WritingToDiffFile, true},
                         {"out.bin", EBD_WritingToNewFile, false}};
  for (const TCase& c : cases) {
    const std::string out = dir.File(c.output);
    TBytesStream o(orig), m(mod), h(hashBytes), p(patchBytes);
    TJobResult r;
    {
      // Declared before the engine, so it is still in effect when the engine is destroyed, and
      // gone before the test looks at the files.
      TFailingCloses failing;
      if (c.code == EBD_WritingToHashFile) {
        TDeltaHashing e(EBD_CRC128, true, ECL_Default, &o, out);
        r = RunHash(e);
      } else if (c.code == EBD_WritingToDiffFile) {
        TDeltaDiff e(true, ECL_Default, &m, &h, out, "", EBD_CRC128);
        r = RunDiff(e);
      } else {
        TDeltaPatch e(&o, &p, out, -1);
        r = RunPatch(e);
      }
    }
    EXPECT_EQ(r.last, -1) << c.output;
    EXPECT_EQ(r.code, c.code) << c.output;
    EXPECT_EQ(r.msg, SysErrorMessage(NetworkIoError())) << c.output;
    // For the rebuilt file the test makes no claim about what remains; removal is required just of
    // the hash and patch writers.
    if (c.removes) {
      EXPECT_FALSE(FileExistsT(out)) << c.output;
    }
  }
  EXPECT_TRUE(dir.TempFiles().empty());
}

namespace {
// Reports a size other than what it delivers: a file that changed while it
// was read.
class TLyingSizeStream : public TBytesStream {
 public:
  using TBytesStream::TBytesStream;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    // Seeking to the end gives one byte more than the data has, 30001 for 30000, while reads are
    // untouched. The engine sees the difference once it has read everything.
    if (origin == TSeekOrigin::soEnd) return TBytesStream::Seek(offset + 1, origin);
    return TBytesStream::Seek(offset, origin);
  }
};
}  // namespace

TEST(EngineFailures, ModifiedFileThatChangesSizeFailsTheLastStep) {
  Bytes orig = RandomBytes(30000, 12);
  TBytesStream hash(MakeHash(orig));
  TLyingSizeStream mod(orig);
  TBytesStream patch;
  TDeltaDiff e(true, ECL_Default, &mod, &hash, &patch, nullptr, EBD_CRC128);
  TJobResult r = RunDiff(e);
  EXPECT_EQ(r.code, EBD_SourceMayHaveChanged);
  EXPECT_EQ(r.msg, "The modified file changed while it was read (30001 bytes expected, 30000 read)");
  EXPECT_EQ(r.last, -1);
}

// An input whose reads end before the size it had at the start (a stale size
// on a network file system, a file cut short while it is read) has changed:
// every engine that reads it says which file, and a writer leaves no output.
// The hash writer reads on the caller's thread, or on workers at offsets.
TEST(EngineFailures, InputThatReadsShortOfItsSizeHasChanged) {
  TTestFolder dir;
  const int64_t kSize = 600000, kEnd = 200000;
  const Bytes orig = RandomBytes(kSize, 31);
  Bytes mod = orig;
  mod[kSize - 10] ^= 1;  // the patch copies the original up to its end
  WriteFileBytes(dir.File("orig"), orig);
  WriteFileBytes(dir.File("mod"), mod);
  const Bytes hashBytes = MakeHash(orig), patchBytes = MakePatch(hashBytes, mod);
  const std::string original = "The original file changed while it was read (600000 bytes expected, 200000 read)";
  const std::string modified = "The modified file changed while it was read (600000 bytes expected, 200000 read)";
  struct TCase {
    const char* engine;
    int32_t threads;
    const char* input;
    // Refers to the two strings above, which outlive the table.
    const std::string& text;
  };
  const TCase cases[] = {{"hash", 0, "orig", original},
                         {"hash", 2, "orig", original},
                         {"diff", 0, "mod", modified},
                         {"patch", 0, "orig", original}};
  for (const TCase& c : cases) {
    const std::string engine = c.engine, out = dir.File("out");
    // A real file is needed because the fault is tied to its handle. Its size stays 600000; just
    // the reads stop at 200000.
    TFileStream input(dir.File(c.input), fmOpenRead | fmShareDenyWrite);
    TBytesStream h(hashBytes), p(patchBytes);
    TJobResult r;
    {
      TReadsEndEarly cut(input.Handle(), kEnd);
      if (engine == "hash") {
        TDeltaHashing e(EBD_CRC128, true, ECL_Default, &input, out);
        // Has to be set before the run. With 2 the reads come from workers, which must report the
        // same totals as the single-threaded pass.
        e.SetSumThreads(c.threads);
        r = RunHash(e);
      } else if (engine == "diff") {
        TDeltaDiff e(true, ECL_Default, &input, &h, out, std::string(), EBD_CRC128);
        r = RunDiff(e);
      } else {
        TDeltaPatch e(&input, &p, out, -1);
        r = RunPatch(e);
      }
    }
    const std::string where = engine + " " + std::to_string(c.threads);
    EXPECT_EQ(r.last, -1) << where;
    EXPECT_EQ(r.code, EBD_SourceMayHaveChanged) << where;
    EXPECT_EQ(r.msg, c.text) << where;
    // All cases share one output name. The writers must leave nothing, so the next case starts
    // without the file, and the patch case, whose output is not checked, comes last.
    if (engine != "patch") {
      EXPECT_FALSE(FileExistsT(out)) << where;
    }
  }
  // An original that reads whole but is shorter than a copy needs: the
  // patch is at fault, as before.
  WriteFileBytes(dir.File("short"), Bytes(orig.begin(), orig.begin() + kEnd));
  TFileStream shortOriginal(dir.File("short"), fmOpenRead | fmShareDenyWrite);
  TBytesStream p(patchBytes), out;
  TDeltaPatch e(&shortOriginal, &p, &out, -1);
  TJobResult r = RunPatch(e);
  EXPECT_EQ(r.code, EBD_WritingToNewFile);
  EXPECT_EQ(r.msg, "Stream read error");
  EXPECT_TRUE(dir.TempFiles().empty());
}

TEST(EngineFailures, WrongOriginalKeepsThePartialOutputAndNoTemporaryFile) {
  TTestFolder dir;
  Bytes orig = RandomBytes(300000, 13), mod = orig;
  mod[5] ^= 1;
  Bytes p = MakePatch(MakeHash(orig), mod);
  std::string out = dir.File("out.bin");
  Bytes wrong = orig;
  // The wrong original has the right length, so all copies can be read and the failure is neither
  // a read error nor a size mismatch. The flipped byte shows in the checksum of what was rebuilt.
  wrong[100000] ^= 1;
  TBytesStream w(wrong), pin(p);
  {
    TDeltaPatch e(&w, &pin, out, -1);
    TJobResult r = RunPatch(e);
    EXPECT_EQ(r.code, EBD_SourceMayHaveChanged);
    EXPECT_EQ(r.msg, "");
  }
  EXPECT_TRUE(FileExistsT(out));
  EXPECT_TRUE(dir.TempFiles().empty());
}

TEST(EngineFailures, NothingIsDeletedThatTheEngineDidNotCreate) {
  TTestFolder dir;
  std::string h = dir.File("missing.ztch"), p = dir.File("keep.ztc");
  WriteFileBytes(p, Bytes{1, 2, 3});
  TBytesStream m(RandomBytes(100, 14));
  {
    TDeltaDiff e(true, ECL_Default, &m, h, p, "", EBD_CRC128);
    // The missing hash file ends the run before the patch file is opened for writing, so the three
    // bytes already there must survive both the run and the destructor.
    EXPECT_EQ(RunDiff(e).code, EBD_OpenHashFailed);
  }
  EXPECT_EQ(ReadFileBytes(p), (Bytes{1, 2, 3}));
  // An uncreatable hash file (its folder is a file) leaves nothing behind.
  std::string blocker = dir.File("blocker");
  WriteFileBytes(blocker, Bytes{9});
  TBytesStream src(RandomBytes(100, 15));
  {
    // A path below a regular file cannot be created on any platform, which makes this failure
    // independent of permissions.
    TDeltaHashing e(EBD_CRC128, true, ECL_Default, &src, blocker + PathSep() + "x.ztch");
    EXPECT_EQ(RunHash(e).code, EBD_CreateHashFile);
  }
  EXPECT_EQ(ReadFileBytes(blocker), (Bytes{9}));
  EXPECT_TRUE(dir.TempFiles().empty());
}

TEST(EngineOutputs, ReadOnlyOutputsEndReadOnlyWritableOnesStayWritable) {
  TTestFolder dir;
  Bytes orig = RandomBytes(40000, 16), mod = RandomBytes(40000, 17);
  for (bool ro : {true, false}) {
    std::string h = dir.File(ro ? "ro.ztch" : "rw.ztch"), p = dir.File(ro ? "ro.ztc" : "rw.ztc"),
                o = dir.File(ro ? "ro.out" : "rw.out");
    // The outputs exist beforehand, so the engines must replace files that are already there,
    // read-only ones included, and carry the attribute over to the result.
    for (const std::string& f : {h, p, o}) {
      WriteFileBytes(f, Bytes{0});
      SetReadOnlyT(f, ro);
    }
    TBytesStream src(orig), m(mod), oi(orig);
    {
      // The scopes matter: the hash engine has to be gone before the patch writer opens h, and the
      // patch writer before p is read.
      TDeltaHashing e(EBD_CRC128, true, ECL_Default, &src, h);
      ASSERT_EQ(RunHash(e).code, EBD_Success);
    }
    {
      TDeltaDiff e(true, ECL_Default, &m, h, p, "", EBD_CRC128);
      ASSERT_EQ(RunDiff(e).code, EBD_Success);
    }
    {
      TFileStream pin(p, fmOpenRead | fmShareDenyWrite);
      TDeltaPatch e(&oi, &pin, o, -1);
      ASSERT_EQ(RunPatch(e).code, EBD_Success);
    }
    for (const std::string& f : {h, p, o}) EXPECT_EQ(IsReadOnlyT(f), ro) << f;
    EXPECT_EQ(ReadFileBytes(o), mod);
    // Windows refuses to delete read-only files, so the attribute is cleared before the test
    // folder goes out of scope.
    for (const std::string& f : {h, p, o}) SetReadOnlyT(f, false);
  }
}
