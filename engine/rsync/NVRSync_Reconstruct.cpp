// The reconstructing stream: a delta stream's records played against the
// original, the result proved by the end record's size and checksum.
#include <algorithm>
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

TReconstructStream::TRecordHead TReconstructStream::ReadRecordHead() {
  TRecordHead h;
  const int64_t L = ReadInt64();
  if (L == 0) return h;
  // Checked on the signed value: negating INT64_MIN would overflow.
  if (L < -MaxRecordLength || L > MaxRecordLength)
    throw ENVValidation("NVRSync.TReconstructStream.FillInternalBuffer: internal error (buffer overflow)");
  h.Length = L < 0 ? -L : L;
  h.Copy = L < 0;
  if (h.Copy) {
    h.Offset = ReadInt64();
    if (h.Offset < 0)
      throw ENVValidation("NVRSync.TReconstructStream.FillInternalBuffer: internal error (negative position)");
  }
  return h;
}

void TReconstructStream::ReadRecordBody(const TRecordHead& Head, uint8_t* Dest) {
  if (Head.Copy) {
    if (Head.Offset != FRawPosition) FRawStreamA->SetPosition(Head.Offset);
    // A failed read leaves the position unknown.
    FRawPosition = -1;
    FRawStreamA->ReadBuffer(Dest, static_cast<int32_t>(Head.Length));
    FRawPosition = Head.Offset + Head.Length;
  } else {
    FStream->ReadBuffer(Dest, static_cast<int32_t>(Head.Length));
  }
  FTotalCheckSumCalc->Update(Dest, static_cast<int32_t>(Head.Length));
  FTotalSize += Head.Length;
}

void TReconstructStream::ReadEndRecord() {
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

void TReconstructStream::FillInternalBuffer() {
  if (FCount != 0) throw ENVValidation("NVRSync.TReconstructStream.FillInternalBuffer: internal error (non-zero count)");
  if (FStreamEmpty) return;
  FIndex = 0;
  const TRecordHead head = ReadRecordHead();
  if (head.Length == 0) {
    ReadEndRecord();
    return;
  }
  ReadRecordBody(head, FBuffer.get());
  // Only now: a failed read above leaves nothing to be read out.
  FCount = head.Length;
}

// Records that fit into what is left of the caller's buffer go there
// directly, not through the internal buffer; copies that follow each other
// in the original are gathered into one read of it. The bytes, the checksum
// and the order in which failures show are those of one record at a time:
// a gathered run is read before a later record's failure is let out.
int32_t TReconstructStream::ReadBytes(void* Buffer, int32_t Count, bool) {
  if (Count <= 0) return 0;
  auto* dest = static_cast<uint8_t*>(Buffer);
  int64_t done = std::min<int64_t>(FCount, Count);
  if (done > 0) {
    ReadInternal(dest, done);
    FCount -= done;
    FIndex += done;
  }
  TRecordHead run;  // copies gathered at dest + done, not yet read
  run.Copy = true;
  auto readRun = [&] {
    if (run.Length == 0) return;
    const TRecordHead r = run;
    run.Length = 0;
    ReadRecordBody(r, dest + done);
    done += r.Length;
  };
  while (done + run.Length < Count && !FStreamEmpty) {
    TRecordHead head;
    try {
      head = ReadRecordHead();
    } catch (...) {
      readRun();
      throw;
    }
    if (head.Length == 0) {
      readRun();
      ReadEndRecord();
      break;
    }
    if (head.Copy && head.Length <= Count - done - run.Length) {
      // Compared on the new offset: the end of a run near INT64_MAX would
      // overflow.
      if (head.Offset - run.Length != run.Offset) readRun();
      if (run.Length == 0) run.Offset = head.Offset;
      run.Length += head.Length;
      continue;
    }
    readRun();
    if (head.Length <= Count - done) {
      ReadRecordBody(head, dest + done);
      done += head.Length;
      continue;
    }
    // Longer than the rest of the caller's buffer: through the internal one.
    FIndex = 0;
    ReadRecordBody(head, FBuffer.get());
    const int64_t part = Count - done;
    std::memcpy(dest + done, FBuffer.get(), static_cast<size_t>(part));
    FIndex = part;
    FCount = head.Length - part;
    done = Count;
  }
  readRun();
  return static_cast<int32_t>(done);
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
