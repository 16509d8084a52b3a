/*
 * Tests what the program learns about its own file, its parent process, memory and file versions,
 * and the checks that turn a null handle into an exception. Real system values are compared with
 * each other or with ExeFileName, since fixed expectations would differ between machines. The
 * parent lookup also runs in a child process, which prints its findings as key=value lines for the
 * test to read back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

#include "classlib/SysUtils.h"
#include "info_test_platform.h"
#include "support/WinCheck.h"
#include "support/WindowsInfo.h"

namespace {

// Returns what follows the first "key=" up to the line end. The equals sign belongs to the search,
// so PARENT does not match PARENTEXE=. An absent key gives "<missing>", which differs from a key
// with an empty value.
std::string Line(const std::string& aText, const std::string& aKey) {
  size_t at = aText.find(aKey + "=");
  if (at == std::string::npos) return "<missing>";
  at += aKey.size() + 1;
  size_t end = aText.find_first_of("\r\n", at);
  return aText.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

bool EndsWithDelimiter(const std::string& s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

// Only its address is used, as a non-null procedure pointer.
void Dummy() {}

}  // namespace

// Run only in a child started by the tests below.
TEST(DISABLED_ChildProbe, ParentImage) {
  WindowsInfo_Init();
  std::fprintf(stderr, "PARENT=%s\nPARENTEXE=%s\n", ParentProcessImage.c_str(), GetParentExeName().c_str());
  std::fflush(stderr);
  WindowsInfo_Done();
}

// The two folder forms may differ by one trailing delimiter only, and the form that has it joins
// with the bare name to give the full name.
TEST(WindowsInfo, OwnFileAndFolder) {
  const std::string full = ExeFileName(true);
  const std::string name = ExeFileName(false);
  EXPECT_TRUE(SameFileName(name, std::string("test_support_info") + kExeSuffix)) << name;
  EXPECT_TRUE(std::filesystem::path(full).is_absolute()) << full;

  const std::string folder = GetExeFolder(false);
  const std::string bare = GetExeFolder(true);
  EXPECT_TRUE(EndsWithDelimiter(folder)) << folder;
  EXPECT_FALSE(EndsWithDelimiter(bare)) << bare;
  EXPECT_EQ(folder + name, full);
  EXPECT_EQ(bare + folder.back(), folder);
}

TEST(WindowsInfo, ImageNameOfOwnProcess) {
  std::string name = "stale";
  ASSERT_EQ(GetProcessImageName(OwnProcess(), name, 8192), 0u);
  EXPECT_TRUE(SameFileName(name, ExeFileName(true))) << name;

  // Too small a buffer is an error, and the caller's text does not survive it.
  name = "stale";
  // Four is far too short for a full path, so a nonzero error code is due.
  EXPECT_NE(GetProcessImageName(OwnProcess(), name, 4), 0u);
  EXPECT_EQ(name, "");
}

// The parent's image seen from a child of this program is this program.
TEST(WindowsInfo, ParentOfChildIsThisProgram) {
  std::string err;
  ASSERT_EQ(RunProbe("ParentImage", {}, err), 0) << err;
  EXPECT_TRUE(SameFileName(Line(err, "PARENT"), ExeFileName(true))) << err;
  EXPECT_TRUE(SameFileName(Line(err, "PARENTEXE"), ExeFileName(false))) << err;
}

// Init and Done are counted: after two Init calls the first Done leaves the parent's name in
// place, and the second one clears it.
TEST(WindowsInfo, StartUpIsCounted) {
  WindowsInfo_Init();
  // A copy, so that the later comparisons have something independent of the global.
  const std::string first = ParentProcessImage;
  EXPECT_FALSE(first.empty());
  // Whoever started this program, it was not this program itself.
  EXPECT_FALSE(SameFileName(first, ExeFileName(true))) << first;
  EXPECT_NE(GetParentExeName(), ExeFileName(false));
  // A parent that cannot be looked at (under Wine: a Linux process) is told
  // as the failed step, the system's message and the error number.
  std::error_code ec;
  // The error_code overload does not throw when the text is an error message and no usable path.
  if (!std::filesystem::exists(first, ec)) {
    EXPECT_TRUE(std::regex_match(first, std::regex("[A-Za-z0-9]*: .+ \\([0-9]+\\)"))) << first;
  }
  WindowsInfo_Init();
  WindowsInfo_Done();
  EXPECT_EQ(ParentProcessImage, first);
  WindowsInfo_Done();
  EXPECT_EQ(ParentProcessImage, "");
}

TEST(WindowsInfo, MemoryFigures) {
  const int64_t space = GetAddressSpaceKB();
  EXPECT_GT(space, 0);
  EXPECT_EQ(GetAddressSpaceKB(), space);
  const int64_t ws = GetWorkingSetKB();
  EXPECT_GT(ws, 0);
  const int64_t avail = GetAvailableMemoryKB();
  EXPECT_GT(avail, 0);
  EXPECT_LE(avail, space);
  EXPECT_LE(static_cast<uint64_t>(avail), TotalPhysicalKB());
}

// Covers a file without a version resource and a file that does not exist. The program's own
// version text is read before and after, to show that asking about other files leaves it alone.
TEST(WindowsInfo, FileWithoutVersion) {
  const std::string own = GetFileVersionStr("");
  std::filesystem::path plain =
      std::filesystem::temp_directory_path() / ("zen_info_plain_" + std::to_string(std::random_device{}()) + ".dll");
  std::ofstream(plain, std::ios::binary) << "no resources in here";
  for (const std::string& name : {plain.string(), plain.string() + ".missing"}) {
    // Starting at 7 shows that a failing call sets the numbers to zero itself.
    int32_t a = 7, b = 7, c = 7, d = 7;
    EXPECT_FALSE(FileVersionNumbers(name, a, b, c, d)) << name;
    EXPECT_EQ(a + b + c + d, 0);
    EXPECT_EQ(GetFileVersionStr(name), "");
  }
  std::filesystem::remove(plain);
  EXPECT_EQ(GetFileVersionStr(""), own);
}

TEST(WinCheck, NullRaisesLastError) {
  SetLastOSError(2);
  try {
    CheckModuleHandle(nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 2u);
    EXPECT_EQ(e.Message(), SysErrorMessage(2));
  }
  // Set again, so that the second check does not depend on what the calls in between left as the
  // last error.
  SetLastOSError(2);
  EXPECT_THROW(CheckProcAddress(nullptr), EOSError);

  // No module is loaded: a non-null address is enough to see that it comes back unchanged.
  int anything = 0;
  HMODULE module = reinterpret_cast<HMODULE>(&anything);
  EXPECT_EQ(CheckModuleHandle(module), module);
  FARPROC proc = reinterpret_cast<FARPROC>(&Dummy);
  EXPECT_EQ(CheckProcAddress(proc), proc);
}
