/*
 * Starts the program in a forked child and gathers its output and exit code in the parent. RunZtc
 * first picks the output target (a pipe, a file or /dev/full), then forks, and the child sets its
 * folder, environment, user and limits before execv. The parent closes its write end, runs the
 * callbacks, drains the pipe, waits for the child and only then reads an output file back. AsUser
 * forks in the same way for the permission probes, so the test process itself keeps its user.
 */
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "classlib/SysUtils.h"
#include "ztc_fixture.h"

const char* ZtcLineEnd() { return "\n"; }
bool ZtcFoldsNameCase() { return false; }

namespace {

// Bytes waiting in a pipe.
int Pending(int fd) {
  int n = 0;
  // A failed query gives -1, which a caller waiting for a fill level sees as not yet full.
  return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

void ReadAll(int fd, std::string& aOut) {
  char buf[4096];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      aOut.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      // A signal that interrupts the read loses no data, so the read is tried again; end of file
      // and other errors end the loop.
      continue;
    } else {
      break;
    }
  }
}

}  // namespace

std::string ShellFileMissing() { return std::string(); }

TZtcRun RunZtc(const std::vector<std::string>& aArgs, const std::filesystem::path& aFolder,
               const std::filesystem::path& aTemp, const TZtcOptions& aOptions) {
  TZtcRun result;
  std::vector<std::string> words = aOptions.Prefix;
  words.push_back(aOptions.Program.empty() ? std::string(ZTC_PROGRAM) : aOptions.Program);
  words.insert(words.end(), aArgs.begin(), aArgs.end());

  int fds[2] = {-1, -1};
  int outFd = -1;
  std::string filler;
  // An absolute OutFile replaces aFolder here, which is how a whole path works.
  const std::filesystem::path outFile = aFolder / Utf8Path(aOptions.OutFile);
  if (aOptions.Out == TOutMode::Full) {
    outFd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  } else if (IsFileOut(aOptions.Out)) {
    outFd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Code is still -1 on these early returns, a value no finished run gives.
    if (outFd < 0) return result;
  } else {
    // Close-on-exec keeps the read end out of the program; if it held one itself, closing ours
    // would not break the pipe. The dup2 copy on standard output stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return result;
    outFd = fds[1];
    if (aOptions.BlockAfter >= 0) {
      // One page of room, filled so that only BlockAfter bytes fit.
      int cap = ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
      if (cap > 0 && aOptions.BlockAfter < cap) {
        // With a capacity of 4096 and BlockAfter 100, 3996 filler bytes go in first and the
        // program can write 100 before it waits.
        filler.assign(static_cast<size_t>(cap - aOptions.BlockAfter), '\0');
        if (::write(fds[1], filler.data(), filler.size()) != static_cast<ssize_t>(filler.size())) return result;
      }
    }
    if (aOptions.Out == TOutMode::ClosedPipe) {
      ::close(fds[0]);
      fds[0] = -1;
    }
  }

  std::string folder = PathUtf8(aFolder), temp = PathUtf8(aTemp);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outFd, STDOUT_FILENO);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDERR_FILENO);
    // Exit code 125 means that the setup in the child failed, 127 that the program could not be
    // started.
    if (::chdir(folder.c_str()) != 0) _exit(125);
    ::setenv("TMPDIR", temp.c_str(), 1);
    // The tests expect the C library's plain numeric locale.
    ::setenv("LC_ALL", "C", 1);
    // These come after TMPDIR and LC_ALL, so a test can override both.
    for (const auto& [name, value] : aOptions.Env) ::setenv(name.c_str(), value.c_str(), 1);
    ::signal(SIGPIPE, SIG_DFL);
    // Groups go first and the user last, because after setuid the process no longer has the right
    // to change its groups.
    if (aOptions.RunAs >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(aOptions.RunAs)) != 0 ||
                                ::setuid(static_cast<uid_t>(aOptions.RunAs)) != 0))
      _exit(125);
    if (aOptions.FileSizeLimit >= 0) {
      struct rlimit lim;
      lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(aOptions.FileSizeLimit);
      if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(125);
    }
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  ::close(outFd);
  std::thread watcher;
  // The watcher starts before the output is read, as that read can last as long as the program
  // runs.
  if (aOptions.WhileRunning) watcher = std::thread(aOptions.WhileRunning, static_cast<long>(pid));

  if (fds[0] >= 0 && aOptions.BlockAfter >= 0) {
    // Wait until the program has filled the pipe, so that it waits on its
    // next write.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The filler counts towards the 4096 bytes. The deadline ends the wait when the program never
    // writes enough.
    while (Pending(fds[0]) < 4096 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bool goOn = aOptions.Action ? aOptions.Action(static_cast<long>(pid)) : true;
    // Closing the only read end makes the program's waiting write fail with a broken pipe.
    if (!goOn) {
      ::close(fds[0]);
      fds[0] = -1;
    }
  }
  if (fds[0] >= 0) {
    // This ends once every write end is closed, which is why the parent has closed its own after
    // the fork.
    ReadAll(fds[0], result.Out);
    ::close(fds[0]);
    // The filler was written before the fork, so it is at the front of what was read.
    if (result.Out.size() >= filler.size()) result.Out.erase(0, filler.size());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (watcher.joinable()) watcher.join();
  if (IsFileOut(aOptions.Out)) {
    int fd = ::open(outFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ReadAll(fd, result.Out);
      ::close(fd);
    }
  }
  // Death by a signal is reported as a shell does: SIGPIPE, number 13, gives 141.
  result.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string WindowsZtc() {
  const char* env = std::getenv("ZEN_WINDOWS_ZTC");
  // A variable that is set but empty counts as not set.
  std::string path = env && *env ? env : std::string(ZEN_SOURCE_DIR) + "/build/windows-x64/ZTC.exe";
  if (!std::filesystem::exists(path) || std::system("command -v wine >/dev/null 2>&1") != 0) return std::string();
  return path;
}

void RunUnderWine(TZtcOptions& aOptions, const std::string& aExe) {
  aOptions.Prefix = {std::string(ZEN_SOURCE_DIR) + "/cmake/wine-run.sh"};
  aOptions.Program = aExe;
}

namespace {
// Runs aCall as the user aRunAs (-1: as it is) in a child; its exit code.
template <class TCall>
int AsUser(long aRunAs, TCall aCall) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (aRunAs >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(aRunAs)) != 0 ||
                        ::setuid(static_cast<uid_t>(aRunAs)) != 0))
      _exit(125);
    // The result travels as an exit code, so aCall must return 0 to 255, and 125 also stands for a
    // failed change of user.
    _exit(aCall());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
}
}  // namespace

std::optional<long> UnprivilegedUser(const std::filesystem::path& aFile) {
  // Permissions already bind a user who is not root, so no change is needed.
  if (::geteuid() != 0) return -1;
  const long kNobody = 65534;
  const std::string file = PathUtf8(aFile);
  // access judges by the real user, which setuid also changes when root calls it. A folder on the
  // path that this user may not enter makes the test fail too.
  if (AsUser(kNobody, [&] { return ::access(file.c_str(), R_OK) == 0 ? 0 : 1; }) == 0) return kNobody;
  return std::nullopt;
}

std::string TempFileFailureIn(const std::filesystem::path& aFolder, long aRunAs) {
  std::string templ = PathUtf8(aFolder / "tmpXXXXXX");
  // mkstemp fills in the name in the child's copy of templ, so the child must also remove the
  // file; only errno comes back.
  int code = AsUser(aRunAs, [&] {
    int fd = ::mkstemp(templ.data());
    if (fd < 0) return errno;
    ::unlink(templ.c_str());
    return 0;
  });
  return code == 0 ? std::string() : SysErrorMessage(static_cast<uint32_t>(code));
}
