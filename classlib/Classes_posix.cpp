// POSIX file functions behind the handle streams. The share bits of a mode
// become an advisory lock on the descriptor (classlib/ShareLock_posix.h).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "classlib/Classes.h"
#include "classlib/ShareLock_posix.h"

namespace {
int AccessFlags(uint32_t mode) {
  switch (mode & 3) {
    case fmOpenWrite: return O_WRONLY;
    case fmOpenReadWrite: return O_RDWR;
    default: return O_RDONLY;
  }
}

bool OthersMayRead(uint32_t mode) {
  uint32_t share = mode & 0xF0;
  return share == fmShareDenyWrite || share == fmShareDenyNone;
}

bool OthersMayWrite(uint32_t mode) {
  uint32_t share = mode & 0xF0;
  return share == fmShareDenyRead || share == fmShareDenyNone;
}

bool TakeShareLock(int aFd, TShareLock aLock, const struct stat& aStat) {
  if (aLock == TShareLock::None || !S_ISREG(aStat.st_mode)) return true;
  int op = (aLock == TShareLock::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  int r;
  do {
    r = ::flock(aFd, op);
  } while (r != 0 && errno == EINTR);
  if (r == 0) return true;
  if (errno == EWOULDBLOCK) errno = kSharingViolationErrno;
  return false;
}
}  // namespace

TShareLock ShareLockFor(bool aWrites, bool aOthersMayRead, bool aOthersMayWrite) {
  if (aWrites) return TShareLock::Exclusive;
  if (aOthersMayWrite) return TShareLock::None;
  return aOthersMayRead ? TShareLock::Shared : TShareLock::Exclusive;
}

bool HoldShareLock(int aFd, TShareLock aLock, bool aEmpty) {
  struct stat st;
  // A device or FIFO has neither a lock nor contents to empty.
  bool ok = ::fstat(aFd, &st) == 0 && TakeShareLock(aFd, aLock, st) &&
            (!aEmpty || !S_ISREG(st.st_mode) || st.st_size == 0 || ::ftruncate(aFd, 0) == 0);
  if (!ok) {
    int err = errno;
    ::close(aFd);
    errno = err;
  }
  return ok;
}

THandle FileOpen(const std::string& fileName, uint32_t mode) {
  // Only regular files: a folder, FIFO or device given as an input would
  // read wrongly or block. O_NONBLOCK keeps the open of a FIFO from hanging
  // until the test below refuses it.
  int fd;
  do {
    fd = ::open(fileName.c_str(), AccessFlags(mode) | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return INVALID_HANDLE_VALUE_T;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok || !S_ISREG(st.st_mode)) {
    int err = ok && S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = err;
    return INVALID_HANDLE_VALUE_T;
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  if (!HoldShareLock(fd, ShareLockFor(AccessFlags(mode) != O_RDONLY, OthersMayRead(mode), OthersMayWrite(mode)), false))
    return INVALID_HANDLE_VALUE_T;
  return static_cast<THandle>(fd);
}

THandle FileCreate(const std::string& fileName, uint32_t mode, uint32_t rights) {
  // Truncate in place rather than replace: the file keeps its identity. The
  // truncation waits for the lock, so that a refused second writer leaves
  // the first one's file as it is.
  mode_t perm = rights ? static_cast<mode_t>(rights) : 0666;
  int fd;
  do {
    fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, perm);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return INVALID_HANDLE_VALUE_T;
  if (!HoldShareLock(fd, ShareLockFor(true, OthersMayRead(mode), OthersMayWrite(mode)), true))
    return INVALID_HANDLE_VALUE_T;
  return static_cast<THandle>(fd);
}

int32_t FileRead(THandle h, void* buffer, int32_t count) {
  ssize_t n;
  do {
    n = ::read(static_cast<int>(h), buffer, static_cast<size_t>(count));
  } while (n < 0 && errno == EINTR);
  return static_cast<int32_t>(n);
}

int32_t FileWrite(THandle h, const void* buffer, int32_t count) {
  ssize_t n;
  do {
    n = ::write(static_cast<int>(h), buffer, static_cast<size_t>(count));
  } while (n < 0 && errno == EINTR);
  return static_cast<int32_t>(n);
}

int64_t FileSeek(THandle h, int64_t offset, int origin) {
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(static_cast<int>(h), static_cast<off_t>(offset), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

bool FileTruncate(THandle h) {
  off_t pos = ::lseek(static_cast<int>(h), 0, SEEK_CUR);
  return pos >= 0 && ::ftruncate(static_cast<int>(h), pos) == 0;
}

void FileClose(THandle h) {
  if (h >= 0) ::close(static_cast<int>(h));
}
