// File-system operations on long paths. Results are Windows error codes (0
// for success); the cause of a failure goes to an optional callback, which
// receives the name as the caller gave it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "support/FileSystemType.h"
#include "support/WinErrCallback.h"
#include "support/WinErrors.h"

// The older signed form of the attributes: -1 could not be read, and any
// negative value given for writing leaves them alone.
using TOldWinAttribs = int32_t;

class TWindowsFS {
 public:
  TWindowsFS() = delete;

  // Attributes; INVALID_FILE_ATTRIBUTES when they cannot be read. After a
  // reported failure the thread's last error is Windows' error again.
  static uint32_t GetFileAttr(const std::string& aFilename, const TWinFileErrCallback& aErrCallback = {});
  static uint32_t SetFileAttr(const std::string& aFilename, uint32_t aAttrs,
                              const TWinFileErrCallback& aErrCallback = {});
  static TOldWinAttribs QXWideFileGetAttr(const std::string& aFilename, const TWinFileErrCallback& aErrCallback = {});
  static uint32_t QXWideFileSetAttr(const std::string& aFilename, TOldWinAttribs aFileAttributes,
                                    const TWinFileErrCallback& aErrCallback = {});
  static std::string FileAttrToStr(int64_t aAttrs, const std::string& aInvalid, const std::string& aNone,
                                   bool aBrackets, bool aPad, bool aShowUnknown);

  static uint32_t SetNTFSCompression(const std::string& aFileName, bool aDoCompress,
                                     const TWinFileErrCallback& aErrCallback = {});
  static uint32_t CompressNTFSFile(const std::string& aFileName, const TWinFileErrCallback& aErrCallback = {});
  static uint32_t DecompressNTFSFile(const std::string& aFileName, const TWinFileErrCallback& aErrCallback = {});
  static bool DeleteFileOnReboot(const std::string& Filename, const TWinFileErrCallback& aErrCallback = {});
  static bool NTFSFileBlocked(const std::string& aFilename);

  // True for the Windows errors that mean a network path cannot be reached.
  static bool NetworkIsDown(uint32_t LastErr, const TWinFileErrCallback& aErrCallback = {});

  static bool FileExists(const std::string& aFileName, const TWinFileErrCallback& aErrCallback, bool aIgnoreDirs);
  static bool FileExists(const std::string& aFileName, bool& aNetworkDown, const TWinFileErrCallback& aErrCallback,
                         bool aIgnoreDirs);
  static uint32_t DeleteFile(const std::string& aFilename, const TWinFileErrCallback& aErrCallback = {});
  // Deletes a file, clearing a read-only attribute when that is what stands
  // in the way; 0 when the file is gone or was never there.
  static uint32_t DeleteFileEx(const std::string& aFilename, const TWinFileErrCallback& aErrCallback = {},
                               bool aKnowExists = false);
  static uint32_t RenameFile(const std::string& aOldName, const std::string& aNewName,
                             const TWinFileErrCallback& aErrCallback = {});
  static uint32_t RenameFile2Step(const std::string& aOldName, const std::string& aNewName,
                                  const TWinFileErrCallback& aErrCallback = {});
  static bool Requires2StepCaseRename(TFileSystemType aFSType);

  static bool DirectoryExists(const std::string& aDir, const TWinFileErrCallback& aErrCallback = {});
  // Creates a folder with all its missing parents, from the root down; the
  // first failure stops the creation of the deeper folders.
  static uint32_t ForceDirectories(std::string aDir, bool NTFSCompress = false,
                                   const TWinFileErrCallback& aErrCallback = {});
  static uint32_t CreateDirectory(const std::string& aDir, bool NTFSCompress = false,
                                  const TWinFileErrCallback& aErrCallback = {});

 private:
  friend void WindowsFS_Init();

  static uint32_t DeleteFileExImpl(const std::string& aFilename, const TWinFileErrCallback& aErrCallback,
                                   bool aKnowExists, bool aMayRetry);
  static bool FileExistsImpl(const std::string& aFileName, bool* aNetworkDown,
                             const TWinFileErrCallback& aErrCallback, bool aIgnoreDirs);

  // Platform steps, on names already in their long form.
  static uint32_t QueryAttributes(const std::string& aLongName, uint32_t& aLastErr);
  // Fails when the target exists (except for a change of case only).
  static uint32_t MoveNoReplace(const std::string& aLongOld, const std::string& aLongNew, bool aCopyAllowed);
  static uint32_t CreateOneDirectory(const std::string& aLongDir);
  static char PathDelimiter();
  static bool IsPathDelimiter(char c);
  // A drive name such as "C:", above which no folder is created.
  static bool IsDriveDesignator(const std::string& aName);
  static void LoadPlaceHolderApi();
};

// Unit state, written by the start-up.
// The Windows folder with a trailing backslash, or "*NOTVALID*".
extern std::string GWindowsFolder;
// True when the ntdll placeholder functions may not be used; once true it
// stays true for the process.
extern std::atomic<bool> GPlaceHolderApiMissing;

// Start-up and shut-down of the unit; further calls only count.
void WindowsFS_Init();
void WindowsFS_Done();
