// File-system operations on long paths. Results are Windows error codes (0
// for success); the cause of a failure goes to an optional callback, which
// receives the name as the caller gave it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/DateUtils.h"
#include "support/DateTimeUtils.h"
#include "support/FileSystemType.h"
#include "support/WinErrCallback.h"
#include "support/WinErrors.h"

// The kind of a reparse point (support/ReparseData.h).
enum TWinFSLinkType : uint8_t;

// What GetVolumeInformation tells of the volume behind a path.
struct TVolumeInformation {
  int32_t DriveType = 0;  // 0 unknown, 1 no root, 2 removable, 3 fixed, 4 remote, 5 CD-ROM, 6 RAM disk
  std::string VolumeName;
  uint32_t VolumeSerialNumber = 0;
  uint32_t MaximumComponentLength = 0;
  uint32_t FileSystemFlags = 0;
  TFileSystemType FileSystemType = EFST_Unknown;
  std::string FileSystemName;
};

// Physical disk numbers.
using TDynamicCardinalArray = std::vector<uint32_t>;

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
  // first failure stops the creation of the deeper folders. aMade, when
  // given, gets the folders that this call's own creation made, outermost
  // first, so that a caller can take them away again.
  static uint32_t ForceDirectories(std::string aDir, bool NTFSCompress = false,
                                   const TWinFileErrCallback& aErrCallback = {},
                                   std::vector<std::string>* aMade = nullptr);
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

  // Readers by directory search: without aDoNotFollow a link's target gives
  // the times. False (dates 1.0, attributes 0) when nothing was found.
  static bool GetFileDetails(const std::string& FileName, TDateTime& aMod, TDateTime& aCreate, TDateTime& aAccess,
                             uint32_t& aAttr, const TWinFileErrCallback& aErrCallback = {}, bool aDoNotFollow = false);
  static bool GetFileDates(const std::string& FileName, TDateTime& aMod, TDateTime& aCreate, TDateTime& aAccess,
                           const TWinFileErrCallback& aErrCallback = {}, bool aDoNotFollow = false);
  static TDateTime GetFileLastAccess(const std::string& FileName, const TWinFileErrCallback& aErrCallback = {},
                                     bool aDoNotFollow = false);
  // The raw last-access time (UTC); 0 for none.
  static FILETIME GetFileLastAccessFT(const std::string& FileName, const TWinFileErrCallback& aErrCallback = {},
                                      bool aDoNotFollow = false);

  // ---- Junction points and file locations ----

  // The target folder of a reparse point with a trailing delimiter, or empty
  // with ErrMsg set.
  static std::string WhereJunctionPoint(const std::string& aDir, std::string& ErrMsg,
                                        const TWinFileErrCallback& aErrCallback = {});
  static std::string WhereJunctionPointDir(const std::string& aFilename, TWinFSLinkType& aLinkType);
  static std::string WhereJunctionPointFile(const std::string& aFilename, TWinFSLinkType& aLinkType);
  static uint32_t CreateJunctionPoint(const std::string& aDir, const std::string& aPointTo,
                                      const TWinFileErrCallback& aErrCallback = {});
  static uint32_t DeleteJunctionPoint(const std::string& aFilename, const TWinFileErrCallback& aErrCallback = {});
  // A linked folder the process may not read, such as "Documents and
  // Settings"; aAttr INVALID_FILE_ATTRIBUTES when not known yet.
  static bool IsBackwardCompatibilityJunctionPoint(const std::string& aDir, uint32_t aAttr = 0xFFFFFFFFu);
  static std::string WhereFileReallyIs(const std::string& aFilename, std::string& ErrMsg,
                                       const TWinFileErrCallback& aErrCallback = {}, bool aCanReturnWithDrive = false);
  // The final path when it names another place than aFilename, else empty.
  static std::string WhereFileReallyIsEx(const std::string& aFilename, bool aCanReturnWithDrive);

  // ---- Volumes, drives and disks ----

  static bool GetVolumeInformation(const std::string& aPath, TVolumeInformation& V,
                                   const TWinFileErrCallback& aErrCallback = {});
  static int32_t GetDriveType(const std::string& aPath, const TWinFileErrCallback& aErrCallback = {});
  static bool DriveExists(char DriveLetter, bool& NoDisk, const TWinFileErrCallback& aErrCallback = {});
  static bool DriveExistsEx(const std::string& aPath, bool& NoDisk, const TWinFileErrCallback& aErrCallback = {});
  static bool DiskExists(char DriveLetter, const TWinFileErrCallback& aErrCallback = {});
  static bool DiskExistsEx(const std::string& aPath, const TWinFileErrCallback& aErrCallback = {});
  static bool NotInternalDrive(const std::string& aPath);
  static bool RunningFromExternal();
  static bool WinRunningFromExternal();
  static std::string GetVolumeGUID(const std::string& aPath);
  static std::string GetPathUsingVolumeGUID(const std::string& aVolGUID);
  // Every mount path, sorted without regard to case, no duplicates;
  // nullptr on failure.
  static std::unique_ptr<std::vector<std::string>> GetPathsUsingVolumeGUID(const std::string& aVolGUID);
  static std::string GetDriveUsingVolumeGUID(const std::string& aVolGUID);
  static std::string UseVolumeGUID(const std::string& aFilename);
  static std::string UseDriveLetter(const std::string& aFilename);
  static std::string WideGetCurrentDir();
  static std::string Drives();
  static uint32_t FlushOpenFiles(const std::string& Drive, const TWinFileErrCallback& aErrCallback = {});
  static uint32_t FlushDrive(const std::string& Drive, const TWinFileErrCallback& aErrCallback = {});
  // Error text, empty on success.
  static std::string PhysicalDrives(char aDriveLetter, TDynamicCardinalArray& aPhyDrives,
                                    const TWinFileErrCallback& aErrCallback = {});
  static bool SameVolume(const std::string& aPath1, const std::string& aPath2);
  static bool SamePhysicalDrive(const std::string& aPath1, const std::string& aPath2);

  // ---- Disks, short names and placeholders ----

  static int64_t DiskFreeBytes(std::string aPath, uint32_t& aWinErr);
  static int64_t DiskFreeBytes(std::string aPath, bool& aNetworkDown, const TWinFileErrCallback& aErrCallback);
  static uint32_t GetPhysicalSectorSize(char aDriveLetter);
  static uint32_t GetLogicalSectorSize(char aDriveLetter);
  static bool IsSlowPath(const std::string& Path);
  static bool NetworkExists(const std::string& UNCPath, uint32_t& Err, const TWinFileErrCallback& aErrCallback = {});
  static uint32_t GetShortFilename(const std::string& aFilename, std::string& aShortFilename);
  static uint32_t CopyShortFilename(const std::string& aSrcFilename, const std::string& aDestFilename);
  static uint32_t SetShortFilename(const std::string& aFilename, const std::string& aShortFilename);
  static std::string RealFilename(const std::string& aFilename);
  static bool FileIsOnSSD(const std::string& filePath);
  static std::string DeviceToVolume(const std::string& aDevice);
  // Every volume name as Windows gives it; nullptr when the enumeration
  // cannot start.
  static std::unique_ptr<std::vector<std::string>> AllVolumes(uint32_t& aErr);
  static bool IsInWindowsFolder(const std::string& aFilename);
  static bool CanDetectPlaceHolders();
  static bool DetectPlaceHolders(bool aDoDetect, bool aThreadOnly);
  // A cloud or partial placeholder.
  static bool IsPlaceHolder(uint32_t FileAttributes, uint32_t ReparseTag);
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
  // CreateDirectory that also tells whether its own creation made the
  // folder (false when it was there already).
  static uint32_t CreateDirectory(const std::string& aDir, bool NTFSCompress,
                                  const TWinFileErrCallback& aErrCallback, bool& aMade);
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
