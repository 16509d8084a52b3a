#include <sys/stat.h>
#include <unistd.h>

#include "cli/ZTCFileGuard.h"

namespace {

TFileIdentity FromStat(const struct stat& st) {
  TFileIdentity id;
  id.Valid = true;
  id.Device = static_cast<uint64_t>(st.st_dev);
  id.Inode = static_cast<uint64_t>(st.st_ino);
  id.Size = static_cast<int64_t>(st.st_size);
  id.ModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

}  // namespace

TFileIdentity IdentityOfStream(TFileStream* aStream) {
  struct stat st;
  if (!aStream || ::fstat(static_cast<int>(aStream->Handle()), &st) != 0) return TFileIdentity();
  return FromStat(st);
}

TFileIdentity IdentityOfName(const std::string& aFilename) {
  struct stat st;
  if (aFilename.empty() || ::stat(aFilename.c_str(), &st) != 0) return TFileIdentity();
  return FromStat(st);
}

bool IsStandardOutput(const std::string& aFilename) {
  struct stat st;
  if (::fstat(STDOUT_FILENO, &st) != 0) return false;
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode)) return false;
  return SameFileIdentity(FromStat(st), IdentityOfName(aFilename));
}

bool SameTypedName(const std::string& a, const std::string& b) { return a == b; }
