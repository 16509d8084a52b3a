// The four commands of the console program and the two jobs under them.
#pragma once

#include <cstdint>
#include <string>

#include "classlib/Classes.h"
#include "engine/delta/DeltaCommon.h"

bool CmdCreateHash(TCompLevel aLevel, const std::string& aFileToHash, const std::string& aHashFile);
bool CmdCreatePatchFromHash(TCompLevel aLevel, const std::string& aHashFile, const std::string& aModifiedFile,
                            const std::string& aPatchFile, int64_t aMaxPatchSizeBytes);
bool CmdCreatePatch(TCompLevel aLevel, const std::string& aOriginalFile, const std::string& aModifiedFile,
                    const std::string& aPatchFile, int64_t aMaxPatchSizeBytes);
bool CmdApplyPatch(const std::string& aFileToPatch, const std::string& aPatchFile, const std::string& aFileToCreate);

TBDErrors RunHashJob(TCompLevel aLevel, TFileStream* aSource, const std::string& aHashFilename, std::string& aHash,
                     std::string& aErrText, int64_t& aHashSize, int64_t& aCompSaved);
TBDErrors RunPatchJob(TCompLevel aLevel, const std::string& aOriginalFile, const std::string& aModifiedFile,
                      const std::string& aHashFile, const std::string& aPatchFile, const std::string& aEXEFile,
                      int64_t aMaxPatchSizeBytes, std::string& aModifiedHash, int64_t& aPatchSize,
                      int64_t& aCompSaved, int64_t& aPatchSaved, std::string& aErrText);
