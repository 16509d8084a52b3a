// The on-disk form of a name, found with the directory search one component
// at a time.
#include "support/FilenameUtils.h"
#include "support/FindingFiles.h"
#include "support/WindowsInfo.h"

#include <windows.h>

namespace {

bool IsDelimiter(char c) { return c == '\\' || c == '/'; }

// The folder of a name without its trailing delimiter, except that a root
// ("C:\") keeps it.
std::string FolderOf(const std::string& aName, size_t aDriveLength) {
  // For "C:\x" the last delimiter stands at 2, the drive's length, so three characters are kept
  // and the result is "C:\". "C:\a\b" gives "C:\a".
  size_t p = aName.find_last_of("\\/");
  if (p == std::string::npos || p < aDriveLength) return aName.substr(0, aDriveLength);
  if (p == aDriveLength) return aName.substr(0, p + 1);
  return aName.substr(0, p);
}

std::string LastComponent(const std::string& aName) {
  size_t p = aName.find_last_of("\\/:");
  return p == std::string::npos ? aName : aName.substr(p + 1);
}

}  // namespace

// Works upwards by recursion: "C:\aa\bb" asks for "C:\aa", which asks for "C:\", and that root is
// returned as it stands. On the way back the found name of each level is joined to its parent.
std::string TFilenameUtils::LongPathNameOnDisk(const std::string& aPathName) {
  if (aPathName.empty()) return std::string();
  std::string drive = ExtractDrive(aPathName);
  // Network and "\\?\" names are not looked up; the answer is empty.
  if (drive.size() >= 2 && IsDelimiter(drive[0]) && IsDelimiter(drive[1])) return std::string();
  std::string rest = aPathName.substr(drive.size());
  if (rest.empty()) return aPathName + "\\";
  if (rest.size() == 1 && IsDelimiter(rest[0])) return aPathName;

  std::string folder = FolderOf(aPathName, drive.size());
  if (SameFilename(folder, aPathName, false)) return std::string();
  std::string parent = LongPathNameOnDisk(folder);
  // An empty parent makes the whole answer empty, as for "aa", whose folder is the empty name.
  if (parent.empty()) return std::string();

  uint32_t oldMode = 0;
  // Keeps Windows from showing its critical-error box when, say, a drive has no disk in it.
  bool wasSet = SetThreadErrorModeCompat(SEM_FAILCRITICALERRORS, oldMode);
  std::string result;
  {
    TFindingFilesRec rec;
    if (TFindingFiles::FindFirstLegacy(aPathName, rec, false, false, false))
      result = RemoveDoubleBackslashes(parent + "\\" + rec.Details.Name, false);
    else
      result = RemoveDoubleBackslashes(parent + "\\" + LastComponent(aPathName), false);
    TFindingFiles::FindClose(rec);
  }
  RestoreThreadErrorMode(wasSet, oldMode);
  return result;
}
