// The signature map: a whole signature stream read into one sorted array of
// its distinct blocks, with a filter over the weak sums in front.
#include <algorithm>
#include <cstring>
#include <limits>

#include "classlib/ByteOrder.h"
#include "classlib/SysUtils.h"
#include "engine/rsync/NVRSync.h"
#include "engine/rsync/NVRSyncInternal.h"

namespace {

size_t NextPow2(size_t n) {
  size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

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
  FBlockSize = GetI16LE(b);
  for (int8_t n; (n = in.NextCount()) != 0;) {
    for (int k = 0; k < n; ++k) {
      b = in.Take(20);
      AddBlock(GetU32LE(b), GetCardinal128(b + 4));
    }
  }
  b = in.Take(24);
  FTotalSize = GetI64LE(b);
  FTotalStrongSum = GetCardinal128(b + 8);
  if (FWide)
    FWideBlocks.Sort();
  else
    FBlocks.Sort();
  BuildFilter();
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
  // a filter hit; about eight of them per start.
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

void TSumMap::BuildFilter() {
  const size_t n = FWide ? FWideBlocks.Blocks.size() : FBlocks.Blocks.size();
  if (n == 0) {
    FFilter.reset(new uint32_t[2]{});
    FFilterShift = 31;
    return;
  }
  // Sixty-four bits per block, in words of 32.
  const size_t words = std::clamp<size_t>(NextPow2(n * 2), size_t(1) << 15, size_t(1) << 19);
  int log2 = 0;
  while ((size_t(1) << log2) < words) ++log2;
  FFilterShift = static_cast<uint32_t>(32 - log2);
  // An array, cleared in one memset: the fuzz harnesses keep large arrays
  // from run to run, where a large vector was mapped afresh for every map
  // and filled word by word.
  FFilter.reset(new uint32_t[words]);
  std::memset(FFilter.get(), 0, words * sizeof(uint32_t));
  auto mark = [this](uint32_t Mixed) { FFilter[Mixed >> FFilterShift] |= FilterBits(Mixed); };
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
  FFilter.reset(new uint32_t[2]{});
  FFilterShift = 31;
}

ISumMapPtr NewSumMap(IInputStream* SumStream) { return std::make_shared<TSumMap>(SumStream); }
