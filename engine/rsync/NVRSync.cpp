#include "engine/rsync/NVRSync.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstring>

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

uint32_t Mix32(uint32_t h) {
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

// Hash tables of the signature map are seeded once per process, so that a
// crafted signature stream cannot aim all its keys at one probe chain. No
// output depends on the table layout: lookups are exact.
uint32_t ProcessSeed() {
  static const uint32_t seed = [] {
    static int anchor;
    uint64_t t = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    uint64_t a = reinterpret_cast<uintptr_t>(&anchor);
    return Mix32(static_cast<uint32_t>(t ^ (t >> 32) ^ a ^ (a >> 32)) | 1u);
  }();
  return seed;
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

TSumMap::TSumMap(IInputStream* SumStream) : FSeed(ProcessSeed()) {
  uint8_t b[24];
  SumStream->ReadBuffer(b, 2);
  FBlockSize = static_cast<int16_t>(uint16_t(b[0]) | uint16_t(b[1]) << 8);
  int64_t offset = 0;
  for (;;) {
    uint8_t c;
    SumStream->ReadBuffer(&c, 1);
    int8_t n = static_cast<int8_t>(c);
    if (n == 0) break;
    // A count byte of 128..255 stands for no records.
    for (int k = 0; k < n; ++k) {
      SumStream->ReadBuffer(b, 4);
      SumStream->ReadBuffer(b + 4, 16);
      InsertStrong(TChecksums{GetCardinal128(b + 4), GetUInt32(b)}, offset);
      offset += FBlockSize;
    }
  }
  SumStream->ReadBuffer(b, 8);
  SumStream->ReadBuffer(b + 8, 16);
  FTotalSize = GetInt64(b);
  FTotalStrongSum = GetCardinal128(b + 8);
  BuildCheapSet();
}

size_t TSumMap::StrongSlot(const TChecksums& Key) const {
  uint64_t h = FSeed;
  const uint32_t words[5] = {Key.StrongSum[0], Key.StrongSum[1], Key.StrongSum[2], Key.StrongSum[3], Key.CheapSum};
  for (uint32_t w : words) {
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  return static_cast<size_t>(h) & (FStrongSums.size() - 1);
}

size_t TSumMap::CheapSlot(uint32_t CheapSum) const {
  return Mix32(CheapSum ^ (FSeed * 0x27D4EB2Du)) & (FCheapSums.size() - 1);
}

void TSumMap::GrowStrong() {
  std::vector<TStrongEntry> old;
  old.swap(FStrongSums);
  FStrongSums.assign(old.empty() ? 16 : old.size() * 2, TStrongEntry{});
  for (const TStrongEntry& e : old) {
    if (!e.Used) continue;
    size_t mask = FStrongSums.size() - 1;
    size_t s = StrongSlot(e.Key);
    while (FStrongSums[s].Used) s = (s + 1) & mask;
    FStrongSums[s] = e;
  }
}

void TSumMap::InsertStrong(const TChecksums& Key, int64_t Offset) {
  // Grow before the table is half full; it only grows with records read.
  if ((FStrongCount + 1) * 2 > FStrongSums.size()) GrowStrong();
  size_t mask = FStrongSums.size() - 1;
  size_t s = StrongSlot(Key);
  while (FStrongSums[s].Used) {
    if (FStrongSums[s].Key == Key) {
      FStrongSums[s].Offset = Offset;  // the last occurrence wins
      return;
    }
    s = (s + 1) & mask;
  }
  FStrongSums[s] = TStrongEntry{Key, Offset, true};
  ++FStrongCount;
}

void TSumMap::BuildCheapSet() {
  FCheapSums.assign(NextPow2(std::max<size_t>(16, FStrongCount * 2)), 0u);
  FHasZeroCheap = false;
  if (FStrongCount == 0) {
    FBitmap.assign(1, 0);
    FBitShift = 31;
  } else {
    size_t bits = std::clamp<size_t>(NextPow2(FStrongCount * 64), size_t(1) << 20, size_t(1) << 24);
    int log2 = 0;
    while ((size_t(1) << log2) < bits) ++log2;
    FBitShift = static_cast<uint32_t>(32 - log2);
    FBitmap.assign(bits / 64, 0);
  }
  size_t mask = FCheapSums.size() - 1;
  for (const TStrongEntry& e : FStrongSums) {
    if (!e.Used) continue;
    uint32_t w = e.Key.CheapSum;
    uint32_t h = w * 0x9E3779B1u >> FBitShift;
    FBitmap[h >> 6] |= uint64_t(1) << (h & 63);
    if (w == 0) {
      FHasZeroCheap = true;
      continue;
    }
    size_t s = CheapSlot(w);
    while (FCheapSums[s] != 0 && FCheapSums[s] != w) s = (s + 1) & mask;
    FCheapSums[s] = w;
  }
}

bool TSumMap::LookupCheapSum(uint32_t CheapSum) {
  if (!MayHaveCheapSum(CheapSum)) return false;
  if (CheapSum == 0) return FHasZeroCheap;
  if (FCheapSums.empty()) return false;
  size_t mask = FCheapSums.size() - 1;
  size_t s = CheapSlot(CheapSum);
  while (FCheapSums[s] != 0) {
    if (FCheapSums[s] == CheapSum) return true;
    s = (s + 1) & mask;
  }
  return false;
}

bool TSumMap::LookupStrongSum(const TCardinal128& StrongSum, uint32_t CheapSum, int64_t& ByteOffset) {
  if (FStrongCount == 0) return false;
  const TChecksums key{StrongSum, CheapSum};
  size_t mask = FStrongSums.size() - 1;
  size_t s = StrongSlot(key);
  while (FStrongSums[s].Used) {
    if (FStrongSums[s].Key == key) {
      ByteOffset = FStrongSums[s].Offset;
      return true;
    }
    s = (s + 1) & mask;
  }
  return false;
}

void TSumMap::Clear() {
  std::vector<TStrongEntry>().swap(FStrongSums);
  std::vector<uint32_t>().swap(FCheapSums);
  FStrongCount = 0;
  FHasZeroCheap = false;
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
