// The delta writer: the modified file scanned through a window with the
// rolling weak sum, matched blocks written as copy records and the rest as
// literals.
#include <algorithm>
#include <cstring>

#include "classlib/ByteOrder.h"
#include "engine/checksums/NVCRC.h"
#include "engine/rsync/NVRSync.h"
#include "engine/rsync/NVRSyncInternal.h"
#include "engine/rsync/WeakSumScan.h"

TDiffCalcStream::TDiffCalcStream(IInputStream* SumStream, IInputStreamPtr RawStreamB, ICheckSum128Ptr CheckSumCalc)
    : TRSyncStream(std::move(RawStreamB), std::move(CheckSumCalc)) {
  if (!SumStream) throw ENVValidation("NVRSync.TDiffCalcStream.Create: parameter \"SumStream\" is nil");
  FSumMap = std::make_shared<TSumMap>(SumStream);
  FBytesSaved = 0;
  FRawBytes.reset(new uint8_t[WindowSize]);
  FBuffer.reset(new uint8_t[BufferSize]);
}

void TDiffCalcStream::WriteInternal(const void* Source, int64_t Len) {
  if (FIndex != 0 || Len < 0 || FCount + Len > BufferSize)
    throw ENVValidation("NVRSync.TDiffCalcStream.WriteInternal: internal error");
  std::memcpy(FBuffer.get() + FCount, Source, static_cast<size_t>(Len));
  FCount += Len;
}

void TDiffCalcStream::WriteInt64(int64_t Value) {
  uint8_t b[8];
  PutI64LE(b, Value);
  WriteInternal(b, 8);
}

void TDiffCalcStream::ReadInternal(void* Dest, int64_t Count) {
  std::memcpy(Dest, FBuffer.get() + FIndex, static_cast<size_t>(Count));
}

void TDiffCalcStream::FillInternalBuffer() {
  if (FCount != 0) throw ENVValidation("NVRSync.TDiffCalcStream.FillInternalBuffer: internal error");
  if (FNoMoreBytes) return;
  FIndex = 0;
  const int64_t B = FSumMap->BlockSize();
  FillWindow();
  if (FRawByteCount == 0) {
    WriteEndMarker();
    WriteTotals();
    FNoMoreBytes = true;
    return;
  }
  FRecordCount = 0;
  ScanWindow(B);
  EmitRecords();
}

void TDiffCalcStream::FillWindow() {
  const int32_t want = static_cast<int32_t>(WindowSize - FRawByteCount);
  int32_t got = want > 0 ? FStream->ReadBytes(FRawBytes.get() + FRawByteCount, want, true) : 0;
  got = std::clamp<int32_t>(got, 0, std::max(want, 0));
  if (got > 0) {
    FTotalSize += got;
    FTotalCheckSumCalc->Update(FRawBytes.get() + FRawByteCount, got);
    FRawByteCount += got;
  }
  if (got < want) FStreamEmpty = true;
}

bool TDiffCalcStream::MatchBlock(int64_t Position, int64_t B, int64_t& Offset) {
  TCardinal128 strong = FCheckSumCalc->CheckSum(FRawBytes.get() + Position, static_cast<int32_t>(B));
  if (!FSumMap->LookupStrongSum(strong, FRawSum, Offset)) return false;
  FBytesSaved += B;
  return true;
}

void TDiffCalcStream::ScanWindow(int64_t B) {
  const int64_t fill = FRawByteCount;
  const bool exhausted = FStreamEmpty;
  const uint8_t* w = FRawBytes.get();
  // No block is matched against an original under 512 bytes or an empty one.
  if (B < 512) {
    AddRecord(TRecordKind::Literal, fill, 0);
    return;
  }
  const TSumMap& map = *FSumMap;
  const uint32_t b32 = static_cast<uint32_t>(B);
  const int32_t b32i = static_cast<int32_t>(B);
  // The window's first byte as an offset in the modified file.
  const int64_t base = FTotalSize - fill;
  const TRepeatedWindows::TWindow window{w, base, fill};
  int64_t i = 0;
  for (;;) {
    const int64_t rem = fill - i;
    if (exhausted && rem < B) {
      if (rem > 0) {
        AddRecord(TRecordKind::Literal, rem, i);
        FRawSumIsValid = false;
      }
      return;
    }
    // While more input may come, a block is tested only when a byte follows
    // it, so that the sum can roll on; the rest waits for the next refill.
    if (!exhausted && rem <= B) return;
    if (!FRawSumIsValid) {
      FRawSum = WeakSum(w + i, static_cast<int32_t>(B), 0);
      FRawSumIsValid = true;
    }
    // Run of misses from i on, rolling the sum; 'last' is the last position
    // this window lets us test. The filter and its shift stay fixed during
    // the scan, so they are kept in locals for the hot loop.
    const int64_t last = exhausted ? fill - B : fill - B - 1;
    const int64_t start = i;
    const uint32_t* filter = map.CheapFilter();
    const uint32_t shift = map.CheapFilterShift();
    const uint8_t* p = w + i;
    const uint8_t* const pLast = w + last;
    const weak_sum_scan::TScanFn scan = weak_sum_scan::Ways.Kernel();
    TWeakSumHalves sums = TWeakSumHalves::Of(FRawSum);
    bool matched = false;
    int64_t offset = 0;
    for (;;) {
      const uint32_t sum = sums.Sum();
      if (TSumMap::FilterHas(filter, shift, sum)) {
        // A block that repeats one that missed is not tested again; a run
        // of them is passed in steps of its period, which keep the sum.
        const int64_t pos = base + (p - w);
        int64_t known = FRepeats.KnownMissesFrom(window, pos, b32i, base + last);
        if (known < 0 && FSumMap->LookupCheapSum(sum)) {
          known = FRepeats.SameAsMissed(window, pos, b32i, base + last, sum);
          if (known < 0) {
            FRawSum = sum;
            if (MatchBlock(p - w, B, offset)) {
              matched = true;
              FRepeats.Forget(pos + B);
              break;
            }
            FRepeats.Missed(pos, b32i, sum);
          }
        }
        if (known >= 0) p = w + (known - base);
      }
      if (p == pLast) break;
      // On over the positions that the filter rules out, a batch at a time;
      // the position it stops at is tested above once more. A tail shorter
      // than a batch is rolled here. A count past pLast, or none while a
      // whole batch is left, is a kernel out of its contract: the scan ends
      // in the internal error rather than step past its window.
      const int64_t left = pLast - p;
      const int64_t n = scan(p, left, b32, sums, filter, shift);
      if (n > 0 && n <= left) {
        p += n;
        continue;
      }
      if (n != 0 || left >= weak_sum_scan::MaxBatch)
        throw ENVValidation("NVRSync.TDiffCalcStream.FillInternalBuffer: internal error");
      sums.Roll(b32, p[0], p[B]);
      ++p;
    }
    i = p - w;
    if (!matched) {
      // A miss at the last position: roll on into the byte after the
      // window's last block, or, with no byte left, drop the sum.
      if (exhausted)
        FRawSumIsValid = false;
      else
        sums.Roll(b32, p[0], p[B]);
      ++i;
    }
    if (FRawSumIsValid) FRawSum = sums.Sum();
    if (i > start) AddRecord(TRecordKind::Literal, i - start, start);
    if (matched) {
      AddRecord(TRecordKind::Copy, B, offset);
      i += B;
      FRawSumIsValid = false;
    }
  }
}

void TDiffCalcStream::AddRecord(TRecordKind Kind, int64_t Length, int64_t Offset) {
  if (FRecordCount > 0) {
    TRecord& last = FRecords[FRecordCount - 1];
    if (last.Kind == Kind && last.Offset + last.Length == Offset) {
      last.Length += Length;
      return;
    }
  }
  if (FRecordCount >= MaxRecords) throw ENVValidation("NVRSync.TDiffCalcStream.FillInternalBuffer: internal error");
  FRecords[FRecordCount++] = TRecord{Kind, Offset, Length};
}

void TDiffCalcStream::EmitRecords() {
  if (FRecordCount == 0) throw ENVValidation("NVRSync.TDiffCalcStream.FillInternalBuffer: internal error");
  int64_t consumed = 0;
  for (int k = 0; k < FRecordCount; ++k) {
    const TRecord& r = FRecords[k];
    if (r.Kind == TRecordKind::Copy) {
      WriteInt64(-r.Length);
      WriteInt64(r.Offset);
    } else {
      WriteInt64(r.Length);
      WriteInternal(FRawBytes.get() + r.Offset, r.Length);
    }
    consumed += r.Length;
  }
  const int64_t fill = FRawByteCount;
  if (consumed < fill) {
    std::memmove(FRawBytes.get(), FRawBytes.get() + consumed, static_cast<size_t>(fill - consumed));
    FRawByteCount = fill - consumed;
  } else {
    FRawByteCount = 0;
  }
}

void TDiffCalcStream::WriteEndMarker() { WriteInt64(0); }

void TDiffCalcStream::WriteTotals() {
  uint8_t t[24];
  PutI64LE(t, FTotalSize);
  PutCardinal128(t + 8, FTotalCheckSumCalc->CheckSum());
  WriteInternal(t, sizeof t);
  FSumMap->Clear();
}

ICheckSumInStream128Ptr NewDiffCalcStream(IInputStream* SumStream, IInputStreamPtr RawStreamB) {
  return NewDiffCalcStream(SumStream, std::move(RawStreamB), SharedCRC128());
}

ICheckSumInStream128Ptr NewDiffCalcStream(IInputStream* SumStream, IInputStreamPtr RawStreamB,
                                          ICheckSum128Ptr CheckSumCalc) {
  return std::make_shared<TDiffCalcStream>(SumStream, std::move(RawStreamB), std::move(CheckSumCalc));
}
