/*
 * Sets, reads and copies file dates and sizes through TWindowsFS on real files in a temporary
 * folder, then checks them against the times the file system holds. The helpers go round
 * TWindowsFS: SetRawTimes plants known 64-bit tick counts, the call under test runs, and RawTimes
 * reads back what is stored. Expected turns a local date into ticks under the zone rules in force,
 * so the checks don't need the machine to be in one given zone. A TReportLog handed in as callback
 * collects what a call reports, and TZoneSwap fixes the zone rules where a test depends on them.
 */
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <string>

#include "SupportFixture.h"
#include "classlib/DateUtils.h"
#include "classlib/WinText.h"
#include "support/FilenameUtils.h"
#include "support/WindowsFS.h"

namespace {

TDateTime At(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
  return CombineDateTime(EncodeDate(y, mo, d), EncodeTime(h, mi, s, ms));
}

// Dates are floating-point day counts, so the tests compare them as whole milliseconds instead of
// bit for bit.
int64_t Ms(TDateTime t) { return DateTimeToMilliseconds(t); }

// Wine keeps files on a Linux file system, which has no creation time to
// set: it answers the last-write time instead.
bool CreationTimesKept() { return !RunningUnderWine(); }

// A name beyond the plain length limit inside the test folder.
std::string LongFolder(const TempFolder& aTmp) {
  // Each segment stays below the 255 characters a single name may have, while the three with their
  // two backslashes add 302 characters, past the 260 of MAX_PATH.
  std::string name = aTmp.Name(std::string(120, 'd') + "\\" + std::string(120, 'e') + "\\" + std::string(60, 'f'));
  EXPECT_EQ(TWindowsFS::ForceDirectories(name), 0u);
  return name;
}

std::string MakeLongFile(const std::string& aFolder, const std::string& aName) {
  std::string name = aFolder + "\\" + aName;
  // The widened name is needed because the plain form fails beyond MAX_PATH. CREATE_NEW makes the
  // call fail on a name that exists already, so each file must have a fresh name in its folder.
  HANDLE h = ::CreateFileW(ToWide(TFilenameUtils::WideFilename(name)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  // EXPECT and not ASSERT, here and in RawTimes: a fatal assertion returns without a value, which
  // doesn't compile in a function that returns one.
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << name;
  DWORD written = 0;
  ::WriteFile(h, "data", 4, &written, nullptr);
  ::CloseHandle(h);
  return name;
}

// The times start at zero, so a failed open or read in RawTimes hands back zeros and not leftover
// memory.
struct TRawTimes {
  FILETIME Creation{}, Access{}, Write{};
};

TRawTimes RawTimes(const std::string& aName) {
  TRawTimes t;
  // Asking for attributes alone is enough for GetFileTime, and backup semantics let the same
  // helper open folders.
  HANDLE h = ::CreateFileW(ToWide(TFilenameUtils::WideFilename(aName)).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                           nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << aName;
  EXPECT_TRUE(::GetFileTime(h, &t.Creation, &t.Access, &t.Write));
  ::CloseHandle(h);
  return t;
}

int64_t Ticks(const FILETIME& ft) {
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // The result counts 100-nanosecond ticks since 1601 in UTC.
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

// The arguments run creation, access, write, the order of SetFileTime. A failed open ends this
// helper but not the calling test, which runs on with the failure recorded.
void SetRawTimes(const std::string& aName, int64_t aCreation, int64_t aAccess, int64_t aWrite) {
  auto ft = [](int64_t v) {
    FILETIME f;
    // The inverse of Ticks: the low 32 bits and the high 32 bits go to separate fields.
    f.dwLowDateTime = static_cast<DWORD>(v & 0xFFFFFFFF);
    f.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(v) >> 32);
    return f;
  };
  FILETIME c = ft(aCreation), a = ft(aAccess), w = ft(aWrite);
  HANDLE h = ::CreateFileW(ToWide(TFilenameUtils::WideFilename(aName)).c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(::SetFileTime(h, &c, &a, &w));
  ::CloseHandle(h);
}

// The file time a local date is stored as under the system's own rules.
int64_t Expected(TDateTime aLocal) {
  int64_t ft = 0;
  // A date that has no file time is recorded as a failure here, and the caller then compares
  // against 0.
  EXPECT_TRUE(WindowsFSDetail::LocalToFileTime(aLocal, WindowsFSDetail::ZoneRulesSource(), ft));
  return ft;
}

TEST(FileDatesWin, SetAndReadBackOnLongPaths) {
  TempFolder tmp;
  // The two escaped bytes are one letter in UTF-8, so the name also tests the conversion to
  // UTF-16.
  std::string name = MakeLongFile(LongFolder(tmp), "f\xC3\xA4.txt");
  // Windows counts its limit in UTF-16 units, so the length is checked after conversion and not in
  // bytes.
  ASSERT_GT(Utf8ToUtf16(name).size(), 300u);
  // Dates in years of other daylight-saving rules, with milliseconds.
  const TDateTime dates[] = {At(2006, 3, 20, 12, 0, 1, 123), At(2021, 7, 4, 9, 8, 7, 654), At(1995, 12, 1, 0, 0, 0, 1)};
  for (TDateTime d : dates) {
    TReportLog log;
    EXPECT_EQ(TWindowsFS::SetFileAge(name, d, log.Callback()), 0u);
    // Creation and access lie one and two days before the write time, so a setter that touched the
    // wrong field would show up below.
    EXPECT_EQ(TWindowsFS::SetFileCreation(name, d - 1, log.Callback()), 0u);
    EXPECT_EQ(TWindowsFS::SetFileLastAccess(name, d - 2, log.Callback()), 0u);
    EXPECT_TRUE(log.Reports.empty());
    EXPECT_EQ(Ms(TWindowsFS::GetFileAge(name)), Ms(d));
    TRawTimes raw = RawTimes(name);
    // The raw ticks are checked besides the getter, because equal errors in setting and getting
    // would cancel out in a round trip.
    EXPECT_EQ(Ticks(raw.Write), Expected(d));
    EXPECT_EQ(Ticks(raw.Access), Expected(d - 2));
    if (CreationTimesKept()) {
      EXPECT_EQ(Ms(TWindowsFS::GetFileCreation(name)), Ms(d - 1));
      EXPECT_EQ(Ticks(raw.Creation), Expected(d - 1));
    } else {
      EXPECT_EQ(Ms(TWindowsFS::GetFileCreation(name)), Ms(WindowsFSDetail::FileTimeToLocal(
                                                           Ticks(raw.Creation), WindowsFSDetail::ZoneRulesSource())));
    }
    // Writing back what was read changes nothing.
    EXPECT_EQ(TWindowsFS::SetFileAge(name, TWindowsFS::GetFileAge(name)), 0u);
    EXPECT_EQ(Ticks(RawTimes(name).Write), Ticks(raw.Write));
  }
}

TEST(FileDatesWin, InvalidDateChangesNothing) {
  TempFolder tmp;
  std::string name = tmp.MakeFile("a.txt");
  SetRawTimes(name, 130000000000000000, 130000000000000000, 130000000000000000);
  // 1.0 is the value that stands for no date, and anything below it counts as no date too.
  for (TDateTime bad : {1.0, 0.0, -3.5}) {
    TReportLog log;
    // The call returns 0 although nothing was set. The report is the sign of the refusal, and its
    // WinErr is 0 because no Windows error lies behind it.
    EXPECT_EQ(TWindowsFS::SetFileAge(name, bad, log.Callback()), 0u);
    ASSERT_EQ(log.Reports.size(), 1u);
    EXPECT_EQ(log.Reports[0].WinErr, 0u);
    EXPECT_EQ(log.Reports[0].Filename, name);
    EXPECT_EQ(log.Reports[0].Msg1, "Invalid DT");
  }
  EXPECT_EQ(Ticks(RawTimes(name).Write), 130000000000000000);

  // All three at no date: opened and closed, nothing set, nothing reported.
  TReportLog log;
  // Unlike SetFileAge, SetFileDates takes a missing date as a request to leave that time alone, so
  // it makes no report.
  TWindowsFS::SetFileDates(name, 1.0, 1.0, 0.5, log.Callback());
  EXPECT_TRUE(log.Reports.empty());
  TRawTimes raw = RawTimes(name);
  EXPECT_EQ(Ticks(raw.Write), 130000000000000000);
  EXPECT_EQ(Ticks(raw.Creation), 130000000000000000);
}

TEST(FileDatesWin, SetFileDatesSetsOnlyTheGivenTimes) {
  TempFolder tmp;
  std::string name = tmp.MakeFile("b.txt");
  SetRawTimes(name, 130000000000000000, 130000000000000000, 130000000000000000);
  TDateTime mod = At(2010, 5, 6, 7, 8, 9, 10), create = At(2009, 1, 2, 3, 4, 5, 6);
  TReportLog log;
  // The dates go in as write, creation, access. The 1.0 in the last place must leave the access
  // time at its planted value.
  TWindowsFS::SetFileDates(name, mod, create, 1.0, log.Callback());
  EXPECT_TRUE(log.Reports.empty());
  TRawTimes raw = RawTimes(name);
  EXPECT_EQ(Ticks(raw.Write), Expected(mod));
  if (CreationTimesKept()) {
    EXPECT_EQ(Ticks(raw.Creation), Expected(create));
  }
  EXPECT_EQ(Ticks(raw.Access), 130000000000000000);
  // The reverse case: access alone is given, so the write time must still be the one from the call
  // before.
  TWindowsFS::SetFileDates(name, 1.0, 1.0, create, log.Callback());
  raw = RawTimes(name);
  EXPECT_EQ(Ticks(raw.Access), Expected(create));
  EXPECT_EQ(Ticks(raw.Write), Expected(mod));

  TWindowsFS::SetFileDates(tmp.Name("missing.txt"), mod, create, mod, log.Callback());
  // Three dates were given, yet one missing file makes one report and not one for each date.
  ASSERT_EQ(log.Reports.size(), 1u);
  EXPECT_EQ(log.Reports[0].WinErr, uint32_t{ERROR_FILE_NOT_FOUND});
}

TEST(FileDatesWin, FoldersNeedTheTrailingBackslash) {
  TempFolder tmp;
  std::string dir = tmp.Name("sub");
  ASSERT_EQ(TWindowsFS::CreateDirectory(dir), 0u);
  TDateTime d = At(2015, 6, 7, 8, 9, 10, 11);
  // The trailing backslash tells SetFileAge that the name is a folder. Reading needs no such hint,
  // so both spellings must give the same date.
  EXPECT_EQ(TWindowsFS::SetFileAge(dir + "\\", d), 0u);
  EXPECT_EQ(Ms(TWindowsFS::GetFileAge(dir)), Ms(d));
  EXPECT_EQ(Ms(TWindowsFS::GetFileAge(dir + "\\")), Ms(d));
  uint32_t r = TWindowsFS::SetFileAge(dir, d + 1);
  // Windows refuses to open a folder without backup semantics; Wine opens it.
  if (!RunningUnderWine()) {
    EXPECT_EQ(r, uint32_t{ERROR_ACCESS_DENIED});
  }
}

TEST(FileDatesWin, MissingFilesAreReported) {
  TempFolder tmp;
  std::string name = tmp.Name("none.txt");
  TReportLog log;
  // A failed read answers 1.0, the no-date value, so a caller who must know the reason has to look
  // at the report.
  EXPECT_EQ(TWindowsFS::GetFileAge(name, log.Callback()), 1.0);
  // Here the folder itself is missing, which Windows tells apart from a missing file with another
  // error code.
  EXPECT_EQ(TWindowsFS::GetFileCreation(tmp.Name("no\\where.txt"), log.Callback()), 1.0);
  ASSERT_EQ(log.Reports.size(), 2u);
  EXPECT_EQ(log.Reports[0].WinErr, uint32_t{ERROR_FILE_NOT_FOUND});
  EXPECT_EQ(log.Reports[0].Filename, name);
  EXPECT_EQ(log.Reports[1].WinErr, uint32_t{ERROR_PATH_NOT_FOUND});

  TReportLog setLog;
  EXPECT_EQ(TWindowsFS::SetFileCreation(name, At(2020, 1, 1, 0, 0), setLog.Callback()),
            uint32_t{ERROR_FILE_NOT_FOUND});
  ASSERT_EQ(setLog.Reports.size(), 1u);
  EXPECT_EQ(setLog.Reports[0].Filename, name);
}

TEST(FileDatesWin, CopyFileDatesCopiesRawTimes) {
  TempFolder tmp;
  std::string folder = LongFolder(tmp);
  std::string from = MakeLongFile(folder, "from.txt"), to = MakeLongFile(folder, "to.txt");
  // Sub-millisecond ticks must survive the copy.
  SetRawTimes(from, 132000000000001234, 132100000000005678, 132200000000009999);
  // These three receive the source's dates as local time, in the order write, creation, access,
  // which differs from SetRawTimes.
  TDateTime mod = 0, create = 0, access = 0;
  TReportLog log;
  EXPECT_EQ(TWindowsFS::CopyFileDates(from, to, mod, create, access, log.Callback()), 0u);
  EXPECT_TRUE(log.Reports.empty());
  TRawTimes source = RawTimes(from), raw = RawTimes(to);
  // A millisecond has 10000 ticks, so the last four digits, 5678 here and 9999 below, would be
  // lost if the copy went through a TDateTime.
  EXPECT_EQ(Ticks(raw.Access), 132100000000005678);
  EXPECT_EQ(Ticks(raw.Write), 132200000000009999);
  // Compared with what the source really holds, because the planted creation time is not kept
  // everywhere.
  EXPECT_EQ(Ticks(raw.Creation), Ticks(source.Creation));
  if (CreationTimesKept()) {
    EXPECT_EQ(Ticks(raw.Creation), 132000000000001234);
  }
  auto local = [](int64_t ft) {
    return Ms(WindowsFSDetail::FileTimeToLocal(ft, WindowsFSDetail::ZoneRulesSource()));
  };
  EXPECT_EQ(Ms(create), local(Ticks(source.Creation)));
  EXPECT_EQ(Ms(access), local(132100000000005678));
  // The local dates do drop the part below a millisecond: the 9999 ticks are cut off and not
  // rounded up.
  EXPECT_EQ(Ms(mod), local(132200000000009999));
}

TEST(FileDatesWin, CopyFileDatesStopsAtTheFirstFailure) {
  TempFolder tmp;
  std::string present = tmp.MakeFile("p.txt");
  SetRawTimes(present, 130000000000000000, 130000000000000000, 130000000000000000);
  struct Case {
    // Reported is the name the log must carry, the missing one of the pair.
    std::string From, To, Reported;
  };
  const Case cases[] = {
      {tmp.Name("missing.txt"), present, tmp.Name("missing.txt")},
      {present, tmp.Name("missing2.txt"), tmp.Name("missing2.txt")},
  };
  for (const Case& c : cases) {
    // The start value 5 differs from 1.0, so the checks below prove that the call itself wrote the
    // no-date value. In the second case the source can be read, and still no date of it is handed
    // out.
    TDateTime mod = 5, create = 5, access = 5;
    TReportLog log;
    EXPECT_EQ(TWindowsFS::CopyFileDates(c.From, c.To, mod, create, access, log.Callback()),
              uint32_t{ERROR_FILE_NOT_FOUND});
    EXPECT_EQ(mod, 1.0);
    EXPECT_EQ(create, 1.0);
    EXPECT_EQ(access, 1.0);
    ASSERT_EQ(log.Reports.size(), 1u);
    EXPECT_EQ(log.Reports[0].Filename, c.Reported);
  }
  // The file was the target in the first case and the source in the second; neither may change it.
  EXPECT_EQ(Ticks(RawTimes(present).Write), 130000000000000000);
}

// A zone with daylight time (US Eastern since 2007) in place of the
// system's, whose zone the test run does not choose.
bool Eastern(int, TTimeZoneRules& aRules) {
  // Starts from default rules because some fields are not assigned below. The year is ignored, so
  // these rules hold for every year asked for.
  aRules = TTimeZoneRules();
  // Biases are minutes to add to local time to get UTC: 300 in standard time, 300 - 60 = 240 in
  // daylight time.
  aRules.Bias = 300;
  aRules.DaylightBias = -60;
  aRules.DaylightDate.Month = 3;
  // Day is the week within the month and not a date: 2 in March is the second Sunday, which was
  // March 8 in 2020.
  aRules.DaylightDate.Day = 2;
  aRules.DaylightDate.Hour = 2;
  aRules.StandardDate.Month = 11;
  aRules.StandardDate.Day = 1;
  aRules.StandardDate.Hour = 2;
  return true;
}

// The destructor also runs when an ASSERT leaves the test early, so the Eastern rules don't leak
// into later tests. It clears the source and doesn't bring back an earlier one, so swaps must not
// be nested.
struct TZoneSwap {
  TZoneSwap() { WindowsFSDetail::SetZoneRulesSource(Eastern); }
  ~TZoneSwap() { WindowsFSDetail::SetZoneRulesSource(nullptr); }
};

TEST(FileDatesWin, SkippedLocalHourIsRefused) {
  TempFolder tmp;
  std::string name = tmp.MakeFile("z.txt");
  SetRawTimes(name, 130000000000000000, 130000000000000000, 130000000000000000);
  TZoneSwap zone;
  TReportLog log;
  // On this day the clock goes from 02:00 straight to 03:00, so 02:30 never existed and has no
  // file time.
  EXPECT_EQ(TWindowsFS::SetFileAge(name, At(2020, 3, 8, 2, 30), log.Callback()), 1901u);
  // Must come directly after the call, since later Windows calls may overwrite the last error.
  EXPECT_EQ(::GetLastError(), 1901u);
  ASSERT_EQ(log.Reports.size(), 1u);
  EXPECT_EQ(log.Reports[0].WinErr, 1901u);
  EXPECT_FALSE(log.Reports[0].Msg1.empty());
  EXPECT_EQ(Ticks(RawTimes(name).Write), 130000000000000000);

  TReportLog datesLog;
  // One bad date doesn't stop the others: the write time is refused, creation is left alone and
  // access is still set.
  TWindowsFS::SetFileDates(name, At(2020, 3, 8, 2, 30), 1.0, At(2020, 11, 1, 1, 30), datesLog.Callback());
  ASSERT_EQ(datesLog.Reports.size(), 1u);
  EXPECT_EQ(datesLog.Reports[0].WinErr, 1901u);
  // Searching backwards from position 0 tests for a prefix. It has 9 characters, so the size check
  // after it asks for some text behind the prefix.
  EXPECT_EQ(datesLog.Reports[0].Msg1.rfind("LastMod: ", 0), 0u);
  EXPECT_GT(datesLog.Reports[0].Msg1.size(), 9u);
  // The repeated hour is stored as standard time (06:30 UTC); the bad time
  // was left out.
  TRawTimes raw = RawTimes(name);
  EXPECT_EQ(Ticks(raw.Write), 130000000000000000);
  // 01:30 plus the standard bias of 300 minutes is 06:30 UTC; the daylight bias of 240 would have
  // given 05:30.
  EXPECT_EQ(Ticks(raw.Access), 132486858000000000);
  EXPECT_EQ(TWindowsFS::SetFileAge(name, At(2020, 11, 1, 1, 30)), 0u);
  EXPECT_EQ(Ms(TWindowsFS::GetFileAge(name)), Ms(At(2020, 11, 1, 1, 30)));
}

TEST(FileSizesWin, SparseFileBeyondFourGiB) {
  TempFolder tmp;
  std::string name = LongFolder(tmp) + "\\big.bin";
  // 5 GiB needs more than 32 bits. A result built from the low half alone would be 1 GiB.
  const int64_t size = 5LL << 30;
  HANDLE h = ::CreateFileW(ToWide(TFilenameUtils::WideFilename(name)).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // DeviceIoControl needs this variable when no OVERLAPPED is passed. Marking the file sparse
  // keeps the 5 GiB from taking up disk space.
  DWORD returned = 0;
  ::DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  LARGE_INTEGER pos;
  pos.QuadPart = size;
  // Moving the pointer and setting the end there gives the file its length without writing data.
  ASSERT_TRUE(::SetFilePointerEx(h, pos, nullptr, FILE_BEGIN));
  ASSERT_TRUE(::SetEndOfFile(h));
  ::CloseHandle(h);
  // Both flags start as true, so finding them false proves that the call cleared them.
  bool denied = true, down = true;
  EXPECT_EQ(TWindowsFS::GetFileSize(name, denied, down), size);
  EXPECT_FALSE(denied);
  EXPECT_FALSE(down);
  EXPECT_EQ(TWindowsFS::GetFileSize(name + "\\"), size);
}

TEST(FileSizesWin, FoldersAndMissingNames) {
  TempFolder tmp;
  EXPECT_EQ(TWindowsFS::GetFileSize(tmp.MakeFile("s.txt", "12345")), 5);
  // A folder has size 0 and a missing name -1, so the two can be told apart.
  EXPECT_EQ(TWindowsFS::GetFileSize(PathText(tmp.Root)), 0);
  EXPECT_EQ(TWindowsFS::GetFileSize(PathText(tmp.Root) + "\\"), 0);
  bool denied = true, down = true;
  TReportLog log;
  std::string missing = tmp.Name("none.bin");
  EXPECT_EQ(TWindowsFS::GetFileSize(missing, denied, down, log.Callback()), -1);
  EXPECT_FALSE(denied);
  EXPECT_FALSE(down);
  ASSERT_EQ(log.Reports.size(), 1u);
  EXPECT_EQ(log.Reports[0].WinErr, uint32_t{ERROR_FILE_NOT_FOUND});
  EXPECT_EQ(log.Reports[0].Filename, missing);
  // A wildcard names no file, even where the search would match one.
  EXPECT_EQ(TWindowsFS::GetFileSize(tmp.Name("s.*")), -1);
}

}  // namespace
