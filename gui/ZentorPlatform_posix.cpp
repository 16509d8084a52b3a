// Stand-ins outside Windows: no shell and no desktop, so that the logic
// builds and is tested natively.
#include <unistd.h>

#include <fstream>

#include "gui/ZentorPlatform.h"

namespace ZentorPlatform {

std::string ModuleFileName() {
  char buf[4096];
  // readlink writes no terminating NUL, so the string is built from the returned count.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The kernel ends each argument with a NUL, so splitting there keeps spaces and empty arguments
// intact. The program name comes first.
std::vector<std::string> CommandLineArgs() {
  std::vector<std::string> args;
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  std::string word;
  while (std::getline(f, word, '\0')) args.push_back(word);
  return args;
}

bool CommonAppDataFolder(std::string& aPath) {
  aPath.clear();
  return false;
}

std::string CurrentFolder() {
  char buf[4096];
  if (getcwd(buf, sizeof(buf)) == nullptr) return std::string();
  std::string s(buf);
  // The result ends in exactly one slash, so a file name can be appended directly: "/tmp" becomes
  // "/tmp/", while the root "/" stays as it is.
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

bool IsAbsolutePath(const std::string& aName) { return !aName.empty() && aName[0] == '/'; }

void ShellOpenUrl(const std::string&) {}

intptr_t DesktopWindow() { return 0; }

}  // namespace ZentorPlatform
