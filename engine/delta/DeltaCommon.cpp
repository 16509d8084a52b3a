/*
 * Turns result codes into messages, allocates the engines' working buffers, and carries a named
 * output file from creation to its end. CreateOutput takes ownership, FinishOutput marks the job
 * finished, KeepOutput records the caller's acceptance, and FreeOutput consults OutputStays to
 * delete the file or leave it. These steps share the finished, failed and kept flags, so they
 * depend on being called in that order.
 */
#include "engine/delta/DeltaCommon.h"

#include <new>

#include "engine/checksums/NVCRC.h"
#include "engine/checksums/NVMD4.h"
#include "engine/checksums/NVMD5.h"

std::string TDeltaBase::ErrorMessage(TBDErrors aErr) {
  switch (aErr) {
    case EBD_Success: return "";
    case EBD_Aborted: return "User aborted";
    case EBD_OpenSourceFailed: return "The original file could not be opened";
    case EBD_OpenHashFailed: return "The hash file could not be opened";
    case EBD_CreateHashFile: return "The hash file could not be created";
    case EBD_WritingToHashFile: return "There was an error writing to the hash file";
    case EBD_OpenNewFailed: return "The modified file could not be opened";
    case EBD_OpenNewLocked: return "The modified file is locked";
    case EBD_CreateDiffFile: return "The patch file could not be created";
    case EBD_WritingToDiffFile: return "There was an error writing to the patch file";
    case EBD_OpenDiffFile: return "The patch file could not be opened";
    case EBD_CreateNewFailed: return "The new file could not be created";
    case EBD_CreateNewLocked: return "The new file is locked";
    case EBD_WritingToNewFile: return "There was an error writing to the new file";
    case EBD_CreateDiffStream: return "There was an error creating the patch file";
    case EBD_DiffTooBig: return "The patch file is too big";
    case EBD_NotValidPatchFile: return "The patch file is corrupted or not a patch file";
    case EBD_OldPatchFile:
      return "The patch file was created by an older version and cannot be used with this version of the program";
    case EBD_SourceMayHaveChanged:
      return "The source file may have been changed since the patch file was created, or the patch file is corrupted.";
    case EBD_NotValidHashFile: return "The hash file is corrupted or not a hash file";
    case EBD_CreateHashStreamFailed: return "The hash stream could not be created";
    case EBD_OutOfMemory: return "Out of memory";
    case EBD_ReadHashFailed: return "There was an error reading from the hash file";
    case EBD_CreateOriginalStreamFailed: return "There was an error creating the original file stream";
    case EBD_IncompatibleCompression:
      return "The hash or patch file was created using an incompatible compression method and so cannot be used with "
             "this version of the program";
    case EBD_UnknownError: return "An unknown error occurred";
  }
  // Reached by values without a case, such as 25, since the switch has no default.
  return "";
}

std::string TDeltaBase::ErrorMessage(int aErr) {
  // The enum is one byte wide, so the cast would wrap: 257 would become 1 and read as "User
  // aborted".
  if (aErr < 0 || aErr > 255) return "";
  return ErrorMessage(static_cast<TBDErrors>(aErr));
}

bool TDeltaBase::AllocateBuffers() {
  try {
    // A buffer that already exists is kept, so a call after a partial failure allocates just the
    // missing one.
    if (!FBuffer) FBuffer.reset(new uint8_t[kDeltaBufferSize]);
    if (!FZipBuffer) FZipBuffer.reset(new uint8_t[kDeltaBufferSize]);
    // The bad_alloc handler has to stand first, because std::exception is its base and would catch
    // it too.
    return true;
  } catch (const std::bad_alloc& e) {
    SetError(EBD_OutOfMemory, e.what());
  } catch (const std::exception& e) {
    SetError(EBD_UnknownError, e.what());
  }
  return false;
}

TFileStream* TDeltaBase::CreateOutput(const std::string& aFilename, TBDErrors aWriteError, uint32_t aFolderError) {
  // If this throws, no output is owned, and FreeOutput then has nothing to delete.
  FOwnedOutput = TDeltaUtils::CreateOutputFile(aFilename, FOutputFile, aFolderError);
  FOutputName = aFilename;
  FWriteError = aWriteError;
  return FOwnedOutput.get();
}

void TDeltaBase::CloseOutput() {
  if (!FOwnedOutput) return;
  // Closing keeps the stream object, so FreeOutput can still pass it to DeleteOutput.
  FOwnedOutput->Close();
  if (FOutputFile.ReadOnly) TDeltaUtils::AddReadOnly(FOutputName);
}

void TDeltaBase::FinishOutput() {
  FFinished = true;
  if (!FResultToCaller) CloseOutput();
}

bool TDeltaBase::KeepOutput() {
  // ClearError below resets the last result but not FFailed, so a failure in an earlier step is
  // still seen here.
  if (!FFinished || FFailed) return false;
  ClearError();
  try {
    CloseOutput();
  } catch (const std::exception& e) {
    // This also sets FFailed and leaves FKept false, so a repeated call is refused and FreeOutput
    // deletes the file.
    SetError(FWriteError, e.what());
    return false;
  }
  FKept = true;
  return true;
}

bool TDeltaBase::OutputStays() const {
  if (FResultToCaller) return FKept;
  return !FFailed || FKeepsFailedOutput;
}

void TDeltaBase::FreeOutput() {
  if (!FOwnedOutput) return;
  if (!OutputStays()) TDeltaUtils::DeleteOutput(FOutputName, FOutputFile, FOwnedOutput.get());
  FOwnedOutput.reset();
}

// The casts match %lld where int64_t is a plain long. With "modified", 100 and 90 the text ends
// "(100 bytes expected, 90 read)".
EInputChanged::EInputChanged(const char* aWhich, int64_t aExpected, int64_t aRead)
    : Exception(Format("The %s file changed while it was read (%lld bytes expected, %lld read)", aWhich,
                       static_cast<long long>(aExpected), static_cast<long long>(aRead))) {}

ICheckSum128Ptr CheckSumCalcOf(uint8_t aHashMethod) {
  switch (aHashMethod) {
    case EBD_MD5: return SharedMD5();
    case EBD_MD4: return SharedMD4();
    // Method 0 lands here together with unknown bytes, so the result is never an error.
    default: return SharedCRC128();
  }
}
