#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "engine/delta/DeltaUtils.h"

std::unique_ptr<TFileStream> TDeltaUtils::CreateTempFile(std::string& aName) {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = (dir && *dir) ? dir : "/tmp";
  if (folder.back() != '/') folder += '/';
  std::string templ = folder + "tmpXXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  // mkstemp creates the file exclusively with mode 0600: it holds file
  // contents. The descriptor is kept, never reopened by name.
  int fd = ::mkstemp(buf.data());
  if (fd < 0) RaiseLastOSError();
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  aName.assign(buf.data());
  return std::make_unique<TFileStream>(static_cast<THandle>(fd), aName);
}
