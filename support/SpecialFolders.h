// Paths of the Windows special folders by folder code: the shell's CSIDL
// values below 0xF000, and our own codes from 0xF000 on (application-data
// folders with an optional "Profiles Backup\" subfolder, and known folders
// that have no CSIDL value).
#pragma once

#include <functional>
#include <string>

// The folder's path with a trailing path delimiter, or empty when it cannot
// be found. With aForceCreate a missing folder is created with its parents.
std::string GetSpecialFolder(int aFolder, bool aForceCreate);

namespace SpecialFoldersDetail {

// What the routine asks the system; an empty answer is a failure. The
// Windows build fills it with the shell's functions.
struct TFolderSource {
  std::function<std::string(int aCsidl)> FolderLocation;        // an item-id list's path
  std::function<std::string(const std::string& aGuid)> KnownFolder;  // a known folder's path
  std::function<std::string()> WindowsDirectory;
  std::function<std::string()> ExeFolder;  // with a trailing delimiter
  std::function<bool()> IsWindows64;
  std::function<bool(const std::string& aDir)> DirectoryExists;
  std::function<void(const std::string& aDir)> ForceDirectories;
};

// The system's own source (answers nothing outside Windows).
TFolderSource SystemFolderSource();

std::string GetSpecialFolderFrom(int aFolder, bool aForceCreate, const TFolderSource& aSource);

// The known-folder GUID of one of our codes, in the registry form of GUIDs;
// empty when the code has none.
std::string KnownFolderGuid(int aFolder);

}  // namespace SpecialFoldersDetail
