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

namespace {

void PutRecord(uint8_t* Dest, const uint8_t* Block, int32_t BlockSize, ICheckSum128& CheckSumCalc) {
  PutU32LE(Dest, WeakSum(Block, BlockSize, 0));
  PutCardinal128(Dest + 4, CheckSumCalc.CheckSum(Block, BlockSize));
}

}  // namespace

void TSumCalcStream::WriteBlockSums(const uint8_t* Chunk, int32_t BlockSize, int32_t N) {
  uint8_t n = static_cast<uint8_t>(N);
  WriteInternal(&n, 1);
  uint8_t rec[20];
  for (int32_t k = 0; k < N; ++k) {
    PutRecord(rec, Chunk + static_cast<int64_t>(k) * BlockSize, BlockSize, *FCheckSumCalc);
    WriteInternal(rec, sizeof rec);
  }
}

int64_t TSumCalcStream::PutGroup(uint8_t* Dest, const uint8_t* Chunk, int32_t Len) const {
  const int32_t n = BlockCount(Len, FBlockSize);
  if (n == 0) return 0;
  Dest[0] = static_cast<uint8_t>(n);
  for (int32_t k = 0; k < n; ++k)
    PutRecord(Dest + 1 + 20 * static_cast<int64_t>(k), Chunk + static_cast<int64_t>(k) * FBlockSize, FBlockSize,
              *FCheckSumCalc);
  return 1 + 20 * static_cast<int64_t>(n);
}

void TSumCalcStream::WriteEndMarker() {
  uint8_t zero = 0;
  WriteInternal(&zero, 1);
}

void TSumCalcStream::PutTotals(uint8_t* Dest) {
  PutI64LE(Dest, FTotalSize);
  PutCardinal128(Dest + 8, FTotalCheckSumCalc->CheckSum());
}

void TSumCalcStream::WriteTotals() {
  uint8_t t[24];
  PutTotals(t);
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

void TSumCalcStream::UseWorkers(std::vector<ISumWorkerPtr> BlockWorkers, ISumWorkerPtr TotalWorker,
                                TStream* ReadAtSource) {
  WaitAllQuietly();
  FPieces.clear();
  if (BlockWorkers.empty()) {
    FBlockWorkers.clear();
    FTotalWorker.reset();
    FReadAtSource = nullptr;
    return;
  }
  FBlockWorkers = std::move(BlockWorkers);
  FTotalWorker = std::move(TotalWorker);
  FReadAtSource = ReadAtSource;
}

int32_t TSumCalcStream::ReadBytes(void* Buffer, int32_t Count, bool ReadFully) {
  if (FBlockWorkers.empty() || Count <= 0) return TRSyncStream::ReadBytes(Buffer, Count, ReadFully);
  auto* dest = static_cast<uint8_t*>(Buffer);
  // The first chunk chooses the block size; it is summed here, alone.
  if (FCount == 0 && FBlockSize == 0) FillInternalBuffer();
  const int32_t done = static_cast<int32_t>(std::min<int64_t>(FCount, Count));
  ReadInternal(dest, done);
  FCount -= done;
  FIndex += done;
  if (done == Count || FStreamEmpty) return done;
  return done + ReadWithWorkers(dest + done, Count - done);
}

void TSumCalcStream::Deliver(const uint8_t* Source, int64_t Len, uint8_t* Dest, int32_t Count, int32_t& Done) {
  const int64_t n = std::min<int64_t>(Len, Count - Done);
  std::memcpy(Dest + Done, Source, static_cast<size_t>(n));
  Done += static_cast<int32_t>(n);
  if (Len > n) WriteInternal(Source + n, Len - n);
}

void TSumCalcStream::WaitAllQuietly() {
  for (ISumWorkerPtr& w : FBlockWorkers) {
    try {
      w->Wait();
    } catch (...) {
    }
  }
  if (!FTotalWorker) return;
  try {
    FTotalWorker->Wait();
  } catch (...) {
  }
}

void TSumCalcStream::ReadPiece(TPiece& P, bool At) {
  auto add = [this, &P](int32_t len) {
    const int32_t blocks = BlockCount(len, FBlockSize);
    if (blocks > 0) P.GroupBytes += 1 + 20 * static_cast<int64_t>(blocks);
    P.Len += len;
    P.Ended = len < ChunkSize;
  };
  P.Len = 0;
  P.GroupBytes = 0;
  P.Ended = false;
  if (At) {
    // All chunks in one read, which costs a call to the server at every read
    // under Wine; a read that fails is made again chunk by chunk, so that
    // the whole chunks before the failure count as read.
    int32_t n = -1;
    try {
      n = FReadAtSource->ReadAt(P.Offset, P.Data.get(), P.Chunks * ChunkSize);
    } catch (...) {
    }
    if (n >= 0) {
      n = std::clamp<int32_t>(n, 0, P.Chunks * ChunkSize);
      for (int32_t c = 0; c < P.Chunks && !P.Ended; ++c) add(std::min(n - P.Len, ChunkSize));
      return;
    }
  }
  for (int32_t c = 0; c < P.Chunks && !P.Ended; ++c) {
    int32_t len = At ? FReadAtSource->ReadAt(P.Offset + P.Len, P.Data.get() + P.Len, ChunkSize)
                     : FStream->ReadBytes(P.Data.get() + P.Len, ChunkSize, true);
    len = std::clamp<int32_t>(len, 0, ChunkSize);
    if (!At) FTotalSize += len;
    add(len);
  }
}

// Reads the chunks that the fills of one read would read, one after another
// as they would, in pieces of up to PieceChunks chunks. Piece k goes to block
// worker k mod W; its slot is k mod S. The running total takes TotalPieces
// pieces at a time, in file order, on a worker of its own, so that it waits
// for the reader (and the reader for it) only once per group; without that
// worker the reader adds each piece as it has read it. A slot is read into
// again once its piece has been handed out (W pieces later at the latest)
// and its group summed (two groups later): S is the larger of W + 1 and
// 2 * TotalPieces, or W + 1 when the reader keeps the total.
//
// Where the source can be read at an offset, each block worker reads its own
// piece too, as if all chunks before it were whole; the piece in which the
// file ends (a short chunk) is known when it is handed out, and the pieces
// read after it are dropped. The total then takes the pieces as they are
// handed out (the reader: each one at once), so a slot is free again only
// W + 2 * TotalPieces pieces later (W + 1 when the reader keeps the total).
int32_t TSumCalcStream::ReadWithWorkers(uint8_t* Dest, int32_t Count) {
  const int64_t full = 1 + 20 * static_cast<int64_t>(BlockCount(ChunkSize, FBlockSize));
  const size_t workers = FBlockWorkers.size();
  const bool at = FReadAtSource != nullptr;
  if (FPieces.empty()) {
    const size_t total = 2 * static_cast<size_t>(TotalPieces);
    FPieces.resize(!FTotalWorker ? workers + 1 : at ? workers + total : std::max(workers + 1, total));
  }
  auto slot = [this](int64_t k) -> TPiece& { return FPieces[static_cast<size_t>(k) % FPieces.size()]; };
  FIndex = 0;
  int32_t done = 0;
  int64_t produced = 0;  // group bytes of the chunks read in this call (read at: if whole)
  int64_t started = 0;   // pieces read (or handed to a worker) in this call
  int64_t delivered = 0;
  int64_t summed = 0;  // pieces handed to the running total
  int64_t last = -1;   // the piece in which the file ends, once known
  const int64_t base = at ? FReadAtSource->Position() : 0;
  int64_t offset = base;    // of the next piece
  int64_t consumed = base;  // the end of the last piece handed out
  int64_t failed = -1;      // read at: the piece whose worker is waited for
  auto sumFrom = [&](int64_t to) {
    if (!FTotalWorker) {
      for (int64_t k = summed; k < to; ++k) FTotalCheckSumCalc->Update(slot(k).Data.get(), slot(k).Len);
    } else {
      FTotalWorker->Wait();
      FTotalWorker->Start([this, slot, from = summed, to] {
        for (int64_t k = from; k < to; ++k) FTotalCheckSumCalc->Update(slot(k).Data.get(), slot(k).Len);
      });
    }
    summed = to;
  };
  auto deliverPiece = [&](int64_t k) {
    ISumWorker& worker = *FBlockWorkers[static_cast<size_t>(k) % workers];
    delivered = k + 1;
    if (last >= 0 && k > last) {  // read after the end: never part of the stream
      try {
        worker.Wait();
      } catch (...) {
      }
      return;
    }
    failed = k;
    worker.Wait();
    failed = -1;
    const TPiece& p = slot(k);
    Deliver(p.Groups.get(), p.GroupBytes, Dest, Count, done);
    if (!at) return;
    FTotalSize += p.Len;
    consumed = p.Offset + p.Len;
    if (p.Ended) last = k;
    if (!FTotalWorker || delivered - summed == TotalPieces || delivered == started || p.Ended) sumFrom(delivered);
  };
  TPiece* reading = nullptr;
  try {
    while (produced < Count && last < 0) {
      if (at && started >= static_cast<int64_t>(workers)) {
        deliverPiece(started - static_cast<int64_t>(workers));
        if (last >= 0) break;
      }
      TPiece& p = slot(started);
      if (!p.Data) {  // a small file needs only a few slots
        p.Data.reset(new uint8_t[static_cast<size_t>(PieceChunks) * ChunkSize]);
        p.Groups.reset(new uint8_t[static_cast<size_t>(PieceChunks * full)]);
      }
      p.Chunks = static_cast<int32_t>(std::min<int64_t>((Count - produced + full - 1) / full, PieceChunks));
      p.Offset = offset;
      auto sumBlocks = [this, &p] {
        uint8_t* out = p.Groups.get();
        for (int32_t from = 0; from < p.Len; from += ChunkSize)
          out += PutGroup(out, p.Data.get() + from, std::min(ChunkSize, p.Len - from));
      };
      if (at) {
        produced += p.Chunks * full;
        offset += static_cast<int64_t>(p.Chunks) * ChunkSize;
        FBlockWorkers[static_cast<size_t>(started) % workers]->Start([this, &p, sumBlocks] {
          ReadPiece(p, true);
          sumBlocks();
        });
        ++started;
        continue;
      }
      reading = &p;
      ReadPiece(p, false);
      reading = nullptr;
      if (p.Ended) last = started;
      produced += p.GroupBytes;
      if (started >= static_cast<int64_t>(workers)) deliverPiece(started - static_cast<int64_t>(workers));
      if (p.GroupBytes > 0) FBlockWorkers[static_cast<size_t>(started) % workers]->Start(sumBlocks);
      ++started;
      if (!FTotalWorker || started - summed == TotalPieces || produced >= Count || p.Ended) sumFrom(started);
    }
    while (delivered < started) deliverPiece(delivered);
    if (FTotalWorker) FTotalWorker->Wait();
  } catch (...) {
    WaitAllQuietly();
    // As the fills would have left it: every whole chunk read before a failed
    // read is in the total (read at: the pieces before the one handed out
    // last, and the whole chunks of that one).
    int64_t to = started;
    if (at) {
      to = failed >= 0 ? failed : delivered;
      reading = failed >= 0 ? &slot(failed) : nullptr;
      if (reading) {
        FTotalSize += reading->Len;
        consumed = reading->Offset + reading->Len;
      }
    }
    for (int64_t k = summed; k < to; ++k) FTotalCheckSumCalc->Update(slot(k).Data.get(), slot(k).Len);
    if (reading) FTotalCheckSumCalc->Update(reading->Data.get(), reading->Len);
    FIndex = 0;
    FCount = 0;
    if (at) FReadAtSource->SetPosition(consumed);
    throw;
  }
  if (last >= 0) {
    uint8_t end[25];
    end[0] = 0;
    PutTotals(end + 1);
    Deliver(end, sizeof end, Dest, Count, done);
    FStreamEmpty = true;
  }
  if (at) FReadAtSource->SetPosition(consumed);
  return done;
}

ICheckSumInStream128Ptr NewSumCalcStream(IInputStreamPtr WrappedStream) {
  return NewSumCalcStream(std::move(WrappedStream), SharedCRC128());
}

ICheckSumInStream128Ptr NewSumCalcStream(IInputStreamPtr WrappedStream, ICheckSum128Ptr CheckSumCalc) {
  return std::make_shared<TSumCalcStream>(std::move(WrappedStream), std::move(CheckSumCalc));
}
