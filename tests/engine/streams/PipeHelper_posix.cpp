/*
 * Implements the pipe helpers with POSIX calls, carrying descriptors in THandle; a write that is
 * only partly accepted throws like a failed one.
 */
#include <unistd.h>

#include <stdexcept>

#include "PipeHelper.h"

TTestPipe MakeTestPipe() {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  return {fds[0], fds[1]};
}

void WriteToPipe(THandle h, const std::string& data) {
  if (::write(static_cast<int>(h), data.data(), data.size()) != static_cast<ssize_t>(data.size()))
    throw std::runtime_error("write");
}

void CloseTestHandle(THandle h) { ::close(static_cast<int>(h)); }
