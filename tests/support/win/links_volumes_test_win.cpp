/*
 * Runs TWindowsFS and the directory search of TFindingFiles against the live system: junctions,
 * final paths, volumes and drives, short names, dates and listings on long paths. The tests make
 * their own entries in a TempFolder and compare the answers with what they wrote or with what the
 * Win32 API says directly. Support() tells which features the platform offers, so a test skips,
 * wholly or from some point on, where one is missing. The callback of a TReportLog collects
 * reports, which lets a test check the returned value and the reporting of a failure separately.
 * ListAll turns a search into sorted, comparable entries for the LongListing tests.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "support/FindingFiles.h"
#include "support/ReparseData.h"
#include "support/WindowsFS.h"
#include "win_fixture_win.h"

namespace {

// Compares without regard to ASCII letter case, as drive letters and folder names may come back in
// another case: "c:\" equals "C:\". Both arguments are copies, so the caller's strings keep their
// case. Bytes outside a to z are compared as they are.
bool SameText(std::string a, std::string b) {
  auto up = [](std::string& s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  };
  up(a);
  up(b);
  return a == b;
}

// A drive letter that names no drive here.
char MissingDrive() {
  std::string drives = TWindowsFS::Drives();
  // Searches downwards from Y to E, so A to D and Z are not offered even if free. With the drives
  // "CDYZ" the answer is 'X'.
  for (char c = 'Y'; c > 'D'; --c)
    if (drives.find(c) == std::string::npos) return c;
  // Zero means that each letter from Y down to E is taken. A caller has to rule it out, because it
  // would put a NUL character into the path.
  return 0;
}

// ---- Junction points ----

TEST(JunctionsWin, CreatedReadFollowedAndRemoved) {
  if (!Support().JunctionCreate) GTEST_SKIP() << "this platform cannot create junctions (FSCTL_SET_REPARSE_POINT)";
  if (!Support().JunctionRead) GTEST_SKIP() << "this platform cannot read reparse points (FSCTL_GET_REPARSE_POINT)";
  TempFolder tmp;
  std::string target = tmp.Name("target"), link = tmp.Name("link");
  MakeDirLong(target);
  MakeDirLong(link);
  MakeFileLong(target + "\\f.txt", 7);
  TReportLog log;
  // The target is given with a trailing backslash here and without one in the next test; both read
  // back with it.
  ASSERT_EQ(TWindowsFS::CreateJunctionPoint(link, target + "\\", log.Callback()), 0u);
  EXPECT_TRUE(log.Reports.empty());
  EXPECT_NE(TWindowsFS::GetFileAttr(link) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);

  std::string err;
  EXPECT_EQ(TWindowsFS::WhereJunctionPoint(link, err), target + "\\");
  EXPECT_EQ(err, "");
  // Starts with a value other than the expected one, so that the check below proves the call has
  // set it.
  TWinFSLinkType kind = EWFSLT_None;
  EXPECT_EQ(TWindowsFS::WhereJunctionPointDir(link, kind), target + "\\");
  EXPECT_EQ(kind, EWFSLT_JunctionPoint);
  // The file was made with 7 bytes under the target, so getting 7 through the link shows that the
  // system really follows the junction.
  EXPECT_EQ(TWindowsFS::GetFileSize(link + "\\f.txt"), 7);
  EXPECT_EQ(TWindowsFS::RealFilename(link + "\\f.txt"), target + "\\f.txt");
  if (Support().FinalPath) {
    // Through the link the real name differs from the given one, so a name comes back; for a file
    // reached directly the same call returns an empty string (see OpenFileAndFolder). Letter case
    // may differ, hence SameText.
    std::string real = TWindowsFS::WhereFileReallyIsEx(link + "\\f.txt", false);
    EXPECT_TRUE(SameText(real, "\\\\?\\" + target + "\\f.txt")) << real;
  }

  ASSERT_EQ(TWindowsFS::DeleteJunctionPoint(link, log.Callback()), 0u);
  EXPECT_EQ(TWindowsFS::GetFileAttr(link) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  // The failed read gets no callback, which is why the log can still be required to be empty
  // below.
  EXPECT_EQ(TWindowsFS::WhereJunctionPoint(link, err), "");
  EXPECT_TRUE(log.Reports.empty());
}

TEST(JunctionsWin, RelativeTargetIsStoredAbsolute) {
  if (!Support().JunctionCreate || !Support().JunctionRead)
    GTEST_SKIP() << "this platform cannot create and read junctions";
  TempFolder tmp;
  MakeDirLong(tmp.Name("target"));
  MakeDirLong(tmp.Name("link"));
  wchar_t old[MAX_PATH + 1];
  // On success n is the length without the terminating null, just what the wstring needs when the
  // old folder is restored.
  DWORD n = ::GetCurrentDirectoryW(MAX_PATH, old);
  ASSERT_TRUE(::SetCurrentDirectoryW(ToWide(PathText(tmp.Root)).c_str()));
  // The result is only stored here and checked after the old folder is back. A failing ASSERT
  // returns at once and would leave the whole process, and with it the later tests, in the
  // temporary folder.
  uint32_t r = TWindowsFS::CreateJunctionPoint(tmp.Name("link"), "target");
  ::SetCurrentDirectoryW(std::wstring(old, n).c_str());
  ASSERT_EQ(r, 0u);
  std::string err;
  // "target" was completed with the current folder of the moment of creation, so the junction
  // stays right after the folder has changed back.
  EXPECT_EQ(TWindowsFS::WhereJunctionPoint(tmp.Name("link"), err), tmp.Name("target") + "\\");
}

TEST(JunctionsWin, BadTargetsAreRefusedBeforeAnythingOpens) {
  TempFolder tmp;
  // The folder does not exist: a refusal with 87 shows nothing was opened.
  std::string missing = tmp.Name("none");
  // An empty target, a network share in both spellings and a device name are refused alike. Each
  // round has its own log, so exactly one report, naming the link and not the target, belongs to
  // each refusal.
  for (const char* target : {"", "\\\\server\\share\\x", "\\\\?\\UNC\\server\\share", "\\\\.\\PhysicalDrive0"}) {
    TReportLog log;
    EXPECT_EQ(TWindowsFS::CreateJunctionPoint(missing, target, log.Callback()), uint32_t{ERROR_INVALID_PARAMETER})
        << target;
    ASSERT_EQ(log.Reports.size(), 1u);
    EXPECT_EQ(log.Reports[0].Filename, missing);
  }
  // The target has 3 + 9000 = 9003 characters. Its length is refused with its own code, again
  // before the missing link folder could be noticed.
  EXPECT_EQ(TWindowsFS::CreateJunctionPoint(missing, "C:\\" + std::string(9000, 'x')),
            uint32_t{ERROR_FILENAME_EXCED_RANGE});
  // The counterpart to the refusals: this target is acceptable, so the call gets as far as opening
  // the link folder and fails with "file not found" instead.
  EXPECT_EQ(TWindowsFS::CreateJunctionPoint(missing, "C:\\Windows"), uint32_t{ERROR_FILE_NOT_FOUND});
}

TEST(JunctionsWin, PlainFolderIsNoJunction) {
  TempFolder tmp;
  TReportLog log;
  std::string err;
  EXPECT_EQ(TWindowsFS::WhereJunctionPoint(PathText(tmp.Root), err, log.Callback()), "");
  // Not a reparse point is the common case: a text, but no report.
  EXPECT_EQ(err.compare(0, 17, "DeviceIoControl: "), 0) << err;
  EXPECT_TRUE(log.Reports.empty());
  // Starts as Unknown so that None below must come from the call: a plain folder is a definite
  // answer and not a failure.
  TWinFSLinkType kind = EWFSLT_Unknown;
  EXPECT_EQ(TWindowsFS::WhereJunctionPointDir(PathText(tmp.Root), kind), "");
  EXPECT_EQ(kind, EWFSLT_None);
  EXPECT_FALSE(TWindowsFS::IsBackwardCompatibilityJunctionPoint(PathText(tmp.Root)));
  // The same question with the attributes handed in by the caller; without the reparse bit the
  // answer has to stay false.
  EXPECT_FALSE(TWindowsFS::IsBackwardCompatibilityJunctionPoint(PathText(tmp.Root), FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_FALSE(TWindowsFS::IsBackwardCompatibilityJunctionPoint(tmp.Name("none")));

  std::string missing = tmp.Name("none");
  // Here the open itself fails, unlike the plain folder above, so the same call now makes a
  // report. The log was still empty, which makes the count of one exact.
  EXPECT_EQ(TWindowsFS::WhereJunctionPoint(missing, err, log.Callback()), "");
  EXPECT_EQ(err.compare(0, 12, "CreateFile: "), 0) << err;
  ASSERT_EQ(log.Reports.size(), 1u);
  EXPECT_EQ(log.Reports[0].Filename, missing);
  // The text handed back in err and the reported message must be the same.
  EXPECT_EQ(log.Reports[0].Msg, err);
  EXPECT_EQ(TWindowsFS::DeleteJunctionPoint(missing), uint32_t{ERROR_FILE_NOT_FOUND});
}

// ---- Final paths ----

TEST(FinalPathWin, OpenFileAndFolder) {
  if (!Support().FinalPath) GTEST_SKIP() << "this platform has no GetFinalPathNameByHandleW";
  TempFolder tmp;
  std::string file = tmp.Name("f.bin");
  MakeFileLong(file, 1);
  std::string err;
  TReportLog log;
  std::string real = TWindowsFS::WhereFileReallyIs(file, err, log.Callback());
  EXPECT_EQ(err, "");
  EXPECT_TRUE(SameText(real, "\\\\?\\" + file)) << real;
  // The same file: nothing to tell.
  EXPECT_EQ(TWindowsFS::WhereFileReallyIsEx(file, false), "");
  // Folders can be resolved as well as files. The TempFolder root is compared with the long prefix
  // in front, as the final path carries it.
  real = TWindowsFS::WhereFileReallyIs(PathText(tmp.Root), err, log.Callback());
  EXPECT_TRUE(SameText(real, "\\\\?\\" + PathText(tmp.Root))) << real;
  EXPECT_TRUE(log.Reports.empty());

  // The two successful calls above have left the log empty, so the single report belongs to this
  // missing file.
  EXPECT_EQ(TWindowsFS::WhereFileReallyIs(tmp.Name("none"), err, log.Callback()), "");
  EXPECT_EQ(err.compare(0, 12, "CreateFile: "), 0) << err;
  ASSERT_EQ(log.Reports.size(), 1u);
  EXPECT_EQ(log.Reports[0].WinErr, uint32_t{ERROR_FILE_NOT_FOUND});
}

// ---- Volumes and drives ----

TEST(VolumesWin, DriveLettersAndTypes) {
  std::string drives = TWindowsFS::Drives();
  // Bit 0 of the mask stands for A, bit 1 for B and so on. A mask of 0x2000004 has bits 2 and 25
  // set and gives "CZ", in the ascending order that Drives() must keep.
  DWORD mask = ::GetLogicalDrives();
  std::string expected;
  for (int i = 0; i < 26; ++i)
    if (mask & (1u << i)) expected += static_cast<char>('A' + i);
  EXPECT_EQ(drives, expected);
  EXPECT_NE(drives.find('C'), std::string::npos);
  // Besides C: this test and the next one need a Z: drive; Wine by default maps that letter to the
  // root of the host's file system.
  EXPECT_NE(drives.find('Z'), std::string::npos);

  for (const char* root : {"C:\\", "c:\\", "C:\\Windows\\", "Z:\\"})
    EXPECT_EQ(TWindowsFS::GetDriveType(root), 3) << root;
  EXPECT_EQ(TWindowsFS::GetDriveType(""), 0);
  // Set to the opposite of the expected answer, so that the check for false shows that DriveExists
  // wrote it.
  bool noDisk = true;
  EXPECT_TRUE(TWindowsFS::DriveExists('C', noDisk));
  EXPECT_FALSE(noDisk);
  EXPECT_TRUE(TWindowsFS::DriveExistsEx("c:\\windows", noDisk));
  EXPECT_TRUE(TWindowsFS::DiskExists('c'));
  EXPECT_TRUE(TWindowsFS::DiskExistsEx("C:\\Windows"));
  EXPECT_FALSE(TWindowsFS::IsSlowPath("C:\\x"));
  EXPECT_FALSE(TWindowsFS::IsSlowPath(""));
  // A network name counts as slow by its form; no such server has to exist.
  EXPECT_TRUE(TWindowsFS::IsSlowPath("\\\\server\\share\\x"));
  // A name without a drive lies on the current folder's drive.
  UINT current = ::GetDriveTypeW(nullptr);
  // A null root asks Windows about the drive of the current folder. The tests have to be started
  // from a fixed drive, otherwise this check fails.
  EXPECT_EQ(current, UINT{DRIVE_FIXED});
  EXPECT_EQ(TWindowsFS::GetDriveType("\\"), static_cast<int32_t>(current));
  for (const char* rel : {"rel\\x", "x", "\\x", ".\\x"})
    EXPECT_EQ(TWindowsFS::IsSlowPath(rel), current != DRIVE_FIXED && current != DRIVE_RAMDISK) << rel;
  // A drive that does not exist counts as slow, not as fast.
  EXPECT_TRUE(TWindowsFS::IsSlowPath(std::string(1, MissingDrive()) + ":\\x"));

  TReportLog log;
  // The digit is refused with a report that carries the character itself as its file name.
  EXPECT_FALSE(TWindowsFS::DiskExists('1', log.Callback()));
  ASSERT_EQ(log.Reports.size(), 1u);
  EXPECT_EQ(log.Reports[0].Msg, "Not a valid drive letter");
  EXPECT_EQ(log.Reports[0].Filename, "1");

  char none = MissingDrive();
  ASSERT_NE(none, 0);
  // The report about '1' has to go first, since the check below looks at the last entry of the
  // log.
  log.Reports.clear();
  EXPECT_FALSE(TWindowsFS::DriveExists(none, noDisk, log.Callback()));
  // More than one report is allowed here; only the last one must say that the drive does not
  // exist.
  ASSERT_FALSE(log.Reports.empty());
  EXPECT_EQ(log.Reports.back().Msg, "Drive does not exist");
  EXPECT_EQ(TWindowsFS::GetPhysicalSectorSize(none), 0u);
  EXPECT_EQ(TWindowsFS::GetLogicalSectorSize(none), 0u);
}

TEST(VolumesWin, VolumeInformationOfCAndZ) {
  // Covers roots and folders below them, in both letter cases: the volume has to be found from a
  // path inside it, too.
  for (const char* path : {"C:\\", "c:\\windows\\system32", "Z:\\", "Z:\\tmp"}) {
    TVolumeInformation v;
    TReportLog log;
    ASSERT_TRUE(TWindowsFS::GetVolumeInformation(path, v, log.Callback())) << path;
    EXPECT_EQ(v.DriveType, 3) << path;
    EXPECT_FALSE(v.FileSystemName.empty()) << path;
    EXPECT_GT(v.MaximumComponentLength, 0u) << path;
    // The type is only compared where the file system calls itself NTFS; other names are accepted
    // without a check of their type.
    if (SameText(v.FileSystemName, "NTFS")) {
      EXPECT_EQ(v.FileSystemType, EFST_NTFS);
    }
    EXPECT_TRUE(log.Reports.empty()) << path;
    std::printf("  %s: \"%s\" %s serial %08x flags %08x\n", path, v.VolumeName.c_str(), v.FileSystemName.c_str(),
                v.VolumeSerialNumber, v.FileSystemFlags);
  }
  // The same volume under a long name, and for a relative name.
  TVolumeInformation a, b;
  ASSERT_TRUE(TWindowsFS::GetVolumeInformation("C:\\Windows", a));
  // The long prefix must not change which volume is found; serial number and file system name
  // serve as its identity.
  ASSERT_TRUE(TWindowsFS::GetVolumeInformation("\\\\?\\C:\\Windows", b));
  EXPECT_EQ(a.VolumeSerialNumber, b.VolumeSerialNumber);
  EXPECT_EQ(a.FileSystemName, b.FileSystemName);

  // An empty location is no volume (it never falls back to the current drive).
  TVolumeInformation e;
  TReportLog log;
  // A fresh record is used, so the checks below also show that a failed call leaves no file system
  // type or name in it.
  EXPECT_FALSE(TWindowsFS::GetVolumeInformation("", e, log.Callback()));
  EXPECT_EQ(e.FileSystemType, EFST_Unknown);
  EXPECT_EQ(e.FileSystemName, "");
  ASSERT_EQ(log.Reports.size(), 1u);
  EXPECT_EQ(log.Reports[0].Msg, "GetVolumeInformationW failed");
}

// Where Windows finds no volume path, the root by the name is asked, and
// what Windows says of it is the answer.
TEST(VolumesWin, VolumeInformationOfMissingRoots) {
  ASSERT_NE(MissingDrive(), 0);
  std::string none = std::string(1, MissingDrive()) + ":";
  struct Case {
    std::string Path, Root;
  };
  // Each path is paired with the root expected to be asked: files and folders are cut off, the
  // long prefix is dropped, and for a network name server and share together form the root.
  const Case cases[] = {
      {none + "\\", none + "\\"},
      {none + "\\x\\y.txt", none + "\\"},
      {"\\\\?\\" + none + "\\x", none + "\\"},
      {"\\\\server\\share\\x", "\\\\server\\share\\"},
  };
  for (const Case& c : cases) {
    wchar_t name[MAX_PATH + 1], fs[MAX_PATH + 1];
    DWORD serial, maxLen, flags;
    std::wstring root = ToWide(c.Root);
    // Asks Windows directly first, to learn the expected error. The root must really fail, or the
    // case would prove nothing.
    ASSERT_FALSE(::GetVolumeInformationW(root.c_str(), name, MAX_PATH, &serial, &maxLen, &flags, fs, MAX_PATH));
    // Has to be read before GetDriveTypeW below, which may change the thread's last error.
    DWORD expectedErr = ::GetLastError();
    int32_t expectedType = static_cast<int32_t>(::GetDriveTypeW(root.c_str()));
    TVolumeInformation v;
    // 99 is no drive type, so the check below fails unless the call sets the type even though it
    // returns false.
    v.DriveType = 99;
    TReportLog log;
    EXPECT_FALSE(TWindowsFS::GetVolumeInformation(c.Path, v, log.Callback())) << c.Path;
    EXPECT_EQ(v.DriveType, expectedType) << c.Path;
    ASSERT_FALSE(log.Reports.empty()) << c.Path;
    // Earlier attempts may have been reported too, so the last report is the one compared with
    // Windows' own answer.
    EXPECT_EQ(log.Reports.back().WinErr, expectedErr) << c.Path;
    EXPECT_NE(log.Reports.back().WinErr, uint32_t{ERROR_INVALID_PARAMETER}) << c.Path;
    EXPECT_EQ(log.Reports.back().Filename, c.Path);
    EXPECT_EQ(log.Reports.back().Msg, "GetVolumeInformationW failed");
    std::printf("  %s: error %lu, drive type %d\n", c.Path.c_str(), static_cast<unsigned long>(expectedErr),
                expectedType);
  }
  // A drive that is not there has no root folder.
  TVolumeInformation v;
  EXPECT_FALSE(TWindowsFS::GetVolumeInformation(none + "\\", v));
  EXPECT_EQ(v.DriveType, DRIVE_NO_ROOT_DIR);
}

TEST(VolumesWin, FreeSpaceFallsBackToTheDrive) {
  // Starts at a value that is not success, so that the 0 below must have been written by the call.
  uint32_t err = 99;
  EXPECT_GT(TWindowsFS::DiskFreeBytes("C:\\", err), 0);
  EXPECT_EQ(err, 0u);
  // The folder does not exist, so its drive is asked instead. That counts as success: the size is
  // positive and err is 0.
  EXPECT_GT(TWindowsFS::DiskFreeBytes("C:\\NoSuchFolder\\Deeper", err), 0);
  EXPECT_EQ(err, 0u);
  bool down = true;
  TReportLog log;
  EXPECT_GT(TWindowsFS::DiskFreeBytes("C:\\NoSuchFolder\\Deeper", down, log.Callback()), 0);
  EXPECT_FALSE(down);
  // The fallback is still reported although the call succeeds: the report carries the error of the
  // first attempt and the folder with a backslash added.
  ASSERT_FALSE(log.Reports.empty());
  EXPECT_EQ(log.Reports[0].WinErr, uint32_t{ERROR_PATH_NOT_FOUND});
  EXPECT_EQ(log.Reports[0].Msg, "Fallback to drive");
  EXPECT_EQ(log.Reports[0].Filename, "C:\\NoSuchFolder\\Deeper\\");
}

TEST(VolumesWin, GUIDNamesAndMountPaths) {
  if (!Support().VolumeGUID) GTEST_SKIP() << "this platform gives no volume GUID name for C:\\";
  // The name is accepted with and without the final backslash; the result ends with one either
  // way, so a path can be appended directly.
  std::string guid = TWindowsFS::GetVolumeGUID("C:");
  ASSERT_EQ(guid.compare(0, 11, "\\\\?\\Volume{"), 0) << guid;
  EXPECT_EQ(guid.back(), '\\');
  EXPECT_EQ(TWindowsFS::GetVolumeGUID("C:\\"), guid);
  EXPECT_EQ(TWindowsFS::UseVolumeGUID("C:\\dir\\f.txt"), guid + "dir\\f.txt");
  // A name that is already in GUID form passes through unchanged, while a network name, which has
  // no volume GUID, gives an empty string.
  EXPECT_EQ(TWindowsFS::UseVolumeGUID(guid + "x"), guid + "x");
  EXPECT_EQ(TWindowsFS::UseVolumeGUID("\\\\server\\share\\x"), "");
  EXPECT_EQ(TWindowsFS::UseDriveLetter("C:\\x"), "C:\\x");

  uint32_t err = 1;
  std::unique_ptr<std::vector<std::string>> volumes = TWindowsFS::AllVolumes(err);
  ASSERT_TRUE(volumes);
  EXPECT_EQ(err, 0u);
  // The list must contain the volume of C: in the same spelling that GetVolumeGUID gives, for the
  // two are used interchangeably.
  EXPECT_NE(std::find(volumes->begin(), volumes->end(), guid), volumes->end());
  for (const std::string& v : *volumes) {
    EXPECT_EQ(v.compare(0, 11, "\\\\?\\Volume{"), 0) << v;
    EXPECT_EQ(v.back(), '\\') << v;
  }
  // The volume listing of the search shows the same volumes.
  std::vector<std::string> listed;
  TFindingFilesRec rec;
  for (bool ok = TFindingFiles::FindFirst("\\\\?\\*.*", rec, false, false, false, false, false); ok;
       ok = TFindingFiles::FindNext(rec))
    listed.push_back("\\\\?\\" + rec.Details.Name + "\\");
  // Read before FindClose. 18 is the code left by a search that ran to its end, so a listing cut
  // short by another error would not pass.
  EXPECT_EQ(rec.Details.LastError, 18u);
  TFindingFiles::FindClose(rec);
  // Compares the order as well as the names, so both ways have to enumerate the volumes alike.
  EXPECT_EQ(listed, *volumes);

  if (!Support().MountPaths) GTEST_SKIP() << "this platform gives no mount paths of a volume";
  EXPECT_TRUE(SameText(TWindowsFS::GetPathUsingVolumeGUID(guid), "C:\\"));
  // Cutting the first four characters, the long prefix, checks that the bare form is accepted as
  // well.
  std::string bare = guid.substr(4);  // Volume{...}\ .
  std::unique_ptr<std::vector<std::string>> paths = TWindowsFS::GetPathsUsingVolumeGUID(bare);
  ASSERT_TRUE(paths);
  EXPECT_NE(std::find_if(paths->begin(), paths->end(), [](const std::string& p) { return SameText(p, "C:\\"); }),
            paths->end());
  EXPECT_TRUE(SameText(TWindowsFS::GetDriveUsingVolumeGUID(guid), "C:"));
  // The way back from UseVolumeGUID above: the GUID part is replaced by the drive and the rest of
  // the path is kept.
  EXPECT_TRUE(SameText(TWindowsFS::UseDriveLetter(guid + "dir\\f"), "C:\\dir\\f"));
  EXPECT_TRUE(TWindowsFS::SameVolume("C:\\Windows\\x", "c:\\users"));
}

TEST(VolumesWin, DisksBehindDrives) {
  EXPECT_TRUE(TWindowsFS::SamePhysicalDrive("C:\\a", "c:\\b"));
  // Names without a drive letter count as lying on the same disk, even though their folders
  // differ.
  EXPECT_TRUE(TWindowsFS::SamePhysicalDrive("a\\x", "b\\y"));
  // Holds an entry beforehand, so that the check for an empty array shows that a failing call
  // clears old results.
  TDynamicCardinalArray disks{7};
  TReportLog log;
  // The returned text is the error message; an empty text means success, as the check for C:
  // further down shows.
  EXPECT_NE(TWindowsFS::PhysicalDrives('1', disks, log.Callback()), "");
  EXPECT_TRUE(disks.empty());
  EXPECT_EQ(log.Reports.size(), 1u);
  std::string msg = TWindowsFS::PhysicalDrives('C', disks);
  // Even where the platform cannot answer, the array has to be empty before the test gives up.
  if (!Support().DiskExtents) {
    EXPECT_TRUE(disks.empty());
    GTEST_SKIP() << "this platform gives no disk extents of a volume: " << msg;
  }
  EXPECT_EQ(msg, "");
  EXPECT_FALSE(disks.empty());
}

TEST(VolumesWin, ExternalDrives) {
  // Without a drive in the name there is nothing to examine, and the answer is false; these checks
  // need no storage query and so come before the skip.
  EXPECT_FALSE(TWindowsFS::NotInternalDrive(""));
  EXPECT_FALSE(TWindowsFS::NotInternalDrive("relative\\name"));
  // The tests run from a fixed drive; asked twice, answered the same.
  EXPECT_FALSE(TWindowsFS::RunningFromExternal());
  EXPECT_FALSE(TWindowsFS::RunningFromExternal());
  EXPECT_FALSE(TWindowsFS::WinRunningFromExternal());
  if (!Support().StorageQuery) GTEST_SKIP() << "this platform has no storage-property query";
  EXPECT_FALSE(TWindowsFS::NotInternalDrive("C:\\x"));
  EXPECT_FALSE(TWindowsFS::NotInternalDrive("\\\\?\\C:\\x"));
}

TEST(VolumesWin, FlushAndDeviceNames) {
  char none = MissingDrive();
  ASSERT_NE(none, 0);
  TReportLog log;
  std::string drive = std::string(1, none) + ":\\some\\folder\\";
  EXPECT_NE(TWindowsFS::FlushDrive(drive, log.Callback()), 0u);
  ASSERT_EQ(log.Reports.size(), 1u);
  // Folders and backslashes are cut from the name: with Y as the free letter, "Y:\some\folder\" is
  // opened as "\\.\Y:". The open fails because there is no such drive.
  EXPECT_EQ(log.Reports[0].Filename, std::string("\\\\.\\") + none + ":");
  EXPECT_EQ(log.Reports[0].Msg, "CreateFileW failed");
  // The device is the drive of the name, long forms and folders included.
  for (const std::string& n : {"\\\\?\\" + drive, std::string(1, none) + ":", std::string(1, none) + ":\\f.txt"}) {
    // Cleared for each name, so that the count of one below applies to this call alone.
    log.Reports.clear();
    EXPECT_NE(TWindowsFS::FlushOpenFiles(n, log.Callback()), 0u) << n;
    ASSERT_EQ(log.Reports.size(), 1u) << n;
    EXPECT_EQ(log.Reports[0].Filename, std::string("\\\\.\\") + none + ":") << n;
  }
  // An existing drive: flushed, or refused at the open (that needs
  // administrator rights on Windows).
  for (const char* n : {"C:\\", "c:\\windows\\", "\\\\?\\C:\\x"}) {
    log.Reports.clear();
    uint32_t r = TWindowsFS::FlushDrive(n, log.Callback());
    std::printf("  FlushDrive(%s): %u %s\n", n, r, log.Reports.empty() ? "" : log.Reports[0].Msg.c_str());
    if (r == 0) {
      EXPECT_TRUE(log.Reports.empty()) << n;
    } else {
      // Wine opens the volume but flushes none (FlushFileBuffers answers 1).
      ASSERT_EQ(log.Reports.size(), 1u) << n;
      // The returned code and the reported one must agree, whichever of the two steps failed.
      EXPECT_EQ(log.Reports[0].WinErr, r) << n;
      EXPECT_TRUE(log.Reports[0].Msg == "CreateFileW failed" || log.Reports[0].Msg == "FlushFileBuffers failed")
          << log.Reports[0].Msg;
      EXPECT_TRUE(SameText(log.Reports[0].Filename, "\\\\.\\C:")) << log.Reports[0].Filename;
    }
  }

  // A path with a drive letter is no device name, so there is nothing to convert.
  EXPECT_EQ(TWindowsFS::DeviceToVolume("C:\\x"), "");
  // Shadow copies are not in the volume list.
  EXPECT_EQ(TWindowsFS::DeviceToVolume("\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy1\\x"), "");
  EXPECT_EQ(TWindowsFS::UseDriveLetter("\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy1\\x"), "");
}

TEST(VolumesWin, CurrentDirectory) {
  wchar_t buf[MAX_PATH + 1];
  // The system's own answer is the reference; n leaves out the terminating null.
  DWORD n = ::GetCurrentDirectoryW(MAX_PATH, buf);
  EXPECT_EQ(TWindowsFS::WideGetCurrentDir(), FromWide(std::wstring(buf, n)));
}

// ---- Short names, Windows folder, placeholders ----

TEST(ShortNamesWin, LongNameHasOne) {
  if (!Support().ShortNames) GTEST_SKIP() << "this platform gives no 8.3 short names";
  TempFolder tmp;
  std::string file = tmp.Name("a rather long file name.text");
  MakeFileLong(file, 1);
  std::string shortName;
  ASSERT_EQ(TWindowsFS::GetShortFilename(file, shortName), 0u);
  EXPECT_FALSE(shortName.empty());
  // An 8.3 name has at most 8 + 1 + 3 = 12 characters.
  EXPECT_LE(shortName.size(), 12u);
  EXPECT_EQ(shortName.find(' '), std::string::npos) << shortName;
  // shortName still holds the name found above, so the check below shows that a failure empties
  // it.
  EXPECT_EQ(TWindowsFS::GetShortFilename(tmp.Name("none.txt"), shortName), uint32_t{ERROR_FILE_NOT_FOUND});
  EXPECT_EQ(shortName, "");
  EXPECT_EQ(TWindowsFS::SetShortFilename(file, ""), 0u);
}

TEST(PlaceHoldersWin, WindowsFolderAndPlaceHolders) {
  // The comparisons below would mean nothing with the marker text, so the test stops here.
  ASSERT_NE(GWindowsFolder, "*NOTVALID*");
  std::string lower = GWindowsFolder;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  // The rest is appended without a separator, so the folder name has to end with a backslash. The
  // lower-case form must match; the long prefix below must not.
  EXPECT_TRUE(TWindowsFS::IsInWindowsFolder(lower + "system32\\x.dll"));
  EXPECT_FALSE(TWindowsFS::IsInWindowsFolder("\\\\?\\" + GWindowsFolder + "x.dll"));
  EXPECT_FALSE(TWindowsFS::IsInWindowsFolder("D:\\other\\x.dll"));

  // The attribute alone does not decide: the third check has the same attribute with another tag
  // and must be refused.
  EXPECT_TRUE(TWindowsFS::IsPlaceHolder(FILE_ATTRIBUTE_REPARSE_POINT, 0x80000015u));
  EXPECT_FALSE(TWindowsFS::IsPlaceHolder(0, 0));
  EXPECT_FALSE(TWindowsFS::IsPlaceHolder(FILE_ATTRIBUTE_REPARSE_POINT, 0xA0000003u));
  bool can = TWindowsFS::CanDetectPlaceHolders();
  // Whether detection can be switched on must agree with what CanDetectPlaceHolders said just
  // before.
  EXPECT_EQ(TWindowsFS::DetectPlaceHolders(true, true), can);
  std::printf("  placeholder functions: %s\n", can ? "present" : "missing");
}

// ---- Dates by directory search ----

TEST(SearchDatesWin, DetailsOfFileAndFolder) {
  TempFolder tmp;
  FILETIME ft{0x12345678, 0x01D00000};
  std::string file = tmp.Name("f.bin");
  // MakeFileLong gives the same time to creation, access and last write, which is why the three
  // dates can be compared with each other below.
  MakeFileLong(file, 3, &ft);
  TDateTime mod = 0, create = 0, access = 0;
  uint32_t attr = 0;
  TReportLog log;
  ASSERT_TRUE(TWindowsFS::GetFileDetails(file, mod, create, access, attr, log.Callback()));
  // 1.0 is the date handed out on failure, as the missing file below shows, so a real date has to
  // be greater.
  EXPECT_GT(mod, 1.0);
  EXPECT_EQ(mod, create);
  EXPECT_EQ(mod, access);
  EXPECT_EQ(attr & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(TWindowsFS::GetFileAge(file), mod);
  EXPECT_EQ(TWindowsFS::GetFileLastAccess(file), access);
  FILETIME raw = TWindowsFS::GetFileLastAccessFT(file);
  EXPECT_EQ(raw.dwLowDateTime, ft.dwLowDateTime);
  EXPECT_EQ(raw.dwHighDateTime, ft.dwHighDateTime);
  // A folder is found even with a trailing backslash, which a plain directory search would not
  // accept.
  ASSERT_TRUE(TWindowsFS::GetFileDetails(PathText(tmp.Root) + "\\", mod, create, access, attr));
  EXPECT_NE(attr & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_TRUE(log.Reports.empty());

  std::string missing = tmp.Name("none.bin");
  EXPECT_FALSE(TWindowsFS::GetFileDates(missing, mod, create, access, log.Callback()));
  // A failed call overwrites the good values of the earlier calls with 1.0, so stale dates cannot
  // be mistaken for an answer.
  EXPECT_EQ(mod, 1.0);
  EXPECT_EQ(create, 1.0);
  EXPECT_EQ(access, 1.0);
  raw = TWindowsFS::GetFileLastAccessFT(missing, log.Callback());
  EXPECT_EQ(raw.dwLowDateTime | raw.dwHighDateTime, 0u);
  // One report from GetFileDates and one from GetFileLastAccessFT.
  ASSERT_EQ(log.Reports.size(), 2u);
  for (const TReport& r : log.Reports) {
    EXPECT_EQ(r.WinErr, uint32_t{ERROR_FILE_NOT_FOUND});
    EXPECT_EQ(r.Filename, missing);
  }
  // A wildcard names no entry.
  EXPECT_FALSE(TWindowsFS::GetFileDetails(tmp.Name("f.*"), mod, create, access, attr));
}

// ---- A listing on a long path, with links ----

struct LongListing : ::testing::Test {
  TempFolder Tmp{"zen_list_"};
  std::string Root;
  static constexpr uint32_t kTimeLow = 0x0BADF00D, kTimeHigh = 0x01D10000;
  bool HasJunction = false;

  void SetUp() override {
    Root = PathText(Tmp.Root);
    // Each level adds a backslash and 100 letters, 303 characters in the end, so the root exceeds
    // MAX_PATH wherever the temporary folder lies. The levels are made one by one, as MakeDirLong
    // creates only the last component.
    for (char c : {'k', 'l', 'm'}) {
      Root += "\\" + std::string(100, c);
      MakeDirLong(Root);
    }
    ASSERT_GT(Root.size(), 300u);
    FILETIME ft{kTimeLow, kTimeHigh};
    MakeFileLong(Root + "\\one.bin", 1, &ft);
    MakeFileLong(Root + "\\big.bin", 100000, &ft);
    MakeDirLong(Root + "\\target");
    MakeFileLong(Root + "\\target\\inner.txt", 5, &ft);
    MakeDirLong(Root + "\\jp");
    // Where junctions are missing or the creation fails, "jp" stays a plain folder and the flag
    // false; the tests choose their expectation by it.
    HasJunction = Support().JunctionCreate && Support().JunctionRead &&
                  TWindowsFS::CreateJunctionPoint(Root + "\\jp", Root + "\\target") == 0;
  }
};

using Entry = std::tuple<std::string, uint32_t, int64_t, uint32_t, TFSLinkType, std::string>;

// Runs one complete search and returns its entries in a form that can be compared as a whole. aEnd
// receives the error that ended the search, so a caller can tell a full listing from a broken one.
std::vector<Entry> ListAll(const std::string& aPattern, bool aParallel, bool aDoNotFollowDirs, uint32_t& aEnd) {
  std::vector<Entry> out;
  TFindingFilesRec rec;
  // Of the flags, the fourth argument selects the worker thread and the last one keeps links to
  // folders from being followed.
  bool ok = TFindingFiles::FindFirst(aPattern, rec, true, aParallel, false, false, aDoNotFollowDirs);
  for (; ok; ok = TFindingFiles::FindNext(rec)) {
    const TFindingFilesDetails& d = rec.Details;
    if (d.Name == "." || d.Name == "..") continue;
    // Size and time of a folder are set to zero in the entry, since the system changes them on its
    // own and no fixed value could be expected.
    bool dir = (d.Attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
    out.emplace_back(d.Name, d.Attr & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT), dir ? 0 : d.Size,
                     dir ? 0 : d.LastWriteTime.dwLowDateTime, d.LinkType, d.LinkTo);
  }
  // Taken from the record before FindClose ends the search.
  aEnd = rec.Details.LastError;
  TFindingFiles::FindClose(rec);
  // Makes the comparison independent of the order in which the file system or the worker delivers
  // the entries.
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(LongListing, EntriesWithAndWithoutTheLister) {
  uint32_t end = 0;
  std::vector<Entry> direct = ListAll(Root + "\\*", false, false, end);
  EXPECT_EQ(end, 18u);
  std::vector<Entry> expected = {
      {"big.bin", 0, 100000, kTimeLow, EFSLT_None, ""},
      {"one.bin", 0, 1, kTimeLow, EFSLT_None, ""},
      {"target", FILE_ATTRIBUTE_DIRECTORY, 0, 0, EFSLT_None, ""},
  };
  // "jp" sorts between "big.bin" and "one.bin", hence the position 1. Its target reads back with a
  // trailing backslash although SetUp gave none.
  if (HasJunction)
    expected.insert(expected.begin() + 1, Entry{"jp", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, 0, 0,
                                                EFSLT_JunctionPoint, Root + "\\target\\"});
  else
    expected.insert(expected.begin() + 1, Entry{"jp", FILE_ATTRIBUTE_DIRECTORY, 0, 0, EFSLT_None, ""});
  EXPECT_EQ(direct, expected);
  // The worker thread hands over the very same entries.
  EXPECT_EQ(ListAll(Root + "\\*", true, false, end), direct);
  EXPECT_EQ(end, 18u);
  // Not followed, a junction keeps its own data and its classification.
  EXPECT_EQ(ListAll(Root + "\\*", false, true, end), direct);
}

TEST_F(LongListing, FollowedJunctionTakesTheTargetsData) {
  if (!HasJunction) GTEST_SKIP() << "this platform cannot create junctions";
  // The target's own time, set apart from the link's.
  FILETIME later{kTimeLow + 1000, kTimeHigh};
  // Opening a folder needs FILE_FLAG_BACKUP_SEMANTICS, and the long prefix is needed because the
  // path exceeds MAX_PATH.
  HANDLE h = ::CreateFileW(ToWide("\\\\?\\" + Root + "\\target").c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(::SetFileTime(h, nullptr, nullptr, &later));
  ::CloseHandle(h);
  for (bool doNotFollow : {false, true}) {
    TFindingFilesRec rec;
    ASSERT_TRUE(TFindingFiles::FindFirst(Root + "\\jp", rec, false, false, false, false, doNotFollow));
    EXPECT_EQ(rec.Details.LinkType, EFSLT_JunctionPoint);
    EXPECT_EQ(rec.Details.LinkTo, Root + "\\target\\");
    EXPECT_NE(rec.Details.Attr & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    // Compares two truth values: when followed, the entry must carry the target's new time; when
    // not followed, it must not. Link type, target and reparse bit stay the same either way.
    EXPECT_EQ(rec.Details.LastWriteTime.dwLowDateTime == later.dwLowDateTime, !doNotFollow) << doNotFollow;
    TFindingFiles::FindClose(rec);
  }
}

TEST_F(LongListing, EarlyStopOfTheListerNeitherLeaksNorHangs) {
  // Makes far more entries than the at most 19 further reads of a round, so the search is closed
  // while entries are still waiting.
  for (int i = 0; i < 300; ++i) MakeFileLong(Root + "\\target\\n" + std::to_string(i), 0);
  DWORD handlesBefore = 0, handlesAfter = 0;
  bool counted = ::GetProcessHandleCount(::GetCurrentProcess(), &handlesBefore) != 0;
  for (int round = 0; round < 20; ++round) {
    TFindingFilesRec rec;
    ASSERT_TRUE(TFindingFiles::FindFirst(Root + "\\target\\*", rec, true, true, false, true, true));
    // Round 0 closes right after FindFirst, the later rounds after up to 19 more entries, so the
    // worker is stopped at different points.
    for (int i = 0; i < round && TFindingFiles::FindNext(rec); ++i) {
    }
    TFindingFiles::FindClose(rec);  // stops and joins the worker
  }
  // Every worker thread and search handle is gone again.
  if (counted && ::GetProcessHandleCount(::GetCurrentProcess(), &handlesAfter)) {
    // Allows two handles for unrelated changes in the process. One handle lost in each of the 20
    // rounds would clearly exceed that.
    EXPECT_LE(handlesAfter, handlesBefore + 2);
  }
  // A record left open is closed by its owner's end as well.
  TFindingFilesRec open;
  ASSERT_TRUE(TFindingFiles::FindFirst(Root + "\\target\\*", open, true, true, false, true, true));
}

}  // namespace
