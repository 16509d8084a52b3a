#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "engine/delta/DeltaUtils.h"

std::unique_ptr<TFileStream> TDeltaUtils::CreateTempFile(std::string& aName, bool aByStreamOnly) {
  const char* dir = std::getenv("TMPDIR");
  const std::string given = (dir && *dir) ? dir : "/tmp";
  std::string folder = given;
  if (folder.back() != '/') folder += '/';
  if (aByStreamOnly) {
    // Where the file system can make a file without a name, none is ever
    // seen, not even after the process is killed.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
      aName.clear();
      return std::make_unique<TTempFileStream>(static_cast<THandle>(fd), folder, given);
    }
  }
  std::string templ = folder + "tmpXXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  // mkstemp creates the file exclusively with mode 0600: it holds file
  // contents. No one else can open it by name before it loses the name.
  int fd = ::mkstemp(buf.data());
  if (fd < 0) {
    // Named, or the failure would be taken for one of the job's own files.
    throw TTempFileStream::Failure("create", given, GetLastOSError());
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  std::string name(buf.data());
  if (aByStreamOnly) {
    ::unlink(name.c_str());
    aName.clear();
  } else {
    aName = name;
  }
  return std::make_unique<TTempFileStream>(static_cast<THandle>(fd), name, given);
}

namespace {

bool IsTheOutput(const struct stat& aStat, const TOutputFile& aOutput) {
  return S_ISREG(aStat.st_mode) && static_cast<uint64_t>(aStat.st_dev) == aOutput.Device &&
         static_cast<uint64_t>(aStat.st_ino) == aOutput.Inode;
}

}  // namespace

std::unique_ptr<TFileStream> TDeltaUtils::OpenOutputFile(const std::string& aWideName) {
  return std::make_unique<TFileStream>(aWideName, fmCreate | fmShareDenyWrite);
}

bool TDeltaUtils::NameLeadsToAFile(const std::string& aWideName) {
  struct stat st;
  return ::stat(aWideName.c_str(), &st) == 0;
}

void TDeltaUtils::IdentifyOutput(TFileStream& aStream, TOutputFile& aOutput) {
  struct stat st;
  if (::fstat(static_cast<int>(aStream.Handle()), &st) == 0) {
    aOutput.Regular = S_ISREG(st.st_mode);
    aOutput.Identified = true;
    aOutput.Device = static_cast<uint64_t>(st.st_dev);
    aOutput.Inode = static_cast<uint64_t>(st.st_ino);
  }
}

bool TDeltaUtils::NameLeadsToOutput(const std::string& aWideName, const TOutputFile& aOutput) {
  struct stat st;
  return ::stat(aWideName.c_str(), &st) == 0 && IsTheOutput(st, aOutput);
}

bool TDeltaUtils::NameIsALink(const std::string& aWideName) {
  struct stat st;
  return ::lstat(aWideName.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Opened without waiting, and with calls of its own: after an abort the
// file layer begins none.
bool TDeltaUtils::EmptyNamedOutput(const std::string& aWideName, const TOutputFile& aOutput) {
  int fd;
  do {
    fd = ::open(aWideName.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st;
  bool emptied = ::fstat(fd, &st) == 0 && IsTheOutput(st, aOutput) && ::ftruncate(fd, 0) == 0;
  ::close(fd);
  return emptied;
}

bool TDeltaUtils::RemoveBehindLink(const std::string& aWideName, const TOutputFile& aOutput) {
  char* target = ::realpath(aWideName.c_str(), nullptr);
  if (!target) return false;
  struct stat st;
  bool removed = ::lstat(target, &st) == 0 && IsTheOutput(st, aOutput) && ::unlink(target) == 0;
  std::free(target);
  return removed;
}

// The descriptor keeps its lock until it is closed, after the name is gone.
bool TDeltaUtils::RemoveWhileHeld(const std::string& aWideName, const TOutputFile& aOutput, TFileStream& aHeld,
                                  bool aBehindLink) {
  if (aBehindLink) return RemoveBehindLink(aWideName, aOutput);
  struct stat named, held;
  return ::lstat(aWideName.c_str(), &named) == 0 && ::fstat(static_cast<int>(aHeld.Handle()), &held) == 0 &&
         named.st_dev == held.st_dev && named.st_ino == held.st_ino && ::unlink(aWideName.c_str()) == 0;
}

bool TDeltaUtils::RemoveEmptyFolder(const std::string& aFolder) { return ::rmdir(aFolder.c_str()) == 0; }
