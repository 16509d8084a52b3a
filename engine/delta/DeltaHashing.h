// The hash-file writer: the block signatures of a source file, in blocks of
// at most 0x40000 bytes, each stored raw or compressed, behind an optional
// six-byte header.
#pragma once

#include <memory>
#include <string>

#include "classlib/Classes.h"
#include "engine/checksums/NVCheckSum.h"
#include "engine/delta/BlockCompression.h"
#include "engine/delta/DeltaCommon.h"
#include "engine/rsync/NVRSync.h"

// A signature writer's worker on a thread of its own (TBackgroundJob: the
// caller's thread when none can be started).
ISumWorkerPtr NewSumWorkerThread();

class TDeltaHashing : public TDeltaBase {
 public:
  // The engine creates and owns the named hash file.
  TDeltaHashing(TBDHashing aHashMethod, bool aUseZLib, TCompLevel aCompressionLevel, TStream* aSource,
                const std::string& aHashFilename);
  // Writes into the caller's stream at its current position.
  TDeltaHashing(TBDHashing aHashMethod, bool aUseZLib, TCompLevel aCompressionLevel, TStream* aSource, TStream* aHash);
  // MD5, zlib blocks, ECL_Max.
  TDeltaHashing(TStream* aSource, TStream* aHash);
  ~TDeltaHashing() override;

  bool Prepare();
  // One block per call: >0 bytes taken, 0 done, -1 failed.
  int32_t ProduceHashValues(int64_t& aCompSaved);

  const std::string& SourceHash() const { return FSourceHash; }
  int64_t SourceSize() const { return FSourceFileSize; }
  int64_t SourcePosition() const;
  int64_t HashPosition() const;
  int64_t HashSize() const { return FHashSize; }

  // How many threads sum the source beside the step that reads it: one
  // computes the block sums while the step keeps the running total; from
  // two on, one of them keeps the total and the others compute block sums.
  // A source that can be read at offsets (a file) is read by the threads
  // themselves, and all of them compute block sums while the step keeps the
  // total. 0 sums on the caller's thread alone. Taken in Prepare. The
  // default, for a source of kSumThreadsFrom bytes or more: the processors
  // the process may run on, one less when the step reads; a smaller source
  // is summed on the caller's thread, as starting the threads took longer
  // than summing it.
  void SetSumThreads(int32_t aCount) { FSumThreads = aCount; }
  static int32_t DefaultSumThreads();
  static constexpr int64_t kSumThreadsFrom = 4 << 20;

 private:
  bool PrepareStages();
  void CreateHashFile();

  TBDHashing FHashMethod;
  TBDCompression FCompMethod;
  TCompLevel FCompLevel;
  TStream* FSource;
  std::string FSourceHash;
  int64_t FSourceFileSize = 0;
  ICheckSumInStream128Ptr FCalcStream;
  std::string FHashFilename;
  TStream* FHash = nullptr;
  int64_t FHashSize = 0;
  int64_t FHashWritten = 0;  // the bytes of this hash file written so far
  TBlockCoder FCoder;
  int32_t FSumThreads = -1;  // not set: by the source's size
};
