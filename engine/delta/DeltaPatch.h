// The patch applier: checks the patch header, unpacks a compressed body into
// a temporary file, rebuilds the output from the delta and the original, and
// proves it by total size and checksum.
#pragma once

#include <memory>
#include <string>

#include "classlib/Classes.h"
#include "engine/checksums/NVCheckSum.h"
#include "engine/delta/BlockCompression.h"
#include "engine/delta/DeltaCommon.h"

class TDeltaPatch : public TDeltaBase {
 public:
  // aPatchSizeBytes: the patch's length from its magic to the end of its
  // body when it lies inside a larger stream; below 1 the whole stream.
  TDeltaPatch(TStream* aOriginal, TStream* aPatch, const std::string& aOutputFilename, int64_t aPatchSizeBytes);
  TDeltaPatch(TStream* aOriginal, TStream* aPatch, TStream* aOutput, int64_t aPatchSizeBytes);
  ~TDeltaPatch() override;

  bool Prepare();
  // >0 bytes written, 0 done and proved, -1 failed.
  int32_t PatchFile();

  const std::string& OutputHash() const { return FOutputHash; }
  int64_t OutputSizeBytes() const { return FOutputSizeBytes; }
  int64_t OutputPosition() const;
  // True once this engine has created its output file by name.
  bool OutputCreated() const { return OwnedOutput() != nullptr; }

 private:
  bool PrepareStages();
  bool ReadHeader();
  int32_t ReadPatch(void* buf, int32_t n);
  void UnpackBody();

  uint32_t FMagic = kMagicRefused;
  uint8_t FHashMethod = EBD_CRC128;
  uint8_t FCompMethod = EBD_madZip;
  bool FCompressed = false;
  TStream* FOriginal;
  std::unique_ptr<TStream> FOriginalReader;
  IRandomInputStreamPtr FOriginalStream;
  TStream* FPatch;
  IInputStreamPtr FPatchStream;
  ICheckSumInStream128Ptr FChkStream;
  int64_t FPatchSizeBytes;
  std::string FUnzippedFilename;
  std::unique_ptr<TFileStream> FUnzippedPatch;
  std::string FOutputFilename;
  TStream* FOutput = nullptr;
  int64_t FOutputSizeBytes = 0;
  int64_t FWritten = 0;
  std::string FOutputHash;
  TBlockCoder FCoder;
};
