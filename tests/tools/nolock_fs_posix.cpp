// A pass-through FUSE file system whose flock always fails, as on NFS without
// its lock daemon and on some FUSE and network file systems: the console
// program's tests run it in a folder mounted this way.
//
//   nolock_fs BACKING MOUNTPOINT ERRNO [fail-flush] [cut=NAME:BYTES | eio=NAME:BYTES]
//
// Serves BACKING at MOUNTPOINT in the foreground, one request at a time,
// until SIGTERM or SIGINT, and unmounts on the way out (also when it dies:
// auto_unmount). Every flock answers -ERRNO. With fail-flush, the flush of a
// file open for writing (what its close returns; the kernel ignores what
// release answers) answers -EIO, as a network file system does that reports
// a lost write-back at the close. With cut, the reads of the file NAME in
// the mount's top folder end at BYTES while its size stays, as with a stale
// size on a network file system (read straight through, so that the kernel
// neither caches nor reads ahead of what the program asks for). With eio,
// the reads of NAME at BYTES and past them fail with EIO instead.
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int GRoot = -1;  // the backing folder
int GLockErrno = ENOLCK;
bool GFailFlush = false;
std::string GCutPath;  // "/NAME"
off_t GCutAt = 0;
int GCutErrno = 0;  // the reads at GCutAt and past it fail with it; 0: they end

// The name below the backing folder: "/" is the folder itself.
const char* Rel(const char* aPath) { return aPath[1] ? aPath + 1 : "."; }

int Result(int r) { return r < 0 ? -errno : r; }

int GetAttr(const char* aPath, struct stat* aSt, struct fuse_file_info* aFi) {
  if (aFi) return Result(::fstat(static_cast<int>(aFi->fh), aSt));
  return Result(::fstatat(GRoot, Rel(aPath), aSt, AT_SYMLINK_NOFOLLOW));
}

int Access(const char* aPath, int aMask) { return Result(::faccessat(GRoot, Rel(aPath), aMask, 0)); }

int ReadLink(const char* aPath, char* aBuf, size_t aSize) {
  ssize_t n = ::readlinkat(GRoot, Rel(aPath), aBuf, aSize - 1);
  if (n < 0) return -errno;
  aBuf[n] = '\0';
  return 0;
}

int ReadDir(const char* aPath, void* aBuf, fuse_fill_dir_t aFill, off_t, struct fuse_file_info*,
            enum fuse_readdir_flags) {
  int fd = ::openat(GRoot, Rel(aPath), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    int e = errno;
    ::close(fd);
    return -e;
  }
  while (struct dirent* e = ::readdir(d)) aFill(aBuf, e->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  ::closedir(d);
  return 0;
}

int MkNod(const char* aPath, mode_t aMode, dev_t aDev) { return Result(::mknodat(GRoot, Rel(aPath), aMode, aDev)); }
int MkDir(const char* aPath, mode_t aMode) { return Result(::mkdirat(GRoot, Rel(aPath), aMode)); }
int Unlink(const char* aPath) { return Result(::unlinkat(GRoot, Rel(aPath), 0)); }
int RmDir(const char* aPath) { return Result(::unlinkat(GRoot, Rel(aPath), AT_REMOVEDIR)); }
int SymLink(const char* aTarget, const char* aPath) { return Result(::symlinkat(aTarget, GRoot, Rel(aPath))); }

int Rename(const char* aFrom, const char* aTo, unsigned int aFlags) {
  return Result(::renameat2(GRoot, Rel(aFrom), GRoot, Rel(aTo), aFlags));
}

int ChMod(const char* aPath, mode_t aMode, struct fuse_file_info* aFi) {
  if (aFi) return Result(::fchmod(static_cast<int>(aFi->fh), aMode));
  return Result(::fchmodat(GRoot, Rel(aPath), aMode, 0));
}

int ChOwn(const char* aPath, uid_t aUid, gid_t aGid, struct fuse_file_info* aFi) {
  if (aFi) return Result(::fchown(static_cast<int>(aFi->fh), aUid, aGid));
  return Result(::fchownat(GRoot, Rel(aPath), aUid, aGid, AT_SYMLINK_NOFOLLOW));
}

int Truncate(const char* aPath, off_t aSize, struct fuse_file_info* aFi) {
  if (aFi) return Result(::ftruncate(static_cast<int>(aFi->fh), aSize));
  int fd = ::openat(GRoot, Rel(aPath), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  int r = Result(::ftruncate(fd, aSize));
  ::close(fd);
  return r;
}

int UTimens(const char* aPath, const struct timespec aTimes[2], struct fuse_file_info* aFi) {
  if (aFi) return Result(::futimens(static_cast<int>(aFi->fh), aTimes));
  return Result(::utimensat(GRoot, Rel(aPath), aTimes, AT_SYMLINK_NOFOLLOW));
}

int Create(const char* aPath, mode_t aMode, struct fuse_file_info* aFi) {
  int fd = ::openat(GRoot, Rel(aPath), aFi->flags | O_CLOEXEC, aMode);
  if (fd < 0) return -errno;
  aFi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int Open(const char* aPath, struct fuse_file_info* aFi) {
  int fd = ::openat(GRoot, Rel(aPath), aFi->flags | O_CLOEXEC);
  if (fd < 0) return -errno;
  aFi->fh = static_cast<uint64_t>(fd);
  if (GCutPath == aPath) aFi->direct_io = 1;
  return 0;
}

int Read(const char* aPath, char* aBuf, size_t aSize, off_t aOffset, struct fuse_file_info* aFi) {
  if (GCutPath == aPath) {
    if (aOffset >= GCutAt && GCutErrno != 0) return -GCutErrno;
    aSize = aOffset >= GCutAt ? 0 : std::min<size_t>(aSize, static_cast<size_t>(GCutAt - aOffset));
  }
  ssize_t n = ::pread(static_cast<int>(aFi->fh), aBuf, aSize, aOffset);
  return n < 0 ? -errno : static_cast<int>(n);
}

int Write(const char*, const char* aBuf, size_t aSize, off_t aOffset, struct fuse_file_info* aFi) {
  ssize_t n = ::pwrite(static_cast<int>(aFi->fh), aBuf, aSize, aOffset);
  return n < 0 ? -errno : static_cast<int>(n);
}

int StatFs(const char*, struct statvfs* aSt) { return Result(::fstatvfs(GRoot, aSt)); }

int Release(const char*, struct fuse_file_info* aFi) {
  ::close(static_cast<int>(aFi->fh));
  return 0;
}

int FSync(const char*, int aDataOnly, struct fuse_file_info* aFi) {
  int fd = static_cast<int>(aFi->fh);
  return Result(aDataOnly ? ::fdatasync(fd) : ::fsync(fd));
}

int FLock(const char*, struct fuse_file_info*, int) { return -GLockErrno; }

// The request carries no open flags: the backing descriptor tells.
int Flush(const char*, struct fuse_file_info* aFi) {
  int fl = ::fcntl(static_cast<int>(aFi->fh), F_GETFL);
  return GFailFlush && fl >= 0 && (fl & O_ACCMODE) != O_RDONLY ? -EIO : 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool usage = argc < 4;
  for (int k = 4; k < argc; ++k) {
    const std::string word = argv[k];
    const size_t colon = word.find(':');
    if (word == "fail-flush") {
      GFailFlush = true;
    } else if ((word.rfind("cut=", 0) == 0 || word.rfind("eio=", 0) == 0) && colon != std::string::npos) {
      GCutPath = word.substr(3, colon - 3);
      GCutPath[0] = '/';
      GCutAt = std::atoll(word.c_str() + colon + 1);
      GCutErrno = word[0] == 'e' ? EIO : 0;
    } else {
      usage = true;
    }
  }
  if (usage) {
    std::fprintf(stderr, "usage: %s BACKING MOUNTPOINT ERRNO [fail-flush] [cut=NAME:BYTES | eio=NAME:BYTES]\n",
                 argv[0]);
    return 2;
  }
  GRoot = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (GRoot < 0) {
    std::perror(argv[1]);
    return 1;
  }
  GLockErrno = std::atoi(argv[3]);
  struct fuse_operations ops {};
  ops.getattr = GetAttr;
  ops.access = Access;
  ops.readlink = ReadLink;
  ops.readdir = ReadDir;
  ops.mknod = MkNod;
  ops.mkdir = MkDir;
  ops.unlink = Unlink;
  ops.rmdir = RmDir;
  ops.symlink = SymLink;
  ops.rename = Rename;
  ops.chmod = ChMod;
  ops.chown = ChOwn;
  ops.truncate = Truncate;
  ops.utimens = UTimens;
  ops.create = Create;
  ops.open = Open;
  ops.read = Read;
  ops.write = Write;
  ops.statfs = StatFs;
  ops.release = Release;
  ops.fsync = FSync;
  ops.flock = FLock;
  ops.flush = Flush;
  // The kernel checks permissions as for the backing folder's files.
  std::string self = argv[0];
  char* args[] = {self.data(), const_cast<char*>("-f"), const_cast<char*>("-s"), const_cast<char*>("-o"),
                  const_cast<char*>("auto_unmount,default_permissions"), argv[2], nullptr};
  return fuse_main(6, args, &ops, nullptr);
}
