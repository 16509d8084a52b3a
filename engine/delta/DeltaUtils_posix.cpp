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
      return std::make_unique<TFileStream>(static_cast<THandle>(fd), folder);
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
    const uint32_t code = GetLastOSError();
    throw EOSError(code,
                   Format("Cannot create a temporary file in %s: %s", given.c_str(), SysErrorMessage(code).c_str()));
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  std::string name(buf.data());
  if (aByStreamOnly) {
    ::unlink(name.c_str());
    aName.clear();
  } else {
    aName = name;
  }
  return std::make_unique<TFileStream>(static_cast<THandle>(fd), name);
}

TOutputFile TDeltaUtils::OutputFileOf(TFileStream& aStream) {
  TOutputFile out;
  out.Created = true;
  struct stat st;
  if (::fstat(static_cast<int>(aStream.Handle()), &st) == 0) {
    out.Regular = S_ISREG(st.st_mode);
    out.Device = static_cast<uint64_t>(st.st_dev);
    out.Inode = static_cast<uint64_t>(st.st_ino);
  }
  return out;
}

void TDeltaUtils::DeleteOutput(const std::string& aFilename, const TOutputFile& aOutput) {
  if (!aOutput.Created || !aOutput.Regular) return;
  // lstat: a link is judged itself, never the file it leads to.
  struct stat st;
  if (::lstat(WideFilename(aFilename).c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_dev) != aOutput.Device || static_cast<uint64_t>(st.st_ino) != aOutput.Inode)
    return;
  DeleteFileEx(aFilename);
}
