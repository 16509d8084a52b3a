#include "engine/rsync/NVRSync.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstring>
#include <limits>

#include "classlib/SysUtils.h"
#include "engine/checksums/NVCRC.h"

namespace {

std::atomic<int> gInitCount{0};

void PutInt16(uint8_t* p, int16_t v) {
  uint16_t u = static_cast<uint16_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
}

void PutUInt32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

void PutInt64(uint8_t* p, int64_t v) {
  uint64_t u = static_cast<uint64_t>(v);
  for (int k = 0; k < 8; ++k) p[k] = static_cast<uint8_t>(u >> (8 * k));
}

void PutCardinal128(uint8_t* p, const TCardinal128& v) {
  for (int k = 0; k < 4; ++k) PutUInt32(p + 4 * k, v[k]);
}

uint32_t GetUInt32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int64_t GetInt64(const uint8_t* p) {
  uint64_t u = 0;
  for (int k = 7; k >= 0; --k) u = (u << 8) | p[k];
  return static_cast<int64_t>(u);
}

TCardinal128 GetCardinal128(const uint8_t* p) {
  return TCardinal128{GetUInt32(p), GetUInt32(p + 4), GetUInt32(p + 8), GetUInt32(p + 12)};
}

size_t NextPow2(size_t n) {
  size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

}  // namespace

void NVRSync_Init() { gInitCount.fetch_add(1); }

void NVRSync_Done() {
  int c = gInitCount.load();
  while (c > 0 && !gInitCount.compare_exchange_weak(c, c - 1)) {
  }
}

// ---------------------------------------------------------------- weak sum

uint32_t WeakSum(const void* Buff, int32_t Len, uint32_t Seed) {
  const uint8_t* p = static_cast<const uint8_t*>(Buff);
  // Only the low 16 bits of each half count, so plain 32-bit wrap-around is
  // exact; four bytes at a time shorten the dependency chain.
  uint32_t a = Seed & 0xFFFFu;
  uint32_t b = Seed >> 16;
  int32_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: over n chunks, b grows by 16 * n * a0, by 16
  // times the sum of the byte totals before each chunk, and by the bytes
  // weighted 16..1 inside their chunk. Every sum wraps modulo 2^32 or 2^64,
  // which keeps the low 16 bits exact.
  if (Len >= 16) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wLo = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i wHi = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    __m128i vA = zero, vPrefix = zero, vW = zero;
    const int32_t chunks = Len / 16;
    for (int32_t c = 0; c < chunks; ++c, i += 16) {
      vPrefix = _mm_add_epi64(vPrefix, vA);
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      vA = _mm_add_epi64(vA, _mm_sad_epu8(v, zero));
      vW = _mm_add_epi32(vW, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), wLo));
      vW = _mm_add_epi32(vW, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), wHi));
    }
    auto sum64 = [](__m128i x) {
      return static_cast<uint32_t>(_mm_cvtsi128_si32(x)) + static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x, 8)));
    };
    __m128i w2 = _mm_add_epi32(vW, _mm_srli_si128(vW, 8));
    w2 = _mm_add_epi32(w2, _mm_srli_si128(w2, 4));
    b += 16u * static_cast<uint32_t>(chunks) * a + 16u * sum64(vPrefix) + static_cast<uint32_t>(_mm_cvtsi128_si32(w2));
    a += sum64(vA);
  }
#endif
  for (; i + 4 <= Len; i += 4) {
    uint32_t x0 = p[i], x1 = p[i + 1], x2 = p[i + 2], x3 = p[i + 3];
    b += 4 * a + 4 * x0 + 3 * x1 + 2 * x2 + x3;
    a += x0 + x1 + x2 + x3;
  }
  for (; i < Len; ++i) {
    a += p[i];
    b += a;
  }
  return (b << 16) | (a & 0xFFFFu);
}

uint32_t RollWeakSum(uint32_t Sum, int32_t BlockSize, uint8_t OutByte, uint8_t InByte) {
  uint32_t a = Sum & 0xFFFFu;
  uint32_t b = Sum >> 16;
  a = a - OutByte + InByte;
  b = b - static_cast<uint32_t>(BlockSize) * OutByte + a;
  return (b << 16) | (a & 0xFFFFu);
}

// ------------------------------------------------------------ TRSyncStream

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
    int64_t n = std::min<int64_t>(FCount, Count - done);
    ReadInternal(dest + done, n);
    FCount -= n;
    FIndex += n;
    done += static_cast<int32_t>(n);
    if (done == Count) break;
    FillInternalBuffer();
  }
  return done;
}

void TRSyncStream::FillInternalBuffer() {}

void TRSyncStream::ReadInternal(void*, int64_t) {}

std::string TRSyncStream::CheckSumText() { return FTotalCheckSumCalc->CheckSumText(); }

int64_t TRSyncStream::TotalSize() { return FTotalCheckSumCalc->TotalSize(); }

TCardinal128 TRSyncStream::CheckSum() { return FTotalCheckSumCalc->CheckSum(); }

int32_t TRSyncStream::Bits() { return FTotalCheckSumCalc->Bits(); }

// ---------------------------------------------------------- TSumCalcStream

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
    PutUInt32(rec, WeakSum(block, BlockSize, 0));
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
  PutInt64(t, FTotalSize);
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
    PutInt16(b, FBlockSize);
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

// ----------------------------------------------------------------- TSumMap

namespace {

// Reads a signature stream in large pieces: the map takes it a few bytes at
// a time, and a read call per field costs more than the field (a signature
// may be mostly count bytes that hold no records). It reads ahead of the
// map, past the totals when more follows them.
class TSignatureReader {
 public:
  static constexpr size_t Capacity = 0x40000;

  explicit TSignatureReader(IInputStream* Stream)
      : FStream(Stream), FBuffer(new uint8_t[Capacity]), FPos(FBuffer.get()), FEnd(FPos) {}

  // The next Len bytes (at most a record's); the read error when the stream
  // ends before them.
  const uint8_t* Take(size_t Len) {
    if (static_cast<size_t>(FEnd - FPos) < Len) Refill(Len);
    const uint8_t* p = FPos;
    FPos += Len;
    return p;
  }

  // The next count byte of 0 to 127; count bytes of 128 to 255 stand for no
  // records and are passed over.
  int8_t NextCount() {
    for (;;) {
      while (FPos != FEnd && *FPos >= 0x80) ++FPos;
      if (FPos != FEnd) return static_cast<int8_t>(*FPos++);
      Refill(1);
    }
  }

 private:
  void Refill(size_t Need) {
    const size_t left = static_cast<size_t>(FEnd - FPos);
    std::memmove(FBuffer.get(), FPos, left);
    const int32_t got =
        FStream->ReadBytes(FBuffer.get() + left, static_cast<int32_t>(Capacity - left), true);
    FPos = FBuffer.get();
    FEnd = FPos + left + static_cast<size_t>(std::clamp<int32_t>(got, 0, static_cast<int32_t>(Capacity - left)));
    if (static_cast<size_t>(FEnd - FPos) < Need) throw EReadError(SReadError);
  }

  IInputStream* FStream;
  std::unique_ptr<uint8_t[]> FBuffer;
  const uint8_t* FPos;
  const uint8_t* FEnd;
};

}  // namespace

TSumMap::TSumMap(IInputStream* SumStream) {
  TSignatureReader in(SumStream);
  const uint8_t* b = in.Take(2);
  FBlockSize = static_cast<int16_t>(uint16_t(b[0]) | uint16_t(b[1]) << 8);
  for (int8_t n; (n = in.NextCount()) != 0;) {
    for (int k = 0; k < n; ++k) {
      b = in.Take(20);
      AddBlock(GetUInt32(b), GetCardinal128(b + 4));
    }
  }
  b = in.Take(24);
  FTotalSize = GetInt64(b);
  FTotalStrongSum = GetCardinal128(b + 8);
  if (FWide)
    FWideBlocks.Sort();
  else
    FBlocks.Sort();
  BuildBitmap();
}

namespace {

// Sorts by full key and then by index, and keeps the last of equal blocks.
template <typename TBlock>
void SortAndMerge(std::vector<TBlock>& Blocks) {
  std::sort(Blocks.begin(), Blocks.end(), [](const TBlock& x, const TBlock& y) {
    if (x.Mixed != y.Mixed) return x.Mixed < y.Mixed;
    if (x.StrongSum != y.StrongSum) return x.StrongSum < y.StrongSum;
    return x.Index < y.Index;
  });
  size_t n = 0;
  const size_t count = Blocks.size();
  for (size_t k = 0; k < count; ++k) {
    if (k + 1 < count && Blocks[k + 1].Mixed == Blocks[k].Mixed && Blocks[k + 1].StrongSum == Blocks[k].StrongSum)
      continue;
    Blocks[n++] = Blocks[k];
  }
  Blocks.resize(n);
}

// Appends a block read from the signature. A full array is first merged, so
// that repeated blocks take no room; it grows only when that frees too little
// (a quarter at least must come free, which bounds the sorting done).
template <typename TBlock>
void AppendBlock(std::vector<TBlock>& Blocks, const TBlock& Block) {
  if (!Blocks.empty() && Blocks.size() == Blocks.capacity()) {
    const size_t cap = Blocks.capacity();
    SortAndMerge(Blocks);
    if (Blocks.size() > cap - cap / 4) Blocks.reserve(cap * 2);
  }
  Blocks.push_back(Block);
}

}  // namespace

template <typename TIndex>
void TSumMap::TBlockTable<TIndex>::Sort() {
  static_assert(sizeof(TIndex) != 4 || sizeof(TBlock) == 24, "narrow blocks are kept packed");
  SortAndMerge(Blocks);
  if (Blocks.size() <= Blocks.capacity() / 2) Blocks.shrink_to_fit();
  // The mixed sums once more on their own, densely, for the lookups after
  // a bitmap hit; about eight of them per start.
  const size_t n = Blocks.size();
  Mixed.resize(n);
  for (size_t k = 0; k < n; ++k) Mixed[k] = Blocks[k].Mixed;
  int bits = 0;
  while (bits < 31 && (size_t(8) << bits) < n) ++bits;
  StartShift = static_cast<uint32_t>(32 - bits);
  const size_t starts = (size_t(1) << bits) + 1;
  Starts.assign(starts, 0);
  size_t pos = 0;
  for (size_t k = 0; k < starts; ++k) {
    while (pos < n && (uint64_t(Mixed[pos]) >> StartShift) < k) ++pos;
    Starts[k] = static_cast<TIndex>(pos);
  }
}

template <typename TIndex>
const typename TSumMap::TBlockTable<TIndex>::TBlock* TSumMap::TBlockTable<TIndex>::Find(
    uint32_t MixedSum, const TCardinal128* StrongSum) const {
  if (Blocks.empty()) return nullptr;
  // Binary searches, as a crafted signature may crowd one start or one sum.
  const size_t k = static_cast<size_t>(uint64_t(MixedSum) >> StartShift);
  const uint32_t* const m = Mixed.data();
  const uint32_t* const lo = m + Starts[k];
  const uint32_t* const hi = m + Starts[k + 1];
  const uint32_t* p = lo;
  if (hi - lo > 16)
    p = std::lower_bound(lo, hi, MixedSum);
  else
    while (p != hi && *p < MixedSum) ++p;
  if (p == hi || *p != MixedSum) return nullptr;
  const TBlock* const first = Blocks.data() + (p - m);
  if (!StrongSum) return first;
  const TBlock* const last = Blocks.data() + (std::upper_bound(p, hi, MixedSum) - m);
  const TBlock* const q =
      std::partition_point(first, last, [StrongSum](const TBlock& x) { return x.StrongSum < *StrongSum; });
  if (q == last || q->StrongSum != *StrongSum) return nullptr;
  return q;
}

void TSumMap::AddBlock(uint32_t CheapSum, const TCardinal128& StrongSum) {
  const uint32_t mixed = MixCheapSum(CheapSum);
  // The starts hold positions up to the block count, which must fit.
  if (!FWide && FBlockCount == std::numeric_limits<uint32_t>::max()) {
    FWideBlocks.Blocks.reserve(FBlocks.Blocks.size() + 1);
    for (const auto& x : FBlocks.Blocks)
      FWideBlocks.Blocks.push_back(TBlockTable<uint64_t>::TBlock{x.Mixed, x.StrongSum, x.Index});
    decltype(FBlocks.Blocks)().swap(FBlocks.Blocks);
    FWide = true;
  }
  if (FWide)
    AppendBlock(FWideBlocks.Blocks, TBlockTable<uint64_t>::TBlock{mixed, StrongSum, FBlockCount});
  else
    AppendBlock(FBlocks.Blocks, TBlockTable<uint32_t>::TBlock{mixed, StrongSum, static_cast<uint32_t>(FBlockCount)});
  ++FBlockCount;
}

void TSumMap::BuildBitmap() {
  const size_t n = FWide ? FWideBlocks.Blocks.size() : FBlocks.Blocks.size();
  if (n == 0) {
    FBitmap.assign(1, 0);
    FBitShift = 31;
    return;
  }
  size_t bits = std::clamp<size_t>(NextPow2(n * 64), size_t(1) << 20, size_t(1) << 24);
  int log2 = 0;
  while ((size_t(1) << log2) < bits) ++log2;
  FBitShift = static_cast<uint32_t>(32 - log2);
  FBitmap.assign(bits / 64, 0);
  auto mark = [this](uint32_t Mixed) {
    uint32_t h = Mixed >> FBitShift;
    FBitmap[h >> 6] |= uint64_t(1) << (h & 63);
  };
  if (FWide)
    for (const auto& x : FWideBlocks.Blocks) mark(x.Mixed);
  else
    for (const auto& x : FBlocks.Blocks) mark(x.Mixed);
}

template <typename TIndex>
bool TSumMap::Lookup(const TBlockTable<TIndex>& Table, uint32_t CheapSum, const TCardinal128* StrongSum,
                     int64_t* ByteOffset) const {
  const auto* x = Table.Find(MixCheapSum(CheapSum), StrongSum);
  if (!x) return false;
  if (ByteOffset) *ByteOffset = static_cast<int64_t>(x->Index) * FBlockSize;
  return true;
}

bool TSumMap::LookupCheapSum(uint32_t CheapSum) {
  if (!MayHaveCheapSum(CheapSum)) return false;
  return FWide ? Lookup(FWideBlocks, CheapSum, nullptr, nullptr) : Lookup(FBlocks, CheapSum, nullptr, nullptr);
}

bool TSumMap::LookupStrongSum(const TCardinal128& StrongSum, uint32_t CheapSum, int64_t& ByteOffset) {
  if (!MayHaveCheapSum(CheapSum)) return false;
  return FWide ? Lookup(FWideBlocks, CheapSum, &StrongSum, &ByteOffset)
               : Lookup(FBlocks, CheapSum, &StrongSum, &ByteOffset);
}

void TSumMap::Clear() {
  FBlocks = TBlockTable<uint32_t>{};
  FWideBlocks = TBlockTable<uint64_t>{};
  FWide = false;
  FBitmap.assign(1, 0);
  FBitmap.shrink_to_fit();
  FBitShift = 31;
}

ISumMapPtr NewSumMap(IInputStream* SumStream) { return std::make_shared<TSumMap>(SumStream); }

// --------------------------------------------------------- TDiffCalcStream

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
  PutInt64(b, Value);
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
  if (!FSumMap->LookupCheapSum(FRawSum)) return false;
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
    // this window lets us test. The bitmap and its shift stay fixed during
    // the scan, so they are kept in locals for the hot loop.
    const int64_t last = exhausted ? fill - B : fill - B - 1;
    const int64_t start = i;
    const uint64_t* bitmap = map.CheapBitmap();
    const uint32_t shift = map.CheapBitShift();
    const uint8_t* p = w + i;
    const uint8_t* const pLast = w + last;
    uint32_t a = FRawSum & 0xFFFFu;
    uint32_t b = FRawSum >> 16;
    bool matched = false;
    int64_t offset = 0;
    for (;;) {
      const uint32_t sum = (b << 16) | (a & 0xFFFFu);
      if (TSumMap::BitmapHas(bitmap, shift, sum)) {
        FRawSum = sum;
        if (MatchBlock(p - w, B, offset)) {
          matched = true;
          break;
        }
      }
      if (p == pLast) break;
      const uint32_t out = p[0];
      a = a - out + p[B];
      b = b - b32 * out + a;
      ++p;
    }
    i = p - w;
    if (!matched) {
      // A miss at the last position: roll on into the byte after the
      // window's last block, or, with no byte left, drop the sum.
      if (exhausted) {
        FRawSumIsValid = false;
      } else {
        const uint32_t out = p[0];
        a = a - out + p[B];
        b = b - b32 * out + a;
      }
      ++i;
    }
    if (FRawSumIsValid) FRawSum = (b << 16) | (a & 0xFFFFu);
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
  PutInt64(t, FTotalSize);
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

// ------------------------------------------------------ TReconstructStream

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
  return GetInt64(b);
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
      FRawStreamA->SetPosition(offset);
      FRawStreamA->ReadBuffer(FBuffer.get(), static_cast<int32_t>(n));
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
