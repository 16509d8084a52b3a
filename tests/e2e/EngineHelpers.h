// The delta engine used directly by the tests: the reference outputs that
// the window programs must equal, and self-executing patches made without
// Zentor.exe.
#pragma once

#include <string>

namespace E2e {

// Writes the hash file of aSource as the window writes it (CRC128, default
// level; V3 header and zlib blocks, or neither); returns the source's
// checksum text.
std::string EngineHashFile(const std::string& aSource, const std::string& aHashFile, bool aV3);

// A self-executing patch from aOriginal to aModified on aRunner, written by
// the engine (V3 format).
void EngineSelfExePatch(const std::string& aRunner, const std::string& aOriginal, const std::string& aModified,
                        const std::string& aPatch, const std::string& aTempHash);

// The message of a result code.
std::string ResultMessage(int aCode);

}  // namespace E2e
