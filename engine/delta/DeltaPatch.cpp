#include "engine/delta/DeltaPatch.h"

#include <algorithm>

#include "classlib/ByteOrder.h"
#include "engine/delta/DeltaUtils.h"
#include "engine/delta/LittleEndian.h"
#include "engine/rsync/NVRSync.h"
#include "engine/streams/NVStreams.h"

namespace {
class ECorruptPatch : public Exception {
 public:
  ECorruptPatch() : Exception(TDeltaBase::ErrorMessage(EBD_NotValidPatchFile)) {}
};

constexpr int32_t kDeltaReadAhead = 0x10000;

// The original as the copies read it. A read that ends before the size the
// file had at the start means that the file shrank while it was read, or
// that its size was stale (a network file system): the file is to blame. A
// copy past that size is the patch's fault and reads short as it always did.
class TOriginalReader final : public TStream {
 public:
  TOriginalReader(TStream& aFile, int64_t aSize) : FFile(aFile), FSize(aSize) {}
  int32_t Read(void* buffer, int32_t count) override {
    const int32_t n = FFile.Read(buffer, count);
    if (n < count && FPosition + n < FSize) throw EInputChanged("original", FSize, FPosition + n);
    FPosition += n;
    return n;
  }
  int32_t Write(const void*, int32_t) override { throw EWriteError(SWriteError); }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    FPosition = FFile.Seek(offset, origin);
    return FPosition;
  }

 private:
  TStream& FFile;
  const int64_t FSize;
  int64_t FPosition = 0;
};

// The largest delta that a file of outputSize bytes can need: every record
// before the end gives at least one byte for at most 16 (a copy is 16 bytes
// long, a literal 8 plus its bytes), and the end record is 32 bytes. An
// unpacked body beyond it is no delta of such a file.
int64_t UnpackLimit(int64_t outputSize) {
  constexpr int64_t kRecordPerByte = 16, kEndRecord = 32;
  if (outputSize > (INT64_MAX - kEndRecord) / kRecordPerByte) return INT64_MAX;
  return kRecordPerByte * outputSize + kEndRecord;
}
}  // namespace

TDeltaPatch::TDeltaPatch(TStream* aOriginal, TStream* aPatch, const std::string& aOutputFilename,
                         int64_t aPatchSizeBytes)
    : FOriginal(aOriginal), FPatch(aPatch), FPatchSizeBytes(aPatchSizeBytes), FOutputFilename(aOutputFilename) {
  // On its own the applier leaves a failed output to its caller.
  KeepFailedOutput();
}

TDeltaPatch::TDeltaPatch(TStream* aOriginal, TStream* aPatch, TStream* aOutput, int64_t aPatchSizeBytes)
    : FOriginal(aOriginal), FPatch(aPatch), FPatchSizeBytes(aPatchSizeBytes), FOutput(aOutput) {
  KeepFailedOutput();
}

TDeltaPatch::~TDeltaPatch() {
  FChkStream.reset();
  FPatchStream.reset();
  FOriginalStream.reset();
  FOriginalReader.reset();
  FreeOutput();
  // A temporary file without a name (POSIX) went when it lost its name.
  FUnzippedPatch.reset();
  if (!FUnzippedFilename.empty()) TDeltaUtils::DeleteFileEx(FUnzippedFilename);
}

int64_t TDeltaPatch::OutputPosition() const {
  try {
    return FOutput ? FOutput->Position() : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

bool TDeltaPatch::Prepare() {
  if (!BeginPrepare()) return true;
  FPrepareOK = PrepareStages();
  return FPrepareOK;
}

int32_t TDeltaPatch::ReadPatch(void* buf, int32_t n) {
  int32_t got = ReadUpTo(*FPatch, buf, n);
  FPatchSizeBytes -= got;
  return got;
}

bool TDeltaPatch::ReadHeader() {
  if (FPatchSizeBytes < 1) FPatchSizeBytes = FPatch->Size();
  uint8_t b[8];
  if (ReadPatch(b, 4) < 4) {
    SetError(EBD_NotValidPatchFile, "");
    return false;
  }
  FMagic = GetU32LE(b);
  if (FMagic == kMagicRefused) {
    SetError(EBD_OldPatchFile, "");
    return false;
  }
  if (FMagic == kMagicOld) {
    FHashMethod = EBD_CRC128;
    FCompMethod = EBD_madZip;
  } else if (FMagic == kMagicV3) {
    if (ReadPatch(b, 2) < 2) {
      SetError(EBD_NotValidPatchFile, "");
      return false;
    }
    FHashMethod = b[0];
    FCompMethod = b[1];
  } else {
    SetError(EBD_NotValidPatchFile, "");
    return false;
  }
  if (ReadPatch(b, 8) < 8) {
    SetError(EBD_NotValidPatchFile, "");
    return false;
  }
  FOutputSizeBytes = GetI64LE(b);
  if (FOutputSizeBytes < 0) {
    SetError(EBD_NotValidPatchFile, "");
    return false;
  }
  if (ReadPatch(b, 1) < 1) {
    SetError(EBD_NotValidPatchFile, "");
    return false;
  }
  FCompressed = b[0] != 0;
  return true;
}

void TDeltaPatch::UnpackBody() {
  FUnzippedPatch = TDeltaUtils::CreateTempFile(FUnzippedFilename, true);
  const int64_t limit = UnpackLimit(FOutputSizeBytes);
  const TBlockSource source = [this](uint8_t* buf, int32_t n) { return ReadPatch(buf, n); };
  int64_t unpacked = 0;
  do {
    const uint8_t* data = nullptr;
    int32_t raw = FCoder.ReadFramedBlock(TBlockFrame::PatchBody, static_cast<TBDCompression>(FCompMethod), source,
                                         FBuffer.get(), FZipBuffer.get(), data);
    if (raw == 0) break;
    if (raw < 0) throw ECorruptPatch();
    unpacked += raw;
    if (unpacked > limit) throw ECorruptPatch();
    FUnzippedPatch->WriteBuffer(data, raw);
  } while (FPatchSizeBytes > 0);
  FUnzippedPatch->SetPosition(0);
}

bool TDeltaPatch::PrepareStages() {
  if (!FOriginal) {
    SetError(EBD_OpenSourceFailed, "");
    return false;
  }
  try {
    FOriginal->SetPosition(0);
    FOriginalReader = std::make_unique<TOriginalReader>(*FOriginal, FOriginal->Size());
    FOriginalStream = NewRandomInputStream(FOriginalReader.get(), false);
  } catch (const std::exception& e) {
    SetError(EBD_CreateOriginalStreamFailed, e.what());
    return false;
  }
  if (!FPatch) {
    SetError(EBD_OpenDiffFile, "");
    return false;
  }
  try {
    if (!ReadHeader()) return false;
  } catch (const std::exception& e) {
    SetError(EBD_NotValidPatchFile, e.what());
    return false;
  }
  if (!AllocateBuffers()) return false;
  if (FCompressed) {
    try {
      UnpackBody();
    } catch (const std::exception& e) {
      SetError(EBD_NotValidPatchFile, e.what());
      return false;
    }
  }
  try {
    TStream* source = FCompressed ? static_cast<TStream*>(FUnzippedPatch.get()) : FPatch;
    // The delta's 8- and 16-byte record fields come from memory, not from one
    // read each. Reading ahead of an uncompressed body may take in the bytes
    // behind it (a runner's trailer); the reconstructing stream stops at the
    // end record and never looks at them.
    FPatchStream = NewBufInStream(NewInputStream(source, false), kDeltaReadAhead);
    FChkStream = NewReconstructStream(FPatchStream, FOriginalStream, CheckSumCalcOf(FHashMethod));
  } catch (const std::exception& e) {
    FChkStream.reset();
    SetError(EBD_OpenDiffFile, e.what());
    return false;
  }
  if (!FOutput) {
    try {
      FOutput = CreateOutput(FOutputFilename, EBD_WritingToNewFile);
    } catch (const std::exception& e) {
      SetError(EBD_CreateNewFailed, e.what());
      return false;
    }
  }
  return true;
}

int32_t TDeltaPatch::PatchFile() {
  if (!BeginStep()) return -1;
  try {
    int32_t n = FChkStream->ReadBytes(FBuffer.get(), kDeltaStepSize, false);
    if (n > 0) {
      // Never write more than the header promised.
      if (n > FOutputSizeBytes - FWritten) {
        SetError(EBD_NotValidPatchFile, ErrorMessage(EBD_NotValidPatchFile));
        return -1;
      }
      FOutput->WriteBuffer(FBuffer.get(), n);
      FWritten += n;
      return n;
    }
    // The delta proved its own totals; the file must also be the one that
    // the header names. Zeros in place of a body read as the end record of
    // an empty file.
    if (FWritten != FOutputSizeBytes) {
      SetError(EBD_NotValidPatchFile, ErrorMessage(EBD_NotValidPatchFile));
      return -1;
    }
    FOutputHash = FChkStream->CheckSumText();
    FinishOutput();
    return 0;
  } catch (const ENVValidationPatchMismatch&) {
    SetError(EBD_SourceMayHaveChanged, "");
    return -1;
  } catch (const EInputChanged& e) {
    SetError(EBD_SourceMayHaveChanged, e.what());
    return -1;
  } catch (const std::exception& e) {
    SetError(EBD_WritingToNewFile, e.what());
    return -1;
  }
}
