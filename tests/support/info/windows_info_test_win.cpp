/*
 * Tests the Windows side of the version lookup and of the thread error mode. To know the right
 * answer in advance, it builds a version resource byte by byte, adds it to a temporary copy of the
 * test program and reads the numbers back through FileVersionNumbers and GetFileVersionStr. A
 * system library then serves as a file with a genuine resource.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <vector>

#include "classlib/SysUtils.h"
#include "classlib/WinText.h"
#include "support/WindowsInfo.h"

namespace {

// Low byte first, as the resource format wants: 0x1234 becomes 34 12. Bits above the lowest 16 are
// dropped.
void PutWord(std::vector<unsigned char>& b, uint32_t v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}

// Low word first, which with PutWord gives plain little-endian order.
void PutDword(std::vector<unsigned char>& b, uint32_t v) {
  PutWord(b, v & 0xFFFF);
  PutWord(b, v >> 16);
}

// A version resource holding only the root block and its fixed part. The
// product version differs from the file version, so that taking the wrong
// one shows.
std::vector<unsigned char> VersionResource(uint16_t aMajor, uint16_t aMinor, uint16_t aRelease, uint16_t aBuild) {
  std::vector<unsigned char> b;
  PutWord(b, 0);   // total length, set below
  // Must equal the size of the thirteen double words written from the signature on: 13 * 4 = 52.
  PutWord(b, 52);  // fixed part
  PutWord(b, 0);   // binary value
  // The key is UTF-16 text. Its 15 characters and the terminator bring the 6 header bytes to 38,
  // and the padding after them to 40, because the fixed part has to start on a multiple of four.
  for (char c : std::string("VS_VERSION_INFO")) PutWord(b, static_cast<unsigned char>(c));
  PutWord(b, 0);
  while (b.size() % 4 != 0) b.push_back(0);
  PutDword(b, 0xFEEF04BD);  // signature
  PutDword(b, 0x00010000);  // structure version
  // Two numbers share a double word, the first in the upper half: 1 and 2 give 0x00010002.
  PutDword(b, (uint32_t{aMajor} << 16) | aMinor);
  PutDword(b, (uint32_t{aRelease} << 16) | aBuild);
  PutDword(b, 0x00090009);  // product version 9.9.9.9
  PutDword(b, 0x00090009);
  PutDword(b, 0x3F);       // flags mask
  PutDword(b, 0);          // flags
  PutDword(b, 0x00040004);  // NT, Win32
  PutDword(b, 1);          // application
  PutDword(b, 0);
  PutDword(b, 0);
  PutDword(b, 0);
  // The length is known only now: 40 + 52 = 92, stored as 5C 00.
  b[0] = static_cast<unsigned char>(b.size());
  b[1] = static_cast<unsigned char>(b.size() >> 8);
  return b;
}

// A copy of this test program that carries the given version resource.
class VersionedCopy {
 public:
  // A failing step leaves Ready false instead of raising, so a test must look at Ready before it
  // uses the file.
  VersionedCopy(uint16_t aMajor, uint16_t aMinor, uint16_t aRelease, uint16_t aBuild) {
    Name = (std::filesystem::temp_directory_path() /
            ("zen_info_ver_" + std::to_string(std::random_device{}()) + ".exe"))
               .wstring();
    if (!::CopyFileW(ToWide(ExeFileName(true)).c_str(), Name.c_str(), FALSE)) return;
    // FALSE keeps the resources the copy already has.
    HANDLE update = ::BeginUpdateResourceW(Name.c_str(), FALSE);
    if (update == nullptr) return;
    std::vector<unsigned char> res = VersionResource(aMajor, aMinor, aRelease, aBuild);
    BOOL put = ::UpdateResourceW(update, RT_VERSION, MAKEINTRESOURCEW(1), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                                 res.data(), static_cast<DWORD>(res.size()));
    // The update is ended first, whatever put says: with the operands swapped, a failed put would
    // skip the call and leave the update handle open. After a failed put the changes are
    // discarded.
    Ready = ::EndUpdateResourceW(update, !put) && put;
  }
  // Runs after a failed constructor step too, so a half-made copy does not stay behind.
  ~VersionedCopy() { ::DeleteFileW(Name.c_str()); }
  std::string Utf8() const { return FromWide(Name); }

  std::wstring Name;
  bool Ready = false;
};

}  // namespace

// 65535 fills all 16 bits of its field and would come out as -1 if it were taken as a signed word.
TEST(WindowsInfoWin, VersionTextOfFileWithResource) {
  struct Case {
    uint16_t Major, Minor, Release, Build;
    const char* Text;
  };
  const Case cases[] = {
      {1, 2, 3, 4, "1.2.3.4"},
      {1, 0, 0, 12, "1.0.0.12"},
      {65535, 0, 65535, 7, "65535.0.65535.7"},
  };
  const std::string own = GetFileVersionStr("");
  for (const Case& c : cases) {
    VersionedCopy file(c.Major, c.Minor, c.Release, c.Build);
    ASSERT_TRUE(file.Ready) << "could not add a version resource, error " << ::GetLastError();
    int32_t a = -1, b = -1, r = -1, d = -1;
    ASSERT_TRUE(FileVersionNumbers(file.Utf8(), a, b, r, d)) << c.Text;
    EXPECT_EQ(a, c.Major);
    EXPECT_EQ(b, c.Minor);
    EXPECT_EQ(r, c.Release);
    EXPECT_EQ(d, c.Build);
    EXPECT_EQ(GetFileVersionStr(file.Utf8()), c.Text);
  }
  // Named files are never taken for the program's own.
  EXPECT_EQ(GetFileVersionStr(""), own);
}

// The numbers depend on the installed system, so the text is compared with the numbers read from
// the same file.
TEST(WindowsInfoWin, VersionOfSystemDll) {
  wchar_t dir[MAX_PATH + 1] = {};
  UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
  ASSERT_GT(n, 0u);
  std::string name = FromWide(std::wstring(dir, n)) + "\\kernel32.dll";
  int32_t a = 0, b = 0, r = 0, d = 0;
  ASSERT_TRUE(FileVersionNumbers(name, a, b, r, d));
  EXPECT_GT(a, 0);
  EXPECT_EQ(GetFileVersionStr(name), Format("%d.%d.%d.%d", a, b, r, d));
}

// Flipping one bit gives a mode that differs from the current one whatever that is. Restoring with
// false changes nothing; restoring with true puts the old mode back, which also leaves the thread
// as it was for later tests.
TEST(WindowsInfoWin, ThreadErrorModePair) {
  const UINT before = ::GetThreadErrorMode();
  const UINT wanted = before ^ SEM_FAILCRITICALERRORS;
  // A value the call has to overwrite.
  uint32_t old = 0xDEAD;
  ASSERT_TRUE(SetThreadErrorModeCompat(wanted, old));
  EXPECT_EQ(old, before);
  EXPECT_EQ(::GetThreadErrorMode(), wanted);
  RestoreThreadErrorMode(false, old);
  EXPECT_EQ(::GetThreadErrorMode(), wanted);
  RestoreThreadErrorMode(true, old);
  EXPECT_EQ(::GetThreadErrorMode(), before);
}

TEST(WindowsInfoWin, SixtyFourBitWindows) { EXPECT_TRUE(IsWindows64()); }
