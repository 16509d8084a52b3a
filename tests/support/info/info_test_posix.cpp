/*
 * Supplies the POSIX side of the helpers for the process-information tests. RunSelf starts this
 * same program again with a changed environment, sends its standard error to a temporary file,
 * waits with a time limit and returns the text and the exit code. The small functions after it
 * give the platform's own answers to compare with.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "info_test_platform.h"

extern char** environ;

const char* const kStdErrLineEnd = "\n";
const char* const kExeSuffix = "";

int RunSelf(const std::vector<std::string>& aArgs, const std::vector<std::pair<std::string, std::string>>& aEnv,
            std::string& aStdErr) {
  aStdErr.clear();
  std::string exe = ExeFileName(true);
  std::filesystem::path errFile =
      std::filesystem::temp_directory_path() / ("zen_info_err_" + std::to_string(std::random_device{}()));

  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool replaced = false;
    // The "=" belongs to the comparison, so a variable whose name merely begins like an overridden
    // one is kept.
    for (const auto& kv : aEnv) replaced = replaced || entry.rfind(kv.first + "=", 0) == 0;
    if (!replaced) envText.push_back(entry);
  }
  for (const auto& kv : aEnv) envText.push_back(kv.first + "=" + kv.second);
  std::vector<char*> envp, argv;
  // envp and argv point into the strings of envText and argText, which must not change or go away
  // before the spawn.
  for (auto& s : envText) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argText{exe};
  argText.insert(argText.end(), aArgs.begin(), aArgs.end());
  for (auto& s : argText) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  // These actions are carried out in the child, so the parent's own streams stay as they are.
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;

  int status = 0, result = -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) {
      // A child ended by a signal has no exit code and gives -1.
      result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (w < 0) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      // The child was killed and then waited for, so no zombie is left; result is still -1.
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(errFile, std::ios::binary);
  aStdErr.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  in.close();
  std::filesystem::remove(errFile);
  return result;
}

// The same value as the pseudo handle that GetCurrentProcess returns on Windows.
HANDLE OwnProcess() { return reinterpret_cast<HANDLE>(intptr_t{-1}); }

// Names are compared byte by byte, so case counts.
bool SameFileName(const std::string& a, const std::string& b) { return a == b; }

uint64_t TotalPhysicalKB() {
  // Widened before multiplying: 2097152 pages of 4096 bytes are 8 GB, too much for 32 bits, and
  // give 8388608 KB.
  return static_cast<uint64_t>(::sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) / 1024;
}
