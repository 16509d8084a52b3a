// A temporary folder on a full volume: the temporary file is made, then its
// writes fail. Each job names the folder and the system's reason, under the
// code it always had, on Linux and with the Windows program under Wine.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "classlib/SysUtils.h"
#include "ztc_fixture.h"

namespace {

class FullTemp : public ZtcTest {
 protected:
  void SetUp() override {
    ZtcTest::SetUp();
    Write("t", TextBytes(300000));
    Write("t2", TextBytes(310000));
    ASSERT_EQ(Run({"-c", "t", "t2", "tp", "-h", "t", "th"}).Code, 0);
    ASSERT_EQ(Read("tp")[14], 1);  // the body is in blocks, which -p unpacks to a temporary file
    Vol = Dir / "vol";
    std::filesystem::create_directory(Vol);
    // A tmpfs of 64 KiB, filled up: mounting needs root.
    if (::mount("zen-fulltemp", PathUtf8(Vol).c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0777") != 0) {
      Skip = std::string("no small volume to fill (tmpfs mount: ") + std::strerror(errno) + ")";
      return;
    }
    Mounted = true;
    int fd = ::open(PathUtf8(Vol / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }
  void TearDown() override {
    if (Mounted) ::umount2(PathUtf8(Vol).c_str(), MNT_DETACH);
    ZtcTest::TearDown();
  }

  struct TCase {
    std::vector<std::string> Args;  // the output is the last word
    int Code;
    std::string Before, After;  // the last line around the folder's failure
  };
  // The jobs that write a temporary file.
  static std::vector<TCase> Cases() {
    return {
        {{"-p", "t", "tp", "n"}, 16, "Failed to create new file: ",
         " (Error 16 = The patch file is corrupted or not a patch file)"},
        {{"-a", "th", "t2", "p"}, 19, "Failed to create patch file: ",
         " (Error 19 = The hash file is corrupted or not a hash file)"},
        {{"-c", "t", "t2", "p"}, 5,
         "Failed to create patch file: Failed to create hash file: There was an error writing to the hash file (",
         ", 5) (Error 5 = There was an error writing to the hash file)"},
    };
  }
  void Check(const TZtcOptions& aOptions, const std::string& aNamed, const char* aWho) {
    for (const TCase& c : Cases()) {
      TZtcRun r = RunZtc(c.Args, Dir, Temp, aOptions);
      EXPECT_EQ(r.Code, c.Code) << aWho << " " << c.Args[0] << "\n" << r.Out;
      std::string last = r.Out;
      while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) last.pop_back();
      last = last.substr(last.find_last_of('\n') + 1);
      EXPECT_EQ(last, c.Before + aNamed + c.After) << aWho;
      EXPECT_FALSE(Exists(c.Args.back())) << aWho << " " << c.Args[0];
      std::vector<std::string> left;
      for (const auto& e : std::filesystem::directory_iterator(Vol)) left.push_back(PathUtf8(e.path().filename()));
      EXPECT_EQ(left, std::vector<std::string>{"filler"}) << aWho << " " << c.Args[0];
    }
  }

  std::filesystem::path Vol;
  bool Mounted = false;
  std::string Skip;
};

TEST_F(FullTemp, EveryJobNamesTheFolder) {
  if (!Mounted) GTEST_SKIP() << Skip;
  const std::string named = "Cannot write a temporary file in " + PathUtf8(Vol) + ": " + SysErrorMessage(ENOSPC);
  TZtcOptions o;
  o.Env = {{"TMPDIR", PathUtf8(Vol)}};
  Check(o, named, "native");
}

// The Windows form of a Linux path under Wine (drive Z: is the root).
std::string WineName(const std::filesystem::path& aPath) {
  std::string s = "Z:" + PathUtf8(aPath);
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// Wine gives a Windows program the temporary folder of the Windows
// environment and takes no TMP or TEMP from the Linux one: the command
// interpreter of the Wine prefix sets them, then starts the program.
TEST_F(FullTemp, EveryJobNamesTheFolderUnderWine) {
  if (!Mounted) GTEST_SKIP() << Skip;
  const std::string exe = WindowsZtc();
  if (exe.empty()) GTEST_SKIP() << "no Windows build of ZTC or no Wine here";
  TZtcOptions wine;
  RunUnderWine(wine, exe);
  ASSERT_EQ(RunZtc({"-help"}, Dir, Temp, wine).Code, 0);  // the prefix is made
  // The prefix of cmake/wine-run.sh: in the nearest build tree above the program.
  std::filesystem::path build = std::filesystem::path(exe).parent_path();
  while (!std::filesystem::exists(build / "CMakeCache.txt") && build != build.root_path()) build = build.parent_path();
  const std::filesystem::path cmd = build / "wineprefix/drive_c/windows/system32/cmd.exe";
  ASSERT_TRUE(std::filesystem::exists(cmd)) << PathUtf8(cmd);
  const std::string folder = WineName(Vol);
  wine.Prefix.insert(wine.Prefix.end(),
                     {PathUtf8(cmd), "/c", "set", "TMP=" + folder + "&&", "set", "TEMP=" + folder + "&&"});
  wine.Program = WineName(exe);
  // Wine's text for ERROR_DISK_FULL.
  Check(wine, "Cannot write a temporary file in " + folder + ": Disk full", "Wine");
}

}  // namespace
