// Patches made by the Linux build apply with the Windows build under Wine,
// and the other way round, giving the same bytes.
#include <unistd.h>

#include <cstdlib>
#include <gtest/gtest.h>

#include "ztc_fixture.h"

namespace {

// The Windows program: ZEN_WINDOWS_ZTC, else the windows-x64 build of this
// source tree.
std::string WindowsZtc() {
  const char* env = std::getenv("ZEN_WINDOWS_ZTC");
  std::string path = env && *env ? env : std::string(ZEN_SOURCE_DIR) + "/build/windows-x64/ZTC.exe";
  return std::filesystem::exists(path) ? path : std::string();
}

bool WineInstalled() { return std::system("command -v wine >/dev/null 2>&1") == 0; }

using CrossPlatform = ZtcTest;

TEST_F(CrossPlatform, PatchesTravelBothWays) {
  std::string exe = WindowsZtc();
  if (exe.empty() || !WineInstalled()) GTEST_SKIP() << "no Windows build of ZTC or no Wine here";
  TZtcOptions wine;
  wine.Prefix = {std::string(ZEN_SOURCE_DIR) + "/cmake/wine-run.sh"};
  wine.Program = exe;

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
