// Patches made by the Linux build apply with the Windows build under Wine,
// and the other way round, giving the same bytes.
#include <gtest/gtest.h>

#include "ztc_fixture.h"

namespace {

using CrossPlatform = ZtcTest;

TEST_F(CrossPlatform, PatchesTravelBothWays) {
  std::string exe = WindowsZtc();
  if (exe.empty()) GTEST_SKIP() << "no Windows build of ZTC or no Wine here";
  TZtcOptions wine;
  RunUnderWine(wine, exe);

  std::string original = RandomBytes(900000, 11);
  std::string modified = original.substr(0, 400000) + RandomBytes(123457, 12) + original.substr(380000);
  Write("a", original);
  Write("b", modified);

  ASSERT_EQ(Run({"-c", "a", "b", "native.ztc"}).Code, 0);
  TZtcRun r = Run({"-c", "a", "b", "win.ztc", "-p", "a", "native.ztc", "from native"}, wine);
  ASSERT_EQ(r.Code, 0) << r.Out;
  ASSERT_EQ(Run({"-p", "a", "win.ztc", "from win"}).Code, 0);
  EXPECT_EQ(Read("from native"), modified);
  EXPECT_EQ(Read("from win"), modified);

  // A hash file made on one side serves the other.
  ASSERT_EQ(Run({"-h", "a", "win.ztch"}, wine).Code, 0);
  ASSERT_EQ(Run({"-a", "win.ztch", "b", "via hash.ztc", "-p", "a", "via hash.ztc", "via hash"}).Code, 0);
  EXPECT_EQ(Read("via hash"), modified);
}

}  // namespace
