// File-system operations on long paths. Results are Windows error codes (0
// for success); the cause of a failure goes to an optional callback, which
// receives the name as the caller gave it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "classlib/DateUtils.h"
#include "support/DateTimeUtils.h"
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

#if defined(_WIN32)
  // Removes one empty folder, clearing a read-only attribute that stands in
  // the way; with NotIfJP a junction or linked folder is left alone.
  static uint32_t RemoveDirectory(const std::string& aDir, const TWinFileErrCallback& aErrCallback = {},
                                  bool NotIfJP = false);

  // Times are local TDateTime values; 1.0 stands for no date. Readers
  // report why they found none; writers return a Windows error code.
  static TDateTime GetFileAge(const std::string& FileName, const TWinFileErrCallback& aErrCallback = {});
  static TDateTime GetFileCreation(const std::string& FileName, const TWinFileErrCallback& aErrCallback = {});
  static uint32_t SetFileAge(const std::string& FileName, TDateTime LastModDateTime,
                             const TWinFileErrCallback& aErrCallback = {}, bool aDoNotFollow = false);
  static uint32_t SetFileCreation(const std::string& FileName, TDateTime CreationDateTime,
                                  const TWinFileErrCallback& aErrCallback = {}, bool aDoNotFollow = false);
  static uint32_t SetFileLastAccess(const std::string& FileName, TDateTime LastAccessDateTime,
                                    const TWinFileErrCallback& aErrCallback = {}, bool aDoNotFollow = false);
  // Sets the times above 1.0 in one call; failures are only reported.
  static void SetFileDates(const std::string& aFilename, TDateTime aModDT, TDateTime aCreateDT, TDateTime aAccessDT,
                           const TWinFileErrCallback& aErrCallback = {}, bool aDoNotFollow = false);
  // Copies the three raw file times; the outputs are the copied times, 1.0
  // unless the copy succeeded.
  static uint32_t CopyFileDates(const std::string& aFrom, const std::string& aTo, TDateTime& aModDT,
                                TDateTime& aCreateDT, TDateTime& aAccessDT,
                                const TWinFileErrCallback& aErrCallback = {}, bool aDoNotFollow = false);

  // Size in bytes (0 for a folder), -1 when unknown.
  static int64_t GetFileSize(const std::string& FileName, bool& AccessDenied, bool& NetworkDown,
                             const TWinFileErrCallback& aErrCallback = {});
  static int64_t GetFileSize(const std::string& FileName, const TWinFileErrCallback& aErrCallback = {});
#endif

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
  // A name too short to be a folder to create ("C:" and shorter on Windows).
  static bool IsCreationRoot(const std::string& aName);
  static void LoadPlaceHolderApi();
};

// Unit state, written by the start-up.
// The Windows folder with a trailing backslash, or "*NOTVALID*".
extern std::string GWindowsFolder;
// True when the ntdll placeholder functions may not be used; once true it
// stays true for the process.
extern std::atomic<bool> GPlaceHolderApiMissing;

namespace WindowsFSDetail {

// File times and local dates. A local date is turned into UTC with the
// zone's rules for that date's year, and a UTC time into local time with the
// rules of its own year, so that a date read from a file and written back
// is the same instant. aRules answers a year's rules; false: none known.
using TZoneRulesForYear = std::function<bool(int aYear, TTimeZoneRules& aRules)>;

// 100-nanosecond intervals since 1601-01-01 UTC, at millisecond precision.
// Raises Exception for a local time that does not exist (skipped when
// daylight-saving time begins); a time that occurs twice counts as
// standard time. False when the result is no valid file time.
bool LocalToFileTime(TDateTime aLocal, const TZoneRulesForYear& aRules, int64_t& aFileTime);
// The local date of a file time, milliseconds kept; 1.0 for none.
TDateTime FileTimeToLocal(int64_t aFileTime, const TZoneRulesForYear& aRules);

// The system time zone's rules for a year (none outside Windows).
bool SystemZoneRules(int aYear, TTimeZoneRules& aRules);
// The rules the file-date methods use; an empty function puts back those of
// the system's time zone.
void SetZoneRulesSource(TZoneRulesForYear aRules);
TZoneRulesForYear ZoneRulesSource();

}  // namespace WindowsFSDetail

// Start-up and shut-down of the unit; further calls only count.
void WindowsFS_Init();
void WindowsFS_Done();
