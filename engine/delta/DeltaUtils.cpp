#include "engine/delta/DeltaUtils.h"

#include "support/FilenameUtils.h"
#include "support/WindowsFS.h"

void TDeltaUtils::DeleteFileEx(const std::string& aFilename) {
  TWindowsFS::DeleteFileEx(aFilename, TWinFileErrCallback(), false);
}

std::string TDeltaUtils::WideFilename(const std::string& aFilename) { return TFilenameUtils::WideFilename(aFilename); }

std::string TDeltaUtils::WideDirectory(const std::string& aDirectory) {
  return TFilenameUtils::WideDirectory(aDirectory);
}

bool TDeltaUtils::FolderOfExists(const std::string& aFilename) {
  std::string folder = FolderPart(aFilename);
  return folder.empty() || TWindowsFS::DirectoryExists(folder, TWinFileErrCallback());
}

void TDeltaUtils::ForceFolderOf(const std::string& aFilename) {
  if (!FolderOfExists(aFilename)) TWindowsFS::ForceDirectories(FolderPart(aFilename), false, TWinFileErrCallback());
}
