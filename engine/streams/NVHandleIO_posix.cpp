#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "classlib/ShareLock_posix.h"
#include "engine/streams/NVHandleIO.h"
#include "engine/streams/NVStreams.h"

namespace nvhandle {

TReadResult Read(THandle H, void* Buffer, int32_t Count, int32_t& Got) {
  Got = 0;
  int32_t n = FileRead(H, Buffer, Count);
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
  Got = n;
  return TReadResult::Ok;
}

bool Write(THandle H, const void* Buffer, int32_t Count, int32_t& Written) {
  Written = 0;
  auto* p = static_cast<const uint8_t*>(Buffer);
  while (Written < Count) {
    int32_t n = FileWrite(H, p + Written, Count - Written);
    if (n < 0) return false;
    if (n == 0) break;
    Written += n;
  }
  return true;
}

bool Flush(THandle H) {
  if (::fsync(static_cast<int>(H)) == 0) return true;
  // Pipes, sockets and terminals have nothing to write back.
  return errno == EINVAL || errno == EROFS || errno == ENOTSUP;
}

THandle StdHandle(int Which) {
  return ::fcntl(Which, F_GETFD) < 0 ? INVALID_HANDLE_VALUE_T : static_cast<THandle>(Which);
}

THandle CreateNamed(const std::string& FileName, uint32_t Access, uint32_t Share, uint32_t Disposition,
                   uint32_t Flags, void*) {
  // The share bits become the file layer's lock; the flags that open() has
  // are mapped.
  const uint32_t kRead = win::kGenericRead | win::kGenericAll | win::kGenericExecute;
  const uint32_t kWrite = win::kGenericWrite | win::kGenericAll;
  int flags = O_CLOEXEC;
  bool r = Access & kRead, w = Access & kWrite;
  flags |= (r && w) ? O_RDWR : w ? O_WRONLY : O_RDONLY;
  bool truncate = false;
  switch (Disposition) {
    case win::kCreateNew: flags |= O_CREAT | O_EXCL; break;
    case win::kCreateAlways: flags |= O_CREAT; truncate = true; break;
    case win::kOpenAlways: flags |= O_CREAT; break;
    case win::kTruncateExisting: truncate = true; break;
    default: break;  // open existing
  }
  if (Flags & win::kFlagWriteThrough) flags |= O_SYNC;
  mode_t perm = (Flags & win::kAttributeReadOnly) ? 0444 : 0666;
  int fd = OpenShared(FileName, flags, perm,
                      ShareLockFor(w, Share & win::kShareRead, Share & win::kShareWrite), truncate);
  return fd < 0 ? INVALID_HANDLE_VALUE_T : static_cast<THandle>(fd);
}

}  // namespace nvhandle

TTextLineBreakStyle DefaultTextLineBreakStyle() { return tlbsLF; }
