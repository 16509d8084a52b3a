/*
 * Compares the ways to list a folder on Windows: direct or through the parallel lister, by
 * FindFirst or by FindFirstLegacy. The fixture builds a tree whose path exceeds MAX_PATH and
 * records what it made, so that teardown can remove it in reverse. List drains one search into
 * comparable tuples, and the tests hold these against each other, check the end errors, stop
 * searches early and list the volumes.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "classlib/WinText.h"
#include "support/FindingFiles.h"

namespace {

// A folder whose names go beyond the plain length limit, with two files and
// a subfolder; every entry is removed afterwards.
struct LongFolder : ::testing::Test {
  // Grows during SetUp and ends as the deepest folder, the one the tests list.
  std::string Root;                // plain form
  // The names are stored without the prefix and go through Long() again on removal. A folder
  // always stands before its contents.
  std::vector<std::string> Made;   // long forms, in creation order
  static constexpr uint32_t kTimeLow = 0x12345678, kTimeHigh = 0x01D00000;

  static std::wstring Long(const std::string& aName) { return ToWide("\\\\?\\" + aName); }
  void MakeDir(const std::string& aName) {
    ASSERT_TRUE(::CreateDirectoryW(Long(aName).c_str(), nullptr)) << ::GetLastError();
    Made.push_back(aName);
  }
  // The file is recorded only once it exists. CREATE_NEW fails on a name already taken, so no
  // entry can be recorded twice.
  void MakeFile(const std::string& aName, size_t aSize) {
    HANDLE h = ::CreateFileW(Long(aName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << ::GetLastError();
    Made.push_back(aName);
    std::string data(aSize, 'z');
    DWORD written = 0;
    EXPECT_TRUE(::WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr));
    FILETIME ft{kTimeLow, kTimeHigh};
    // Set after the write and through the same handle, so that the write does not replace the
    // fixed time the tests compare with.
    EXPECT_TRUE(::SetFileTime(h, &ft, &ft, &ft));
    ::CloseHandle(h);
  }
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    DWORD n = ::GetTempPathW(MAX_PATH, temp);
    ASSERT_GT(n, 0u);
    std::random_device rd;
    Root = FromWide(std::wstring(temp, n)) + "zen_find_" + std::to_string(rd());
    MakeDir(Root);
    // Each level adds a backslash and 100 letters. Three of them make 303 characters, which alone
    // passes the 300 asked for below.
    for (char c : {'p', 'q', 'r'}) {
      Root += "\\" + std::string(100, c);
      MakeDir(Root);
    }
    ASSERT_GT(Root.size(), 300u);
    MakeFile(Root + "\\small.bin", 3);
    MakeFile(Root + "\\large.bin", 70000);
    MakeDir(Root + "\\sub");
  }
  void TearDown() override {
    // Backwards, because a folder must be empty before it can go. DeleteFileW fails on a folder,
    // and RemoveDirectoryW then takes it.
    for (auto it = Made.rbegin(); it != Made.rend(); ++it)
      if (!::DeleteFileW(Long(*it).c_str())) ::RemoveDirectoryW(Long(*it).c_str());
  }
};

using Entry = std::tuple<std::string, uint32_t, int64_t, uint32_t>;  // name, directory bit, size, write time

// Runs a whole search and returns its entries in the order delivered; aEndError receives the code
// that ended it. Both entry points share the loop, since FindNext and FindClose serve either.
std::vector<Entry> List(const std::string& aPattern, bool aParallel, bool aLegacy, uint32_t& aEndError) {
  std::vector<Entry> out;
  TFindingFilesRec rec;
  bool ok = aLegacy ? TFindingFiles::FindFirstLegacy(aPattern, rec, aParallel, true, true)
                    : TFindingFiles::FindFirst(aPattern, rec, true, aParallel, false, true, true);
  while (ok) {
    const TFindingFilesDetails& d = rec.Details;
    EXPECT_EQ(d.LinkType, EFSLT_None) << d.Name;
    // Size and time are blanked for folders: the fixture fixes the times of files only, and a
    // folder's own values are not part of the comparison.
    out.emplace_back(d.Name, d.Attr & FILE_ATTRIBUTE_DIRECTORY, (d.Attr & FILE_ATTRIBUTE_DIRECTORY) ? 0 : d.Size,
                     (d.Attr & FILE_ATTRIBUTE_DIRECTORY) ? 0 : d.LastWriteTime.dwLowDateTime);
    ok = TFindingFiles::FindNext(rec);
  }
  // Read before FindClose, so that it is the code left by the last FindFirst or FindNext.
  aEndError = rec.Details.LastError;
  TFindingFiles::FindClose(rec);
  return out;
}

TEST_F(LongFolder, SameEntriesWithAndWithoutTheLister) {
  uint32_t end = 0;
  std::vector<Entry> direct = List(Root + "\\*", false, false, end);
  EXPECT_EQ(end, 18u);
  std::vector<Entry> files;
  for (const Entry& e : direct)
    if (std::get<0>(e) != "." && std::get<0>(e) != "..") files.push_back(e);
  // The order of a listing is up to the file system, so only this copy is sorted for the fixed
  // expectation. The unsorted list stays the reference for the other modes.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<Entry>{Entry{"large.bin", 0, 70000, kTimeLow}, Entry{"small.bin", 0, 3, kTimeLow},
                                       Entry{"sub", FILE_ATTRIBUTE_DIRECTORY, 0, 0}}));
  for (bool parallel : {false, true})
    for (bool legacy : {false, true}) {
      // This combination already produced the reference list.
      if (!parallel && !legacy) continue;
      // Compared unsorted and with the dot entries, so every mode must also deliver the same
      // order.
      EXPECT_EQ(List(Root + "\\*", parallel, legacy, end), direct) << parallel << legacy;
      EXPECT_EQ(end, 18u);
    }
  // One entry, all of its fields.
  TFindingFilesRec rec;
  ASSERT_TRUE(TFindingFiles::FindFirst(Root + "\\small.bin", rec, false, true, false, true, true));
  EXPECT_EQ(rec.Details.Name, "small.bin");
  EXPECT_EQ(rec.Details.Size, 3);
  EXPECT_EQ(rec.Details.CreationTime.dwHighDateTime, kTimeHigh);
  EXPECT_EQ(rec.Details.LastAccessTime.dwLowDateTime, kTimeLow);
  EXPECT_EQ(rec.Details.LinkTo, "");
  EXPECT_FALSE(TFindingFiles::FindNext(rec));
  EXPECT_EQ(rec.Details.LastError, 18u);
  TFindingFiles::FindClose(rec);
}

TEST_F(LongFolder, NothingFound) {
  struct Case {
    std::string Pattern;
    bool Parallel;
    uint32_t Error;
  };
  // 2 means that the folder exists but nothing in it matches, 3 that the folder itself is missing.
  // The lister must hand on the same distinction.
  for (const Case& c : {Case{Root + "\\*.none", false, 2}, Case{Root + "\\*.none", true, 2},
                        Case{Root + "\\gone\\*", false, 3}, Case{Root + "\\gone\\*", true, 3}}) {
    TFindingFilesRec rec;
    EXPECT_FALSE(TFindingFiles::FindFirst(c.Pattern, rec, false, c.Parallel, true, false, false));
    EXPECT_EQ(rec.Details.LastError, c.Error) << c.Pattern;
    // A search that never started must still answer FindNext with false.
    EXPECT_FALSE(TFindingFiles::FindNext(rec));
    TFindingFiles::FindClose(rec);
  }
}

// Closes the search while most of the 300 files are still unread, which the parallel lister has to
// survive. Repeating it 20 times gives different timings a chance.
TEST_F(LongFolder, EarlyStopOfTheLister) {
  for (int i = 0; i < 300; ++i) MakeFile(Root + "\\sub\\f" + std::to_string(i), 1);
  for (int round = 0; round < 20; ++round) {
    TFindingFilesRec rec;
    ASSERT_TRUE(TFindingFiles::FindFirst(Root + "\\sub\\*", rec, true, true, false, true, true));
    // Takes 0 to 4 further entries, each count four times over the 20 rounds.
    for (int i = 0; i < round % 5; ++i) ASSERT_TRUE(TFindingFiles::FindNext(rec));
    TFindingFiles::FindClose(rec);
  }
  // The folder can go: no search is left open in it.
  for (int i = 0; i < 300; ++i) EXPECT_TRUE(::DeleteFileW(Long(Root + "\\sub\\f" + std::to_string(i)).c_str()));
  EXPECT_TRUE(::RemoveDirectoryW(Long(Root + "\\sub").c_str())) << ::GetLastError();
  // Drops the 300 files just deleted from the record, leaving the 7 names SetUp made. The name of
  // the removed subfolder stays among them, and removing it again in TearDown merely fails.
  Made.resize(Made.size() - 300);
}

// Accepts an empty listing, as the end code is checked only after at least one entry. Each entry
// must look like Volume{...} and carry just the directory attribute.
TEST(FindingFilesWin, VolumeListing) {
  TFindingFilesRec rec;
  bool ok = TFindingFiles::FindFirst("\\\\?\\*.*", rec, false, false, false, false, false);
  // Wine may have no volume names; say what it gave rather than skip.
  std::printf("volume listing: %s, first error %u\n", ok ? "entries" : "none", rec.Details.LastError);
  int count = 0;
  while (ok) {
    ++count;
    std::printf("  %s\n", rec.Details.Name.c_str());
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(rec.Details.Name.rfind("Volume{", 0), 0u) << rec.Details.Name;
    EXPECT_EQ(rec.Details.Name.back(), '}');
    EXPECT_EQ(rec.Details.Attr, 0x10u);
    ok = TFindingFiles::FindNext(rec);
  }
  if (count > 0) {
    EXPECT_EQ(rec.Details.LastError, 18u);
  }
  TFindingFiles::FindClose(rec);
  EXPECT_FALSE(TFindingFiles::FindNext(rec));
}

}  // namespace
