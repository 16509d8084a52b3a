/*
 * Tests the debug log from outside: each test writes through TDebugLog or the free functions and
 * then compares the finished file, or the lines caught on their way to the debugger, with the
 * expected text. The log ends its file with closing lines when it is destroyed, so most tests
 * reset the pointer before they read. FileLog and LogLines cover the usual case of a log in a
 * temporary folder, and TSinkCapture takes the place of the debugger output.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include "LogFixture.h"
#include "support/DebugLog.h"

namespace {

// The UTF-8 byte order mark. With the CR LF after it, it makes up the first five bytes of a log.
const std::string kMark = "\xEF\xBB\xBF";

// A log to a file: level, time prefix and resource lines as given.
std::unique_ptr<TDebugLog> FileLog(const std::string& aName, int32_t aLevel, bool aDateTime = false,
                                   bool aResCheck = false, const std::string& aVersionFolder = std::string()) {
  // The first argument asks for a file, the second for debugger output, which stays off here.
  return std::make_unique<TDebugLog>(true, false, aDateTime, false, false, aResCheck, aLevel, aName, aVersionFolder);
}

// The lines of a finished log, after its mark and the empty line.
std::vector<std::string> LogLines(const std::string& aName) {
  std::string text = ReadAll(aName);
  EXPECT_EQ(text.substr(0, 5), kMark + "\r\n");
  // The min keeps substr from throwing when the file is shorter than the five bytes; the check
  // above has then already failed.
  return SplitLines(text.substr(std::min<size_t>(5, text.size())));
}

// Collects what would go to the debugger output.
struct TSinkCapture {
  // Guards Lines, as the sink may be called from whichever thread is logging.
  std::mutex Lock;
  std::vector<std::string> Lines;
  TSinkCapture() {
    DebugLogDetail::SetDebugOutputSink([this](const std::string& s) {
      std::lock_guard<std::mutex> g(Lock);
      Lines.push_back(s);
    });
  }
  // The sink holds this object's address, so it has to go before Lines does.
  ~TSinkCapture() { DebugLogDetail::SetDebugOutputSink(nullptr); }
};

const std::regex kClosedLine(R"(---:LOG FILE CLOSED \[.+\])");

// With level 3 the line of level 4 is dropped. Level -1 passes without a prefix and is not
// counted, while -7 is treated as an error. That makes two errors, one warning and seven lines:
// four messages and three closing ones.
TEST(DebugLog, LevelsPrefixesAndClosingLines) {
  TempFolder dir;
  std::string name = dir.Name("app.log");
  auto log = FileLog(name, 3);
  log->LogDebug("E1", "", "", 1);
  log->LogDebug("W3", "", "", 3);
  log->LogDebug("N4", "", "", 4);
  log->LogDebug("M", "", "", -1);
  log->LogDebug("Z0", -7);
  log.reset();
  std::vector<std::string> lines = LogLines(name);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
            (std::vector<std::string>{"[E]:E1", "[W]:W3", "M", "[E]:Z0", "---:Errors=2, Warnings=1",
                                      "---:Cache: size=0, hits=0, RCHits=0"}));
  EXPECT_TRUE(std::regex_match(lines[6], kClosedLine)) << lines[6];
}

// Shows how the parts are joined: the message follows a colon, the detail stands in brackets, and
// an empty part takes its punctuation with it.
TEST(DebugLog, MessagePartsAndOneErrorLine) {
  TempFolder dir;
  std::string name = dir.Name("app.log");
  auto log = FileLog(name, 6);
  log->LogDebug("Start", "", "", 6);
  log->LogDebug("Start", "", "detail", 6);
  log->LogDebug("Start", "m", "", 6);
  log->LogDebug("Start", "m", "detail", 6);
  log->LogDebug("Start", "", "", 1);
  log->LogDebug("Start", "", "", -1);
  // Level 7 is above the log's 6, so this line must not appear; the ":byaddr" expected below comes
  // from the next call, whose empty address gives an empty name.
  log->LogDebug(TFuncAddr(log->MyAddr()), "byaddr", "", 7);
  log->LogDebug(TFuncAddr(), "byaddr", "", 6);
  log.reset();
  std::vector<std::string> lines = LogLines(name);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 9),
            (std::vector<std::string>{"Start", "Start [detail]", "Start:m", "Start:m [detail]", "[E]:Start", "Start",
                                      ":byaddr", "---:Errors=1, Warnings=0", "---:Cache: size=0, hits=0, RCHits=0"}));
  EXPECT_TRUE(std::regex_match(lines[9], kClosedLine));
}

// A file error puts one or two texts in brackets, without a comma when one is empty. A system
// error code adds its message and number; code 0 adds neither. All four calls count as errors.
TEST(DebugLog, FileErrorLines) {
  TempFolder dir;
  std::string name = dir.Name("app.log");
  // A fixed time makes the first two lines comparable in full. The callbacks take no time, so only
  // the shape of their nine-character prefix is checked.
  const TDateTime at = EncodeDate(2024, 3, 1) + EncodeTime(9, 5, 3, 0);
  auto log = FileLog(name, 3, true);
  log->LogDebug("Open", "C:\\x.txt", "first text", "second text", at);
  log->LogDebug("Open", "C:\\x.txt", "", "only", at);
  log->WinErrCallback(nullptr, 2, "C:\\x.txt", "first text", "second text");
  DebugLogErrCallback(log.get())(TDebugLog::MyAddrEx(), 0, "C:\\y.txt", "gone", "");
  log.reset();
  std::vector<std::string> lines = LogLines(name);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "09:05:03=[E]:Open:C:\\x.txt [first text, second text]");
  EXPECT_EQ(lines[1], "09:05:03=[E]:Open:C:\\x.txt [only]");
  const std::string text = DebugLogDetail::WinErrorText(2);
  EXPECT_FALSE(text.empty());
  // The text goes in front of " (2)" within a line, so a closing full stop would be out of place.
  EXPECT_NE(text.back(), '.');
  const std::regex now("[0-9]{2}:[0-9]{2}:[0-9]{2}=");
  EXPECT_TRUE(std::regex_match(lines[2].substr(0, 9), now)) << lines[2];
  EXPECT_EQ(lines[2].substr(9), "[E]::C:\\x.txt: " + text + " (2) [first text, second text]");
  EXPECT_EQ(lines[3].substr(9), "[E]::C:\\y.txt [gone]");
  EXPECT_TRUE(std::regex_match(lines[4].substr(0, 9), now));
  EXPECT_EQ(lines[4].substr(9), "---:Errors=4, Warnings=0");
}

TEST(DebugLog, LevelZeroDropsTheErrorLineOverloads) {
  TempFolder dir;
  std::string name = dir.Name("app.log");
  auto log = FileLog(name, 0);
  log->LogDebug("Open", "C:\\x.txt", "a", "b");
  log->LogDebug(TFuncAddr(), "C:\\x.txt", "a", "b");
  log->WinErrCallback(nullptr, 5, "C:\\x.txt", "a", "b");
  log.reset();
  std::vector<std::string> lines = LogLines(name);
  // Only the cache line and the closed line remain: at level 0 the line with the error and warning
  // counts is left out as well.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "---:Cache: size=0, hits=0, RCHits=0");
}

// Ordinary lines wait in a buffer, so the file still reads as empty after the first one, even
// without its mark. An error writes out everything waiting, in order, and FlushNow does the same
// on request.
TEST(DebugLog, ErrorsReachTheDiskAtOnce) {
  TempFolder dir;
  std::string name = dir.Name("app.log");
  auto log = FileLog(name, 6);
  EXPECT_FALSE(log->AutoFlush());
  log->LogDebug("info", 6);
  EXPECT_EQ(ReadAll(name), "");
  log->LogDebug("bad", 1);
  EXPECT_EQ(ReadAll(name), kMark + "\r\ninfo\r\n[E]:bad\r\n");
  log->LogDebug("more", 6);
  log->FlushNow();
  EXPECT_EQ(ReadAll(name), kMark + "\r\ninfo\r\n[E]:bad\r\nmore\r\n");
}

TEST(DebugLog, TimePrefix) {
  // The fraction is cut off, not rounded: 999 ms past 23:59:59 must not become the next second.
  EXPECT_EQ(DebugLogDetail::TimePrefix(EncodeDate(2020, 12, 31) + EncodeTime(23, 59, 59, 999)), "23:59:59=");
  EXPECT_EQ(DebugLogDetail::TimePrefix(EncodeDate(2024, 3, 1) + EncodeTime(0, 0, 7, 0)), "00:00:07=");
  EXPECT_TRUE(std::regex_match(DebugLogDetail::TimePrefix(1.0), std::regex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]=")));
}

// The free functions accept a null log, so callers need no check of their own: queries give an
// empty, false or zero answer, and the logging calls return without effect.
TEST(DebugLog, AbsentLogDoesNothing) {
  TDebugLog* none = nullptr;
  EXPECT_FALSE(DoDebugOut(none));
  EXPECT_EQ(LogFilename(none), "");
  EXPECT_FALSE(AutoFlush(none));
  EXPECT_FALSE(RecordingUsage(none));
  EXPECT_EQ(CPUUsage(none), 0.0f);
  EXPECT_EQ(ThreadUsage(none), 0.0f);
  EXPECT_EQ(Clone(none, 1, "T"), nullptr);
  EXPECT_FALSE(DebugLogErrCallback(none));
  LogDebug(none, "x", 1);
  LogDebug(none, "x", "m", "d", 1);
  LogDebug(none, "x", "f", "a", "b");
  LogDebug(none, TFuncAddr(), "m", "d", 1);
  LogDebug(none, TFuncAddr(), "f", "a", "b");
  WinErrCallback(none, nullptr, 2, "f", "a", "b");
  FlushNow(none);
  RecordThreadUsage(none);
  EXPECT_EQ(TDebugLog::MyAddrEx(), nullptr);
  EXPECT_EQ(DebugLogMyAddrEx(), nullptr);
}

TEST(DebugLog, WithoutFileTheOldLogGoesAndLinesGoToTheDebugger) {
  TempFolder dir;
  TSinkCapture sink;
  std::string name = dir.MakeFile("old.log", "old lines");
  // A doubled delimiter in the name: the normalised name is the one deleted.
  std::string doubled = name.substr(0, name.size() - 7) + name[name.size() - 8] + "old.log";
  // No file, but debugger output: the name serves only to find the old log to delete.
  auto log = std::make_unique<TDebugLog>(false, true, false, false, false, false, 6, doubled, "");
  EXPECT_FALSE(std::filesystem::exists(PathOf(name)));
  EXPECT_EQ(log->LogFilename(), "");
  EXPECT_TRUE(log->DoDebugOut());
  log->LogDebug("Start", "m", "", 1);
  log.reset();
  // A single line, checked after the log is gone: the closing lines belong to the file and are not
  // sent to the debugger.
  EXPECT_EQ(sink.Lines, (std::vector<std::string>{"[E]:Start:m"}));
  EXPECT_FALSE(std::filesystem::exists(PathOf(name)));

  // Only a plain file is deleted.
  std::filesystem::create_directory(PathOf(dir.Name("folder.log")));
  TDebugLog quiet(false, false, false, false, false, false, 6, dir.Name("folder.log"), "");
  EXPECT_FALSE(quiet.DoDebugOut());
  EXPECT_TRUE(std::filesystem::is_directory(PathOf(dir.Name("folder.log"))));
}

TEST(DebugLog, UnopenableFileLeavesTheDebuggerOutput) {
  TempFolder dir;
  TSinkCapture sink;
  dir.MakeFile("sub", "a file where a folder should be");
  // Opening must fail, since "sub" is a file and cannot hold x.log. The constructor does not
  // raise, and the log goes on with the debugger alone.
  TDebugLog log(true, true, false, false, false, false, 6, dir.Name("sub") + "/x.log", "");
  EXPECT_EQ(log.LogFilename(), "");
  EXPECT_TRUE(log.DoDebugOut());
  log.LogDebug("still", 6);
  EXPECT_EQ(sink.Lines, (std::vector<std::string>{"still"}));
}

// The resource line comes just before the text of the 101st call: index 99 holds L100, index 100
// the resource line and index 101 L101.
TEST(DebugLog, ResourceLineEvery101Calls) {
  TempFolder dir;
  std::string name = dir.Name("res.log");
  auto log = FileLog(name, 6, false, true);
  for (int i = 1; i <= 101; ++i) log->LogDebug(Format("L%d", i), 6);
  log.reset();
  std::vector<std::string> lines = LogLines(name);
  ASSERT_GE(lines.size(), 102u);
  EXPECT_EQ(lines[99], "L100");
  // The first percentage is a number such as 03.14, with whatever decimal separator the locale
  // uses, or a question mark; the second is expected as a question mark.
  EXPECT_TRUE(std::regex_match(lines[100], std::regex(R"(\{-?[0-9]+/-?[0-9]+ ([0-9]{2,}[^ 0-9][0-9]{2}|\?)% \?% [0-9]+/[0-9]+\})")))
      << lines[100];
  EXPECT_EQ(lines[101], "L101");

  TSinkCapture sink;
  // Resource checks are on here too, but without a file no resource line is written: 101 calls
  // give 101 lines.
  TDebugLog console(false, true, false, false, false, true, 6, "", "");
  for (int i = 1; i <= 101; ++i) console.LogDebug(Format("L%d", i), 6);
  ASSERT_EQ(sink.Lines.size(), 101u);
  EXPECT_EQ(sink.Lines[100], "L101");
}

TEST(DebugLog, CopyIntoTheVersionFolder) {
  TempFolder dir;
  std::string name = dir.Name("app.log");
  std::string folder = dir.Name("versions/1.2");
  // The file name is seven characters long, so the one at size - 8 is the delimiter, which is put
  // in twice.
  std::string doubled = name.substr(0, name.size() - 7) + name[name.size() - 8] + "app.log";
  auto log = FileLog(doubled, 6, false, false, folder);
  const std::string used = log->LogFilename();
  // The search starts at index 2 to pass over the double backslash that may begin a network path.
  EXPECT_EQ(used.find(std::string(2, name[name.size() - 8]), 2), std::string::npos) << used;
  log->LogDebug("line", 6);
  log.reset();
  std::vector<std::filesystem::path> copies;
  for (const auto& e : std::filesystem::directory_iterator(PathOf(folder))) copies.push_back(e.path());
  ASSERT_EQ(copies.size(), 1u);
  std::string copyName = copies[0].filename().string();
  // The copy carries date and time between name and extension, in the form
  // app.20240301-090503.log.
  EXPECT_TRUE(std::regex_match(copyName, std::regex(R"(app\.20[0-9]{6}-[0-9]{6}\.log)"))) << copyName;
  EXPECT_EQ(ReadAll(copies[0].string()), ReadAll(name));
}

// The clone's name is built from the tag and the number: "T" and 1234 turn app.log into
// app_T1234.log, whose 13 characters are compared. Each log's line must land in its own file.
TEST(DebugLog, CloneWritesAFileOfItsOwn) {
  TempFolder dir;
  std::string name = dir.Name("app.log");
  auto log = FileLog(name, 3);
  auto clone = log->Clone(1234, "T");
  ASSERT_NE(clone, nullptr);
  const std::string cloneName = clone->LogFilename();
  EXPECT_EQ(cloneName.substr(cloneName.size() - 13), "app_T1234.log");
  clone->LogDebug("in clone", 3);
  clone->LogDebug("too detailed", 4);
  log->LogDebug("in log", 3);
  clone.reset();
  log.reset();
  EXPECT_EQ(LogLines(dir.Name("app_T1234.log"))[0], "[W]:in clone");
  EXPECT_EQ(LogLines(name)[0], "[W]:in log");
}

TEST(DebugLog, LinesFromManyThreadsStayWhole) {
  TempFolder dir;
  std::string name = dir.Name("mt.log");
  auto log = FileLog(name, 6);
  // The callback works on the log without owning it, so the threads have to be joined before the
  // log is reset.
  TWinFileErrCallback sink = DebugLogErrCallback(log.get());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) sink(nullptr, 0, Format("f%d-%d", t, i), "m", "");
    });
  for (auto& th : threads) th.join();
  log.reset();
  std::vector<std::string> lines = LogLines(name);
  // Four threads with 300 lines each, and three closing lines.
  ASSERT_EQ(lines.size(), 1203u);
  // The order between threads is open, so each line is matched by itself; two lines mixed together
  // would not fit the pattern.
  for (size_t i = 0; i < 1200; ++i) ASSERT_TRUE(std::regex_match(lines[i], std::regex(R"(\[E\]::f[0-3]-[0-9]+ \[m\])"))) << lines[i];
  EXPECT_EQ(lines[1200], "---:Errors=1200, Warnings=0");
}

// A request from the main thread is ignored, while one from another thread switches recording on.
// The usage asked for afterwards on the main thread is still 0.
TEST(DebugLog, ThreadUsageIsRecordedOffTheMainThread) {
  DebugLog_Init();
  TDebugLog log(false, true, false, false, false, false, 6, "", "");
  log.RecordThreadUsage();
  EXPECT_FALSE(log.RecordingUsage());
  // Joined at once, so that the request is complete before the next check.
  std::thread([&] { log.RecordThreadUsage(); }).join();
  EXPECT_TRUE(log.RecordingUsage());
  EXPECT_EQ(log.ThreadUsage(), 0.0f);
  DebugLog_Done();
}

}  // namespace
