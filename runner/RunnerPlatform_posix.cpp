/*
 * Gives the runner its own path from /proc, the default texts and a case-blind comparison of
 * names.
 */
#include <unistd.h>

#include <cerrno>
#include <cwctype>
#include <vector>

#include "classlib/SysUtils.h"
#include "runner/RunnerPlatform.h"

std::string RunnerOwnFile() {
  std::vector<char> buf(4096);
  while (true) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) RaiseLastOSError(static_cast<uint32_t>(errno));
    // readlink cuts a long path without an error, so a completely filled buffer counts as
    // truncated and is doubled, from 4096 to 8192 and so on.
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

// Only the Windows program has a command line of its own to take names from.
std::vector<std::string> RunnerArguments() { return {}; }

std::string RunnerString(int, const std::string& aDefault) { return aDefault; }

bool RunnerSameText(const std::string& a, const std::string& b) {
  std::u16string wa = Utf8ToUtf16(a), wb = Utf8ToUtf16(b);
  if (wa.size() != wb.size()) return false;
  // Case is folded one UTF-16 unit at a time, by the C locale in force.
  for (size_t i = 0; i < wa.size(); ++i)
    if (std::towlower(static_cast<wint_t>(wa[i])) != std::towlower(static_cast<wint_t>(wb[i]))) return false;
  return true;
}
