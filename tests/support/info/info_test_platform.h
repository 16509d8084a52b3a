// Platform helpers of the process-information tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/WindowsInfo.h"

// Runs this test program again with the given arguments and extra
// environment variables; its standard error is returned. Returns the exit
// code, or -1 when it could not be started or did not end in time.
int RunSelf(const std::vector<std::string>& aArgs, const std::vector<std::pair<std::string, std::string>>& aEnv,
            std::string& aStdErr);

// Runs one of the disabled probe tests below in a child of this program.
int RunProbe(const std::string& aProbe, const std::vector<std::string>& aArgs, std::string& aStdErr);

// The handle of the own process, as GetProcessImageName takes it.
HANDLE OwnProcess();
// File names compared the way the platform's file system does.
bool SameFileName(const std::string& a, const std::string& b);
uint64_t TotalPhysicalKB();

// The line end of a text line written to standard error.
extern const char* const kStdErrLineEnd;
// The suffix of program files.
extern const char* const kExeSuffix;
