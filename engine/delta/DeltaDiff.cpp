#include "engine/delta/DeltaDiff.h"

#include <algorithm>

#include "classlib/ByteOrder.h"
#include "engine/delta/DeltaUtils.h"
#include "engine/delta/LittleEndian.h"
#include "engine/rsync/NVRSync.h"
#include "engine/streams/NVStreams.h"

namespace {
// A corrupt hash block; reported with the result code's own message.
class ECorruptBlock : public Exception {
 public:
  ECorruptBlock() : Exception(TDeltaBase::ErrorMessage(EBD_NotValidHashFile)) {}
};
}  // namespace

TDeltaDiff::TDeltaDiff(bool aCompress, TCompLevel aCompressionLevel, TStream* aModified,
                       const std::string& aHashFilename, const std::string& aPatchFilename,
                       const std::string& aEXEFilename, TBDHashing aHashType)
    : FCompress(aCompress),
      FCompLevel(aCompressionLevel),
      FHashMethod(aHashType),
      FModified(aModified),
      FHashFilename(aHashFilename),
      FPatchFilename(aPatchFilename),
      FEXEFilename(aEXEFilename) {}

TDeltaDiff::TDeltaDiff(bool aCompress, TCompLevel aCompressionLevel, TStream* aModified, TStream* aHash,
                       const std::string& aPatchFilename, const std::string& aEXEFilename, TBDHashing aHashType)
    : FCompress(aCompress),
      FCompLevel(aCompressionLevel),
      FHashMethod(aHashType),
      FModified(aModified),
      FHash(aHash),
      FPatchFilename(aPatchFilename),
      FEXEFilename(aEXEFilename) {}

TDeltaDiff::TDeltaDiff(bool aCompress, TCompLevel aCompressionLevel, TStream* aModified, TStream* aHash,
                       TStream* aPatch, TStream* aEXE, TBDHashing aHashType)
    : FCompress(aCompress),
      FCompLevel(aCompressionLevel),
      FHashMethod(aHashType),
      FModified(aModified),
      FHash(aHash),
      FPatch(aPatch),
      FEXE(aEXE) {}

TDeltaDiff::TDeltaDiff(TStream* aModified, TStream* aHash, TStream* aPatch)
    : TDeltaDiff(true, ECL_Max, aModified, aHash, aPatch, nullptr, EBD_MD5) {}

TDeltaDiff::~TDeltaDiff() {
  FDiffStream.reset();
  FCalcStream.reset();
  FOwnedHash.reset();
  FOwnedEXE.reset();
  // A temporary file without a name (POSIX) went when it lost its name.
  FTempHash.reset();
  if (!FTempHashFilename.empty()) TDeltaUtils::DeleteFileEx(FTempHashFilename);
  FreeOutput();
}

int64_t TDeltaDiff::ModifiedPosition() const {
  try {
    return FModified ? FModified->Position() : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

int64_t TDeltaDiff::PatchPosition() const {
  try {
    return FPatch ? FPatch->Position() : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

bool TDeltaDiff::Prepare() {
  if (!BeginPrepare()) return true;
  FPrepareOK = PrepareStages();
  return FPrepareOK;
}

void TDeltaDiff::ReadHashHeader() {
  FHash->SetPosition(0);
  uint8_t b[4];
  int32_t n = ReadUpTo(*FHash, b, 4);
  if (n == 4 && GetU32LE(b) == kMagicV3) {
    uint8_t m[2];
    if (ReadUpTo(*FHash, m, 2) == 2) {
      FMagic = kMagicV3;
      FHashMethod = m[0];
      FCompMethod = m[1];
      return;
    }
  }
  // No header: the bytes belong to the first block.
  FHash->SetPosition(0);
  FHashMethod = EBD_CRC128;
  FCompMethod = EBD_madZip;
  FMagic = kMagicOld;
}

void TDeltaDiff::UnpackHashBlocks() {
  FTempHash = TDeltaUtils::CreateTempFile(FTempHashFilename, true);
  const TBlockSource source = [this](uint8_t* buf, int32_t n) { return ReadUpTo(*FHash, buf, n); };
  for (;;) {
    const uint8_t* data = nullptr;
    int32_t raw = FCoder.ReadFramedBlock(TBlockFrame::HashFile, static_cast<TBDCompression>(FCompMethod), source,
                                         FBuffer.get(), FZipBuffer.get(), data);
    if (raw == 0) break;
    if (raw < 0) throw ECorruptBlock();
    FTempHash->WriteBuffer(data, raw);
  }
}

void TDeltaDiff::WritePatchHeader() {
  if (!FPatch && FPatchFilename.empty()) throw Exception("No patch filename was given");
  // The runner is opened before the patch is created: a patch name that is
  // the runner under another spelling then fails without harm.
  if (!FEXE && !FEXEFilename.empty()) {
    FOwnedEXE = std::make_unique<TFileStream>(TDeltaUtils::WideFilename(FEXEFilename), fmOpenRead | fmShareDenyWrite);
    FEXE = FOwnedEXE.get();
  }
  if (!FPatch) {
    std::string wide = TDeltaUtils::WideFilename(FPatchFilename);
    uint32_t folderError = TDeltaUtils::ForceFolderOf(wide, &FOutputFile);
    FPatch = CreateOutput(FPatchFilename, EBD_WritingToDiffFile, folderError);
  }
  FEXESize = 0;
  if (FEXE) {
    // A runner file opened by name must be copied whole and be a program:
    // anything else in front of the patch makes a self-executing patch that
    // cannot run. (A caller's runner stream is the caller's business.)
    const bool byName = FOwnedEXE != nullptr;
    int64_t expected = byName ? FEXE->Size() - FEXE->Position() : 0;
    bool program = false;
    uint8_t* buf = FBuffer.get();
    for (;;) {
      int32_t n = ReadUpTo(*FEXE, buf, kDeltaStepSize);
      if (n <= 0) break;
      if (FEXESize == 0) program = n >= 2 && buf[0] == 'M' && buf[1] == 'Z';
      FPatch->WriteBuffer(buf, n);
      FPatchSizeBytes += n;
      FEXESize += n;
    }
    FOwnedEXE.reset();
    FEXE = nullptr;
    if (byName && (FEXESize <= 0 || FEXESize != expected || !program))
      throw Exception("The base patch file is not a complete program file");
  }
  WriteU32LE(*FPatch, FMagic);
  FPatchSizeBytes += 4;
  if (FMagic == kMagicV3) {
    WriteU8(*FPatch, FHashMethod);
    WriteU8(*FPatch, FCompMethod);
    FPatchSizeBytes += 2;
  }
  WriteI64LE(*FPatch, FModifiedFileSize);
  FPatchSizeBytes += 8;
}

bool TDeltaDiff::PrepareStages() {
  if (!FModified) {
    SetError(EBD_OpenNewFailed, "");
    return false;
  }
  if (!AllocateBuffers()) return false;
  if (!FHash) {
    try {
      if (FHashFilename.empty()) throw Exception("No hash filename was given");
      FOwnedHash = std::make_unique<TFileStream>(TDeltaUtils::WideFilename(FHashFilename), fmOpenRead | fmShareDenyWrite);
      FHash = FOwnedHash.get();
    } catch (const std::exception& e) {
      SetError(EBD_OpenHashFailed, e.what());
      return false;
    }
  }
  try {
    ReadHashHeader();
  } catch (const std::exception& e) {
    SetError(EBD_ReadHashFailed, e.what());
    return false;
  }
  try {
    UnpackHashBlocks();
  } catch (const std::exception& e) {
    SetError(EBD_NotValidHashFile, e.what());
    return false;
  }
  try {
    FTempHash->SetPosition(0);
    FCalcStream = NewInputStream(FTempHash.get(), false);
  } catch (const std::exception& e) {
    SetError(EBD_OpenHashFailed, e.what());
    return false;
  }
  try {
    FModifiedFileSize = FModified->Size();
    FModified->SetPosition(0);
    FDiffStream = NewDiffCalcStream(FCalcStream.get(), NewInputStream(FModified, false), CheckSumCalcOf(FHashMethod));
  } catch (const std::exception& e) {
    FDiffStream.reset();
    SetError(EBD_CreateDiffStream, e.what());
    return false;
  }
  try {
    WritePatchHeader();
  } catch (const std::exception& e) {
    SetError(EBD_CreateDiffFile, e.what());
    return false;
  }
  return true;
}

// A body written raw: the flag, then every block as it is.
void TDeltaDiff::WriteRawBlock(int32_t n) {
  if (FFirstBlock) {
    FFirstBlock = false;
    WriteU8(*FPatch, 0);
    FPatchSizeBytes += 1;
  }
  FPatch->WriteBuffer(FBuffer.get(), n);
  FPatchSizeBytes += n;
}

// The blocks of a body to compress are packed on the workers: step k reads
// block k, writes the oldest block handed over when every packer holds one,
// and hands block k over, so that packing and reading the delta overlap.
// The bytes written are those of packing every block in turn (each block
// alone, in its order); PatchSizeBytes counts only what has been written,
// and the last step writes the blocks still out.
int32_t TDeltaDiff::DefaultPackingThreads() { return std::clamp(UsableProcessors() - 1, 1, 3); }

void TDeltaDiff::SetPackingThreads(int32_t aCount) {
  if (FSlots.empty()) FPackingThreads = std::max(aCount, 1);
}

void TDeltaDiff::HandOverBlock(int32_t n) {
  if (FSlots.empty()) FSlots.resize(static_cast<size_t>(FPackingThreads));
  const size_t at = (FOldest + FHandedOver) % FSlots.size();
  if (!FSlots[at]) {
    auto slot = std::make_unique<TPackSlot>();
    slot->Raw.reset(new uint8_t[kDeltaBufferSize]);
    if (at == 0) {
      slot->Coder = &FCoder;
      slot->Zip = FZipBuffer.get();
    } else {
      slot->OwnCoder = std::make_unique<TBlockCoder>();
      slot->OwnZip.reset(new uint8_t[kDeltaBufferSize]);
      slot->Coder = slot->OwnCoder.get();
      slot->Zip = slot->OwnZip.get();
    }
    FSlots[at] = std::move(slot);
  }
  TPackSlot* slot = FSlots[at].get();
  std::swap(FBuffer, slot->Raw);
  slot->RawLen = n;
  const auto method = static_cast<TBDCompression>(FCompMethod);
  const TCompLevel level = FCompLevel;
  slot->Packer.Start([slot, method, level] {
    slot->PackedLen =
        slot->Coder->PackBlock(TBlockFrame::PatchBody, method, level, slot->Raw.get(), slot->RawLen, slot->Zip);
  });
  ++FHandedOver;
}

void TDeltaDiff::WriteOldestBlock(int64_t& aCompSaved) {
  TPackSlot& slot = *FSlots[FOldest];
  slot.Packer.Wait();
  FOldest = (FOldest + 1) % FSlots.size();
  --FHandedOver;
  if (FFirstBlock) {
    // The first block decides, as it always has: a body that packing does
    // not shrink by more than 1 KiB there is written raw, and so are the
    // blocks packed meanwhile.
    FFirstBlock = false;
    FCompress = slot.PackedLen < slot.RawLen - 1024;
    WriteU8(*FPatch, FCompress ? 1 : 0);
    FPatchSizeBytes += 1;
  }
  if (!FCompress) {
    FPatch->WriteBuffer(slot.Raw.get(), slot.RawLen);
    FPatchSizeBytes += slot.RawLen;
    return;
  }
  FPatchSizeBytes += TBlockCoder::WriteFramedBlock(*FPatch, TBlockFrame::PatchBody, slot.Raw.get(), slot.RawLen,
                                                   slot.Zip, slot.PackedLen);
  aCompSaved += slot.RawLen - slot.PackedLen;
}

bool TDeltaDiff::PatchTooBig(int64_t aMaxPatchSizeBytes) {
  if (aMaxPatchSizeBytes <= 0 || FPatchSizeBytes <= aMaxPatchSizeBytes) return false;
  SetError(EBD_DiffTooBig, ErrorMessage(EBD_DiffTooBig));
  return true;
}

int32_t TDeltaDiff::CreatePatchFile(int64_t aMaxPatchSizeBytes, int64_t& aCompSaved, int64_t& aPatchSaved) {
  aPatchSaved = 0;
  if (!BeginStep()) return -1;
  if (FCompLevel == ECL_None) FCompress = false;
  try {
    int32_t n = FDiffStream->ReadBytes(FBuffer.get(), kDeltaStepSize, false);
    if (auto eff = std::dynamic_pointer_cast<IEffectiveness>(FDiffStream)) aPatchSaved = eff->BytesSaved();
    // The oldest block goes out when every packer holds one; at the end of
    // the delta, or once the first block has turned the body raw, all of
    // them do, ahead of this step's block.
    while (FHandedOver > 0 && (n == 0 || !FCompress || FHandedOver == FSlots.size())) WriteOldestBlock(aCompSaved);
    if (PatchTooBig(aMaxPatchSizeBytes)) return -1;
    if (n == 0) {
      // The delta covers exactly what was read: a size other than the one
      // taken at the start means the file changed or its size was stale.
      int64_t total = FDiffStream->TotalSize();
      if (total != FModifiedFileSize) throw EInputChanged("modified", FModifiedFileSize, total);
      if (FEXESize > 0) WriteI64LE(*FPatch, FPatchSizeBytes - FEXESize);
      FModifiedFileHash = FDiffStream->CheckSumText();
      FinishOutput();
      return 0;
    }
    if (FCompress) {
      HandOverBlock(n);
      return n;
    }
    WriteRawBlock(n);
    if (PatchTooBig(aMaxPatchSizeBytes)) return -1;
    return n;
  } catch (const EInputChanged& e) {
    SetError(EBD_SourceMayHaveChanged, e.what());
    return -1;
  } catch (const std::exception& e) {
    SetError(EBD_WritingToDiffFile, e.what());
    return -1;
  }
}
