// The signature writer: a file read in chunks, each cut into blocks whose
// weak and strong sums are written as groups of records.
#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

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
  FNext = 0;
  FNextWorker = 0;
  if (BlockWorkers.empty()) {
    FBlockWorkers.clear();
    FTotalWorker.reset();
    FReadAtSource = nullptr;
    return;
  }
  FBlockWorkers = std::move(BlockWorkers);
  FTotalWorker = std::move(TotalWorker);
  FReadAtSource = ReadAtSource;
  // Room for a piece with each block worker and the one being taken; with a
  // worker for the total, also for the pieces that wait for its next job
  // and those of the job it runs. A smaller ring is as right, only slower:
  // a piece is taken only once it is free.
  FPieces.resize(FBlockWorkers.size() + (FTotalWorker ? 2 * static_cast<size_t>(TotalPieces) : 1));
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
  FIndex = 0;  // what a read hands out beyond Count goes to the internal buffer
  return done + (FReadAtSource ? ReadAtOffsets(dest + done, Count - done) : ReadHere(dest + done, Count - done));
}

void TSumCalcStream::Deliver(const uint8_t* Source, int64_t Len, TReadCall& Call) {
  const int64_t n = std::min<int64_t>(Len, Call.Count - Call.Done);
  std::memcpy(Call.Dest + Call.Done, Source, static_cast<size_t>(n));
  Call.Done += static_cast<int32_t>(n);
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

// A read with workers reads the chunks that the fills would read, as they
// would: as many as give Count bytes of groups if every chunk is whole, fewer
// where the file ends. They go in pieces round the ring; a block worker sums
// each piece, and the pieces are handed out in file order.
//
// Here the caller reads each piece from the wrapped stream.
int32_t TSumCalcStream::ReadHere(uint8_t* Dest, int32_t Count) {
  TReadCall call{Dest, Count};
  try {
    for (int64_t chunks = ChunksFor(Count); chunks > 0;) {
      TPiece& p = *Take(call, chunks);  // always one: the piece that ends the file is read last
      ReadPieceHere(p);
      // A piece without a whole block has nothing to sum: it is handed out
      // as read.
      if (p.GroupBytes != 0) Start(p, NextWorker(call), [this, &p] { SumBlocks(p); });
      if (p.Ended) break;
    }
    HandOutAll(call);
  } catch (...) {
    DropAfterFailure(true);
    throw;
  }
  return Finish(call);
}

// Here each block worker reads its piece too, at its offset, as if all chunks
// before it were whole; the piece in which the file ends is known when it is
// handed out, and the pieces read after it are dropped. The source's position
// is then set to where the fills would have left it.
int32_t TSumCalcStream::ReadAtOffsets(uint8_t* Dest, int32_t Count) {
  TReadCall call{Dest, Count};
  call.Position = FReadAtSource->Position();
  try {
    int64_t offset = call.Position;
    for (int64_t chunks = ChunksFor(Count); chunks > 0;) {
      ISumWorker& worker = NextWorker(call);
      TPiece* p = Take(call, chunks);
      if (!p) break;  // the file has ended
      p->Offset = offset;
      offset += static_cast<int64_t>(p->Chunks) * ChunkSize;
      Start(*p, worker, [this, p] {
        ReadPieceAt(*p);
        SumBlocks(*p);
      });
    }
    HandOutAll(call);
  } catch (...) {
    DropAfterFailure(false);
    FReadAtSource->SetPosition(call.Position);
    throw;
  }
  FReadAtSource->SetPosition(call.Position);
  return Finish(call);
}

int64_t TSumCalcStream::ChunksFor(int32_t Count) const {
  const int64_t full = 1 + 20 * static_cast<int64_t>(BlockCount(ChunkSize, FBlockSize));
  return (Count + full - 1) / full;
}

void TSumCalcStream::CountChunk(TPiece& P, int32_t Len) const {
  const int32_t blocks = BlockCount(Len, FBlockSize);
  if (blocks > 0) P.GroupBytes += 1 + 20 * static_cast<int64_t>(blocks);
  P.Len += Len;
  P.Ended = Len < ChunkSize;
}

void TSumCalcStream::ReadPieceHere(TPiece& P) {
  for (int32_t c = 0; c < P.Chunks && !P.Ended; ++c)
    CountChunk(P, std::clamp<int32_t>(FStream->ReadBytes(P.Data.get() + P.Len, ChunkSize, true), 0, ChunkSize));
}

void TSumCalcStream::ReadPieceAt(TPiece& P) {
  // All chunks in one read, which costs a call to the server at every read
  // under Wine; a read that fails is made again chunk by chunk, so that the
  // whole chunks before the failure count as read.
  int32_t n = -1;
  try {
    n = FReadAtSource->ReadAt(P.Offset, P.Data.get(), P.Chunks * ChunkSize);
  } catch (...) {
  }
  if (n >= 0) {
    n = std::clamp<int32_t>(n, 0, P.Chunks * ChunkSize);
    for (int32_t c = 0; c < P.Chunks && !P.Ended; ++c) CountChunk(P, std::min(n - P.Len, ChunkSize));
    return;
  }
  for (int32_t c = 0; c < P.Chunks && !P.Ended; ++c)
    CountChunk(P, std::clamp<int32_t>(FReadAtSource->ReadAt(P.Offset + P.Len, P.Data.get() + P.Len, ChunkSize), 0,
                                      ChunkSize));
}

void TSumCalcStream::SumBlocks(TPiece& P) const {
  uint8_t* out = P.Groups.get();
  for (int32_t from = 0; from < P.Len; from += ChunkSize)
    out += PutGroup(out, P.Data.get() + from, std::min(ChunkSize, P.Len - from));
}

// The ring's pieces from the oldest to the newest: from FNext, the next one
// to be taken.
template <class F>
void TSumCalcStream::ForEachPiece(F Visit) {
  for (size_t k = 0; k < FPieces.size(); ++k) Visit(FPieces[(FNext + k) % FPieces.size()]);
}

// The next piece of the ring, once free, taken for up to PieceChunks of the
// chunks still to read; none once the piece in which the file ends has been
// handed out.
TSumCalcStream::TPiece* TSumCalcStream::Take(TReadCall& Call, int64_t& Chunks) {
  TPiece& p = FPieces[FNext];
  while (p.State != TPieceState::Free) Advance(Call);
  if (Call.Ended) return nullptr;
  if (!p.Data) {  // a small file needs only a few pieces
    p.Data.reset(new uint8_t[static_cast<size_t>(PieceChunks) * ChunkSize]);
    p.Groups.reset(new uint8_t[static_cast<size_t>(PieceChunks * (1 + 20 * BlockCount(ChunkSize, FBlockSize)))]);
  }
  p.State = TPieceState::BeingRead;
  p.Chunks = static_cast<int32_t>(std::min<int64_t>(Chunks, PieceChunks));
  // Its read counts its chunks afresh.
  p.Len = 0;
  p.GroupBytes = 0;
  p.Ended = false;
  Chunks -= p.Chunks;
  FNext = (FNext + 1) % FPieces.size();
  return &p;
}

// The next block worker in turn, once the piece that it has is handed out.
ISumWorker& TSumCalcStream::NextWorker(TReadCall& Call) {
  ISumWorker& w = *FBlockWorkers[FNextWorker];
  FNextWorker = (FNextWorker + 1) % FBlockWorkers.size();
  for (TPiece& p : FPieces)
    while (p.Worker == &w) Advance(Call);
  return w;
}

void TSumCalcStream::Start(TPiece& P, ISumWorker& Worker, std::function<void()> Job) {
  P.Worker = &Worker;
  Worker.Start(std::move(Job));
}

// Moves the ring on until every piece is free again: handed out and in the
// total.
void TSumCalcStream::HandOutAll(TReadCall& Call) {
  for (TPiece& p : FPieces)
    while (p.State != TPieceState::Free) Advance(Call);
}

// Moves the ring on by one step, the earliest state first: the oldest piece
// not handed out is handed out; else the pieces handed out go to the total;
// else the total's worker is waited for, which frees the pieces it had.
// Each step moves a piece on to a later state and none takes a piece, so
// the loops that advance until a piece or a worker is free end within three
// steps a piece. A step that finds every piece free can move nothing: the
// loop waits for what the ring will never give, and ends in the internal
// error rather than spinning.
void TSumCalcStream::Advance(TReadCall& Call) {
  TPiece* oldest = nullptr;
  ForEachPiece([&](TPiece& p) {
    if (!oldest && p.State == TPieceState::BeingRead) oldest = &p;
  });
  if (oldest)
    HandOut(*oldest, Call);
  else if (!GiveToTotal(true) && !WaitForTotal())
    throw ENVValidation("NVRSync.TSumCalcStream.ReadBytes: internal error");
}

// P is the oldest piece not handed out. Its worker is waited for; a read
// that failed hands out no groups, but the whole chunks read before the
// failure count as read, as the fills would have counted them.
void TSumCalcStream::HandOut(TPiece& P, TReadCall& Call) {
  std::exception_ptr failed;
  if (ISumWorker* worker = std::exchange(P.Worker, nullptr)) {
    try {
      worker->Wait();
    } catch (...) {
      failed = std::current_exception();
    }
  }
  if (Call.Ended) {  // read after the end: never part of the stream
    P.State = TPieceState::Free;
    return;
  }
  if (!failed) Deliver(P.Groups.get(), P.GroupBytes, Call);
  P.State = TPieceState::HandedOut;
  FTotalSize += P.Len;
  Call.Position = P.Offset + P.Len;
  if (failed) std::rethrow_exception(failed);
  Call.Ended = P.Ended;
  GiveToTotal(false);
}

// The pieces handed out join the running total in file order: at once when
// the reader keeps it (they are free again then), else as one job of the
// total's worker, TotalPieces at a time, so that the worker and the reader
// meet only once per group; Flush hands over the ones there are. False when
// none went.
bool TSumCalcStream::GiveToTotal(bool Flush) {
  std::array<TPiece*, TotalPieces> batch{};
  size_t n = 0;
  ForEachPiece([&](TPiece& p) {
    if (p.State != TPieceState::HandedOut) return;
    if (!FTotalWorker) {
      FTotalCheckSumCalc->Update(p.Data.get(), p.Len);
      p.State = TPieceState::Free;
      ++n;
    } else if (n < batch.size()) {
      batch[n++] = &p;
    }
  });
  if (!FTotalWorker) return n > 0;
  if (n == 0 || (n < batch.size() && !Flush)) return false;
  WaitForTotal();
  for (size_t k = 0; k < n; ++k) batch[k]->State = TPieceState::InTotal;
  FTotalWorker->Start([this, batch, n] {
    for (size_t k = 0; k < n; ++k) FTotalCheckSumCalc->Update(batch[k]->Data.get(), batch[k]->Len);
  });
  return true;
}

// False when no piece was in the total's job.
bool TSumCalcStream::WaitForTotal() {
  if (FTotalWorker) FTotalWorker->Wait();
  bool freed = false;
  for (TPiece& p : FPieces) {
    if (p.State != TPieceState::InTotal) continue;
    p.State = TPieceState::Free;
    freed = true;
  }
  return freed;
}

// After a failure, as the fills would have left the stream: nothing left to
// hand out, and every whole chunk read before the failed read in the total.
// Those are the pieces handed out, and with KeepRead the pieces that the
// caller read too; what workers read further on is dropped.
void TSumCalcStream::DropAfterFailure(bool KeepRead) {
  WaitAllQuietly();
  ForEachPiece([&](TPiece& p) {
    const bool read = p.State == TPieceState::BeingRead;
    if (read && KeepRead) FTotalSize += p.Len;
    if (p.State == TPieceState::HandedOut || (read && KeepRead)) FTotalCheckSumCalc->Update(p.Data.get(), p.Len);
    p.State = TPieceState::Free;
    p.Worker = nullptr;
  });
  FIndex = 0;
  FCount = 0;
}

// The end of the stream follows the piece in which the file ends.
int32_t TSumCalcStream::Finish(TReadCall& Call) {
  if (Call.Ended) {
    uint8_t end[25];
    end[0] = 0;
    PutTotals(end + 1);
    Deliver(end, sizeof end, Call);
    FStreamEmpty = true;
  }
  return Call.Done;
}

ICheckSumInStream128Ptr NewSumCalcStream(IInputStreamPtr WrappedStream) {
  return NewSumCalcStream(std::move(WrappedStream), SharedCRC128());
}

ICheckSumInStream128Ptr NewSumCalcStream(IInputStreamPtr WrappedStream, ICheckSum128Ptr CheckSumCalc) {
  return std::make_shared<TSumCalcStream>(std::move(WrappedStream), std::move(CheckSumCalc));
}
