// The four commands of the console program.
#pragma once

#include <cstdint>
#include <string>

#include "classlib/Classes.h"
#include "engine/delta/DeltaCommon.h"

// True means the success lines are printed. False means ReportFailure has printed the reason and
// set the exit code, so the caller adds nothing. A lost standard output can raise EConsoleWrite
// out of any of the four.
bool CmdCreateHash(TCompLevel aLevel, const std::string& aFileToHash, const std::string& aHashFile);
bool CmdCreatePatchFromHash(TCompLevel aLevel, const std::string& aHashFile, const std::string& aModifiedFile,
                            const std::string& aPatchFile, int64_t aMaxPatchSizeBytes);
bool CmdCreatePatch(TCompLevel aLevel, const std::string& aOriginalFile, const std::string& aModifiedFile,
                    const std::string& aPatchFile, int64_t aMaxPatchSizeBytes);
bool CmdApplyPatch(const std::string& aFileToPatch, const std::string& aPatchFile, const std::string& aFileToCreate);
