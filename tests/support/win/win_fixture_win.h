// Fixtures of the Windows file-system tests: long names, and what this
// Windows (or Wine) was found to support.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <random>
#include <string>
#include <vector>

#include "classlib/WinText.h"
#include "support/WinErrCallback.h"
#include "tests/common/TempFolder.h"

// Found once at the start of the suite.
struct TPlatformSupport {
  bool JunctionCreate = false;  // FSCTL_SET_REPARSE_POINT of a mount point
  bool JunctionRead = false;    // FSCTL_GET_REPARSE_POINT gives it back
  bool VolumeGUID = false;      // GetVolumeNameForVolumeMountPointW of C:\ (backslash)
  bool MountPaths = false;      // GetVolumePathNamesForVolumeNameW of that volume
  bool StorageQuery = false;    // IOCTL_STORAGE_QUERY_PROPERTY on \\.\C:
  bool FinalPath = false;       // GetFinalPathNameByHandleW
  bool ShortNames = false;      // an 8.3 name for a long file name
  bool DiskExtents = false;     // IOCTL_VOLUME_GET_DISK_EXTENTS on \\.\C:
  bool SymbolicLinks = false;   // CreateSymbolicLinkW of a file, read back as a link
};
const TPlatformSupport& Support();

struct TReport {
  uint32_t WinErr;
  std::string Filename, Msg;
};

struct TReportLog {
  std::vector<TReport> Reports;
  TWinFileErrCallback Callback() {
    return [this](void*, uint32_t e, const std::string& f, const std::string& m, const std::string&) {
      Reports.push_back({e, f, m});
    };
  }
};

// Creates a file with aSize bytes and the given write time; long names too.
void MakeFileLong(const std::string& aName, size_t aSize, const FILETIME* aTime = nullptr);
void MakeDirLong(const std::string& aName);
