// Optional error sink of the file-system operations: results are Windows
// error codes, and the cause of a failure goes to the callback as a trace.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "support/DebugLogAddr.h"

// Arguments: caller address (always nullptr), Windows error code (0 for a
// condition that is no Windows error), the name as the caller gave it, a short
// text, and a second text that the file-system operations leave empty.
// An empty function means that no callback is assigned.
using TWinFileErrCallback = std::function<void(void* aCaller, uint32_t aWinErr, const std::string& aFilename,
                                               const std::string& aMsg1, const std::string& aMsg2)>;

// Passes one report to the callback when it is assigned.
inline void ReportWinFileErr(const TWinFileErrCallback& aErrCallback, uint32_t aWinErr, const std::string& aFilename,
                             const std::string& aMsg1 = std::string()) {
  if (aErrCallback) aErrCallback(DebugLogMyAddrEx(), aWinErr, aFilename, aMsg1, std::string());
}
