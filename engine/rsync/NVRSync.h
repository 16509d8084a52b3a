// The rsync machinery: the rolling weak sum, the signature writer, the
// signature map, the delta writer and the reconstructing stream.
//
// Stream formats (all numbers little-endian):
//   signature: int16 block size B; groups of (count byte N in 1..16, N x
//     (uint32 weak sum, 16-byte strong sum)); byte 0; int64 total size;
//     16-byte total strong sum.
//   delta: records opened by an int64 L: L > 0 literal of L bytes; L < 0 copy
//     of -L bytes, then the int64 offset in the original; L = 0 end, then the
//     int64 total size and the 16-byte total strong sum.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/checksums/NVCheckSum.h"
#include "engine/rsync/RepeatedWindows.h"
#include "engine/streams/NVStreams.h"

// Start-up and shut-down of the unit; they only count.
void NVRSync_Init();
void NVRSync_Done();

// Weak sum of Len bytes: low half a = sum of the bytes, high half b = sum of
// the running values of a, both modulo 2^16.
uint32_t WeakSum(const void* Buff, int32_t Len, uint32_t Seed);

// A weak sum as its two halves, the form in which a scan rolls it from byte
// to byte. Only their low 16 bits count, so they run on unmasked in 32 bits.
struct TWeakSumHalves {
  uint32_t A;
  uint32_t B;

  static TWeakSumHalves Of(uint32_t Sum) { return {Sum & 0xFFFFu, Sum >> 16}; }
  uint32_t Sum() const { return (B << 16) | (A & 0xFFFFu); }
  // The block one byte further on: OutByte leaves it, InByte joins it.
  void Roll(uint32_t BlockSize, uint32_t OutByte, uint32_t InByte) {
    A = A - OutByte + InByte;
    B = B - BlockSize * OutByte + A;
  }
};

// The weak sum of the block one byte further on.
inline uint32_t RollWeakSum(uint32_t Sum, int32_t BlockSize, uint8_t OutByte, uint8_t InByte) {
  TWeakSumHalves h = TWeakSumHalves::Of(Sum);
  h.Roll(static_cast<uint32_t>(BlockSize), OutByte, InByte);
  return h.Sum();
}

// Offered by the delta writer: how many bytes of the modified file were
// covered by blocks of the original so far.
class IEffectiveness : public virtual IInputStream {
 public:
  virtual int64_t BytesSaved() = 0;
};
using IEffectivenessPtr = std::shared_ptr<IEffectiveness>;

// Base of the three rsync streams. Reading pulls output through the
// subclass's internal buffer, which FillInternalBuffer refills whenever it
// has been read empty; FIndex/FCount describe the unread part of it.
class TRSyncStream : public TFilterInStream, public virtual ICheckSumInStream128 {
 public:
  TRSyncStream(IInputStreamPtr WrappedStream, ICheckSum128Ptr CheckSumCalc);

  // Fills the caller's buffer completely unless the stream ends; ReadFully
  // is therefore ignored.
  int32_t ReadBytes(void* Buffer, int32_t Count, bool ReadFully) override;

  virtual void FillInternalBuffer();
  virtual void ReadInternal(void* Dest, int64_t Count);
  std::string CheckSumText() override;
  int64_t TotalSize() override;
  TCardinal128 CheckSum() override;
  int32_t Bits() final;

 protected:
  int64_t FIndex = 0;
  int64_t FCount = 0;
  ICheckSum128Ptr FCheckSumCalc;
  // The running total of the bytes read. A signature writer with a worker
  // for the total has that worker's jobs update it during a read, and the
  // reading thread touches it only once it has waited for the worker (no
  // job runs when a read returns); otherwise the reading thread alone.
  IChunkCheckSum128Ptr FTotalCheckSumCalc;
};

// Runs jobs beside the thread that reads a signature writer, one at a time:
// Start hands a job over (or runs it at once where no thread can be had),
// Wait returns once it has run and raises again what it raised (at once
// when no job is pending). A worker waits for its job when it is freed.
class ISumWorker {
 public:
  virtual ~ISumWorker() = default;
  virtual void Start(std::function<void()> Job) = 0;
  virtual void Wait() = 0;
};
using ISumWorkerPtr = std::unique_ptr<ISumWorker>;

// File -> signature stream.
class TSumCalcStream : public TRSyncStream {
 public:
  static constexpr int32_t ChunkSize = 131072;
  // What one fill may write, sized for a chunk cut into the smallest blocks,
  // 512 bytes: the block size (2), a group of 256 records (1 + 256 x 20),
  // the end marker (1) and the totals (24). The block sizes chosen give a
  // whole chunk 8192-byte blocks, so a fill writes at most 2 + 321 + 25 bytes,
  // and a read with workers leaves here less than a group and the end.
  static constexpr int64_t BufferSize = 5148;
  // Chunks handed to a block-sum worker at once, and pieces to the worker
  // of the running total.
  static constexpr int32_t PieceChunks = 4;
  static constexpr int32_t TotalPieces = 4;

  TSumCalcStream(IInputStreamPtr WrappedStream, ICheckSum128Ptr CheckSumCalc);

  // With workers, a read that needs several chunks has their block sums
  // computed on BlockWorkers and the running total on TotalWorker (or on
  // the reading thread when it is null), while the reading thread reads on;
  // the stream, the chunks read and the total stay as without. The one-shot
  // sums of CheckSumCalc must then be safe to call from several threads (the
  // shared calculators are). No block workers: all on the reading thread.
  // With ReadAtSource (the stream that the wrapped stream reads, when it can
  // be read at an offset from several threads), the block workers also read
  // their chunks; its position is then set after every read to where the
  // reading thread alone would have left it.
  void UseWorkers(std::vector<ISumWorkerPtr> BlockWorkers, ISumWorkerPtr TotalWorker,
                  TStream* ReadAtSource = nullptr);

  int32_t ReadBytes(void* Buffer, int32_t Count, bool ReadFully) override;
  void FillInternalBuffer() override;
  void ReadInternal(void* Dest, int64_t Count) override;

  static int16_t ChooseBlockSize(int32_t Len, int32_t ChunkSize);
  static int32_t BlockCount(int32_t Len, int32_t BlockSize);

 protected:
  // A read with workers takes the file in pieces of up to PieceChunks chunks,
  // which go round a ring, in file order, each through these states in turn.
  enum class TPieceState : uint8_t {
    Free,       // its memory may be read into
    BeingRead,  // taken: read and its blocks summed (by the caller or its worker) until it is handed out
    HandedOut,  // its groups are in the stream and its bytes in FTotalSize
    InTotal,    // the running total has its bytes, or a worker is adding them
  };
  // Who writes each field, and when. "The caller" is the thread that reads
  // the stream; "its block worker" runs the piece's job (Worker), and "the
  // total's worker" a job that adds it to the running total (state InTotal).
  // The caller sees what a worker wrote once it has waited for that worker.
  struct TPiece {
    // These two are set by the caller only and read by no worker: the
    // ring's loops look at nothing that a worker writes.
    TPieceState State = TPieceState::Free;
    ISumWorker* Worker = nullptr;  // its block worker, from Start until that is waited for
    // Made by the caller (Take). Data is written by whoever reads the piece,
    // then read by its block worker and by the total (the caller or the
    // total's worker); Groups is written by the block worker, then read by
    // the caller.
    std::unique_ptr<uint8_t[]> Data;
    std::unique_ptr<uint8_t[]> Groups;
    // Set by the caller before the piece's job, then read by its block
    // worker and the caller.
    int32_t Chunks = 0;  // to read
    int64_t Offset = 0;  // in the source, when read at an offset
    // Cleared by the caller (Take), then written by whoever reads the piece:
    // the caller, before it starts the block job, or, read at offsets, the
    // block worker. The block worker reads Len as it sums, the caller all
    // three once it has waited for that worker, and the total's worker Len.
    int32_t Len = 0;  // read: the whole chunks before a read that failed
    int64_t GroupBytes = 0;
    bool Ended = false;  // a chunk came short: the file ends in this piece
  };
  // What one read with workers has handed out so far.
  struct TReadCall {
    uint8_t* Dest;
    int32_t Count;
    int32_t Done = 0;
    bool Ended = false;    // the piece in which the file ends is handed out
    int64_t Position = 0;  // read at offsets: where the pieces handed out end
  };

  void WriteInternal(const void* Source, int64_t Len);
  void WriteBlockSums(const uint8_t* Chunk, int32_t BlockSize, int32_t N);
  void WriteEndMarker();
  void WriteTotals();
  void PutTotals(uint8_t* Dest);
  // The group of a chunk of Len bytes at Dest; its size (0: no whole block).
  int64_t PutGroup(uint8_t* Dest, const uint8_t* Chunk, int32_t Len) const;
  // The two ways of a read with workers: the caller reads the pieces, or
  // their workers read them at their offsets.
  int32_t ReadHere(uint8_t* Dest, int32_t Count);
  int32_t ReadAtOffsets(uint8_t* Dest, int32_t Count);
  // The chunks of a read, and what is done with a piece of them.
  int64_t ChunksFor(int32_t Count) const;
  void ReadPieceHere(TPiece& P);
  void ReadPieceAt(TPiece& P);
  void CountChunk(TPiece& P, int32_t Len) const;
  void SumBlocks(TPiece& P) const;
  // The ring: a piece is taken only once it is free, and a worker only once
  // idle; Advance moves the ring on until they are.
  template <class F>
  void ForEachPiece(F Visit);
  TPiece* Take(TReadCall& Call, int64_t& Chunks);
  ISumWorker& NextWorker(TReadCall& Call);
  void Start(TPiece& P, ISumWorker& Worker, std::function<void()> Job);
  void HandOutAll(TReadCall& Call);
  void Advance(TReadCall& Call);
  void HandOut(TPiece& P, TReadCall& Call);
  bool GiveToTotal(bool Flush);
  bool WaitForTotal();
  void DropAfterFailure(bool KeepRead);
  int32_t Finish(TReadCall& Call);
  // Hands out bytes of the stream: to the reader's buffer while it has room,
  // the rest to the internal buffer for the next read.
  void Deliver(const uint8_t* Source, int64_t Len, TReadCall& Call);
  void WaitAllQuietly();

  std::array<uint8_t, BufferSize> FBuffer{};
  std::unique_ptr<uint8_t[]> FChunk;
  // Set by the first fill, before any worker has a job; the block workers
  // read it too.
  int16_t FBlockSize = 0;
  int64_t FTotalSize = 0;
  bool FStreamEmpty = false;
  std::vector<TPiece> FPieces;  // the ring; the next piece to take is at FNext
  size_t FNext = 0;
  std::vector<ISumWorkerPtr> FBlockWorkers;  // taken in turn from FNextWorker
  size_t FNextWorker = 0;
  ISumWorkerPtr FTotalWorker;
  // Read by the block workers at their offsets; the caller asks and sets its
  // position only while no worker has a job.
  TStream* FReadAtSource = nullptr;
};

ICheckSumInStream128Ptr NewSumCalcStream(IInputStreamPtr WrappedStream);
ICheckSumInStream128Ptr NewSumCalcStream(IInputStreamPtr WrappedStream, ICheckSum128Ptr CheckSumCalc);

// Key of the strong-sum table; equal when all 20 bytes are equal.
struct TChecksums {
  TCardinal128 StrongSum;
  uint32_t CheapSum;
  bool operator==(const TChecksums&) const = default;
};

class ISumMap : public virtual IInterface {
 public:
  virtual int16_t BlockSize() = 0;
  virtual int64_t TotalSize() = 0;
  virtual TCardinal128 TotalStrongSum() = 0;
  virtual bool LookupCheapSum(uint32_t CheapSum) = 0;
  virtual bool LookupStrongSum(const TCardinal128& StrongSum, uint32_t CheapSum, int64_t& ByteOffset) = 0;
  virtual void Clear() = 0;
};
using ISumMapPtr = std::shared_ptr<ISumMap>;

// A whole signature stream in memory, as one array of its distinct blocks
// sorted by key. A filter over the mixed weak sum sits in front of it, so
// that the test made at every byte position of a scan is usually one load;
// the filter may say yes wrongly, never no wrongly.
class TSumMap final : public ISumMap {
 public:
  // Reads the signature stream from its current position to its totals.
  explicit TSumMap(IInputStream* SumStream);

  int16_t BlockSize() override { return FBlockSize; }
  int64_t TotalSize() override { return FTotalSize; }
  TCardinal128 TotalStrongSum() override { return FTotalStrongSum; }
  bool LookupCheapSum(uint32_t CheapSum) override;
  bool LookupStrongSum(const TCardinal128& StrongSum, uint32_t CheapSum, int64_t& ByteOffset) override;
  void Clear() override;

  // The weak sum's bits mixed by an odd factor: one to one, so equal mixed
  // sums mean equal weak sums, while the top bits spread well.
  static constexpr uint32_t MixCheapSum(uint32_t CheapSum) { return CheapSum * 0x9E3779B1u; }
  // The filter: 32-bit words, one per top bits of a mixed weak sum, each with
  // three bits set for every block whose mixed sum picks it. The three come
  // from the mixed sum mixed once more, so that they hardly ever coincide
  // for two sums of one word; a scan position whose three bits are not all
  // set is then ruled out by one load. At sixty-four bits per block, one bit
  // per top bits let some twenty times as many positions through to the
  // lookup.
  static constexpr uint32_t kFilterMix = 0x85EBCA6Bu;
  static constexpr uint32_t FilterBits(uint32_t MixedSum) {
    const uint32_t m = MixedSum * kFilterMix;
    return (1u << (m >> 27)) | (1u << ((m >> 22) & 31)) | (1u << ((m >> 17) & 31));
  }
  // The filter test alone: false means no block has this weak sum.
  static bool FilterHas(const uint32_t* Filter, uint32_t Shift, uint32_t CheapSum) {
    const uint32_t mixed = MixCheapSum(CheapSum);
    const uint32_t bits = FilterBits(mixed);
    return (Filter[mixed >> Shift] & bits) == bits;
  }
  bool MayHaveCheapSum(uint32_t CheapSum) const { return FilterHas(FFilter.get(), FFilterShift, CheapSum); }
  const uint32_t* CheapFilter() const { return FFilter.get(); }
  uint32_t CheapFilterShift() const { return FFilterShift; }

 private:
  // The blocks ordered by (mixed weak sum, strong sum); Index is the block's
  // number in the original, its offset being Index * block size. Mixed
  // repeats the blocks' mixed sums in a dense array; Starts[k] is the first
  // block whose mixed sum has k as its top bits, so a lookup searches only a
  // few neighbours. TIndex is 32 bits until an original has 2^32 - 1 blocks.
  template <typename TIndex>
  struct TBlockTable {
    struct TBlock {
      uint32_t Mixed;
      TCardinal128 StrongSum;
      TIndex Index;
    };
    std::vector<TBlock> Blocks;
    std::vector<uint32_t> Mixed;
    std::vector<TIndex> Starts;
    uint32_t StartShift = 32;

    void Sort();
    const TBlock* Find(uint32_t MixedSum, const TCardinal128* StrongSum) const;
  };

  template <typename TIndex>
  bool Lookup(const TBlockTable<TIndex>& Table, uint32_t CheapSum, const TCardinal128* StrongSum,
              int64_t* ByteOffset) const;
  void AddBlock(uint32_t CheapSum, const TCardinal128& StrongSum);
  void BuildFilter();

  int16_t FBlockSize = 0;
  int64_t FTotalSize = 0;
  TCardinal128 FTotalStrongSum{};
  uint64_t FBlockCount = 0;  // records read, repeats included
  TBlockTable<uint32_t> FBlocks;
  TBlockTable<uint64_t> FWideBlocks;  // in use once FBlocks is full
  bool FWide = false;
  // Indexed by the top 32 - FFilterShift bits of a mixed weak sum; two
  // empty words when there are no blocks.
  std::unique_ptr<uint32_t[]> FFilter{new uint32_t[2]{}};
  uint32_t FFilterShift = 31;
};
using TSumMapPtr = std::shared_ptr<TSumMap>;

ISumMapPtr NewSumMap(IInputStream* SumStream);

// Signature stream + modified file -> delta stream.
class TDiffCalcStream : public TRSyncStream, public virtual IEffectiveness {
 public:
  static constexpr int64_t WindowSize = 65536;
  static constexpr int64_t BufferSize = 8 + 65536 + 8 + 8 + 16;
  static constexpr int MaxRecords = 260;

  TDiffCalcStream(IInputStream* SumStream, IInputStreamPtr RawStreamB, ICheckSum128Ptr CheckSumCalc);

  void FillInternalBuffer() override;
  void ReadInternal(void* Dest, int64_t Count) override;
  int64_t BytesSaved() override { return FBytesSaved; }

 protected:
  enum class TRecordKind : uint8_t { Copy, Literal };
  struct TRecord {
    TRecordKind Kind;
    int64_t Offset;
    int64_t Length;
  };

  void WriteInternal(const void* Source, int64_t Len);
  void WriteInt64(int64_t Value);
  void FillWindow();
  void ScanWindow(int64_t B);
  // The strong test of the block at Position, whose weak sum FRawSum the
  // signature holds.
  bool MatchBlock(int64_t Position, int64_t B, int64_t& Offset);
  void AddRecord(TRecordKind Kind, int64_t Length, int64_t Offset);
  void EmitRecords();
  void WriteEndMarker();
  void WriteTotals();

  TSumMapPtr FSumMap;
  int64_t FRawByteCount = 0;
  std::unique_ptr<uint8_t[]> FRawBytes;
  uint32_t FRawSum = 0;
  bool FRawSumIsValid = false;
  std::unique_ptr<uint8_t[]> FBuffer;
  int64_t FTotalSize = 0;
  bool FNoMoreBytes = false;
  bool FStreamEmpty = false;
  int64_t FBytesSaved = 0;
  std::array<TRecord, MaxRecords> FRecords{};
  int FRecordCount = 0;
  TRepeatedWindows FRepeats;
};

ICheckSumInStream128Ptr NewDiffCalcStream(IInputStream* SumStream, IInputStreamPtr RawStreamB);
ICheckSumInStream128Ptr NewDiffCalcStream(IInputStream* SumStream, IInputStreamPtr RawStreamB,
                                          ICheckSum128Ptr CheckSumCalc);

// Delta stream + original -> rebuilt file, proved by size and checksum at
// the end record.
class TReconstructStream : public TRSyncStream {
 public:
  static constexpr int64_t BufferSize = 65544;
  // Longest record accepted; the writer's never exceed 65536.
  static constexpr int64_t MaxRecordLength = 65537;

  TReconstructStream(IInputStreamPtr DiffStream, IRandomInputStreamPtr RawStreamA, ICheckSum128Ptr CheckSumCalc);
  ~TReconstructStream() override;

  int32_t ReadBytes(void* Buffer, int32_t Count, bool ReadFully) override;
  void FillInternalBuffer() override;
  void ReadInternal(void* Dest, int64_t Count) override;
  std::string CheckSumText() override;
  int64_t TotalSize() override;
  TCardinal128 CheckSum() override;
  void CloseSelf() override;

 protected:
  // A record's opening fields; Length 0 for the end record.
  struct TRecordHead {
    bool Copy = false;
    int64_t Length = 0;
    int64_t Offset = 0;
  };

  int64_t ReadInt64();
  TRecordHead ReadRecordHead();
  // The record's bytes to Dest, counted into the totals.
  void ReadRecordBody(const TRecordHead& Head, uint8_t* Dest);
  // The end record's totals compared with the bytes produced.
  void ReadEndRecord();

  std::unique_ptr<uint8_t[]> FBuffer;
  IRandomInputStreamPtr FRawStreamA;
  // Where the last copy left the original; -1 when not known. Nobody else
  // moves the original meanwhile, so a copy that starts here needs no seek.
  int64_t FRawPosition = -1;
  bool FStreamEmpty = false;
  bool FSuccess = false;
  int64_t FTotalSize = 0;
  TCardinal128 FTotalStrongSum{};
};

ICheckSumInStream128Ptr NewReconstructStream(IInputStreamPtr DiffStream, IRandomInputStreamPtr RawStreamA);
ICheckSumInStream128Ptr NewReconstructStream(IInputStreamPtr DiffStream, IRandomInputStreamPtr RawStreamA,
                                             ICheckSum128Ptr CheckSumCalc);
