/*
 * Builds the log lines and sends them to the file writer and the debugger output. The LogDebug
 * overloads and WinErrCallback all end in the overload with two messages and a level, which takes
 * FCacheCS and calls LogLine; LogLine filters, marks, counts and writes. The constructor settles
 * the outputs and the file name for the life of the object, so these are read without the lock.
 * The destructor writes the closing lines while the file is still open, closes it and then copies
 * it.
 */
#include "support/DebugLog.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "classlib/FormatSettings.h"
#include "support/DateTimeUtils.h"
#include "support/WindowsFS.h"
#include "support/WindowsInfo.h"

namespace {

constexpr const char* kLineBreak = "\r\n";
constexpr const char* kClosingName = "---";
// Calls between two resource lines.
constexpr int32_t kResourcesEvery = 100;

std::atomic<int> gInitCount{0};
std::atomic<uint32_t> gMainThreadId{0};

std::mutex& SinkLock() {
  static std::mutex m;
  return m;
}
std::function<void(const std::string&)>& Sink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}

void ToDebugger(const std::string& aLine) {
  // The sink is copied under the lock and called after its release, so a sink may replace itself
  // without blocking on this mutex. The lock of the log that writes the line is still held during
  // the call.
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard<std::mutex> g(SinkLock());
    sink = Sink();
  }
  if (sink)
    sink(aLine);
  else
    DebugLogDetail::DebugOutput(aLine);
}

std::string WithTrailingDelimiter(const std::string& aFolder) {
  // An empty folder stays empty, because the destructor takes an empty FVersionFolder to mean that
  // no copy is wanted; a delimiter alone would name the root.
  if (aFolder.empty() || DebugLogDetail::IsPathDelimiter(aFolder.back())) return aFolder;
  return aFolder + DebugLogDetail::PathDelimiter();
}

// The position where the file-name part of a name begins.
size_t NameStart(const std::string& aName) {
  size_t i = aName.size();
  while (i > 0 && !DebugLogDetail::IsPathDelimiter(aName[i - 1]) && aName[i - 1] != ':') --i;
  return i;
}

// The position of the extension's dot, or the end when there is none.
size_t ExtensionStart(const std::string& aName) {
  // A dot before the name part belongs to a folder: "logs.old/app" has no extension, so the end is
  // returned and a suffix goes after "app".
  size_t dot = aName.rfind('.');
  return dot == std::string::npos || dot < NameStart(aName) ? aName.size() : dot;
}

}  // namespace

std::string DebugLogDetail::TimePrefix(TDateTime aDT) {
  // This also catches a bare time of day: 0.5 is shown as the current time, not as 12:00:00.
  if (aDT <= 1.0) aDT = Now();
  int h = 0, m = 0, s = 0, ms = 0;
  DecodeTime(aDT, h, m, s, ms);
  return Format("%.2d:%.2d:%.2d=", h, m, s);
}

std::string DebugLogDetail::UsageText(float aValue) {
  // NaN and infinity become 0, as llround has no defined result for them. Rounding to whole
  // hundredths first keeps the two parts consistent: 7.996 gives 800 and so "08.00", where
  // rounding the fraction alone would have to carry.
  double v = std::isfinite(aValue) ? static_cast<double>(aValue) : 0.0;
  bool negative = v < 0;
  long long hundredths = std::llround(std::fabs(v) * 100.0);
  return Format("%s%02lld%s%02lld", negative ? "-" : "", hundredths / 100, FormatSettings().DecimalSeparator.c_str(),
                hundredths % 100);
}

void DebugLogDetail::SetDebugOutputSink(std::function<void(const std::string&)> aSink) {
  std::lock_guard<std::mutex> g(SinkLock());
  Sink() = std::move(aSink);
}

TDebugLog::TDebugLog(bool aToFile, bool aToConsole, bool aDateTime, bool aAppend, bool aFlush, bool aResCheck,
                     int32_t aLogLevel, const std::string& aFilename, const std::string& aVersionFolder)
    : FLogLevel(aLogLevel),
      FToFile(aToFile && !aFilename.empty()),
      FToConsole(aToConsole),
      FDateTime(aDateTime),
      FResourcesCheck(aResCheck),
      FVersionFolder(WithTrailingDelimiter(aVersionFolder)) {
  // The name is put in its final form once: writing, copying and deleting
  // all use exactly this one.
  if (!aFilename.empty()) FLogFilename = LogWriterDetail::LogFileName(aFilename);
  if (aResCheck) {
    try {
      FProcessUsage = std::make_unique<TCPUUsage>(DebugLogDetail::CurrentProcessId(), false);
    } catch (const Exception&) {
      // The resource lines then show "?".
    }
  }
  FCacheCS.reset(new TFixedCriticalSection());
  if (!FLogFilename.empty() && FToFile) {
    try {
      FLog = TLogWriter::Create(FLogFilename, aAppend, aFlush, true);
      FLog->SetRewindIfFull(true);
      FLog->SetSkipDupes(true);
    } catch (const Exception&) {
      // A file that can't be opened doesn't fail the constructor: the log goes on with the
      // debugger output alone, or silent. The cleared name keeps the destructor and Clone from
      // using a file that isn't ours.
      FLog.reset();
      FToFile = false;
      FLogFilename.clear();
    }
  } else if (!FLogFilename.empty()) {
    // No file is written under this name: an old log of that name goes, but
    // only a plain file, never a folder, link or device.
    if (DebugLogDetail::IsRegularFile(FLogFilename)) TWindowsFS::DeleteFileEx(FLogFilename);
    // From here on a non-empty FLogFilename means that FLog was opened under it.
    FLogFilename.clear();
  }
  // Set last, since a failed open above may have turned FToFile off.
  FIsDebugOut = FToFile || FToConsole;
}

TDebugLog::~TDebugLog() {
  try {
    // The folder is made before the file is closed, so that a failure can still be noted in the
    // log. Clearing FVersionFolder then skips the copy below.
    if (FLog && !FLogFilename.empty() && !FVersionFolder.empty() && !TWindowsFS::DirectoryExists(FVersionFolder)) {
      TWindowsFS::ForceDirectories(FVersionFolder, false);
      if (!TWindowsFS::DirectoryExists(FVersionFolder)) {
        std::lock_guard<TFixedCriticalSection> g(*FCacheCS);
        LogLine(kClosingName, "VERSION FOLDER DOES NOT EXIST", FVersionFolder, -1, 1.0);
        FVersionFolder.clear();
      }
    }
    {
      std::lock_guard<TFixedCriticalSection> g(*FCacheCS);
      if (FLog) {
        // The closing lines have level -1, which LogLine doesn't count, so writing them leaves
        // these totals as they are.
        if (FErrors != 0 || FWarnings != 0)
          LogLine(kClosingName,
                  Format("Errors=%llu, Warnings=%llu", static_cast<unsigned long long>(FErrors),
                         static_cast<unsigned long long>(FWarnings)),
                  "", -1, 1.0);
        LogLine(kClosingName,
                Format("Cache: size=%llu, hits=%llu, RCHits=%llu", static_cast<unsigned long long>(FCache.size()),
                       static_cast<unsigned long long>(FCacheHits), static_cast<unsigned long long>(FCacheRCHits)),
                "", -1, 1.0);
        LogLine(kClosingName, "LOG FILE CLOSED", TDateTimeUtils::QXDateTimeToStr(Now(), "", true, false), -1, 1.0);
        // Closed before the copy below, so that the copy holds the closing lines too. The monitors
        // are released only afterwards, because a closing line can still bring up a resource line
        // that reads them.
        FLog.reset();
      }
      FCache.clear();
    }
    FProcessUsage.reset();
    FThreadUsage.reset();
    if (!FVersionFolder.empty() && !FLogFilename.empty()) {
      int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
      DecodeDateTime(Now(), y, mo, d, h, mi, s, ms);
      const size_t nameStart = NameStart(FLogFilename);
      const size_t extStart = ExtensionStart(FLogFilename);
      // The time goes between name and extension: "app.log" is copied as
      // "app.yyyymmdd-hhmmss.log", so logs closed in different seconds don't overwrite each other.
      const std::string copyName = FLogFilename.substr(nameStart, extStart - nameStart) +
                                   Format(".%d%.2d%.2d-%.2d%.2d%.2d", y, mo, d, h, mi, s) +
                                   FLogFilename.substr(extStart);
      DebugLogDetail::CopyFileOverwrite(FLogFilename, FVersionFolder + copyName);
    }
  } catch (...) {
    // The closing report is best effort; nothing leaves a destructor.
  }
}

std::unique_ptr<TDebugLog> TDebugLog::Clone(int32_t aAppendThreadID, const std::string& aDebugLogPrefix) const {
  std::string name;
  bool flush;
  {
    // With prefix "T" and id 12, "app.log" gives "app_T12.log". A log without a file has an empty
    // name here, so its clone writes none either. The thread monitor isn't carried over; the
    // clone's thread has to call RecordThreadUsage itself.
    std::lock_guard<TFixedCriticalSection> g(*FCacheCS);
    flush = AutoFlush();
    if (!FLogFilename.empty()) {
      const size_t extStart = ExtensionStart(FLogFilename);
      name = FLogFilename.substr(0, extStart) + "_" + aDebugLogPrefix + std::to_string(aAppendThreadID) +
             FLogFilename.substr(extStart);
    }
  }
  return std::make_unique<TDebugLog>(FToFile, FToConsole, FDateTime, false, flush, FResourcesCheck, FLogLevel, name,
                                     FVersionFolder);
}

std::string TDebugLog::ResourceLine(const std::string& aTimePrefix) {
  int32_t gdi = 0, user = 0;
  DebugLogDetail::GuiResources(gdi, user);
  // CurrentUsage takes a new reading, which the getters CPUUsage and ThreadUsage later report
  // through LastUsage. A figure without a monitor is shown as "?".
  std::string process = FProcessUsage ? DebugLogDetail::UsageText(FProcessUsage->CurrentUsage()) : "?";
  std::string thread = FThreadUsage ? DebugLogDetail::UsageText(FThreadUsage->CurrentUsage()) : "?";
  return Format("%s{%lld/%lld %s%% %s%% %d/%d}", aTimePrefix.c_str(), static_cast<long long>(GetAvailableMemoryKB()),
                static_cast<long long>(GetWorkingSetKB()), process.c_str(), thread.c_str(), gdi, user);
}

void TDebugLog::LogLine(const std::string& FuncName, const std::string& Msg1, const std::string& Msg2,
                        int32_t LogLevel, TDateTime aDT) {
  // A line dropped here isn't counted either, so the error and warning totals cover only lines
  // that pass the level filter.
  if (!FIsDebugOut || LogLevel > FLogLevel) return;
  try {
    const std::string time = FDateTime ? DebugLogDetail::TimePrefix(aDT) : std::string();
    // The counter passes 100 on the 101st accepted line, so the first resource line stands just
    // before that one. It goes to the file only, never to the debugger output.
    if (FResourcesCheck && ++FResourcesCnt > kResourcesEvery) {
      FResourcesCnt = 0;
      if (FLog && FLog->Write(ResourceLine(time) + kLineBreak)) ++FLog->FLinesWritten;
    }
    const char* level = "";
    // Levels from 6 up and the closing level -1 get no mark. Of the rest, 1 and below are errors,
    // including 0, and 2 to 5 are warnings.
    if (LogLevel == -1 || LogLevel >= 6) {
    } else if (LogLevel <= 1) {
      level = "[E]:";
      ++FErrors;
    } else {
      level = "[W]:";
      ++FWarnings;
    }
    // With level 1, "Load", "no data" and "a.txt" this gives "14:03:07=[E]:Load:no data [a.txt]".
    // Empty messages leave out their separators as well.
    std::string line = time + level + FuncName;
    if (!Msg1.empty()) line += ":" + Msg1;
    if (!Msg2.empty()) line += " [" + Msg2 + "]";
    if (FToFile && FLog) {
      // Errors, warnings and closing lines reach the disk at once; a full
      // disk met by that flush restarts the file, with this line after
      // "DISK FULL".
      const bool flush = LogLevel <= 5 && !FLog->AutoFlushing();
      if (flush ? FLog->WriteAndFlush(line + kLineBreak) : FLog->Write(line + kLineBreak)) ++FLog->FLinesWritten;
    }
    if (FToConsole) ToDebugger(line);
  } catch (...) {
    // A line must never fail its caller; this one is lost.
  }
}

void TDebugLog::LogDebug(const std::string& FuncName, const std::string& Msg1, const std::string& Msg2,
                         int32_t LogLevel, TDateTime aDT) {
  std::lock_guard<TFixedCriticalSection> g(*FCacheCS);
  LogLine(FuncName, Msg1, Msg2, LogLevel, aDT);
}

void TDebugLog::LogDebug(const std::string& aDebugMsg, int32_t LogLevel, TDateTime aDT) {
  if (FIsDebugOut) LogDebug(aDebugMsg, std::string(), std::string(), LogLevel, aDT);
}

void TDebugLog::LogDebug(const std::string& FuncName, const std::string& aFilename, const std::string& aMsg1,
                         const std::string& aMsg2, TDateTime aDT) {
  if (!FIsDebugOut) return;
  std::string details = aMsg1;
  if (!aMsg1.empty() && !aMsg2.empty()) details += ", ";
  details += aMsg2;
  LogDebug(FuncName, aFilename, details, 1, aDT);
}

void TDebugLog::LogDebug(TFuncAddr FuncAddr, const std::string& Msg1, const std::string& Msg2, int32_t LogLevel,
                         TDateTime aDT) {
  // The level is tested here as well, so that no name is looked up for a line that LogLine would
  // drop.
  if (FIsDebugOut && LogLevel <= FLogLevel) LogDebug(MyName(FuncAddr.Addr), Msg1, Msg2, LogLevel, aDT);
}

void TDebugLog::LogDebug(TFuncAddr FuncAddr, const std::string& aFilename, const std::string& aMsg1,
                         const std::string& aMsg2, TDateTime aDT) {
  LogDebug(MyName(FuncAddr.Addr), aFilename, aMsg1, aMsg2, aDT);
}

void TDebugLog::WinErrCallback(void* aCaller, uint32_t aWinErr, const std::string& aFilename,
                               const std::string& aMsg1, const std::string& aMsg2) {
  if (!FIsDebugOut) return;
  std::string file = aFilename;
  if (aWinErr != 0) {
    try {
      file = Format("%s: %s (%d)", aFilename.c_str(), DebugLogDetail::WinErrorText(aWinErr).c_str(),
                    static_cast<int>(aWinErr));
    } catch (...) {
      // The line still names the file.
    }
  }
  // Goes through the overload for files, so a reported Windows error is logged and counted as an
  // error of level 1.
  LogDebug(MyName(aCaller), file, aMsg1, aMsg2, 1.0);
}

void TDebugLog::FlushNow() {
  std::lock_guard<TFixedCriticalSection> g(*FCacheCS);
  if (!FLog) return;
  try {
    FLog->Flush();
  } catch (const Exception&) {
    // As with a line: the log never fails its caller.
  }
}

void TDebugLog::RecordThreadUsage() {
  std::lock_guard<TFixedCriticalSection> g(*FCacheCS);
  // A log measures one thread: the first to call this, apart from the main one, keeps the monitor,
  // and later calls change nothing.
  if (FThreadUsage) return;
  const uint32_t id = DebugLogDetail::CurrentThreadId();
  if (id == gMainThreadId.load()) return;
  try {
    FThreadUsage = std::make_unique<TCPUUsage>(id, true);
  } catch (const Exception&) {
    // Left unmeasured.
  }
}

std::string TDebugLog::MyName(void*) const { return std::string(); }

// Takes no lock, and Clone calls it with the lock held. FLog is set only in the constructor and
// released only in the destructor.
bool TDebugLog::AutoFlush() const { return FLog && FLog->AutoFlushing(); }

bool TDebugLog::RecordingUsage() const {
  // Locked because RecordThreadUsage may be setting FThreadUsage on another thread.
  std::lock_guard<TFixedCriticalSection> g(*FCacheCS);
  return FProcessUsage || FThreadUsage;
}

float TDebugLog::CPUUsage() const {
  std::lock_guard<TFixedCriticalSection> g(*FCacheCS);
  return FProcessUsage ? FProcessUsage->LastUsage() : 0.0f;
}

float TDebugLog::ThreadUsage() const {
  std::lock_guard<TFixedCriticalSection> g(*FCacheCS);
  return FThreadUsage ? FThreadUsage->LastUsage() : 0.0f;
}

bool DoDebugOut(const TDebugLog* aLog) { return aLog && aLog->DoDebugOut(); }
std::string LogFilename(const TDebugLog* aLog) { return aLog ? aLog->LogFilename() : std::string(); }
bool AutoFlush(const TDebugLog* aLog) { return aLog && aLog->AutoFlush(); }
bool RecordingUsage(const TDebugLog* aLog) { return aLog && aLog->RecordingUsage(); }
float CPUUsage(const TDebugLog* aLog) { return aLog ? aLog->CPUUsage() : 0.0f; }
float ThreadUsage(const TDebugLog* aLog) { return aLog ? aLog->ThreadUsage() : 0.0f; }

// An absent log gives an absent clone, which the other free functions accept in turn.
std::unique_ptr<TDebugLog> Clone(const TDebugLog* aLog, int32_t aAppendThreadID, const std::string& aDebugLogPrefix) {
  return aLog ? aLog->Clone(aAppendThreadID, aDebugLogPrefix) : nullptr;
}

void LogDebug(TDebugLog* aLog, const std::string& aDebugMsg, int32_t LogLevel, TDateTime aDT) {
  if (aLog) aLog->LogDebug(aDebugMsg, LogLevel, aDT);
}
void LogDebug(TDebugLog* aLog, const std::string& FuncName, const std::string& Msg1, const std::string& Msg2,
              int32_t LogLevel, TDateTime aDT) {
  if (aLog) aLog->LogDebug(FuncName, Msg1, Msg2, LogLevel, aDT);
}
void LogDebug(TDebugLog* aLog, const std::string& FuncName, const std::string& aFilename, const std::string& aMsg1,
              const std::string& aMsg2, TDateTime aDT) {
  if (aLog) aLog->LogDebug(FuncName, aFilename, aMsg1, aMsg2, aDT);
}
void LogDebug(TDebugLog* aLog, TFuncAddr FuncAddr, const std::string& Msg1, const std::string& Msg2,
              int32_t LogLevel, TDateTime aDT) {
  if (aLog) aLog->LogDebug(FuncAddr, Msg1, Msg2, LogLevel, aDT);
}
void LogDebug(TDebugLog* aLog, TFuncAddr FuncAddr, const std::string& aFilename, const std::string& aMsg1,
              const std::string& aMsg2, TDateTime aDT) {
  if (aLog) aLog->LogDebug(FuncAddr, aFilename, aMsg1, aMsg2, aDT);
}
void WinErrCallback(TDebugLog* aLog, void* aCaller, uint32_t aWinErr, const std::string& aFilename,
                    const std::string& aMsg1, const std::string& aMsg2) {
  if (aLog) aLog->WinErrCallback(aCaller, aWinErr, aFilename, aMsg1, aMsg2);
}
void FlushNow(TDebugLog* aLog) {
  if (aLog) aLog->FlushNow();
}
void RecordThreadUsage(TDebugLog* aLog) {
  if (aLog) aLog->RecordThreadUsage();
}

TWinFileErrCallback DebugLogErrCallback(TDebugLog* aLog) {
  if (!aLog) return {};
  return [aLog](void* aCaller, uint32_t aWinErr, const std::string& aFilename, const std::string& aMsg1,
                const std::string& aMsg2) { aLog->WinErrCallback(aCaller, aWinErr, aFilename, aMsg1, aMsg2); };
}

void DebugLog_Init() {
  // Only the first of nested calls notes the thread, so a later call from another thread doesn't
  // replace it.
  if (gInitCount++ == 0) gMainThreadId.store(DebugLogDetail::CurrentThreadId());
}

void DebugLog_Done() {
  if (gInitCount > 0) --gInitCount;
}
