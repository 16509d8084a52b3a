// A diagnostic log: lines to a log file, to the debugger output or both,
// filtered by level, with an optional time prefix, error and warning counts,
// an occasional line of memory, CPU and handle figures, closing lines, and a
// copy of the finished file into a version folder. The programs link it but
// never create one.
//
// A log may be absent: callers hold a possibly null TDebugLog* and use the
// free functions below, which do nothing (and answer false, 0, empty or
// null) for a null log. The member functions need a real log.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "classlib/DateUtils.h"
#include "support/CPUUsage.h"
#include "support/DebugLogAddr.h"
#include "support/FixedCS.h"
#include "support/LogWriter.h"
#include "support/WinErrCallback.h"

// A code address given to name a line. Its own type, so that a text given as
// a function name never passes for an address.
struct TFuncAddr {
  explicit TFuncAddr(void* aAddr = nullptr) : Addr(aAddr) {}
  void* Addr;
};

class TDebugLog {
 public:
  TDebugLog(bool aToFile, bool aToConsole, bool aDateTime, bool aAppend, bool aFlush, bool aResCheck,
            int32_t aLogLevel, const std::string& aFilename, const std::string& aVersionFolder);
  // Closing lines, file closed and copied into the version folder. Never
  // raises.
  virtual ~TDebugLog();
  TDebugLog(const TDebugLog&) = delete;
  TDebugLog& operator=(const TDebugLog&) = delete;

  // A log with the same settings writing a new file of its own, named
  // <name>_<prefix><id><ext>.
  std::unique_ptr<TDebugLog> Clone(int32_t aAppendThreadID, const std::string& aDebugLogPrefix) const;

  // aDT is the time shown; 1.0 or less stands for now.
  void LogDebug(const std::string& aDebugMsg, int32_t LogLevel, TDateTime aDT = 1.0);
  void LogDebug(const std::string& FuncName, const std::string& Msg1, const std::string& Msg2, int32_t LogLevel,
                TDateTime aDT = 1.0);
  // An error line (level 1) about a file.
  void LogDebug(const std::string& FuncName, const std::string& aFilename, const std::string& aMsg1,
                const std::string& aMsg2, TDateTime aDT = 1.0);
  void LogDebug(TFuncAddr FuncAddr, const std::string& Msg1, const std::string& Msg2, int32_t LogLevel,
                TDateTime aDT = 1.0);
  void LogDebug(TFuncAddr FuncAddr, const std::string& aFilename, const std::string& aMsg1, const std::string& aMsg2,
                TDateTime aDT = 1.0);
  // Of the form of TWinFileErrCallback.
  void WinErrCallback(void* aCaller, uint32_t aWinErr, const std::string& aFilename, const std::string& aMsg1,
                      const std::string& aMsg2);
  void FlushNow();
  // Starts measuring the calling thread (not the program's main thread).
  void RecordThreadUsage();

  std::string MyName(void* Addr) const;
  void* MyAddr() const { return nullptr; }
  static void* MyAddrEx() { return DebugLogMyAddrEx(); }

  bool DoDebugOut() const { return FIsDebugOut; }
  const std::string& LogFilename() const { return FLogFilename; }
  bool AutoFlush() const;
  bool RecordingUsage() const;
  // The last measured value of each monitor (no new reading), 0 without one.
  float CPUUsage() const;
  float ThreadUsage() const;

 private:
  // The general line; the lock is held.
  void LogLine(const std::string& FuncName, const std::string& Msg1, const std::string& Msg2, int32_t LogLevel,
               TDateTime aDT);
  std::string ResourceLine(const std::string& aTimePrefix);

  std::unique_ptr<TLogWriter> FLog;
  int32_t FLogLevel = 0;
  bool FToFile = false;
  bool FToConsole = false;
  bool FIsDebugOut = false;
  bool FDateTime = false;
  std::string FLogFilename;
  bool FResourcesCheck = false;
  int32_t FResourcesCnt = 0;
  std::unique_ptr<TCPUUsage> FProcessUsage;
  std::unique_ptr<TCPUUsage> FThreadUsage;
  std::string FVersionFolder;
  uint64_t FErrors = 0;
  uint64_t FWarnings = 0;
  std::map<void*, std::string> FCache;
  // Guards every line, counter and monitor, so that a log handed to file
  // operations on other threads stays consistent.
  std::unique_ptr<TFixedCriticalSection> FCacheCS;
  uint64_t FCacheHits = 0;
  uint64_t FCacheRCHits = 0;
};

// The operations on a possibly absent log.
bool DoDebugOut(const TDebugLog* aLog);
std::string LogFilename(const TDebugLog* aLog);
bool AutoFlush(const TDebugLog* aLog);
bool RecordingUsage(const TDebugLog* aLog);
float CPUUsage(const TDebugLog* aLog);
float ThreadUsage(const TDebugLog* aLog);
std::unique_ptr<TDebugLog> Clone(const TDebugLog* aLog, int32_t aAppendThreadID, const std::string& aDebugLogPrefix);
void LogDebug(TDebugLog* aLog, const std::string& aDebugMsg, int32_t LogLevel, TDateTime aDT = 1.0);
void LogDebug(TDebugLog* aLog, const std::string& FuncName, const std::string& Msg1, const std::string& Msg2,
              int32_t LogLevel, TDateTime aDT = 1.0);
void LogDebug(TDebugLog* aLog, const std::string& FuncName, const std::string& aFilename, const std::string& aMsg1,
              const std::string& aMsg2, TDateTime aDT = 1.0);
void LogDebug(TDebugLog* aLog, TFuncAddr FuncAddr, const std::string& Msg1, const std::string& Msg2,
              int32_t LogLevel, TDateTime aDT = 1.0);
void LogDebug(TDebugLog* aLog, TFuncAddr FuncAddr, const std::string& aFilename, const std::string& aMsg1,
              const std::string& aMsg2, TDateTime aDT = 1.0);
void WinErrCallback(TDebugLog* aLog, void* aCaller, uint32_t aWinErr, const std::string& aFilename,
                    const std::string& aMsg1, const std::string& aMsg2);
void FlushNow(TDebugLog* aLog);
void RecordThreadUsage(TDebugLog* aLog);
// The log as the error sink of the file-system operations: no callback for
// an absent log. The log must outlive the callback.
TWinFileErrCallback DebugLogErrCallback(TDebugLog* aLog);

// Start-up notes the program's main thread (the thread that runs it); the
// shut-down only counts. Without the start-up no thread counts as the main
// one.
void DebugLog_Init();
void DebugLog_Done();

namespace DebugLogDetail {
// Where the debugger-output lines go instead of the platform (empty: the
// platform again). For tests.
void SetDebugOutputSink(std::function<void(const std::string&)> aSink);
// "%.2d:%.2d:%.2d=" of the time of aDT.
std::string TimePrefix(TDateTime aDT);
// A percentage in the pattern 00.00 with the locale's decimal separator.
std::string UsageText(float aValue);

// Platform parts.
void DebugOutput(const std::string& aLine);
uint32_t CurrentProcessId();
uint32_t CurrentThreadId();
void GuiResources(int32_t& aGdi, int32_t& aUser);
// The system's message for a Windows error code, without trailing blanks,
// line breaks and dots.
std::string WinErrorText(uint32_t aCode);
bool CopyFileOverwrite(const std::string& aFrom, const std::string& aTo);
// A plain file: no folder, link, device or pipe.
bool IsRegularFile(const std::string& aName);
char PathDelimiter();
bool IsPathDelimiter(char c);
}  // namespace DebugLogDetail
