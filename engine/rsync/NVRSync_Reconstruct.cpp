// The reconstructing stream: a delta stream's records played against the
// original, the result proved by the end record's size and checksum.
#include <cinttypes>
#include <cstring>

#include "classlib/ByteOrder.h"
#include "classlib/SysUtils.h"
#include "engine/checksums/NVCRC.h"
#include "engine/rsync/NVRSync.h"
#include "engine/rsync/NVRSyncInternal.h"

TReconstructStream::TReconstructStream(IInputStreamPtr DiffStream, IRandomInputStreamPtr RawStreamA,
                                       ICheckSum128Ptr CheckSumCalc)
    : TRSyncStream(std::move(DiffStream), std::move(CheckSumCalc)) {
  if (!RawStreamA) throw ENVValidation("NVRSync.TReconstructStream.Create: parameter \"RawStreamA\" is nil");
  FRawStreamA = std::move(RawStreamA);
  FBuffer.reset(new uint8_t[BufferSize]);
}

TReconstructStream::~TReconstructStream() {
  try {
    if (!FClosed) CloseSelf();
  } catch (...) {
  }
}

int64_t TReconstructStream::ReadInt64() {
  uint8_t b[8];
  FStream->ReadBuffer(b, 8);
  return GetI64LE(b);
}

void TReconstructStream::FillInternalBuffer() {
  if (FCount != 0) throw ENVValidation("NVRSync.TReconstructStream.FillInternalBuffer: internal error (non-zero count)");
  if (FStreamEmpty) return;
  FIndex = 0;
  const int64_t L = ReadInt64();
  if (L != 0) {
    // Checked on the signed value: negating INT64_MIN would overflow.
    if (L < -MaxRecordLength || L > MaxRecordLength)
      throw ENVValidation("NVRSync.TReconstructStream.FillInternalBuffer: internal error (buffer overflow)");
    const int64_t n = L < 0 ? -L : L;
    if (L < 0) {
      const int64_t offset = ReadInt64();
      if (offset < 0)
        throw ENVValidation("NVRSync.TReconstructStream.FillInternalBuffer: internal error (negative position)");
      if (offset != FRawPosition) FRawStreamA->SetPosition(offset);
      // A failed read leaves the position unknown.
      FRawPosition = -1;
      FRawStreamA->ReadBuffer(FBuffer.get(), static_cast<int32_t>(n));
      FRawPosition = offset + n;
    } else {
      FStream->ReadBuffer(FBuffer.get(), static_cast<int32_t>(n));
    }
    FTotalCheckSumCalc->Update(FBuffer.get(), static_cast<int32_t>(n));
    FTotalSize += n;
    // Only now: a failed read above leaves nothing to be read out.
    FCount = n;
    return;
  }
  FStreamEmpty = true;
  const int64_t size = ReadInt64();
  if (size != FTotalSize)
    throw ENVValidationPatchMismatch(
        Format("NVRSync.TReconstructStream.FillInternalBuffer: RSync total size from diff (%" PRId64
               ") does not match result (%" PRId64 ")",
               size, FTotalSize));
  uint8_t c[16];
  FStream->ReadBuffer(c, 16);
  const TCardinal128 fromDiff = GetCardinal128(c);
  FTotalStrongSum = FTotalCheckSumCalc->CheckSum();
  if (!SameCardinal128(fromDiff, FTotalStrongSum))
    throw ENVValidationPatchMismatch(
        Format("NVRSync.TReconstructStream.FillInternalBuffer: RSync total checksum from diff (%s) does not match "
               "result (%s)",
               Cardinal128ToStr(fromDiff).c_str(), Cardinal128ToStr(FTotalStrongSum).c_str()));
  FSuccess = true;
}

void TReconstructStream::ReadInternal(void* Dest, int64_t Count) {
  std::memcpy(Dest, FBuffer.get() + FIndex, static_cast<size_t>(Count));
}

std::string TReconstructStream::CheckSumText() { return Cardinal128ToStr(CheckSum()); }

int64_t TReconstructStream::TotalSize() {
  if (!FSuccess) throw ENVValidation("NVRSync.TReconstructStream.TotalSize: RSync reconstruction is not yet complete.");
  return FTotalSize;
}

TCardinal128 TReconstructStream::CheckSum() {
  if (!FSuccess) throw ENVValidation("NVRSync.TReconstructStream.CheckSum: RSync reconstruction is not yet complete.");
  return FTotalStrongSum;
}

void TReconstructStream::CloseSelf() {
  TRSyncStream::CloseSelf();
  FStreamEmpty = true;
  FRawStreamA.reset();
}

ICheckSumInStream128Ptr NewReconstructStream(IInputStreamPtr DiffStream, IRandomInputStreamPtr RawStreamA) {
  return NewReconstructStream(std::move(DiffStream), std::move(RawStreamA), SharedCRC128());
}

ICheckSumInStream128Ptr NewReconstructStream(IInputStreamPtr DiffStream, IRandomInputStreamPtr RawStreamA,
                                             ICheckSum128Ptr CheckSumCalc) {
  return std::make_shared<TReconstructStream>(std::move(DiffStream), std::move(RawStreamA), std::move(CheckSumCalc));
}
