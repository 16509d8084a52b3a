// A terminal that really goes away during a job: its pty closes, the kernel
// hangs it up and sends SIGHUP, and no line reaches it any more.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ztc_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

struct THangUp {
  int Code = -1;     // exit code, or 128 + the signal that ended the run
  std::string Seen;  // what the terminal showed before it went
};

// Runs ZTC on a terminal of its own and closes the terminal once the job has
// written its first progress mark.
THangUp RunAndHangUp(const std::vector<std::string>& aArgs, const std::filesystem::path& aFolder,
                     const std::filesystem::path& aTemp) {
  THangUp result;
  std::vector<std::string> words = {ZTC_PROGRAM};
  words.insert(words.end(), aArgs.begin(), aArgs.end());
  const std::string folder = PathUtf8(aFolder), temp = PathUtf8(aTemp);
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return result;
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) _exit(125);
    ::setenv("TMPDIR", temp.c_str(), 1);
    ::setenv("LC_ALL", "C", 1);
    // As in a login session, whatever the test runner was started with.
    ::signal(SIGHUP, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (result.Seen.find('#') == std::string::npos && Clock::now() < until) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0)
      result.Seen.append(buf, static_cast<size_t>(n));
    else if (n < 0 && errno != EINTR)
      break;
  }
  ::close(master);
  int status = 0;
  pid_t done = 0;
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < until + std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (done != pid) {
    // The hang-up did not end the job.
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return result;
  }
  result.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

using HangUp = ZtcTest;

// The job ends as aborted: code 1 and its output gone, although its
// "User aborted" line cannot be written.
TEST_F(HangUp, ClosedTerminalEndsTheJobWithCodeOne) {
  // A sparse original: a long job that costs no disk.
  Write("big", "");
  std::filesystem::resize_file(P("big"), uintmax_t{64} << 30);
  THangUp r = RunAndHangUp({"-h", "big", "h", "-h", "big", "after"}, Dir, Temp);
  ASSERT_NE(r.Seen.find('#'), std::string::npos) << r.Seen;
  EXPECT_EQ(r.Code, 1) << r.Seen;
  EXPECT_FALSE(Exists("h"));
  EXPECT_FALSE(Exists("after"));
  EXPECT_TRUE(TempEntries().empty());
}

}  // namespace
