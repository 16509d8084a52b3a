/*
 * Asks the system with fstat for a descriptor, or with stat or lstat for a name, and turns the
 * answer into an identity through FromStat; with one way of asking, Way stays 0 and the aAskedLike
 * argument is ignored.
 */
#include <sys/stat.h>

#include "support/FileIdentity.h"

namespace {

TFileIdentity FromStat(const struct stat& st) {
  TFileIdentity id;
  id.Valid = true;
  id.Type = static_cast<uint32_t>(st.st_mode & S_IFMT);
  id.Regular = S_ISREG(st.st_mode);
  id.HasDevice = true;
  id.Device = static_cast<uint64_t>(st.st_dev);
  id.Inode = static_cast<uint64_t>(st.st_ino);
  id.Size = static_cast<int64_t>(st.st_size);
  // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005.
  id.Modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

}  // namespace

TFileIdentity HandleIdentity(THandle aHandle, const TFileIdentity*) {
  struct stat st;
  if (::fstat(static_cast<int>(aHandle), &st) != 0) return TFileIdentity();
  return FromStat(st);
}

TFileIdentity NameIdentity(const std::string& aFilename, bool aFollowLinks, const TFileIdentity*) {
  struct stat st;
  if (aFilename.empty() || (aFollowLinks ? ::stat(aFilename.c_str(), &st) : ::lstat(aFilename.c_str(), &st)) != 0)
    return TFileIdentity();
  return FromStat(st);
}
