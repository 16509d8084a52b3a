// On Linux: a failed job removes only the very file that it wrote, two
// writers of one file refuse each other as on Windows, and a signal ends a
// job cleanly.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <thread>

#include "support/FrontEndText.h"
#include "ztc_fixture.h"

namespace {

class Outputs : public ZtcTest {
 protected:
  void SetUp() override {
    ZtcTest::SetUp();
    Original = RandomBytes(1500000, 21);
    Modified = Original.substr(0, 700000) + RandomBytes(300000, 22) + Original.substr(700000);
    Write("a", Original);
    Write("b", Modified);
    std::string wrong = Original;
    wrong[100] = static_cast<char>(wrong[100] ^ 1);
    Write("wrong", wrong);
    ASSERT_EQ(Run({"-c", "a", "b", "p"}).Code, 0);
    ASSERT_EQ(Run({"-h", "a", "h0"}).Code, 0);
  }
  std::string Path(const std::string& aName) const { return PathUtf8(Dir / aName); }

  std::string Original, Modified;
};

// The text between aPrefix and the closing parenthesis of the line that
// starts with aPrefix.
std::string SizeTextOf(const std::vector<std::string>& aLines, const std::string& aPrefix) {
  for (const std::string& l : aLines)
    if (l.rfind(aPrefix, 0) == 0 && l.back() == ')') return l.substr(aPrefix.size(), l.size() - aPrefix.size() - 1);
  return "(no line " + aPrefix + ")";
}

struct NodeCase {
  std::vector<std::string> Args;  // the output is the last word
  const char* Kind;               // what the output is: "device", "fifo", "link to stdout"
  int Code;
};

// A device and a FIFO given as the output are written and stay; a link to
// standard output is refused and stays.
// (Behind a link to a file, the job's bytes go: leftovers_test.cpp.)
TEST_F(Outputs, FailedJobKeepsAnOutputThatIsNoFileOfItsOwn) {
  const NodeCase cases[] = {
      {{"-p", "wrong", "p", "dev"}, "device", 18},
      {{"-m", "1", "-c", "a", "b", "dev"}, "device", 15},
      {{"-p", "wrong", "p", "fifo"}, "fifo", 18},
      // Refused before anything is written: the output is standard output.
      {{"-p", "wrong", "p", "out"}, "link to stdout", 11},
      {{"-m", "1", "-c", "a", "b", "out"}, "link to stdout", 8},
      {{"-h", "a", "out"}, "link to stdout", 4},
  };
  for (const auto& c : cases) {
    const std::string& name = c.Args.back();
    const std::string kind = c.Kind;
    std::filesystem::remove(P(name));
    if (kind == "device") {
      // The null device, made here; only root may.
      if (::mknod(Path(name).c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        EXPECT_EQ(errno, EPERM);
        continue;
      }
    } else if (kind == "fifo") {
      ASSERT_EQ(::mkfifo(Path(name).c_str(), 0600), 0);
    } else {
      ASSERT_EQ(::symlink("/proc/self/fd/1", Path(name).c_str()), 0);
    }
    std::thread drain;
    if (kind == "fifo") {
      // The program opens the FIFO for writing, which waits for this
      // reader; it takes what the program writes and ends when it closes it.
      drain = std::thread([path = Path(name)] {
        int fd = ::open(path.c_str(), O_RDONLY);
        char buf[65536];
        while (fd >= 0 && ::read(fd, buf, sizeof buf) > 0) {
        }
        if (fd >= 0) ::close(fd);
      });
    }
    TZtcRun r = Run(c.Args);
    if (drain.joinable()) drain.join();
    std::string where = c.Args[c.Args.size() - 3] + " to a " + kind;
    EXPECT_EQ(r.Code, c.Code) << where;
    struct stat st;
    ASSERT_EQ(::lstat(Path(name).c_str(), &st), 0) << where;
    bool sameKind = kind == "device" ? S_ISCHR(st.st_mode) : kind == "fifo" ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode);
    EXPECT_TRUE(sameKind) << where;
  }
  // A regular file of its own is removed, as ever.
  EXPECT_EQ(Run({"-p", "wrong", "p", "plain"}).Code, 18);
  EXPECT_FALSE(Exists("plain"));
}

struct ReadOnlyCase {
  std::vector<std::string> Args;  // the output "out" is the last word
  bool HardLink;                  // "out" is another hard link of "file", else a symbolic link to it
  int Code;
  std::string Line;
};

const std::string kRebuiltWrong =
    "Failed to create new file:  (Error 18 = The source file may have been changed since the patch file was created, "
    "or the patch file is corrupted.)";

// A failed job whose output leads to a read-only file that stays, behind a
// symbolic link or under another hard link, leaves that file empty and
// read-only as it found it.
TEST_F(Outputs, FailedJobLeavesAReadOnlyFileThatStaysReadOnly) {
  const ReadOnlyCase cases[] = {
      {{"-p", "wrong", "p", "out"}, false, 18, kRebuiltWrong},
      {{"-p", "wrong", "p", "out"}, true, 18, kRebuiltWrong},
      {{"-m", "1000", "-c", "a", "b", "out"}, false, 15,
       "Failed to create patch file: The patch file is too big (Error 15 = The patch file is too big)"},
  };
  for (const auto& c : cases) {
    const std::string where = c.Args[c.Args.size() - 4] + (c.HardLink ? " to a hard link" : " to a link");
    std::filesystem::remove(P("out"));
    std::filesystem::remove(P("file"));
    Write("file", "before");
    if (c.HardLink) {
      std::filesystem::create_hard_link(P("file"), P("out"));
    } else {
      std::filesystem::create_symlink("file", P("out"));
    }
    std::filesystem::permissions(P("file"), std::filesystem::perms(0444));
    TZtcRun r = Run(c.Args);
    EXPECT_EQ(r.Code, c.Code) << where << "\n" << r.Out;
    ASSERT_FALSE(r.Lines().empty()) << where;
    EXPECT_EQ(r.Lines().back(), c.Line) << where;
    struct stat st;
    ASSERT_EQ(::stat(Path("file").c_str(), &st), 0) << where;
    EXPECT_EQ(st.st_size, 0) << where;
    EXPECT_EQ(st.st_mode & 07777, 0444u) << where;
    if (c.HardLink) {
      EXPECT_FALSE(Exists("out")) << where;
    } else {
      EXPECT_TRUE(::lstat(Path("out").c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << where;
    }
  }
}

// The system call that the process's main thread waits in, -1 while it runs
// or once it is gone.
long WaitingCall(long aPid) {
  std::ifstream in("/proc/" + std::to_string(aPid) + "/syscall");
  long nr = -1;
  if (!(in >> nr)) return -1;
  return nr;
}

// The process has ended (a zombie, or reaped).
bool Ended(long aPid) {
  std::string stat;
  try {
    std::ifstream in("/proc/" + std::to_string(aPid) + "/stat");
    stat.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    // The file of a process that is reaped while it is read fails with
    // ESRCH, which the stream buffer raises.
    return true;
  }
  size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}

// Waits, for half a minute at most, until the program waits in one of the
// system calls aCalls (seen twice a while apart: its other calls of that
// kind do not wait). False when it ended first or never waited there.
bool WaitsIn(long aPid, std::initializer_list<long> aCalls) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int seen = 0;
  while (!Ended(aPid) && std::chrono::steady_clock::now() < until) {
    long call = WaitingCall(aPid);
    seen = std::find(aCalls.begin(), aCalls.end(), call) != aCalls.end() ? seen + 1 : 0;
    if (seen >= 2) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Waits, for aSeconds at most, until the program has ended.
bool EndsWithin(long aPid, int aSeconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(aSeconds);
  while (!Ended(aPid) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return Ended(aPid);
}

// Everything a FIFO's writer sends, read from a descriptor opened without
// waiting; gives up after aSeconds without a byte or an end.
std::string ReadFifo(int aFd, int aSeconds) {
  std::string got;
  char buf[65536];
  for (;;) {
    struct pollfd p = {aFd, POLLIN, 0};
    if (::poll(&p, 1, aSeconds * 1000) <= 0) break;
    ssize_t n = ::read(aFd, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EAGAIN) {
      break;
    }
  }
  return got;
}

struct FifoCase {
  std::vector<std::string> Args;  // the output, a FIFO, is the last word
  const char* Expected;           // the file whose bytes it must carry
  const char* Line;               // the result line, before the size of those bytes where it gives one
};

// A FIFO given as the output gets every byte, however small the output and
// however late its reader comes: the program waits for the reader. The size
// in the result line is that of the bytes written, as for a file.
TEST_F(Outputs, FifoOutputGetsEveryByte) {
  Write("sa", TextBytes(3000));
  Write("sb", TextBytes(2000) + "and a tail");
  ASSERT_EQ(Run({"-c", "sa", "sb", "sp"}).Code, 0);
  const FifoCase cases[] = {
      {{"-c", "a", "b", "fifo"}, "p", "Patch file created: fifo"},
      {{"-p", "sa", "sp", "fifo"}, "sb", "New file created: fifo"},
      {{"-p", "a", "p", "fifo"}, "b", "New file created: fifo"},
      {{"-h", "a", "fifo"}, "h0", "Hash file created: fifo"},
  };
  for (const auto& c : cases) {
    const std::string where = c.Args[0] + " " + c.Args[1];
    std::filesystem::remove(P("fifo"));
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    std::string got;
    TZtcOptions o;
    // The reader comes once the program waits for it (or has ended).
    o.WhileRunning = [&](long aPid) {
      WaitsIn(aPid, {SYS_openat, SYS_write});
      int fd = ::open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      got = ReadFifo(fd, 10);
      ::close(fd);
    };
    TZtcRun r = Run(c.Args, o);
    EXPECT_EQ(r.Code, 0) << where << "\n" << r.Out;
    EXPECT_TRUE(got == Read(c.Expected)) << where << ": " << got.size() << " bytes";
    std::string line = c.Line;
    const auto size = static_cast<int64_t>(Read(c.Expected).size());
    if (c.Args[0] != "-p") line += " (" + FormatByteSizeWith(size, "", ".") + ")";
    const auto l = r.Lines();
    EXPECT_TRUE(std::find(l.begin(), l.end(), line) != l.end()) << where << ": no line " << line << "\n" << r.Out;
  }
}

struct BlockedCase {
  std::vector<std::string> Args;  // the output, a FIFO, is the last word
  bool Reader;                    // a reader that never reads holds the FIFO open
  long Call;                      // the call that the program waits in
  int Signal;
  std::string Line;
};

// A signal ends a job that waits in a system call (a FIFO whose reader does
// not come, or does not read) as an abort: "User aborted", code 1, the
// commands after it do not run, and the FIFO stays.
TEST_F(Outputs, SignalEndsAJobThatWaitsInACall) {
  const BlockedCase cases[] = {
      {{"-c", "a", "b", "fifo"}, false, SYS_openat, SIGINT,
       "Failed to create patch file: User aborted (Error 1 = User aborted)"},
      {{"-p", "a", "p", "fifo"}, false, SYS_openat, SIGHUP,
       "Failed to create new file: User aborted (Error 1 = User aborted)"},
      {{"-p", "a", "p", "fifo"}, true, SYS_write, SIGTERM,
       "Failed to create new file: User aborted (Error 1 = User aborted)"},
      {{"-c", "a", "b", "fifo"}, true, SYS_write, SIGHUP,
       "Failed to create patch file: User aborted (Error 1 = User aborted)"},
  };
  for (const auto& c : cases) {
    const std::string where = c.Args[0] + (c.Reader ? " with an idle reader" : " without a reader") + " signal " +
                              std::to_string(c.Signal);
    std::filesystem::remove(P("fifo"));
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    int reader = c.Reader ? ::open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    std::vector<std::string> args = c.Args;
    args.insert(args.end(), {"-h", "a", "after"});
    TZtcOptions o;
    o.WhileRunning = [&](long aPid) {
      EXPECT_TRUE(WaitsIn(aPid, {c.Call})) << where;
      ::kill(static_cast<pid_t>(aPid), c.Signal);
      if (EndsWithin(aPid, 10)) return;
      ADD_FAILURE() << where << ": the signal did not end the waiting job";
      // Let it go on: a reader takes what it writes.
      int drain = reader >= 0 ? reader : ::open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ReadFifo(drain, 5);
      if (drain != reader) ::close(drain);
    };
    TZtcRun r = Run(args, o);
    if (reader >= 0) ::close(reader);
    EXPECT_EQ(r.Code, 1) << where << "\n" << r.Out;
    ASSERT_FALSE(r.Lines().empty()) << where;
    EXPECT_EQ(r.Lines().back(), c.Line) << where;
    struct stat st;
    EXPECT_TRUE(::lstat(Path("fifo").c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << where;
    EXPECT_FALSE(Exists("after")) << where;
  }
}

struct FolderCase {
  std::vector<std::string> Args;  // the output is the last word
  bool AsNobody;                  // run as a user who may not write "nowrite"
  int Code;
  std::string Line;
};

// When the folder of an output cannot be made, the failure names the error
// that stopped it, not the missing folder that follows from it.
TEST_F(Outputs, FailureNamesWhyTheFolderCouldNotBeMade) {
  Write("file", "x");
  std::filesystem::create_directory(P("nowrite"));
  std::filesystem::permissions(P("nowrite"), std::filesystem::perms(0555));
  // The unprivileged user reads the inputs and writes the temporary folder.
  std::filesystem::permissions(Dir, std::filesystem::perms(0755));
  std::filesystem::permissions(Temp, std::filesystem::perms(01777));
  // As root permissions do not bite: the program runs as nobody, where that
  // user can be taken and may read the test's folder.
  const long kNobody = 65534;
  pid_t probe = ::fork();
  if (probe == 0)
    _exit(::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 && ::access(Path("a").c_str(), R_OK) == 0 &&
                  ::access(Path("nowrite").c_str(), W_OK) != 0
              ? 0
              : 1);
  int status = 1;
  ::waitpid(probe, &status, 0);
  const bool asNobody = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const FolderCase cases[] = {
      // A path through a file, for every kind of job: the reason is the
      // system's for such a path.
      {{"-h", "a", "file/h.ztch"}, false, 4,
       "Failed to create hash file: The hash file could not be created (Cannot create file \"file/h.ztch\". Not a "
       "directory, 4) (Error 4 = The hash file could not be created)"},
      {{"-h", "a", "file/sub/h.ztch"}, false, 4,
       "Failed to create hash file: The hash file could not be created (Cannot create file \"file/sub/h.ztch\". Not "
       "a directory, 4) (Error 4 = The hash file could not be created)"},
      {{"-c", "a", "b", "file/sub/p"}, false, 8,
       "Failed to create patch file: Cannot create file \"file/sub/p\". Not a directory (Error 8 = The patch file "
       "could not be created)"},
      {{"-p", "a", "p", "file/out"}, false, 11,
       "Failed to create new file: Cannot create file \"file/out\". Not a directory (Error 11 = The new file could "
       "not be created)"},
      {{"-h", "a", "nowrite/sub/h.ztch"}, true, 4,
       "Failed to create hash file: The hash file could not be created (Cannot create file \"nowrite/sub/h.ztch\". "
       "Permission denied, 4) (Error 4 = The hash file could not be created)"},
      {{"-c", "a", "b", "nowrite/sub/p"}, true, 8,
       "Failed to create patch file: Cannot create file \"nowrite/sub/p\". Permission denied (Error 8 = The patch "
       "file could not be created)"},
  };
  for (const auto& c : cases) {
    if (c.AsNobody && !asNobody) continue;
    TZtcOptions o;
    if (c.AsNobody) o.RunAs = kNobody;
    TZtcRun r = Run(c.Args, o);
    EXPECT_EQ(r.Code, c.Code) << c.Args.back();
    ASSERT_FALSE(r.Lines().empty()) << c.Args.back();
    EXPECT_EQ(r.Lines().back(), c.Line);
    EXPECT_FALSE(Exists("nowrite/sub"));
  }
  if (!asNobody) GTEST_SKIP() << "no user here who reads the test's folder but may not write to nowrite";
}

struct TwoWriters {
  std::vector<std::string> First;
  const char* FirstRow;  // the line before the first job's last row of marks
  const char* Written;   // what the first job writes
  const char* Expected;  // the file whose bytes it must end with
  std::vector<std::string> Second;
  int SecondCode;
  std::string SecondLine;
};

// A second job that would write a file that a running job writes, or reads
// with writing denied, fails at once and changes nothing.
TEST_F(Outputs, SecondWriterIsRefused) {
  Write("patched", Modified);
  const TwoWriters cases[] = {
      {{"-p", "a", "p", "out"}, "Writing to file...", "out", "patched", {"-p", "a", "p", "out"}, 11,
       "Failed to create new file: Cannot create file \"out\". Sharing violation (Error 11 = The new file could not "
       "be created)"},
      {{"-h", "a", "h"}, "Creating hash file...", "h", "h0", {"-h", "b", "h"}, 4,
       "Failed to create hash file: The hash file could not be created (Cannot create file \"h\". Sharing "
       "violation, 4) (Error 4 = The hash file could not be created)"},
      {{"-c", "a", "b", "p2"}, "Creating patch file...", "p2", "p", {"-a", "h0", "b", "p2"}, 8,
       "Failed to create patch file: Cannot create file \"p2\". Sharing violation (Error 8 = The patch file could "
       "not be created)"},
      // The original being read is no output for another job.
      {{"-p", "a", "p", "out2"}, "Writing to file...", "out2", "patched", {"-h", "b", "a"}, 4,
       "Failed to create hash file: The hash file could not be created (Cannot create file \"a\". Sharing "
       "violation, 4) (Error 4 = The hash file could not be created)"},
  };
  for (const auto& c : cases) {
    std::string where = c.First[0] + " " + c.Written;
    TZtcOptions o;
    o.BlockAfter = static_cast<int64_t>(PrefixBeforeLastRow(c.First, c.FirstRow));
    std::filesystem::remove(P(c.Written));
    TZtcRun second;
    o.Action = [&](long) {
      second = Run(c.Second);
      return true;
    };
    TZtcRun first = Run(c.First, o);
    EXPECT_EQ(second.Code, c.SecondCode) << where;
    ASSERT_FALSE(second.Lines().empty()) << where;
    EXPECT_EQ(second.Lines().back(), c.SecondLine) << where;
    EXPECT_EQ(first.Code, 0) << where << "\n" << first.Out;
    EXPECT_EQ(Read(c.Written), Read(c.Expected)) << where;
    EXPECT_EQ(Read("a"), Original) << where;
  }
}

// One job of several that write the output "out" at once.
struct TWriter {
  std::vector<std::string> Args;
  const char* Writes;   // the file whose bytes its output must have
  const char* Created;  // the start of its line when it has written it
  int RefusedCode;      // its code when another holds the output
  std::string Refused;  // and its last line
};

const std::string kPatchRefused =
    "Failed to create new file: Cannot create file \"out\". Sharing violation (Error 11 = The new file could not be "
    "created)";
const std::string kHashRefused =
    "Failed to create hash file: The hash file could not be created (Cannot create file \"out\". Sharing violation, "
    "4) (Error 4 = The hash file could not be created)";
const std::string kMakeRefused =
    "Failed to create patch file: Cannot create file \"out\". Sharing violation (Error 8 = The patch file could not "
    "be created)";
const TWriter kPatchLong{{"-p", "o", "pl", "out"}, "long", "New file created: out", 11, kPatchRefused};
const TWriter kPatchShort{{"-p", "o", "ps", "out"}, "short", "New file created: out", 11, kPatchRefused};
const TWriter kHashLong{{"-h", "long", "out"}, "hl", "Hash file created: out (", 4, kHashRefused};
const TWriter kHashShort{{"-h", "short", "out"}, "hs", "Hash file created: out (", 4, kHashRefused};
const TWriter kMakeLong{{"-c", "o", "long", "out"}, "pl", "Patch file created: out (", 8, kMakeRefused};
const TWriter kMakeShort{{"-c", "o", "short", "out"}, "ps", "Patch file created: out (", 8, kMakeRefused};

bool Created(const TZtcRun& aRun, const TWriter& aWriter) {
  const auto lines = aRun.Lines();
  return aRun.Code == 0 && std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
           return l.rfind(aWriter.Created, 0) == 0;
         });
}

bool Refused(const TZtcRun& aRun, const TWriter& aWriter) {
  return aRun.Code == aWriter.RefusedCode && !aRun.Lines().empty() && aRun.Lines().back() == aWriter.Refused;
}

// Small inputs for the writers: "long" rebuilds to a longer file, and
// makes a longer patch and hash file, than "short".
class Writers : public ZtcTest {
 protected:
  void SetUp() override {
    ZtcTest::SetUp();
    const std::string o = RandomBytes(40000, 31);
    Write("o", o);
    Write("long", o.substr(0, 20000) + RandomBytes(30000, 32) + o.substr(20000));
    Write("short", o.substr(5000, 20000));
    for (const TWriter* w : {&kMakeLong, &kMakeShort, &kHashLong, &kHashShort}) {
      std::vector<std::string> args = w->Args;
      args.back() = w->Writes;
      ASSERT_EQ(Run(args).Code, 0) << w->Writes;
    }
  }
};

// strace where it may trace the program, else empty (missing, or ptrace
// refused here).
std::string TracerHere() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
    if (::access(path, X_OK) != 0) continue;
    return std::system((std::string(path) + " -f -o /dev/null /bin/true >/dev/null 2>&1").c_str()) == 0 ? path : "";
  }
  return std::string();
}

// The id of the process that the strace log aLog shows stopped by SIGSTOP;
// waits half a minute at most for it (-1).
long StoppedIn(const std::filesystem::path& aLog) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream in(aLog);
    for (std::string line; std::getline(in, line);)
      if (line.find("--- stopped by SIGSTOP ---") != std::string::npos) return std::stol(line);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

struct HeldCase {
  TWriter Held;       // stopped between the create of its output and its lock
  TWriter Other;      // opens the output that the held one made
  const char* OtherRow;  // the line before the other's last row of marks
};

// A job that made the output and has not yet locked it is held there
// (strace stops it at its lock call, which it makes again when it goes on)
// while another job opens the name and takes the lock first: the held job
// is refused and leaves the file to the one that holds it, which writes it
// whole. Where the other has written its file and ended before the held
// job's lock, the held job writes its own shorter file in its place whole.
TEST_F(Writers, CreateThatTheLockRefusesLeavesTheFileToItsHolder) {
  const std::string strace = TracerHere();
  if (strace.empty()) GTEST_SKIP() << "no strace that may trace here: no job can be held between its create and its lock";
  const HeldCase cases[] = {
      {kPatchShort, kPatchLong, "Writing to file..."},
      {kHashShort, kHashLong, "Creating hash file..."},
      {kMakeShort, kMakeLong, "Creating patch file..."},
  };
  const std::string out = PathUtf8(std::filesystem::canonical(Dir) / "out");
  const std::filesystem::path log = Dir / "strace.log";
  for (const auto& c : cases) {
    for (bool otherHolds : {true, false}) {
      const std::string where = c.Held.Args[0] + (otherHolds ? ", the other holding the file" : ", the other done");
      const int64_t block = otherHolds ? static_cast<int64_t>(PrefixBeforeLastRow(c.Other.Args, c.OtherRow)) : -1;
      std::filesystem::remove(P("out"));
      std::filesystem::remove(log);
      TZtcOptions held;
      held.Prefix = {strace, "-f", "-o", PathUtf8(log), "-P", out, "-e", "trace=flock",
                     "-e", "inject=flock:error=EINTR:signal=SIGSTOP:when=1"};
      // LeakSanitizer cannot stop a traced process's threads.
      held.Env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
      TZtcRun heldRun;
      std::thread heldJob([&] { heldRun = Run(c.Held.Args, held); });
      const long pid = StoppedIn(log);
      if (pid < 0) {
        ADD_FAILURE() << where << ": the job was never stopped at its lock";
        heldJob.join();
        continue;
      }
      EXPECT_TRUE(Exists("out")) << where;
      TZtcOptions other;
      other.BlockAfter = block;
      other.Action = [&](long aOther) {
        // It has its file once it waits to write the row's first mark.
        EXPECT_TRUE(WaitsIn(aOther, {SYS_write})) << where;
        ::kill(static_cast<pid_t>(pid), SIGCONT);
        EXPECT_TRUE(EndsWithin(pid, 30)) << where;
        return true;
      };
      TZtcRun otherRun = Run(c.Other.Args, other);
      if (!otherHolds) ::kill(static_cast<pid_t>(pid), SIGCONT);
      heldJob.join();
      EXPECT_TRUE(Created(otherRun, c.Other)) << where << "\n" << otherRun.Out;
      if (otherHolds) {
        EXPECT_TRUE(Refused(heldRun, c.Held)) << where << "\n" << heldRun.Code << "\n" << heldRun.Out;
      } else {
        EXPECT_TRUE(Created(heldRun, c.Held)) << where << "\n" << heldRun.Out;
      }
      EXPECT_TRUE(Read("out") == Read(otherHolds ? c.Other.Writes : c.Held.Writes))
          << where << (Exists("out") ? ": out differs" : ": no out");
    }
  }
}

// A writer that opened the output of a job that then fails, and takes the
// lock only after that job took the name away with its file, opens the name
// again: it writes a file that the name leads to. Held at its lock by
// strace while the failing job (-p with a wrong original, 18) waits to
// write a mark, holding its output, and until that job has ended.
TEST_F(Writers, WriterThatOpenedTheOutputOfAFailedJobWritesTheName) {
  const std::string strace = TracerHere();
  if (strace.empty()) GTEST_SKIP() << "no strace that may trace here: no job can be held before its lock";
  std::string wrong = Read("o");
  wrong[100] = static_cast<char>(wrong[100] ^ 1);
  Write("wrong", wrong);
  const std::vector<std::string> failing = {"-p", "wrong", "pl", "out"};
  const int64_t block = static_cast<int64_t>(PrefixBeforeLastRow({"-p", "o", "pl", "out"}, "Writing to file..."));
  std::filesystem::remove(P("out"));
  const std::string out = PathUtf8(std::filesystem::canonical(Dir) / "out");
  const std::filesystem::path log = Dir / "strace.log";
  TZtcOptions held;
  held.Prefix = {strace, "-f", "-o", PathUtf8(log), "-P", out, "-e", "trace=flock",
                 "-e", "inject=flock:error=EINTR:signal=SIGSTOP:when=1"};
  held.Env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
  TZtcRun heldRun;
  std::thread heldJob;
  long pid = -1;
  TZtcOptions job;
  job.BlockAfter = block;
  job.Action = [&](long aJob) {
    EXPECT_TRUE(WaitsIn(aJob, {SYS_write}));
    heldJob = std::thread([&] { heldRun = Run(kPatchShort.Args, held); });
    pid = StoppedIn(log);
    return true;
  };
  TZtcRun failed = Run(failing, job);
  ASSERT_TRUE(heldJob.joinable()) << "the failing job never waited to write\n" << failed.Out;
  if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGCONT);
  heldJob.join();
  ASSERT_GT(pid, 0) << "the writer was never stopped at its lock";
  EXPECT_EQ(failed.Code, 18) << failed.Out;
  EXPECT_TRUE(Created(heldRun, kPatchShort)) << heldRun.Code << "\n" << heldRun.Out;
  EXPECT_TRUE(Exists("out") && Read("out") == Read("short")) << (Exists("out") ? "out differs" : "no out");
}

// Two and three jobs started at once on one output, round after round,
// with the output missing or there before: each job either writes it whole
// or is refused, and the output is what one that wrote it wrote.
TEST_F(Writers, JobsAtOnceOnOneOutputEndWholeOrRefused) {
  const std::vector<std::vector<const TWriter*>> groups = {
      {&kPatchLong, &kPatchShort},
      {&kPatchShort, &kHashLong},
      {&kPatchLong, &kMakeShort},
      {&kPatchLong, &kPatchShort, &kMakeLong},
      {&kPatchShort, &kHashLong, &kMakeShort},
  };
  const int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    for (const auto& group : groups) {
      std::string where = "round " + std::to_string(round) + ":";
      for (const TWriter* w : group) where += " " + w->Args[0] + " " + w->Writes;
      if (round % 2) {
        Write("out", std::string(150000, 'x'));
      } else {
        std::filesystem::remove(P("out"));
      }
      std::vector<TZtcRun> runs(group.size());
      std::vector<std::thread> jobs;
      std::latch start(static_cast<std::ptrdiff_t>(group.size()));
      for (size_t i = 0; i < group.size(); ++i)
        jobs.emplace_back([&, i] {
          start.arrive_and_wait();
          runs[i] = Run(group[i]->Args);
        });
      for (auto& j : jobs) j.join();
      std::vector<std::string> written;
      for (size_t i = 0; i < group.size(); ++i) {
        if (Created(runs[i], *group[i])) {
          written.push_back(Read(group[i]->Writes));
        } else {
          EXPECT_TRUE(Refused(runs[i], *group[i])) << where << ": job " << i << ", code " << runs[i].Code << "\n"
                                                   << runs[i].Out;
        }
      }
      EXPECT_FALSE(written.empty()) << where;
      EXPECT_TRUE(std::find(written.begin(), written.end(), Read("out")) != written.end())
          << where << ": out has " << Read("out").size() << " bytes";
      if (HasFailure()) return;
    }
  }
}

// Starts the Wine server of the prefix that cmake/wine-run.sh gives aExe,
// where none runs, to stay a minute after its last program: one that a run
// under strace started would be traced, and stopped, with that run.
void StartWineServer(const std::string& aExe) {
  std::filesystem::path build = std::filesystem::path(aExe).parent_path();
  while (!std::filesystem::exists(build / "CMakeCache.txt") && build != build.root_path()) build = build.parent_path();
  const std::string prefix = PathUtf8(build / "wineprefix");
  std::system(("WINEPREFIX='" + prefix + "' wineserver -p60 >/dev/null 2>&1").c_str());
}

// A job that fails takes away its output while it still holds it. Stopped
// right after it has closed the file (tests/tools/stop-at-close.sh), it
// leaves the name to a second writer, whose file stays whole. A removal by
// name after the close would take that file away: it took the name,
// truncated in place, and so has even the same inode or file index.
//  - -m 100 -c fails in a step: the patch is too big (15).
//  - -p keeps its output open until its own checks have passed: an input
//    that changes once the output is closed no longer fails the job (18)
//    after the close, which took the second writer's file. Natively only:
//    on Windows the share modes keep the inputs from changing, and the
//    check finds nothing.
TEST_F(Outputs, WriterAfterAFailedJobKeepsItsFile) {
  Write("patched", Modified);
  const std::string stopper = std::string(ZEN_SOURCE_DIR) + "/tests/tools/stop-at-close.sh";
  std::string skipped;
  auto skip = [&skipped](const std::string& aWhy) { skipped += (skipped.empty() ? "" : "; ") + aWhy; };
  struct TCase {
    std::vector<std::string> Args;
    int Code;
    bool ChangeInput;  // the original changes while the job is held
  };
  const TCase cases[] = {{{"-m", "100", "-c", "a", "b", "out"}, 15, false}, {{"-p", "a", "p", "out"}, 0, true}};
  for (const TCase& c : cases) {
    for (bool underWine : {false, true}) {
      if (underWine && c.ChangeInput) continue;
      const std::string where = (underWine ? "ZTC.exe under Wine " : "ZTC ") + c.Args[c.Args.size() - 4];
      TZtcOptions job, second;
      if (underWine) {
        const std::string exe = WindowsZtc();
        if (exe.empty()) {
          skip("no Windows build of ZTC or no Wine here");
          continue;
        }
        StartWineServer(exe);
        RunUnderWine(job, exe);
        RunUnderWine(second, exe);
        ASSERT_EQ(Run({"-help"}, second).Code, 0) << where;  // the prefix is made
      }
      std::filesystem::remove(P("out"));
      std::filesystem::remove_all(P("hold"));
      std::filesystem::create_directory(P("hold"));
      job.Prefix.insert(job.Prefix.begin(), {stopper, Path("out"), Path("hold")});
      // A sanitizer build's leak check cannot run under ptrace and would end
      // the traced job with 1.
      job.Env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
      TZtcRun written;
      bool held = false;
      job.WhileRunning = [&](long aPid) {
        while (!Exists("hold/held") && !Ended(aPid)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        held = Exists("hold/held");
        if (held && c.ChangeInput) {
          std::error_code ec;
          std::filesystem::last_write_time(P("a"), std::filesystem::last_write_time(P("a")) + std::chrono::seconds(7), ec);
          ASSERT_FALSE(ec) << ec.message();
        }
        if (held) written = Run({"-p", "a", "p", "out"}, second);
        Write("hold/go", "");
      };
      TZtcRun first = Run(c.Args, job);
      if (first.Code == 125) {
        skip(where + ": strace cannot stop a program here");
        continue;
      }
      EXPECT_EQ(first.Code, c.Code) << where << "\n" << first.Out;
      ASSERT_TRUE(held) << where << ": the job was never stopped after the close of its output";
      EXPECT_EQ(written.Code, 0) << where << "\n" << written.Out;
      std::vector<std::string> lines = written.Lines();
      for (std::string& l : lines)
        if (!l.empty() && l.back() == '\r') l.pop_back();
      EXPECT_NE(std::find(lines.begin(), lines.end(), "New file created: out"), lines.end()) << where << "\n"
                                                                                            << written.Out;
      EXPECT_TRUE(Exists("out") && Read("out") == Read("patched")) << where << ": out is gone or not whole";
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

struct AbortCase {
  std::vector<std::string> Args;
  const char* Row;     // the line before the row of marks that the signal meets
  const char* Output;  // removed
  std::string Line;
};

// Whether the file system of aFolder makes files that never have a name.
// Where it cannot, a temporary file has its name for the moment between
// its creation and its unlinking.
bool MakesNamelessFiles(const std::filesystem::path& aFolder) {
  int fd = ::open(aFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// SIGINT, SIGTERM and SIGHUP end the job as an Abort does: its output goes,
// the exit code is 1, and the commands after it do not run. Temporary files
// have no name while the job runs, so not even SIGKILL leaves one.
TEST_F(Outputs, SignalEndsTheJobAsAnAbort) {
  const bool nameless = MakesNamelessFiles(Temp);
  const AbortCase cases[] = {
      {{"-p", "a", "p", "out"}, "Writing to file...", "out",
       "Failed to create new file: User aborted (Error 1 = User aborted)"},
      {{"-h", "a", "h"}, "Creating hash file...", "h",
       "Failed to create hash file: User aborted (Error 1 = User aborted)"},
      {{"-c", "a", "b", "p2"}, "Creating patch file...", "p2",
       "Failed to create patch file: User aborted (Error 1 = User aborted)"},
      {{"-c", "a", "b", "p3"}, "Creating hash file...", "p3",
       "Failed to create patch file: Failed to create hash file: User aborted (Error 1 = User aborted)"},
  };
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (const auto& c : cases) {
      std::string where = c.Args[0] + " " + c.Output + " " + c.Row + " signal " + std::to_string(sig);
      std::vector<std::string> args = c.Args;
      args.insert(args.end(), {"-h", "a", "after"});
      TZtcOptions o;
      o.BlockAfter = static_cast<int64_t>(PrefixBeforeLastRow(c.Args, c.Row));
      std::filesystem::remove(P(c.Output));
      o.Action = [&](long aPid) {
        // The job's worker may be making a temporary file just now.
        if (nameless) {
          EXPECT_TRUE(TempEntries().empty()) << where;
        }
        EXPECT_EQ(::kill(static_cast<pid_t>(aPid), sig), 0);
        return true;
      };
      TZtcRun r = Run(args, o);
      EXPECT_EQ(r.Code, 1) << where << "\n" << r.Out;
      ASSERT_FALSE(r.Lines().empty()) << where;
      EXPECT_EQ(r.Lines().back(), c.Line) << where;
      EXPECT_FALSE(Exists(c.Output)) << where;
      EXPECT_FALSE(Exists("after")) << where;
      EXPECT_TRUE(TempEntries().empty()) << where;
    }
  }
}

struct BetweenCase {
  std::vector<std::string> Args;
  const char* HeldLine;  // the program is held in the write of this line
  int Signal;
  bool Aborted;  // commands were still to run
};

// A signal that comes once a job is past its last abort check ends the run
// before the next command: one line "User aborted" and code 1, whatever the
// job gave. After the last command it changes nothing.
TEST_F(Outputs, AbortBetweenCommandsEndsTheRun) {
  const BetweenCase cases[] = {
      {{"-h", "a", "h1", "-h", "b", "h2"}, "Hash file created: h1 ", SIGINT, true},
      {{"-p", "wrong", "p", "out", "-h", "b", "h2"}, "Failed to create new file: ", SIGHUP, true},
      {{"-h", "a", "h1", "-x"}, "Total time: ", SIGTERM, true},
      {{"-h", "a", "h1"}, "Hash file created: h1 ", SIGINT, false},
  };
  for (const auto& c : cases) {
    std::string where;
    for (const auto& a : c.Args) where += a + " ";
    where += "held at " + std::string(c.HeldLine);
    TZtcRun dry = Run(c.Args);
    for (const char* name : {"h1", "h2", "out"}) std::filesystem::remove(P(name));
    TZtcOptions o;
    size_t held = dry.Out.find(c.HeldLine);
    ASSERT_NE(held, std::string::npos) << where << "\n" << dry.Out;
    o.BlockAfter = static_cast<int64_t>(held);
    o.Action = [&](long aPid) { return ::kill(static_cast<pid_t>(aPid), c.Signal) == 0; };
    TZtcRun r = Run(c.Args, o);
    auto lines = r.Lines();
    ASSERT_FALSE(lines.empty()) << where;
    long aborts = std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.find("User aborted") != std::string::npos; });
    if (c.Aborted) {
      EXPECT_EQ(r.Code, 1) << where << "\n" << r.Out;
      EXPECT_EQ(lines.back(), "User aborted") << where;
      EXPECT_EQ(aborts, 1) << where << "\n" << r.Out;
    } else {
      EXPECT_EQ(r.Code, 0) << where << "\n" << r.Out;
      EXPECT_EQ(lines.back().rfind("Total time: ", 0), 0u) << where;
      EXPECT_EQ(aborts, 0) << where << "\n" << r.Out;
    }
    // The job before the abort is whole, the one after it never ran.
    if (c.Args[0] == "-h") {
      EXPECT_TRUE(Read("h1") == Read("h0")) << where;
    }
    EXPECT_FALSE(Exists("h2")) << where;
    EXPECT_FALSE(Exists("out")) << where;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Unknown parameter: -x"), 0) << where;
  }
}

// What took the output's name while the job ran is not the job's to remove.
TEST_F(Outputs, AbortSparesAFileThatTookTheName) {
  TZtcOptions o;
  o.BlockAfter = static_cast<int64_t>(PrefixBeforeLastRow({"-p", "a", "p", "out"}, "Writing to file..."));
  o.Action = [this](long aPid) {
    std::filesystem::rename(P("out"), P("moved"));
    Write("out", "someone else's");
    return ::kill(static_cast<pid_t>(aPid), SIGTERM) == 0;
  };
  TZtcRun r = Run({"-p", "a", "p", "out"}, o);
  EXPECT_EQ(r.Code, 1) << r.Out;
  EXPECT_EQ(Read("out"), "someone else's");
  EXPECT_TRUE(Exists("moved"));
}

struct LimitCase {
  std::vector<std::string> Args;
  int64_t Limit;
  int Code;
  std::string Line;
};

// A file that outgrows the size limit (ulimit -f) is a failed write, not
// the end of the process: the partial output goes.
TEST_F(Outputs, FileSizeLimitIsAWriteFailure) {
  const LimitCase cases[] = {
      {{"-p", "a", "p", "out"}, 600000, 13,
       "Failed to create new file: File too large (Error 13 = There was an error writing to the new file)"},
      {{"-c", "a", "b", "p2"}, 100000, 9,
       "Failed to create patch file: File too large (Error 9 = There was an error writing to the patch file)"},
      {{"-h", "a", "h"}, 1000, 5,
       "Failed to create hash file: There was an error writing to the hash file (File too large, 5) (Error 5 = There "
       "was an error writing to the hash file)"},
  };
  for (const auto& c : cases) {
    TZtcOptions o;
    o.FileSizeLimit = c.Limit;
    TZtcRun r = Run(c.Args, o);
    EXPECT_EQ(r.Code, c.Code) << c.Args.back();
    ASSERT_FALSE(r.Lines().empty());
    EXPECT_EQ(r.Lines().back(), c.Line);
    EXPECT_FALSE(Exists(c.Args.back()));
    EXPECT_TRUE(TempEntries().empty());
  }
}

// Sizes are printed with the separators of the user's locale (here one made
// for the test: the machine may have none but C).
TEST_F(Outputs, SizesTakeTheSeparatorsOfTheUsersLocale) {
  const std::filesystem::path locales = Dir / "locales";
  std::filesystem::create_directories(locales);
  const std::string make = "localedef -i de_DE -f UTF-8 '" + PathUtf8(locales / "de_DE.UTF-8") + "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "localedef cannot make de_DE.UTF-8 here";
  TZtcRun c = Run({"-c", "a", "b", "p1"});
  TZtcOptions german;
  // A sanitizer build names the C library's own leak of this locale only
  // when its stacks are walked in full (cmake/lsan.supp).
  german.Env = {{"LC_ALL", "de_DE.UTF-8"}, {"LOCPATH", PathUtf8(locales)}, {"ASAN_OPTIONS", "fast_unwind_on_malloc=0"}};
  TZtcRun de = Run({"-c", "a", "b", "p2"}, german);
  ASSERT_EQ(c.Code, 0);
  ASSERT_EQ(de.Code, 0);
  const std::string size = SizeTextOf(c.Lines(), "Patch file created: p1 (");
  ASSERT_NE(size.find('.'), std::string::npos) << size;
  std::string german_size = size;
  german_size[size.find('.')] = ',';
  EXPECT_EQ(SizeTextOf(de.Lines(), "Patch file created: p2 ("), german_size);
}

}  // namespace
