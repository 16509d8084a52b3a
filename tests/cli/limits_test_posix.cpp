// Under a limit of one process (a container's pids limit, ulimit -u) no
// worker thread can be started: the packing then runs on the job's own
// thread and the patch is the same.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "ztc_fixture.h"

namespace {

// The limit binds only a user without the right to pass it: the run drops
// to "nobody" first.
const char* const kSetpriv = "/usr/bin/setpriv";
const char* const kPrlimit = "/usr/bin/prlimit";

class Limits : public ZtcTest {
 protected:
  TZtcOptions OneProcess() const {
    TZtcOptions o;
    o.Prefix = {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups", kPrlimit, "--nproc=1", "--"};
    // LeakSanitizer's check at exit needs a thread of its own.
    o.Env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
    return o;
  }
};

TEST_F(Limits, WithoutWorkerThreadsCompressedJobsWriteTheSamePatches) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user under the limit";
  if (::access(kSetpriv, X_OK) != 0 || ::access(kPrlimit, X_OK) != 0) GTEST_SKIP() << "setpriv or prlimit is missing";
  const std::string original = TextBytes(900000);
  std::string modified = original.substr(0, 400000) + RandomBytes(20000, 3) + original.substr(400000);
  modified += TextBytes(1200000).substr(7, 1100000);
  Write("a", original);
  Write("b", modified);
  std::filesystem::permissions(Dir, std::filesystem::perms::all);
  std::filesystem::permissions(Temp, std::filesystem::perms::all);

  // A second process or thread must be refused under this limit, or the
  // test shows nothing.
  TZtcOptions shell = OneProcess();
  shell.Program = "/bin/sh";
  if (Run({"-c", "/bin/true & wait $!"}, shell).Code == 0) GTEST_SKIP() << "the process limit does not bind here";

  for (const char* level : {"1", "2", "3"}) {
    SCOPED_TRACE(level);
    TZtcRun r = Run({"-z", level, "-c", "a", "b", "p.ztc", "-h", "a", "h.ztch", "-a", "h.ztch", "b", "ph.ztc",
                     "-p", "a", "p.ztc", "out"},
                    OneProcess());
    EXPECT_EQ(r.Code, 0) << r.Out;
    EXPECT_EQ(Read("out"), modified);
    TZtcRun ref = Run({"-z", level, "-c", "a", "b", "ref.ztc", "-h", "a", "ref.ztch", "-a", "ref.ztch", "b", "refh.ztc"});
    ASSERT_EQ(ref.Code, 0) << ref.Out;
    EXPECT_EQ(Read("p.ztc"), Read("ref.ztc"));
    EXPECT_EQ(Read("ph.ztc"), Read("refh.ztc"));
    EXPECT_EQ(Read("h.ztch"), Read("ref.ztch"));
  }
}

}  // namespace
