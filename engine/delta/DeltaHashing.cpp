/*
 * Turns a source stream into a hash file of framed, optionally compressed blocks. Prepare sets up
 * the summing stream over the source, creates the output unless the caller supplied one, writes
 * the header where one is due and allocates the buffers. ProduceHashValues is then called until it
 * returns less than 1, each call pulling one block of signature bytes through the summing stream,
 * packing it and writing it out. The source size taken in Prepare is compared with the bytes
 * actually summed at the end.
 */
#include "engine/delta/DeltaHashing.h"

#include <algorithm>
#include <vector>

#include "engine/delta/BackgroundJob.h"
#include "engine/delta/DeltaUtils.h"
#include "engine/delta/LittleEndian.h"
#include "engine/rsync/NVRSync.h"
#include "engine/streams/NVStreams.h"

namespace {

class TSumJobWorker final : public ISumWorker {
 public:
  void Start(std::function<void()> Job) override { FJob.Start(std::move(Job)); }
  void Wait() override { FJob.Wait(); }

 private:
  TBackgroundJob FJob;
};

}  // namespace

ISumWorkerPtr NewSumWorkerThread() { return std::make_unique<TSumJobWorker>(); }

// On a single processor this gives 0, so a source that cannot be read at offsets is summed on the
// caller's thread.
int32_t TDeltaHashing::DefaultSumThreads() { return std::max(UsableProcessors() - 1, 0); }

TDeltaHashing::TDeltaHashing(TBDHashing aHashMethod, bool aUseZLib, TCompLevel aCompressionLevel, TStream* aSource,
                             const std::string& aHashFilename)
    : FHashMethod(aHashMethod),
      FCompMethod(aUseZLib ? EBD_ZLib : EBD_madZip),
      FCompLevel(aCompressionLevel),
      FSource(aSource),
      FHashFilename(aHashFilename) {}

TDeltaHashing::TDeltaHashing(TBDHashing aHashMethod, bool aUseZLib, TCompLevel aCompressionLevel, TStream* aSource,
                             TStream* aHash)
    : FHashMethod(aHashMethod),
      FCompMethod(aUseZLib ? EBD_ZLib : EBD_madZip),
      FCompLevel(aCompressionLevel),
      FSource(aSource),
      FHash(aHash) {}

TDeltaHashing::TDeltaHashing(TStream* aSource, TStream* aHash)
    : TDeltaHashing(EBD_MD5, true, ECL_Max, aSource, aHash) {}

TDeltaHashing::~TDeltaHashing() {
  FCalcStream.reset();
  // An owned output belongs to the base class and FHash only points at it, so the pointer is
  // dropped before FreeOutput can release the stream.
  if (OwnedOutput()) FHash = nullptr;
  FreeOutput();
}

int64_t TDeltaHashing::SourcePosition() const {
  try {
    return FSource ? FSource->Position() : 0;
  } catch (const std::exception&) {
    // A stream that cannot tell its position counts as 0 instead of raising out of a plain query.
    return 0;
  }
}

int64_t TDeltaHashing::HashPosition() const {
  try {
    return FHash ? FHash->Position() : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

bool TDeltaHashing::Prepare() {
  if (!BeginPrepare()) return true;
  FPrepareOK = PrepareStages();
  return FPrepareOK;
}

void TDeltaHashing::CreateHashFile() {
  if (FHashFilename.empty()) throw Exception("No hash filename was given");
  // A folder failure does not stop here: its code goes to CreateOutput, and FOutputFile records
  // the folders made so that they can be removed with a failed output.
  uint32_t folderError = TDeltaUtils::ForceFolderOf(TDeltaUtils::WideFilename(FHashFilename), &FOutputFile);
  FHash = CreateOutput(FHashFilename, EBD_WritingToHashFile, folderError);
}

bool TDeltaHashing::PrepareStages() {
  if (!FSource) {
    SetError(EBD_OpenSourceFailed, "");
    return false;
  }
  try {
    FSourceFileSize = FSource->Size();
    FSource->SetPosition(0);
    auto sums = std::make_shared<TSumCalcStream>(NewInputStream(FSource, false), CheckSumCalcOf(FHashMethod));
    // A file is read by the workers themselves, each its own chunks: the
    // caller's thread then has only the running total to keep, and a
    // worker more takes its processor.
    const bool readAt = FSource->CanReadAt();
    // With 8 usable processors, a large file gets 7 + 1 = 8 threads, a large source without offset
    // reads gets 7, and one below kSumThreadsFrom gets 0. A count set by the caller, 0 included,
    // overrides the size rule.
    const int32_t threads = FSumThreads >= 0                   ? FSumThreads
                            : FSourceFileSize < kSumThreadsFrom ? 0
                                                                : DefaultSumThreads() + (readAt ? 1 : 0);
    if (threads > 0) {
      // Without offset reads, 7 threads split into 6 block workers and one for the running total;
      // a single thread stays a block worker and the total is kept by the step.
      const int32_t blockWorkers = readAt ? threads : std::max(threads - 1, 1);
      std::vector<ISumWorkerPtr> workers;
      for (int32_t k = 0; k < blockWorkers; ++k) workers.push_back(NewSumWorkerThread());
      sums->UseWorkers(std::move(workers), !readAt && threads > 1 ? NewSumWorkerThread() : nullptr,
                       readAt ? FSource : nullptr);
    }
    FCalcStream = std::move(sums);
  } catch (const std::exception& e) {
    FCalcStream.reset();
    SetError(EBD_CreateHashStreamFailed, e.what());
    return false;
  }
  // Reached after the source has been set up, so a source that fails there leaves no new hash file
  // behind.
  if (!FHash) {
    try {
      CreateHashFile();
    } catch (const std::exception& e) {
      SetError(EBD_CreateHashFile, e.what());
      return false;
    }
  }
  // This one pair of methods is written without a header, so the file starts directly with its
  // first block.
  if (!(FHashMethod == EBD_CRC128 && FCompMethod == EBD_madZip)) {
    try {
      WriteU32LE(*FHash, kMagicV3);
      WriteU8(*FHash, static_cast<uint8_t>(FHashMethod));
      WriteU8(*FHash, static_cast<uint8_t>(FCompMethod));
      FHashWritten += 6;
    } catch (const std::exception& e) {
      SetError(EBD_WritingToHashFile, e.what());
      return false;
    }
  }
  return AllocateBuffers();
}

int32_t TDeltaHashing::ProduceHashValues(int64_t& aCompSaved) {
  if (!BeginStep()) return -1;
  try {
    int32_t n = FCalcStream->ReadBytes(FBuffer.get(), kDeltaStepSize, false);
    if (n > 0) {
      int32_t s = FCoder.PackBlock(TBlockFrame::HashFile, FCompMethod, FCompLevel, FBuffer.get(), n, FZipBuffer.get());
      FHashWritten +=
          TBlockCoder::WriteFramedBlock(*FHash, TBlockFrame::HashFile, FBuffer.get(), n, FZipBuffer.get(), s);
      // Packing 1000 bytes into 600 adds 400; a result larger than the input adds nothing rather
      // than lowering the total.
      if (s <= n) aCompSaved += n - s;
      return n;
    }
    // The sums cover exactly what was read: a size other than the one taken
    // at the start means the file changed or its size was stale.
    if (FCalcStream->TotalSize() != FSourceFileSize)
      throw EInputChanged("original", FSourceFileSize, FCalcStream->TotalSize());
    FSourceHash = FCalcStream->CheckSumText();
    // Counted rather than asked: a pipe or a device has no size to ask.
    FHashSize = FHashWritten;
    // Stays inside the try so that an exception while finishing the output turns the last step
    // into -1 instead of 0.
    FinishOutput();
    return 0;
  } catch (const EInputChanged& e) {
    SetError(EBD_SourceMayHaveChanged, e.what());
    return -1;
  } catch (const std::exception& e) {
    SetError(EBD_WritingToHashFile, e.what());
    return -1;
  }
}
