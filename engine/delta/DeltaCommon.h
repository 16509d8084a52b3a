// Result codes and methods shared by the three file engines and every front
// end, and TDeltaBase, the base of the engines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/checksums/NVCheckSum.h"
#include "engine/delta/DeltaUtils.h"

// The ordinals are stored in files, shown to users and used as exit codes.
enum TBDHashing : uint8_t { EBD_CRC128 = 0, EBD_MD5 = 1, EBD_MD4 = 2 };

enum TBDCompression : uint8_t { EBD_madZip = 0, EBD_ZLib = 1 };

enum TCompLevel : uint8_t { ECL_None = 0, ECL_Fastest = 1, ECL_Default = 2, ECL_Max = 3 };

enum TBDErrors : uint8_t {
  EBD_Success = 0,
  EBD_Aborted = 1,
  EBD_OpenSourceFailed = 2,
  EBD_OpenHashFailed = 3,
  EBD_CreateHashFile = 4,
  EBD_WritingToHashFile = 5,
  EBD_OpenNewFailed = 6,
  EBD_OpenNewLocked = 7,
  EBD_CreateDiffFile = 8,
  EBD_WritingToDiffFile = 9,
  EBD_OpenDiffFile = 10,
  EBD_CreateNewFailed = 11,
  EBD_CreateNewLocked = 12,
  EBD_WritingToNewFile = 13,
  EBD_CreateDiffStream = 14,
  EBD_DiffTooBig = 15,
  EBD_NotValidPatchFile = 16,
  EBD_OldPatchFile = 17,
  EBD_SourceMayHaveChanged = 18,
  EBD_NotValidHashFile = 19,
  EBD_CreateHashStreamFailed = 20,
  EBD_OutOfMemory = 21,
  EBD_ReadHashFailed = 22,
  EBD_CreateOriginalStreamFailed = 23,
  EBD_IncompatibleCompression = 24,
  // 25 is not assigned.
  EBD_UnknownError = 26,
};

class TDeltaBase {
 public:
  TDeltaBase() { ClearError(); }
  virtual ~TDeltaBase() = default;
  TDeltaBase(const TDeltaBase&) = delete;
  TDeltaBase& operator=(const TDeltaBase&) = delete;

  // The message of a result code; empty for EBD_Success, 25 and unknown values.
  static std::string ErrorMessage(TBDErrors aErr);
  static std::string ErrorMessage(int aErr);

  void ClearError() {
    FLastResult = EBD_Success;
    FLastErrMsg.clear();
  }
  TBDErrors LastResult() const { return FLastResult; }
  const std::string& LastErrMsg() const { return FLastErrMsg; }
  // The output file that the engine created by name (not Created when it
  // made none).
  const TOutputFile& OutputFile() const { return FOutputFile; }

  // What becomes of the output that the engine created by name is decided
  // in one place, OutputStays, when the engine is freed. A caller that may
  // still reject the result after the last step (its own checks; every
  // program's job) leaves the result to itself: the output then stays only
  // when the last step finished it and the caller kept it with KeepOutput;
  // in every other case, an abort, a failure, an exception, it goes while
  // the engine still holds it open. On its own (tests only) the engine
  // keeps it unless a call failed, so an output whose caller stopped early
  // stays partial, and the applier keeps even a failed one: the caller
  // removes what it does not want.
  void LeaveResultToCaller() { FResultToCaller = true; }
  // The caller accepts the finished result: the output is closed (a network
  // or FUSE file system may report only then that it lost bytes) and a
  // read-only attribute found on it goes back. False when the job did not
  // finish, or (the failure stored as a step's) its close failed; the
  // output then goes.
  bool KeepOutput();

 protected:
  // Stores a failure; the job as a whole then counts as failed, whatever a
  // later call reports (OutputStays then keeps only the applier's output,
  // and only when it runs on its own).
  void SetError(TBDErrors aErr, std::string aMsg) {
    FLastResult = aErr;
    FLastErrMsg = std::move(aMsg);
    if (aErr != EBD_Success) FFailed = true;
  }
  // Common start of every Prepare: clears the result; returns false when
  // Prepare has run before (the caller then returns true at once).
  bool BeginPrepare() {
    ClearError();
    if (FPrepared) return false;
    FPrepared = true;
    return true;
  }
  // Common start of every step: clears the result and refuses to run on an
  // engine whose Prepare did not succeed.
  bool BeginStep() {
    ClearError();
    if (!FPrepareOK) {
      SetError(EBD_UnknownError, "Prepare was not called");
      return false;
    }
    return true;
  }

  // Creates the output by name (TDeltaUtils::CreateOutputFile); the engine
  // owns it from then on. aWriteError: the code of a failed write to it.
  TFileStream* CreateOutput(const std::string& aFilename, TBDErrors aWriteError, uint32_t aFolderError = 0);
  // The output that the engine created, null when it made none.
  TFileStream* OwnedOutput() const { return FOwnedOutput.get(); }
  // In the last step, once every byte is written: the job is finished. The
  // output is closed now unless the caller decides its fate (KeepOutput
  // closes it then); raises what its close raised.
  void FinishOutput();
  // Whether the output that the engine created stays when it is freed.
  bool OutputStays() const;
  // In the engine's destructor: frees the output that it created, which
  // goes first (TDeltaUtils::DeleteOutput, emptied and its name taken away
  // while the engine still holds it; a file that keeps a name gets a
  // read-only attribute back) unless it stays.
  void FreeOutput();
  // On its own, the engine keeps an output of a failed job (the applier).
  void KeepFailedOutput() { FKeepsFailedOutput = true; }

  // Allocates the two working buffers; on failure stores EBD_OutOfMemory
  // (or EBD_UnknownError) and returns false.
  bool AllocateBuffers();

  TBDErrors FLastResult = EBD_Success;
  std::string FLastErrMsg;
  bool FPrepared = false;
  bool FPrepareOK = false;
  bool FFailed = false;
  TOutputFile FOutputFile;
  std::unique_ptr<uint8_t[]> FBuffer;
  std::unique_ptr<uint8_t[]> FZipBuffer;

 private:
  // Closes the owned output; a read-only attribute found on it goes back.
  void CloseOutput();

  std::unique_ptr<TFileStream> FOwnedOutput;
  std::string FOutputName;
  TBDErrors FWriteError = EBD_UnknownError;
  bool FFinished = false;
  bool FResultToCaller = false;
  bool FKept = false;
  bool FKeepsFailedOutput = false;
};

// An input that read other than the size it had at the start: it changed
// while it was read, or a network file system gave a stale size. Every
// engine ends with EBD_SourceMayHaveChanged and this text then.
class EInputChanged : public Exception {
 public:
  // aWhich: "original" or "modified"; aRead: the bytes the file gave.
  EInputChanged(const char* aWhich, int64_t aExpected, int64_t aRead);
};

// The strong checksum that a method byte of a hash or patch file names:
// 1 MD5, 2 MD4, anything else CRC128.
ICheckSum128Ptr CheckSumCalcOf(uint8_t aHashMethod);

// Each step takes at most this many bytes of the engine's own output; the
// two working buffers hold twice that.
inline constexpr int32_t kDeltaStepSize = 0x40000;
inline constexpr int32_t kDeltaBufferSize = 0x80000;

// Magic numbers of hash and patch files.
inline constexpr uint32_t kMagicV3 = 2092011;       // 0x001FEBEB, followed by the two method bytes
inline constexpr uint32_t kMagicOld = 18042004;     // 0x01134C94: CRC128 with raw-deflate blocks
inline constexpr uint32_t kMagicRefused = 24061971; // 0x016F2813: an older format, refused
