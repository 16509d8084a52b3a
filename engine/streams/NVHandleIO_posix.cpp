#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "classlib/Interrupt_posix.h"
#include "classlib/ShareLock_posix.h"
#include "engine/streams/NVHandleIO.h"
#include "engine/streams/NVStreams.h"

namespace nvhandle {

TReadResult Read(THandle H, void* Buffer, int32_t Count, int32_t& Got) {
  Got = 0;
  if (StoppedBeforeCall()) return TReadResult::Failed;
  ssize_t n;
  do {
    n = ::read(static_cast<int>(H), Buffer, static_cast<size_t>(Count));
  } while (n < 0 && RetryInterrupted());
  if (n < 0) return TReadResult::Failed;
  if (n == 0 && Count > 0) {
    // The end of a pipe or socket is its writer going away, as a broken
    // pipe is on Windows; the end of a file is only a read of 0.
    struct stat st;
    if (::fstat(static_cast<int>(H), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
      errno = 0;
      return TReadResult::BrokenPipe;
    }
  }
  Got = static_cast<int32_t>(n);
  return TReadResult::Ok;
}

bool Write(THandle H, const void* Buffer, int32_t Count, int32_t& Written) {
  Written = 0;
  auto* p = static_cast<const uint8_t*>(Buffer);
  while (Written < Count) {
    if (StoppedBeforeCall()) return false;
    ssize_t n = ::write(static_cast<int>(H), p + Written, static_cast<size_t>(Count - Written));
    if (n < 0) {
      if (RetryInterrupted()) continue;
      return false;
    }
    if (n == 0) break;
    Written += static_cast<int32_t>(n);
  }
  return true;
}

int64_t Seek(THandle H, int64_t Offset, TSeekOrigin Origin) {
  int whence = Origin == TSeekOrigin::soBeginning ? SEEK_SET : Origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(static_cast<int>(H), static_cast<off_t>(Offset), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

bool SetEndOfFile(THandle H) {
  off_t pos = ::lseek(static_cast<int>(H), 0, SEEK_CUR);
  return pos >= 0 && ::ftruncate(static_cast<int>(H), pos) == 0;
}

bool Flush(THandle H) {
  if (::fsync(static_cast<int>(H)) == 0) return true;
  // Pipes, sockets and terminals have nothing to write back.
  return errno == EINVAL || errno == EROFS || errno == ENOTSUP;
}

bool Close(THandle H) { return ::close(static_cast<int>(H)) == 0 || errno == EINTR; }

THandle StdHandle(int Which) {
  return ::fcntl(Which, F_GETFD) < 0 ? INVALID_HANDLE_VALUE_T : static_cast<THandle>(Which);
}

THandle CreateNamed(const std::string& FileName, uint32_t Access, uint32_t Share, uint32_t Disposition,
                   uint32_t Flags, void*) {
  // The share bits become the file layer's lock; the flags that open() has
  // are mapped.
  const uint32_t kRead = 0x80000000u | 0x10000000u | 0x20000000u;
  const uint32_t kWrite = 0x40000000u | 0x10000000u;
  const uint32_t kShareRead = 0x1u, kShareWrite = 0x2u;
  int flags = O_CLOEXEC;
  bool r = Access & kRead, w = Access & kWrite;
  flags |= (r && w) ? O_RDWR : w ? O_WRONLY : O_RDONLY;
  bool truncate = false;
  switch (Disposition) {
    case 1: flags |= O_CREAT | O_EXCL; break;  // create new
    case 2: flags |= O_CREAT; truncate = true; break;  // create always
    case 4: flags |= O_CREAT; break;           // open always
    case 5: truncate = true; break;            // truncate existing
    default: break;                            // open existing
  }
  if (Flags & 0x80000000u) flags |= O_SYNC;  // write-through
  mode_t perm = (Flags & 0x1u) ? 0444 : 0666;  // read-only attribute
  int fd = OpenShared(FileName, flags, perm, ShareLockFor(w, Share & kShareRead, Share & kShareWrite), truncate);
  return fd < 0 ? INVALID_HANDLE_VALUE_T : static_cast<THandle>(fd);
}

}  // namespace nvhandle

TTextLineBreakStyle DefaultTextLineBreakStyle() { return tlbsLF; }
