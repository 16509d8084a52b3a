/*
 * Supplies the process facts on Linux.
 */
#include <fstream>
#include <iterator>
#include <string>

#include "support/InitErr.h"

namespace InitErrDetail {

// Linux has no services' session.
bool InServiceSession() { return false; }

int ArgumentCount() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each argument ends in a NUL, so three NULs give 2; an unreadable file gives 0.
  int n = 0;
  for (char c : all)
    if (c == '\0') ++n;
  return n > 1 ? n - 1 : 0;
}

}  // namespace InitErrDetail
