// The frame of the console program: the walk over the arguments, the usage
// text, the output routines every line goes through and the byte-size text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "classlib/AsciiCase.h"
#include "classlib/SysUtils.h"
#include "engine/delta/DeltaCommon.h"
#include "support/FrontEndText.h"

// Raised when standard output cannot be written; it ends the walk like any
// other exception.
class EConsoleWrite : public Exception {
 public:
  using Exception::Exception;
};

// The process exit code: 0 at start, then the code of the last failure.
int32_t ExitCode();
void SetExitCode(int32_t aCode);

// Writes aText and the platform line end to standard output; raises
// EConsoleWrite when the write fails.
void PrintLine(const std::string& aText);
// One progress mark, flushed at once; raises like PrintLine.
void PrintMark();
// Ends a row of progress marks.
void EndMarks();
// The failure line (with the code's suffix except for 0 and 26); sets the
// exit code. Raises like PrintLine.
void ReportFailure(const std::string& aText, TBDErrors aCode);
// The same, for the last report after an exception: never raises.
void ReportFailureNoThrow(const std::string& aText, TBDErrors aCode) noexcept;

void ShowUsage();

// The walk over aArgs (aArgs[0] is the program name, not looked at).
void ParseCommandLine(const std::vector<std::string>& aArgs);

// The whole program after the units have started: walk or usage inside the
// exception guard; returns the exit code.
int32_t RunProgram(const std::vector<std::string>& aArgs);
