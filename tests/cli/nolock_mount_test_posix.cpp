// On Linux: on a file system whose flock fails (here our own FUSE
// pass-through, tests/tools/nolock_fs_posix.cpp) every job runs, unlocked;
// where that file system reports a lost write-back at the close, or where an
// input reads short of its size, the job fails and leaves no output.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "ztc_fixture.h"

namespace {

bool MountedOver(const std::filesystem::path& aMount, const std::filesystem::path& aParent) {
  struct stat m, p;
  return ::stat(PathUtf8(aMount).c_str(), &m) == 0 && ::stat(PathUtf8(aParent).c_str(), &p) == 0 &&
         m.st_dev != p.st_dev;
}

class NoLockMount : public ZtcTest {
 protected:
  void SetUp() override {
    ZtcTest::SetUp();
#ifndef NOLOCK_FS
    GTEST_SKIP() << "built without libfuse3: no file system that cannot lock to mount";
#else
    if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse here";
    Backing = Dir / "backing";
    Mount = Dir / "mnt";
    std::filesystem::create_directories(Backing);
    std::filesystem::create_directories(Mount);
    std::vector<std::string> words = {NOLOCK_FS, PathUtf8(Backing), PathUtf8(Mount), std::to_string(ENOLCK)};
    for (const std::string& o : Options()) words.push_back(o);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    Daemon = ::fork();
    if (Daemon == 0) {
      // Ends (and unmounts) with the test process, however that ends.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      ::execv(NOLOCK_FS, argv.data());
      _exit(127);
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!MountedOver(Mount, Dir) && std::chrono::steady_clock::now() < until) {
      if (::waitpid(Daemon, nullptr, WNOHANG) == Daemon) {
        Daemon = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!MountedOver(Mount, Dir)) GTEST_SKIP() << "the FUSE mount cannot be made here";
#endif
  }

  void TearDown() override {
    if (Daemon > 0) {
      ::kill(Daemon, SIGTERM);
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (::waitpid(Daemon, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= until) {
          ::kill(Daemon, SIGKILL);
          ::waitpid(Daemon, nullptr, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    if (!Mount.empty() && MountedOver(Mount, Dir)) ::umount2(PathUtf8(Mount).c_str(), MNT_DETACH);
    ZtcTest::TearDown();
  }

  // The file system's options after its three words.
  virtual std::vector<std::string> Options() const { return {}; }

  // A run in the mount that fails with aCode and aLine as its last line and
  // leaves no output (its last word) in the mount.
  void ExpectFailsLeavingNothing(const std::vector<std::string>& aArgs, int aCode, const std::string& aLine) {
    TZtcRun r = RunInMount(aArgs);
    EXPECT_EQ(r.Code, aCode) << aArgs[0] << "\n" << r.Out;
    ASSERT_FALSE(r.Lines().empty()) << aArgs[0];
    EXPECT_EQ(r.Lines().back(), aLine);
    EXPECT_FALSE(std::filesystem::exists(Backing / aArgs.back())) << aArgs[0];
  }

  // A run in the mount, ended (and failed) should it ever wait for good.
  TZtcRun RunInMount(const std::vector<std::string>& aArgs) {
    TZtcOptions o;
    o.WhileRunning = [](long aPid) {
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (::kill(static_cast<pid_t>(aPid), 0) == 0) {
        if (std::chrono::steady_clock::now() >= until) {
          ADD_FAILURE() << "the program did not end in a minute";
          ::kill(static_cast<pid_t>(aPid), SIGKILL);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    };
    return RunZtc(aArgs, Mount, Temp, o);
  }
  std::string InMount(const std::string& aName) const { return PathUtf8(Mount / aName); }

  std::filesystem::path Backing, Mount;
  pid_t Daemon = -1;
};

struct MountCase {
  std::vector<std::string> Args;  // the output is the last word
  const char* Expected;           // the file outside the mount with its bytes
};

TEST_F(NoLockMount, JobsRunWithoutTheLock) {
  const std::string original = RandomBytes(200000, 31);
  const std::string modified = original.substr(0, 90000) + RandomBytes(20000, 32) + original.substr(90000);
  Write("a", original);
  Write("b", modified);
  ASSERT_EQ(Run({"-c", "a", "b", "p"}).Code, 0);
  ASSERT_EQ(Run({"-h", "a", "h"}).Code, 0);
  std::filesystem::copy_file(P("a"), Backing / "a");
  std::filesystem::copy_file(P("b"), Backing / "b");
  {
    // The mount is the one meant: its flock fails.
    int fd = ::open(InMount("a").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_SH | LOCK_NB), -1);
    EXPECT_EQ(errno, ENOLCK);
    ::close(fd);
  }
  const MountCase cases[] = {
      {{"-h", "a", "h"}, "h"},
      {{"-c", "a", "b", "p"}, "p"},
      {{"-a", "h", "b", "p2"}, "p"},
      {{"-p", "a", "p", "out"}, "b"},
  };
  for (const auto& c : cases) {
    TZtcRun r = RunInMount(c.Args);
    EXPECT_EQ(r.Code, 0) << c.Args[0] << "\n" << r.Out;
    EXPECT_TRUE(Read(c.Expected) == Read("backing/" + c.Args.back())) << c.Args[0];
  }
}

class FailingFlushMount : public NoLockMount {
 protected:
  std::vector<std::string> Options() const override { return {"fail-flush"}; }
};

struct CloseCase {
  std::vector<std::string> Args;  // the output is the last word
  int Code;
  const char* Line;
};

TEST_F(FailingFlushMount, LostWriteBackAtTheCloseFailsTheJob) {
  const std::string original = RandomBytes(200000, 33);
  std::string modified = original;
  modified[150000] = static_cast<char>(modified[150000] ^ 1);
  Write("a", original);
  Write("b", modified);
  ASSERT_EQ(Run({"-c", "a", "b", "p"}).Code, 0);
  for (const char* name : {"a", "b", "p"}) std::filesystem::copy_file(P(name), Backing / name);
  const CloseCase cases[] = {
      {{"-h", "a", "h"}, 5,
       "Failed to create hash file: There was an error writing to the hash file (Input/output error, 5) (Error 5 = "
       "There was an error writing to the hash file)"},
      {{"-c", "a", "b", "p2"}, 9,
       "Failed to create patch file: Input/output error (Error 9 = There was an error writing to the patch file)"},
      {{"-p", "a", "p", "out"}, 13,
       "Failed to create new file: Input/output error (Error 13 = There was an error writing to the new file)"},
  };
  for (const auto& c : cases) ExpectFailsLeavingNothing(c.Args, c.Code, c.Line);
  EXPECT_TRUE(TempEntries().empty());
}

// An input that reads short of its size, or fails to read, in the mount: the
// file "bad" there gives only its first 200000 bytes, or fails from there on.
class BadReadsMount : public NoLockMount {
 protected:
  struct Case {
    std::vector<std::string> Args;  // the output is the last word
    bool BadIsOriginal;             // else the modified file
    int Code;
    std::string Line;
  };

  // A pair of 600000 bytes whose patch copies the original up to its end.
  void MakeInputs() {
    const std::string original = RandomBytes(600000, 34);
    std::string modified = original;
    modified[590000] = static_cast<char>(modified[590000] ^ 1);
    Write("a", original);
    Write("b", modified);
    ASSERT_EQ(Run({"-c", "a", "b", "p", "-h", "a", "h"}).Code, 0);
    for (const char* name : {"a", "b", "p", "h"}) std::filesystem::copy_file(P(name), Backing / name);
  }

  void RunCases(const std::vector<Case>& aCases) {
    for (const auto& c : aCases) {
      std::filesystem::copy_file(P(c.BadIsOriginal ? "a" : "b"), Backing / "bad",
                                 std::filesystem::copy_options::overwrite_existing);
      ExpectFailsLeavingNothing(c.Args, c.Code, c.Line);
    }
    EXPECT_TRUE(TempEntries().empty());
  }
};

class CutReadsMount : public BadReadsMount {
 protected:
  std::vector<std::string> Options() const override { return {"cut=bad:200000"}; }
};

class FailingReadsMount : public BadReadsMount {
 protected:
  std::vector<std::string> Options() const override { return {"eio=bad:200000"}; }
};

TEST_F(CutReadsMount, InputThatReadsShortOfItsSizeHasChanged) {
  MakeInputs();
  const std::string changed =
      "The source file may have been changed since the patch file was created, or the patch file is corrupted.";
  const std::string suffix = " (Error 18 = " + changed + ")";
  const std::string inOriginal = "The original file changed while it was read (600000 bytes expected, 200000 read)";
  const std::string inModified = "The modified file changed while it was read (600000 bytes expected, 200000 read)";
  const std::string hashFailed = "Failed to create hash file: " + changed + " (" + inOriginal + ", 18)" + suffix;
  RunCases({
      {{"-h", "bad", "h2"}, true, 18, hashFailed},
      {{"-c", "bad", "b", "p2"}, true, 18, "Failed to create patch file: " + hashFailed},
      {{"-c", "a", "bad", "p2"}, false, 18, "Failed to create patch file: " + inModified + suffix},
      {{"-a", "h", "bad", "p2"}, false, 18, "Failed to create patch file: " + inModified + suffix},
      {{"-p", "bad", "p", "out"}, true, 18, "Failed to create new file: " + inOriginal + suffix},
  });
}

// The failure names the file that could not be read.
TEST_F(FailingReadsMount, FailedReadNamesTheInput) {
  MakeInputs();
  const std::string failed = "Cannot read file \"bad\": Input/output error";
  RunCases({
      {{"-h", "bad", "h2"}, true, 5,
       "Failed to create hash file: There was an error writing to the hash file (" + failed +
           ", 5) (Error 5 = There was an error writing to the hash file)"},
      {{"-c", "a", "bad", "p2"}, false, 9,
       "Failed to create patch file: " + failed + " (Error 9 = There was an error writing to the patch file)"},
      {{"-p", "bad", "p", "out"}, true, 13,
       "Failed to create new file: " + failed + " (Error 13 = There was an error writing to the new file)"},
  });
}

}  // namespace
