// Share modes of the file layer: an open refuses the second opens that its
// share bits deny, on POSIX as on Windows.
#include <gtest/gtest.h>

#include <string>

#include "classlib/Classes.h"
#include "fixture.h"

namespace {

// Opens with `first`, then tries a second open with `second` while the
// first handle is open.
struct ShareCase {
  const char* what;
  uint16_t first;
  uint16_t second;
  bool allowed;
  bool windowsOnly;  // two levels of lock cannot tell it (see fixture.h)
};

class ShareModeTest : public ::testing::TestWithParam<ShareCase> {
 protected:
  TempFolder dir;
};

bool IsCreate(uint16_t aMode) { return (aMode & fmCreate) == fmCreate; }

TEST_P(ShareModeTest, SecondOpen) {
  const ShareCase& c = GetParam();
  if (c.windowsOnly && !FullShareModes()) GTEST_SKIP() << "kept only where every share mode is kept";
  const std::string name = dir.Name("shared.bin");
  { TFileStream(name, fmCreate).WriteBuffer("data", 4); }
  {
    TFileStream first(name, c.first);
    if (c.allowed) {
      TFileStream second(name, c.second);
      // A first open by fmCreate has emptied the file.
      if ((c.second & 3) == fmOpenRead && !IsCreate(c.second) && !IsCreate(c.first)) {
        char buf[4];
        second.ReadBuffer(buf, 4);
        EXPECT_EQ(std::string(buf, 4), "data");
      }
      return;
    }
    const std::string text = SysErrorMessage(SharingViolationCode());
    try {
      TFileStream second(name, c.second);
      FAIL() << "second open was allowed";
    } catch (const EFOpenError& e) {
      EXPECT_FALSE(IsCreate(c.second));
      EXPECT_EQ(e.Message(), "Cannot open file \"" + name + "\". " + text);
    } catch (const EFCreateError& e) {
      EXPECT_TRUE(IsCreate(c.second));
      EXPECT_EQ(e.Message(), "Cannot create file \"" + name + "\". " + text);
    }
  }
  // The refused opener changed nothing: a refused creator has not emptied
  // the file.
  if (!IsCreate(c.first)) {
    TFileStream check(name, fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(check.Size(), 4);
  }
}

const ShareCase kShareCases[] = {
    {"DenyWriteAllowsReader", fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyNone, true, false},
    {"DenyWriteAllowsDenyWriteReader", fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true, false},
    {"DenyWriteDeniesWriter", fmOpenRead | fmShareDenyWrite, fmOpenWrite | fmShareDenyNone, false, false},
    {"DenyWriteDeniesReadWriter", fmOpenRead | fmShareDenyWrite, fmOpenReadWrite | fmShareDenyNone, false, false},
    {"DenyWriteDeniesCreator", fmOpenRead | fmShareDenyWrite, fmCreate | fmShareDenyWrite, false, false},
    {"ExclusiveDeniesReader", fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyNone, false, true},
    {"ExclusiveDeniesDenyWriteReader", fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyWrite, false, false},
    {"CompatDeniesReader", fmOpenRead | fmShareCompat, fmOpenRead | fmShareDenyNone, false, true},
    {"DenyReadDeniesReader", fmOpenWrite | fmShareDenyRead, fmOpenRead | fmShareDenyNone, false, true},
    {"DenyReadAllowsWriter", fmOpenWrite | fmShareDenyRead, fmOpenWrite | fmShareDenyNone, true, true},
    {"DenyNoneAllowsWriter", fmOpenRead | fmShareDenyNone, fmOpenReadWrite | fmShareDenyNone, true, false},
    // A new file keeps its share bits: others may read it, not write it.
    {"CreateDenyWriteAllowsReader", fmCreate | fmShareDenyWrite, fmOpenRead | fmShareDenyNone, true, false},
    {"CreateDenyWriteDeniesWriter", fmCreate | fmShareDenyWrite, fmOpenWrite | fmShareDenyNone, false, false},
    {"CreateDenyWriteDeniesDenyWriteReader", fmCreate | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, false,
     false},
    {"CreateDenyWriteDeniesCreator", fmCreate | fmShareDenyWrite, fmCreate | fmShareDenyWrite, false, false},
    {"WriterDeniesCreator", fmOpenWrite | fmShareDenyWrite, fmCreate | fmShareDenyWrite, false, false},
};

INSTANTIATE_TEST_SUITE_P(Share, ShareModeTest, ::testing::ValuesIn(kShareCases),
                         [](const ::testing::TestParamInfo<ShareCase>& i) { return std::string(i.param.what); });

// Closing the first open lets the next one in.
TEST(ShareModes, ClosedOpenHoldsNothing) {
  TempFolder dir;
  const std::string name = dir.Name("closed.bin");
  { TFileStream(name, fmCreate | fmShareDenyWrite).WriteBuffer("data", 4); }
  TFileStream again(name, fmCreate | fmShareDenyWrite);
  EXPECT_EQ(again.Size(), 0);
}

}  // namespace
