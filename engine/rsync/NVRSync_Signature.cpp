// The signature writer: a file read in chunks, each cut into blocks whose
// weak and strong sums are written as groups of records.
#include <algorithm>
#include <cstring>

#include "classlib/ByteOrder.h"
#include "engine/checksums/NVCRC.h"
#include "engine/rsync/NVRSync.h"
#include "engine/rsync/NVRSyncInternal.h"

TSumCalcStream::TSumCalcStream(IInputStreamPtr WrappedStream, ICheckSum128Ptr CheckSumCalc)
    : TRSyncStream(std::move(WrappedStream), std::move(CheckSumCalc)), FChunk(new uint8_t[ChunkSize]) {}

int16_t TSumCalcStream::ChooseBlockSize(int32_t Len, int32_t ChunkSize) {
  if (Len < 1024) return static_cast<int16_t>(std::max(Len, 0));
  const int32_t f = ChunkSize / 8192;
  for (int32_t e : {512, 1024, 2048, 4096, 8192})
    if (Len < f * e) return static_cast<int16_t>(e);
  return 8192;
}

int32_t TSumCalcStream::BlockCount(int32_t Len, int32_t BlockSize) {
  if (Len <= 0 || BlockSize <= 0) return 0;
  return Len / BlockSize;
}

void TSumCalcStream::WriteInternal(const void* Source, int64_t Len) {
  if (FIndex != 0 || Len < 0 || FCount + Len > BufferSize)
    throw ENVValidation("NVRSync.TSumCalcStream.WriteInternal: internal error");
  std::memcpy(FBuffer.data() + FCount, Source, static_cast<size_t>(Len));
  FCount += Len;
}

void TSumCalcStream::ReadInternal(void* Dest, int64_t Count) {
  std::memcpy(Dest, FBuffer.data() + FIndex, static_cast<size_t>(Count));
}

void TSumCalcStream::WriteBlockSums(const uint8_t* Chunk, int32_t BlockSize, int32_t N) {
  uint8_t n = static_cast<uint8_t>(N);
  WriteInternal(&n, 1);
  uint8_t rec[20];
  for (int32_t k = 0; k < N; ++k) {
    const uint8_t* block = Chunk + static_cast<int64_t>(k) * BlockSize;
    PutU32LE(rec, WeakSum(block, BlockSize, 0));
    PutCardinal128(rec + 4, FCheckSumCalc->CheckSum(block, BlockSize));
    WriteInternal(rec, sizeof rec);
  }
}

void TSumCalcStream::WriteEndMarker() {
  uint8_t zero = 0;
  WriteInternal(&zero, 1);
}

void TSumCalcStream::WriteTotals() {
  uint8_t t[24];
  PutI64LE(t, FTotalSize);
  PutCardinal128(t + 8, FTotalCheckSumCalc->CheckSum());
  WriteInternal(t, sizeof t);
}

void TSumCalcStream::FillInternalBuffer() {
  if (FCount != 0) throw ENVValidation("NVRSync.TSumCalcStream.FillInternalBuffer: internal error");
  if (FStreamEmpty) return;
  FIndex = 0;
  int32_t len = FStream->ReadBytes(FChunk.get(), ChunkSize, true);
  len = std::clamp<int32_t>(len, 0, ChunkSize);
  if (FBlockSize == 0) {
    FBlockSize = ChooseBlockSize(len, ChunkSize);
    uint8_t b[2];
    PutI16LE(b, FBlockSize);
    WriteInternal(b, 2);
  }
  if (len > 0) {
    FTotalSize += len;
    FTotalCheckSumCalc->Update(FChunk.get(), len);
  }
  int32_t n = BlockCount(len, FBlockSize);
  if (n > 0) WriteBlockSums(FChunk.get(), FBlockSize, n);
  if (len < ChunkSize) {
    WriteEndMarker();
    WriteTotals();
    FStreamEmpty = true;
  }
}

ICheckSumInStream128Ptr NewSumCalcStream(IInputStreamPtr WrappedStream) {
  return NewSumCalcStream(std::move(WrappedStream), SharedCRC128());
}

ICheckSumInStream128Ptr NewSumCalcStream(IInputStreamPtr WrappedStream, ICheckSum128Ptr CheckSumCalc) {
  return std::make_shared<TSumCalcStream>(std::move(WrappedStream), std::move(CheckSumCalc));
}
