// POSIX file functions behind the handle streams. The share bits of a mode
// become an advisory lock on the descriptor (classlib/ShareLock_posix.h).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "classlib/Classes.h"
#include "classlib/FileCalls.h"
#include "classlib/Interrupt_posix.h"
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

TLockCall GLockCall = ::flock;

// The answers of a file system that keeps no flock locks.
bool CannotLock(int aErr) {
  return aErr == ENOLCK || aErr == EOPNOTSUPP || aErr == ENOTSUP || aErr == ENOSYS || aErr == EINVAL;
}

bool TakeShareLock(int aFd, TShareLock aLock, const struct stat& aStat) {
  if (aLock == TShareLock::None || !S_ISREG(aStat.st_mode)) return true;
  int op = aLock == TShareLock::Exclusive ? LOCK_EX : LOCK_SH;
  for (;;) {
    if (GLockCall(aFd, op | LOCK_NB) == 0) return true;
    if (RetryInterrupted()) continue;
    int err = errno;
    if (err == EWOULDBLOCK) {
      errno = kSharingViolationErrno;
      return false;
    }
    // NFSv4 makes flock of byte-range locks, and an exclusive one needs a
    // descriptor open for writing. A shared lock still keeps every writer
    // out; only a second reader of the same kind gets in.
    if (err == EBADF && op == LOCK_EX && (::fcntl(aFd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
      op = LOCK_SH;
      continue;
    }
    // A file system that cannot lock: go on without the lock.
    if (CannotLock(err) || err == EBADF) return true;
    errno = err;
    return false;
  }
}

bool LockAndEmpty(int aFd, TShareLock aLock, bool aEmpty) {
  struct stat st;
  // A device or FIFO has neither a lock nor contents to empty.
  if (::fstat(aFd, &st) != 0 || !TakeShareLock(aFd, aLock, st)) return false;
  if (!aEmpty || !S_ISREG(st.st_mode)) return true;
  // The size is read again under the lock: a writer that held the lock
  // before may have filled the file since the first look.
  return (::fstat(aFd, &st) == 0 && st.st_size == 0) || ::ftruncate(aFd, 0) == 0;
}

int OpenRetrying(const std::string& aName, int aFlags, mode_t aPerm) {
  return RetryUnlessStopped([&] { return ::open(aName.c_str(), aFlags, aPerm); });
}

constexpr int kOpensOfAGoneName = 8;

// Whether aName (links followed) still leads to the regular file open on
// aFd; what is no regular file, or cannot be asked, is taken as it is.
bool NameLeadsTo(const std::string& aName, int aFd) {
  struct stat open, named;
  if (::fstat(aFd, &open) != 0 || !S_ISREG(open.st_mode)) return true;
  if (::stat(aName.c_str(), &named) != 0) return errno != ENOENT;
  return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}
}  // namespace

TLockCall SetShareLockCall(TLockCall aCall) {
  TLockCall old = GLockCall;
  GLockCall = aCall ? aCall : ::flock;
  return old;
}

TShareLock ShareLockFor(bool aWrites, bool aOthersMayRead, bool aOthersMayWrite) {
  if (aWrites) return TShareLock::Exclusive;
  if (aOthersMayWrite) return TShareLock::None;
  return aOthersMayRead ? TShareLock::Shared : TShareLock::Exclusive;
}

bool HoldShareLock(int aFd, TShareLock aLock, bool aEmpty) {
  if (LockAndEmpty(aFd, aLock, aEmpty)) return true;
  int err = errno;
  ::close(aFd);
  errno = err;
  return false;
}

int OpenShared(const std::string& aName, int aFlags, mode_t aPerm, TShareLock aLock, bool aEmpty) {
  // A FIFO is told before it is opened: opened for reading too, even for a
  // moment, it would let a reader in and then give it its end.
  const bool writes = (aFlags & O_ACCMODE) != O_RDONLY;
  const int fifoFlags = (aFlags & ~(O_ACCMODE | O_CREAT | O_EXCL)) | O_WRONLY;
  struct stat st;
  if (writes && !(aFlags & O_EXCL) && ::stat(aName.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
    int fd = OpenRetrying(aName, fifoFlags, aPerm);
    return fd < 0 || HoldShareLock(fd, aLock, aEmpty) ? fd : -1;
  }
  for (int opens = 1;; ++opens) {
    int fd = OpenRetrying(aName, aFlags, aPerm);
    if (fd < 0) return -1;
    // A FIFO that took the name since the test above.
    if (writes && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
      ::close(fd);
      fd = OpenRetrying(aName, fifoFlags, aPerm);
      if (fd < 0) return -1;
    }
    // A file that this open made and could not lock stays: between the create
    // and the lock another open may have found it and taken the lock, and the
    // file is that one's to write or to remove.
    if (!HoldShareLock(fd, aLock, aEmpty)) return -1;
    // The one that held the file before may have removed its name (a job
    // that failed takes its output away while it holds it): a writer that
    // went on would write a file that no name leads to, so it opens the name
    // once more. A name that keeps going is given up on after a few opens.
    if (!writes || opens >= kOpensOfAGoneName || NameLeadsTo(aName, fd)) return fd;
    ::close(fd);
  }
}

THandle FileOpen(const std::string& fileName, uint32_t mode) {
  // Only regular files: a folder, FIFO or device given as an input would
  // read wrongly or block. O_NONBLOCK keeps the open of a FIFO from hanging
  // until the test below refuses it.
  int fd = OpenRetrying(fileName, AccessFlags(mode) | O_CLOEXEC | O_NONBLOCK, 0);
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
  int fd = OpenShared(fileName, O_RDWR | O_CREAT | O_CLOEXEC, perm,
                      ShareLockFor(true, OthersMayRead(mode), OthersMayWrite(mode)), true);
  return fd < 0 ? INVALID_HANDLE_VALUE_T : static_cast<THandle>(fd);
}

int32_t file_calls::SystemRead(THandle h, int64_t aOffset, void* aBuffer, int32_t aCount) {
  const int fd = static_cast<int>(h);
  return static_cast<int32_t>(RetryUnlessStopped([&] {
    return aOffset < 0 ? ::read(fd, aBuffer, static_cast<size_t>(aCount))
                       : ::pread(fd, aBuffer, static_cast<size_t>(aCount), static_cast<off_t>(aOffset));
  }));
}

bool FileCanReadAt(THandle h) {
  struct stat st;
  return ::fstat(static_cast<int>(h), &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
}

int32_t FileWrite(THandle h, const void* buffer, int32_t count) {
  return static_cast<int32_t>(
      RetryUnlessStopped([&] { return ::write(static_cast<int>(h), buffer, static_cast<size_t>(count)); }));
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

// Linux frees the descriptor also when close fails (EINTR included): it is
// never closed again, and the failure stands.
bool file_calls::SystemClose(THandle h) { return ::close(static_cast<int>(h)) == 0; }
