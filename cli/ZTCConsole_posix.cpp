/*
 * Writes straight to the standard output descriptor, looping because write may take only part of
 * the bytes; a call that a signal interrupted before any byte went out is repeated.
 */
#include "cli/ZTCConsole.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

bool ConsoleWrite(const std::string& aBytes, std::string& aError) {
  const char* p = aBytes.data();
  size_t left = aBytes.size();
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      aError = std::strerror(errno);
      return false;
    }
    if (n == 0) {
      aError = "nothing was written";
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

const char* ConsoleLineEnd() { return "\n"; }
