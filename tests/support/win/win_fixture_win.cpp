/*
 * Provides what the Windows tests share. A global test environment starts WindowsFS, tries each
 * optional feature on temporary entries or on drive C:, prints the outcome and stores it in
 * GSupport. Support() gives the tests read access to these flags, which are filled only once the
 * environment's SetUp has run. MakeDirLong and MakeFileLong create test entries through Long(), so
 * paths beyond MAX_PATH work too.
 */
#include "win_fixture_win.h"

#include <winioctl.h>

#include <cstdio>

#include "classlib/SysUtils.h"
#include "support/ReparseData.h"
#include "support/WindowsFS.h"

namespace {

std::wstring Long(const std::string& aName) {
  // Behind this prefix Windows takes the name literally, so it has to be absolute and written with
  // backslashes. A name that already has the prefix is left alone.
  return ToWide(aName.compare(0, 4, "\\\\?\\") == 0 ? aName : "\\\\?\\" + aName);
}

TPlatformSupport GSupport;

// Probes what the platform offers, once, and says so plainly.
class TSupportProbe : public ::testing::Environment {
 public:
  void SetUp() override {
    // Comes before the probes because they call TWindowsFS themselves; TearDown is its
    // counterpart.
    WindowsFS_Init();
    TPlatformSupport& s = GSupport;
    TempFolder linkFolder("zen_probe_");
    std::string root = PathText(linkFolder.Root);
    std::string target = root + "\\target", link = root + "\\link";
    MakeDirLong(target);
    MakeDirLong(link);
    uint32_t createErr = TWindowsFS::CreateJunctionPoint(link, target);
    s.JunctionCreate = createErr == 0;
    std::string err;
    if (s.JunctionCreate) {
      // Reading counts as supported only if the very target written above comes back, with its
      // trailing backslash.
      s.JunctionRead = TWindowsFS::WhereJunctionPoint(link, err) == target + "\\";
    } else {
      // Without a junction to read, a plain folder shows whether the read is
      // there: it answers "not a reparse point".
      HANDLE d = ::CreateFileW(Long(target).c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0x03200000, nullptr);
      if (d != INVALID_HANDLE_VALUE) {
        std::vector<uint8_t> buf(16384);
        DWORD got = 0;
        BOOL ok = ::DeviceIoControl(d, 0x900A8, nullptr, 0, buf.data(), 16384, &got, nullptr);
        // Fetched at once, before building the text or closing the handle can change the last
        // error.
        DWORD e = ok ? 0 : ::GetLastError();
        s.JunctionRead = e == 4390;  // ERROR_NOT_A_REPARSE_POINT
        err = "a plain folder answers " + std::to_string(e);
        ::CloseHandle(d);
      }
    }

    std::string guid = TWindowsFS::GetVolumeGUID("C:\\");
    s.VolumeGUID = guid.compare(0, 11, "\\\\?\\Volume{") == 0;
    // Mount paths are looked up by the GUID name, so without one the lookup is left out and the
    // flag stays false.
    s.MountPaths = s.VolumeGUID && !TWindowsFS::GetPathUsingVolumeGUID(guid).empty();

    std::string extentsNote = "no device";
    // Asks for no access rights: the queries below need none, while reading the volume would
    // require administrator rights.
    HANDLE h = ::CreateFileW(L"\\\\.\\C:", 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      uint8_t query[12] = {};
      uint8_t out[548] = {};
      DWORD returned = 0;
      s.StorageQuery =
          ::DeviceIoControl(h, 0x2D1400, query, sizeof(query), out, sizeof(out), &returned, nullptr) && returned >= 32;
      uint8_t extents[2048] = {};
      // The first four bytes hold the number of extents. Their sum is above zero exactly when that
      // number is: one extent gives 1 + 0 + 0 + 0 = 1.
      s.DiskExtents = ::DeviceIoControl(h, 0x560000, nullptr, 0, extents, sizeof(extents), &returned, nullptr) &&
                      returned >= 32 && extents[0] + extents[1] + extents[2] + extents[3] > 0;
      extentsNote = "returned " + std::to_string(returned) + " bytes, " + std::to_string(extents[0]) + " extents";
      ::CloseHandle(h);
    }

    TempFolder fileFolder("zen_probe_");
    std::string probeDir = PathText(fileFolder.Root);
    std::string file = probeDir + "\\a rather long file name.text";
    MakeFileLong(file, 1);
    HANDLE f = ::CreateFileW(Long(file).c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      wchar_t buf[MAX_PATH * 2];
      s.FinalPath = ::GetFinalPathNameByHandleW(f, buf, MAX_PATH * 2, 0) != 0;
      ::CloseHandle(f);
    }
    std::string linkName = probeDir + "\\sym";
    std::string symNote;
    if (::CreateSymbolicLinkW(Long(linkName).c_str(), Long(file).c_str(), 0)) {
      TWinFSLinkType kind = EWFSLT_None;
      // Creating the link is not enough: it must also read back as an absolute symbolic link,
      // otherwise the note gives its attributes instead.
      s.SymbolicLinks = !TWindowsFS::WhereJunctionPointFile(linkName, kind).empty() && kind == EWFSLT_AbsoluteSym;
      DWORD attrs = ::GetFileAttributesW(Long(linkName).c_str());
      symNote = s.SymbolicLinks ? "read back as a link"
                                : "created, attributes " + std::to_string(attrs) + ", no reparse data read back";
    } else {
      symNote = "error " + std::to_string(::GetLastError());
    }
    std::string shortName;
    s.ShortNames = TWindowsFS::GetShortFilename(file, shortName) == 0 && !shortName.empty();

    auto yes = [](bool b) { return b ? "supported" : "MISSING"; };
    std::printf("[ platform ] creating a junction (FSCTL_SET_REPARSE_POINT): %s\n", yes(s.JunctionCreate));
    std::printf("[ platform ]   (CreateJunctionPoint: %u, %s)\n", createErr, SysErrorMessage(createErr).c_str());
    std::printf("[ platform ] reading a reparse point (FSCTL_GET_REPARSE_POINT): %s\n", yes(s.JunctionRead));
    std::printf("[ platform ]   (%s)\n", err.c_str());
    std::printf("[ platform ] volume GUID name of C:\\ : %s (%s)\n", yes(s.VolumeGUID), guid.c_str());
    std::printf("[ platform ] mount paths of a volume: %s\n", yes(s.MountPaths));
    std::printf("[ platform ] storage query (IOCTL_STORAGE_QUERY_PROPERTY): %s\n", yes(s.StorageQuery));
    std::printf("[ platform ] disk extents (IOCTL_VOLUME_GET_DISK_EXTENTS): %s\n", yes(s.DiskExtents));
    std::printf("[ platform ]   (%s)\n", extentsNote.c_str());
    std::printf("[ platform ] final path of an open file: %s\n", yes(s.FinalPath));
    std::printf("[ platform ] symbolic links (CreateSymbolicLinkW): %s (%s)\n", yes(s.SymbolicLinks), symNote.c_str());
    std::printf("[ platform ] 8.3 short names: %s (%s)\n", yes(s.ShortNames), shortName.c_str());
    // Pushes the summary out before the tests start, so it is not lost if one of them crashes.
    std::fflush(stdout);
  }
  void TearDown() override { WindowsFS_Done(); }
};

// Registered during static initialisation, hence before the tests run. GoogleTest takes ownership
// of the object, so it is not deleted here.
[[maybe_unused]] ::testing::Environment* const kProbe = ::testing::AddGlobalTestEnvironment(new TSupportProbe);

}  // namespace

const TPlatformSupport& Support() { return GSupport; }

void MakeDirLong(const std::string& aName) {
  // Creates one level only, so the parent has to exist. A failure is recorded, but the calling
  // test goes on.
  EXPECT_TRUE(::CreateDirectoryW(Long(aName).c_str(), nullptr)) << aName << " " << ::GetLastError();
}

void MakeFileLong(const std::string& aName, size_t aSize, const FILETIME* aTime) {
  HANDLE h =
      ::CreateFileW(Long(aName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A failed ASSERT leaves only this function; the calling test continues without the file.
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << aName << " " << ::GetLastError();
  std::string data(aSize, 'z');
  DWORD written = 0;
  if (aSize > 0) {
    EXPECT_TRUE(::WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr));
  }
  // Set after the write, which would otherwise replace the last-write time. With a null aTime the
  // file keeps the times the system gave it.
  if (aTime != nullptr) {
    EXPECT_TRUE(::SetFileTime(h, aTime, aTime, aTime));
  }
  ::CloseHandle(h);
}
