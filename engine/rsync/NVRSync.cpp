// The unit's start-up and shut-down, and the base of the three rsync streams.
#include "engine/rsync/NVRSync.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<int> gInitCount{0};

}  // namespace

void NVRSync_Init() { gInitCount.fetch_add(1); }

void NVRSync_Done() {
  int c = gInitCount.load();
  // A failed exchange reloads c, so the test for zero is repeated and surplus calls never take the
  // count below zero.
  while (c > 0 && !gInitCount.compare_exchange_weak(c, c - 1)) {
  }
}

TRSyncStream::TRSyncStream(IInputStreamPtr WrappedStream, ICheckSum128Ptr CheckSumCalc)
    : TFilterInStream(std::move(WrappedStream)) {
  if (!CheckSumCalc) throw ENVValidation("NVRSync.TRSyncStream.Create: parameter \"CheckSumCalc\" is nil");
  FCheckSumCalc = std::move(CheckSumCalc);
  FTotalCheckSumCalc = FCheckSumCalc->NewChunkCalc128();
}

int32_t TRSyncStream::ReadBytes(void* Buffer, int32_t Count, bool) {
  if (Count <= 0) return 0;
  auto* dest = static_cast<uint8_t*>(Buffer);
  int32_t done = 0;
  if (FCount == 0) FillInternalBuffer();
  while (FCount > 0) {
    // With 4 bytes buffered and 10 asked for, 4 are copied, the buffer is refilled, then up to 6
    // follow.
    int64_t n = std::min<int64_t>(FCount, Count - done);
    ReadInternal(dest + done, n);
    FCount -= n;
    FIndex += n;
    done += static_cast<int32_t>(n);
    // Leaving before the refill keeps bytes still unread in the buffer for the next call; FCount
    // still 0 after a refill ends the read short.
    if (done == Count) break;
    FillInternalBuffer();
  }
  return done;
}

// Leaves FCount at 0, so without an override a read that finds the buffer empty returns 0.
void TRSyncStream::FillInternalBuffer() {}

void TRSyncStream::ReadInternal(void*, int64_t) {}

std::string TRSyncStream::CheckSumText() { return FTotalCheckSumCalc->CheckSumText(); }

int64_t TRSyncStream::TotalSize() { return FTotalCheckSumCalc->TotalSize(); }

TCardinal128 TRSyncStream::CheckSum() { return FTotalCheckSumCalc->CheckSum(); }

int32_t TRSyncStream::Bits() { return FTotalCheckSumCalc->Bits(); }
