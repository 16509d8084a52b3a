/*
 * Runs the delta engine directly, so that tests can make hash files and self-executing patches to
 * work on. Both jobs go the same way: open the input as a stream, prepare the engine, then call
 * its step method until it returns zero or less. A failed preparation or a negative step becomes a
 * TDriverError with the engine's own message.
 */
#include "tests/e2e/EngineHelpers.h"

#include <memory>

#include "classlib/Classes.h"
#include "engine/delta/DeltaDiff.h"
#include "engine/delta/DeltaHashing.h"
#include "tests/e2e/WinDriver.h"

namespace E2e {

std::string EngineHashFile(const std::string& aSource, const std::string& aHashFile, bool aV3) {
  TFileStream source(aSource, fmOpenRead | fmShareDenyWrite);
  auto engine = std::make_unique<TDeltaHashing>(EBD_CRC128, aV3, ECL_Default, &source, aHashFile);
  if (!engine->Prepare()) throw WinDriver::TDriverError("hashing " + aSource + ": " + engine->LastErrMsg());
  int64_t saved = 0;
  int32_t step = 0;
  while ((step = engine->ProduceHashValues(saved)) > 0) {
  }
  if (step < 0) throw WinDriver::TDriverError("hashing " + aSource + ": " + engine->LastErrMsg());
  return engine->SourceHash();
}

void EngineSelfExePatch(const std::string& aRunner, const std::string& aOriginal, const std::string& aModified,
                        const std::string& aPatch, const std::string& aTempHash) {
  // The diff engine below gets this hash file and not the original's path, so hashing has to come
  // first.
  EngineHashFile(aOriginal, aTempHash, true);
  TFileStream modified(aModified, fmOpenRead | fmShareDenyWrite);
  auto engine = std::make_unique<TDeltaDiff>(true, ECL_Default, &modified, aTempHash, aPatch, aRunner, EBD_CRC128);
  if (!engine->Prepare()) throw WinDriver::TDriverError("patching: " + engine->LastErrMsg());
  int64_t compSaved = 0, patchSaved = 0;
  int32_t step = 0;
  while ((step = engine->CreatePatchFile(0, compSaved, patchSaved)) > 0) {
  }
  if (step < 0) throw WinDriver::TDriverError("patching: " + engine->LastErrMsg());
}

std::string ResultMessage(int aCode) { return TDeltaBase::ErrorMessage(aCode); }

}  // namespace E2e
