// The size in a patch's header binds the rebuilt file: a body that rebuilds
// any other size is a corrupt patch and its output goes, while a body as
// dense as a file of that size can need rebuilds it.
#include <gtest/gtest.h>

#include "classlib/ByteOrder.h"
#include "tests/common/CraftedPatch.h"
#include "ztc_fixture.h"

namespace {

const std::string kCorruptLine =
    "Failed to create new file: The patch file is corrupted or not a patch file (Error 16 = The patch file is "
    "corrupted or not a patch file)";

std::string Text(const crafted::TBytes& b) { return std::string(b.begin(), b.end()); }
crafted::TBytes BytesOf(const std::string& s) { return crafted::TBytes(s.begin(), s.end()); }

class PatchSize : public ZtcTest {};

TEST_F(PatchSize, BodyThatRebuildsAnotherSizeFailsAndLeavesNoOutput) {
  const std::string original = RandomBytes(1000000, 21);
  // A stretch of text, so that the delta compresses.
  const std::string modified = original.substr(0, 400000) + TextBytes(100000) + original.substr(500000);
  Write("o", original);
  Write("m", modified);
  ASSERT_EQ(Run({"-z", "0", "-c", "o", "m", "plain.ztc"}).Code, 0);
  ASSERT_EQ(Run({"-c", "o", "m", "packed.ztc"}).Code, 0);
  const crafted::TBytes plain = BytesOf(Read("plain.ztc")), packed = BytesOf(Read("packed.ztc"));
  ASSERT_EQ(plain[14], 0);
  ASSERT_EQ(packed[14], 1);
  ASSERT_EQ(GetI64LE(plain.data() + 6), 1000000);
  const crafted::TBytes plainHead(plain.begin(), plain.begin() + 15), packedHead(packed.begin(), packed.begin() + 15);
  crafted::TBytes oneMore = packed;
  PutI64LE(oneMore.data() + 6, 1000001);

  struct Case {
    const char* Name;
    std::string Patch;
  } cases[] = {
      // A preallocated download that stopped after the header.
      {"zeroed.ztc", Text(plainHead) + std::string(plain.size() - 15, '\0')},
      // The zeros that a lost write leaves in the unpacked body.
      {"unpacks-to-zeros.ztc", Text(packedHead) + Text(crafted::ZLibBody(crafted::TBytes(32, 0)))},
      {"one-byte-more.ztc", Text(oneMore)},
  };
  for (const Case& c : cases) {
    Write(c.Name, c.Patch);
    TZtcRun r = Run({"-p", "o", c.Name, "new.bin"});
    EXPECT_EQ(r.Code, 16) << c.Name << "\n" << r.Out;
    ASSERT_FALSE(r.Lines().empty()) << c.Name;
    EXPECT_EQ(r.Lines().back(), kCorruptLine) << c.Name;
    EXPECT_FALSE(Exists("new.bin")) << c.Name;
    EXPECT_TRUE(TempEntries().empty()) << c.Name;
  }
}

// 300,000 one-byte copies: 4.8 MB of records for a 300 KB file.
TEST_F(PatchSize, DensestDeltaOfACompressedPatchRebuilds) {
  const crafted::TBytes original = BytesOf(RandomBytes(300000, 22));
  crafted::TBytes modified;
  const crafted::TBytes delta = crafted::ReversingDelta(original, modified);
  Write("o", Text(original));
  Write("dense.ztc", Text(crafted::PatchHeader(300000, true)) + Text(crafted::ZLibBody(delta)));
  TZtcRun r = Run({"-p", "o", "dense.ztc", "new.bin"});
  EXPECT_EQ(r.Code, 0) << r.Out;
  EXPECT_TRUE(Read("new.bin") == Text(modified));
  EXPECT_TRUE(TempEntries().empty());
}

}  // namespace
