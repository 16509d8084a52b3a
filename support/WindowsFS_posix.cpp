#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "support/FilenameUtils.h"
#include "support/PosixFS.h"
#include "support/WindowsFS.h"

namespace {

// Reports an errno failure, leaving errno as it was for the caller.
uint32_t Failed(int aErrno, const TWinFileErrCallback& aErrCallback, const std::string& aFilename) {
  uint32_t r = WinErrorFromErrno(aErrno);
  ReportWinFileErr(aErrCallback, r, aFilename);
  errno = aErrno;
  return r;
}

// Read-only is the owner's write permission; the other attributes have no
// counterpart and are left alone.
uint32_t ApplyAttributes(const std::string& aName, uint32_t aAttrs, int& aErrno) {
  struct stat st;
  if (::stat(aName.c_str(), &st) != 0) {
    aErrno = errno;
    return 1;
  }
  mode_t mode = st.st_mode & 07777;
  mode_t wanted = (aAttrs & FILE_ATTRIBUTE_READONLY) != 0 ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
  if (wanted != mode && ::chmod(aName.c_str(), wanted) != 0) {
    aErrno = errno;
    return 1;
  }
  return 0;
}

}  // namespace

char TWindowsFS::PathDelimiter() { return '/'; }

bool TWindowsFS::IsPathDelimiter(char c) { return c == '/'; }

bool TWindowsFS::IsCreationRoot(const std::string& aName) { return aName.empty(); }

uint32_t TWindowsFS::QueryAttributes(const std::string& aLongName, uint32_t& aLastErr) {
  struct stat st;
  if (!StatEntry(aLongName, st)) {
    aLastErr = WinErrorFromErrno(errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  aLastErr = 0;
  return WinAttributesFromStat(st);
}

uint32_t TWindowsFS::MoveNoReplace(const std::string& aLongOld, const std::string& aLongNew, bool /*aCopyAllowed*/) {
  // rename() would replace an existing target; Windows refuses to.
  if (::renameat2(AT_FDCWD, aLongOld.c_str(), AT_FDCWD, aLongNew.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int e = errno;
  if (e == EEXIST) {
    // On a file system that ignores case the new name of a case-only rename
    // finds the file itself.
    struct stat a, b;
    if (TFilenameUtils::SameFilename(aLongOld, aLongNew, false) && ::lstat(aLongOld.c_str(), &a) == 0 &&
        ::lstat(aLongNew.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
      return ::rename(aLongOld.c_str(), aLongNew.c_str()) == 0 ? 0 : WinErrorFromErrno(errno);
    return ERROR_ALREADY_EXISTS;
  }
  if (e == EINVAL || e == ENOSYS || e == ENOTSUP) {
    // The file system cannot refuse to replace by itself.
    struct stat st;
    if (::lstat(aLongNew.c_str(), &st) == 0) return ERROR_ALREADY_EXISTS;
    return ::rename(aLongOld.c_str(), aLongNew.c_str()) == 0 ? 0 : WinErrorFromErrno(errno);
  }
  return WinErrorFromErrno(e);
}

uint32_t TWindowsFS::CreateOneDirectory(const std::string& aLongDir) {
  if (::mkdir(aLongDir.c_str(), 0777) == 0) return 0;
  int e = errno;
  // A file that holds the name is no folder for the path that goes through
  // it: the system's reason for that path is ENOTDIR, as touch and mkdir -p
  // give it. (The name ends in a delimiter, so that stat refuses the file
  // with ENOTDIR itself.)
  struct stat st;
  if (e == EEXIST && (::stat(aLongDir.c_str(), &st) == 0 ? !S_ISDIR(st.st_mode) : errno == ENOTDIR)) e = ENOTDIR;
  return WinErrorFromErrno(e);
}

uint32_t TWindowsFS::GetFileAttr(const std::string& aFilename, const TWinFileErrCallback& aErrCallback) {
  struct stat st;
  if (StatEntry(aFilename, st)) return WinAttributesFromStat(st);
  Failed(errno, aErrCallback, aFilename);
  return INVALID_FILE_ATTRIBUTES;
}

uint32_t TWindowsFS::SetFileAttr(const std::string& aFilename, uint32_t aAttrs,
                                 const TWinFileErrCallback& aErrCallback) {
  if (aAttrs == INVALID_FILE_ATTRIBUTES) return 0;
  int e = 0;
  if (ApplyAttributes(aFilename, aAttrs, e) == 0) return 0;
  return Failed(e, aErrCallback, aFilename);
}

TOldWinAttribs TWindowsFS::QXWideFileGetAttr(const std::string& aFilename, const TWinFileErrCallback& aErrCallback) {
  struct stat st;
  if (StatEntry(aFilename, st)) return static_cast<TOldWinAttribs>(WinAttributesFromStat(st));
  ReportWinFileErr(aErrCallback, WinErrorFromErrno(errno), aFilename);
  return -1;
}

uint32_t TWindowsFS::QXWideFileSetAttr(const std::string& aFilename, TOldWinAttribs aFileAttributes,
                                       const TWinFileErrCallback& aErrCallback) {
  if (aFileAttributes < 0) return 0;
  int e = 0;
  if (ApplyAttributes(aFilename, static_cast<uint32_t>(aFileAttributes), e) == 0) return 0;
  uint32_t r = WinErrorFromErrno(e);
  ReportWinFileErr(aErrCallback, r, aFilename);
  return r;
}

// NTFS compression, deletion at the next start and zone marks are Windows's.
uint32_t TWindowsFS::SetNTFSCompression(const std::string& aFileName, bool /*aDoCompress*/,
                                        const TWinFileErrCallback& aErrCallback) {
  ReportWinFileErr(aErrCallback, ERROR_NOT_SUPPORTED, aFileName);
  return ERROR_NOT_SUPPORTED;
}

bool TWindowsFS::DeleteFileOnReboot(const std::string& Filename, const TWinFileErrCallback& aErrCallback) {
  ReportWinFileErr(aErrCallback, ERROR_NOT_SUPPORTED, Filename);
  return false;
}

bool TWindowsFS::NTFSFileBlocked(const std::string& /*aFilename*/) { return false; }

// unlink never removes a folder: a folder name fails with access denied, as
// DeleteFileW does.
uint32_t TWindowsFS::DeleteFile(const std::string& aFilename, const TWinFileErrCallback& aErrCallback) {
  if (::unlink(aFilename.c_str()) == 0) return 0;
  return Failed(errno, aErrCallback, aFilename);
}

void TWindowsFS::LoadPlaceHolderApi() { GPlaceHolderApiMissing = true; }

// File dates are set through Windows only.
bool WindowsFSDetail::SystemZoneRules(int /*aYear*/, TTimeZoneRules& /*aRules*/) { return false; }
