/*
 * Maps errno to Windows error codes and back to a text, and builds Windows attributes from POSIX
 * file data. Several errno values share one code, so the way back is not exact: EPERM becomes
 * ERROR_ACCESS_DENIED, whose text is that of EACCES. StatEntry leaves its failure in errno, where
 * LastWinError can read it.
 */
#include <cerrno>
#include <cstring>

#include "support/PosixFS.h"
#include "support/WinErrors.h"

uint32_t WinErrorFromErrno(int aErrno) {
  switch (aErrno) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBUSY: return ERROR_BUSY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    default: return ERROR_GEN_FAILURE;
  }
}

uint32_t LastWinError() { return WinErrorFromErrno(errno); }

std::string WinErrorText(uint32_t aCode) {
  // The support library reports errno as the nearest Windows code; its text
  // is the text of that errno.
  struct TCode {
    uint32_t Win;
    int Errno;
  };
  static const TCode kCodes[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT},    {ERROR_PATH_NOT_FOUND, ENOTDIR},     {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
      {ERROR_ACCESS_DENIED, EACCES},     {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},   {ERROR_NOT_SAME_DEVICE, EXDEV},
      {ERROR_WRITE_PROTECT, EROFS},      {ERROR_SHARING_VIOLATION, ETXTBSY},  {ERROR_NOT_SUPPORTED, ENOTSUP},
      {ERROR_ALREADY_EXISTS, EEXIST},    {ERROR_FILE_EXISTS, EEXIST},         {ERROR_INVALID_PARAMETER, EINVAL},
      {ERROR_DISK_FULL, ENOSPC},         {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},    {ERROR_BUSY, EBUSY},
      {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG}, {ERROR_CANT_RESOLVE_FILENAME, ELOOP},
  };
  for (const TCode& c : kCodes)
    if (c.Win == aCode) return std::strerror(c.Errno);
  // Codes without a row get their number, ERROR_SUCCESS and ERROR_GEN_FAILURE among them: 31 gives
  // "Windows error 31".
  return "Windows error " + std::to_string(aCode);
}

uint32_t WinAttributesFromStat(const struct stat& aStat) {
  uint32_t a = 0;
  // Only the owner's write bit counts, not whether this process may write. A folder with mode 0555
  // gives 0x11.
  if ((aStat.st_mode & S_IWUSR) == 0) a |= FILE_ATTRIBUTE_READONLY;
  if (S_ISDIR(aStat.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
  // NORMAL stands for "no other attribute", so it is never combined with another bit.
  return a == 0 ? FILE_ATTRIBUTE_NORMAL : a;
}

bool StatEntry(const std::string& aName, struct stat& aStat) {
  if (::stat(aName.c_str(), &aStat) == 0) return true;
  // Saved because lstat may overwrite errno, and the caller should see why stat failed.
  int e = errno;
  // stat follows links and lstat does not: ENOENT from the first and a link from the second mean a
  // missing target.
  if (e == ENOENT && ::lstat(aName.c_str(), &aStat) == 0 && S_ISLNK(aStat.st_mode)) {
    // A dangling link: its own permissions say nothing, so it counts as a normal file.
    aStat.st_mode = S_IFREG | S_IRUSR | S_IWUSR;
    return true;
  }
  errno = e;
  return false;
}
