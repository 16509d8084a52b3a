// The patch-file writer: unpacks a hash file into a temporary signature file,
// runs the delta writer over the modified file and writes the patch, plain
// or self-executing (runner file in front, patch-length trailer behind).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "classlib/Classes.h"
#include "engine/checksums/NVCheckSum.h"
#include "engine/delta/BackgroundJob.h"
#include "engine/delta/BlockCompression.h"
#include "engine/delta/DeltaCommon.h"

class TDeltaDiff : public TDeltaBase {
 public:
  // The engine opens the hash and runner files and creates the patch file by
  // name, and owns all three. aEXEFilename is empty for a plain patch.
  TDeltaDiff(bool aCompress, TCompLevel aCompressionLevel, TStream* aModified, const std::string& aHashFilename,
             const std::string& aPatchFilename, const std::string& aEXEFilename, TBDHashing aHashType);
  // Reads the caller's hash stream (from offset 0, not freed) and otherwise
  // works by name as above: for a hash file that has no name to open.
  TDeltaDiff(bool aCompress, TCompLevel aCompressionLevel, TStream* aModified, TStream* aHash,
             const std::string& aPatchFilename, const std::string& aEXEFilename, TBDHashing aHashType);
  // Works on the caller's streams; aEXE may be null.
  TDeltaDiff(bool aCompress, TCompLevel aCompressionLevel, TStream* aModified, TStream* aHash, TStream* aPatch,
             TStream* aEXE, TBDHashing aHashType);
  // Compressed, ECL_Max, MD5, no runner.
  TDeltaDiff(TStream* aModified, TStream* aHash, TStream* aPatch);
  ~TDeltaDiff() override;

  bool Prepare();
  // aMaxPatchSizeBytes > 0 limits PatchSizeBytes; >0 bytes taken, 0 done, -1 failed.
  int32_t CreatePatchFile(int64_t aMaxPatchSizeBytes, int64_t& aCompSaved, int64_t& aPatchSaved);

  const std::string& ModifiedFileHash() const { return FModifiedFileHash; }
  int64_t ModifiedFileSize() const { return FModifiedFileSize; }
  int64_t ModifiedPosition() const;
  int64_t PatchPosition() const;
  int64_t PatchSizeBytes() const { return FPatchSizeBytes; }

  // How many blocks of a compressed body may be packed at once on worker
  // threads (at least 1); taken at the first block handed over. The default
  // leaves one processor to the step that reads the delta: one less than the
  // process may run on, from 1 to 3.
  void SetPackingThreads(int32_t aCount);
  static int32_t DefaultPackingThreads();

 private:
  bool PrepareStages();
  void ReadHashHeader();
  void UnpackHashBlocks();
  void WritePatchHeader();
  void WriteRawBlock(int32_t n);
  void HandOverBlock(int32_t n);
  void WriteOldestBlock(int64_t& aCompSaved);
  bool PatchTooBig(int64_t aMaxPatchSizeBytes);

  bool FCompress;
  TCompLevel FCompLevel;
  uint32_t FMagic = kMagicRefused;
  uint8_t FHashMethod;
  uint8_t FCompMethod = EBD_madZip;
  TStream* FModified;
  int64_t FModifiedFileSize = 0;
  std::string FHashFilename;
  TStream* FHash = nullptr;
  std::unique_ptr<TStream> FOwnedHash;
  std::string FTempHashFilename;
  std::unique_ptr<TFileStream> FTempHash;
  IInputStreamPtr FCalcStream;
  ICheckSumInStream128Ptr FDiffStream;
  std::string FModifiedFileHash;
  bool FFirstBlock = true;
  std::string FPatchFilename;
  TStream* FPatch = nullptr;
  int64_t FPatchSizeBytes = 0;
  std::string FEXEFilename;
  TStream* FEXE = nullptr;
  std::unique_ptr<TStream> FOwnedEXE;
  int64_t FEXESize = 0;
  TBlockCoder FCoder;
  // The blocks of a body to compress are packed on worker threads while the
  // next steps read the delta on, and written in their order (the first one
  // with the flag that it decides). A slot holds one block: its raw bytes,
  // the coder and the packed bytes. The first slot packs with FCoder and
  // FZipBuffer, which the steps do not use then; the others have their own.
  //
  // Who writes a slot's fields, below: "the step" is the engine's thread,
  // "the packer" the job of Packer. The step reads what the packer wrote
  // only once it has waited for Packer (WriteOldestBlock), and hands the
  // slot its next block only after that wait.
  struct TPackSlot {
    std::unique_ptr<uint8_t[]> Raw;  // set by the step, then read by the packer and the step
    int32_t RawLen = 0;              // set by the step, then read by the packer and the step
    int32_t PackedLen = 0;           // written by the packer, then read by the step
    std::unique_ptr<TBlockCoder> OwnCoder;
    std::unique_ptr<uint8_t[]> OwnZip;
    TBlockCoder* Coder = nullptr;  // set by the step once, then used by the packer alone
    uint8_t* Zip = nullptr;        // set by the step once; its bytes written by the packer, then read by the step
    // Last, so that it waits for its job before the buffers go.
    TBackgroundJob Packer;
  };
  int32_t FPackingThreads = DefaultPackingThreads();
  size_t FOldest = 0;      // the slot of the oldest block not yet written
  size_t FHandedOver = 0;  // blocks handed over and not yet written
  // Last, so that the workers are done before anything they use goes.
  std::vector<std::unique_ptr<TPackSlot>> FSlots;  // made as they are first needed
};
