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

bool IsTheOutput(const TFileIdentity& aFound, const TOutputFile& aOutput) {
  return aFound.Regular && SameFileNumber(aFound, aOutput.Identity);
}

// The file behind the name, opened with aFlags, when it is the output; else
// -1. Opened without waiting (what has taken the name since may be a FIFO),
// and with calls of its own: after an abort the file layer begins none.
int OpenTheOutput(const std::string& aWideName, int aFlags, const TOutputFile& aOutput) {
  int fd;
  do {
    fd = ::open(aWideName.c_str(), aFlags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 || IsTheOutput(HandleIdentity(fd), aOutput)) return fd;
  ::close(fd);
  return -1;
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
  const TFileIdentity id = HandleIdentity(aStream.Handle());
  if (id.Valid) {
    aOutput.Regular = id.Regular;
    aOutput.Identity = id;
  }
}

bool TDeltaUtils::NameLeadsToOutput(const std::string& aWideName, const TOutputFile& aOutput) {
  return IsTheOutput(NameIdentity(aWideName), aOutput);
}

bool TDeltaUtils::NameIsALink(const std::string& aWideName) {
  struct stat st;
  return ::lstat(aWideName.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool TDeltaUtils::EmptyNamedOutput(const std::string& aWideName, const TOutputFile& aOutput) {
  const int fd = OpenTheOutput(aWideName, O_WRONLY, aOutput);
  if (fd < 0) return false;
  const bool emptied = ::ftruncate(fd, 0) == 0;
  ::close(fd);
  return emptied;
}

bool TDeltaUtils::RemoveBehindLink(const std::string& aWideName, const TOutputFile& aOutput) {
  char* target = ::realpath(aWideName.c_str(), nullptr);
  if (!target) return false;
  bool removed = IsTheOutput(NameIdentity(target, false), aOutput) && ::unlink(target) == 0;
  std::free(target);
  return removed;
}

// The descriptor keeps its lock until it is closed, after the name is gone.
bool TDeltaUtils::RemoveWhileHeld(const std::string& aWideName, const TOutputFile& aOutput, TFileStream& aHeld,
                                  bool aBehindLink) {
  if (aBehindLink) return RemoveBehindLink(aWideName, aOutput);
  return SameFileNumber(NameIdentity(aWideName, false), HandleIdentity(aHeld.Handle())) &&
         ::unlink(aWideName.c_str()) == 0;
}

// Read-only is the owner's write permission, as the attribute calls have it.
void TDeltaUtils::ReadOnlyBackThrough(THandle aHandle) {
  const int fd = static_cast<int>(aHandle);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) return;
  const mode_t mode = st.st_mode & 07777;
  if (mode & S_IWUSR) ::fchmod(fd, mode & ~S_IWUSR);
}

// A change of the mode needs no right to write: reading is enough.
THandle TDeltaUtils::OpenOutputAttributes(const std::string& aWideName, const TOutputFile& aOutput) {
  const int fd = OpenTheOutput(aWideName, O_RDONLY, aOutput);
  return fd < 0 ? INVALID_HANDLE_VALUE_T : static_cast<THandle>(fd);
}

void TDeltaUtils::CloseAttributes(THandle aHandle) { ::close(static_cast<int>(aHandle)); }

bool TDeltaUtils::RemoveEmptyFolder(const std::string& aFolder) { return ::rmdir(aFolder.c_str()) == 0; }
