// The reference model of the delta writer (ReferenceDelta.h). The scan is
// written plainly; what is kept fast here is only the model's own
// bookkeeping, which says nothing about the engine: the original's blocks
// (or the signature's records) are held in one sorted array behind a bit
// filter on the weak sum, so that a position whose weak sum no block has
// costs one bit test, and a caller may keep the strong sums of its modified
// file's blocks from call to call (TStrongSums).
#include "tests/common/ReferenceDelta.h"

#include <algorithm>
#include <cstdio>

namespace reference_delta {

namespace {

void PutLE(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

void PutSum(std::vector<uint8_t>& out, const TCardinal128& s) {
  for (uint32_t e : s) PutLE(out, e, 4);
}

uint64_t GetLE(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int k = bytes - 1; k >= 0; --k) v = v << 8 | p[k];
  return v;
}

// The blocks of a signature by weak sum: sorted, with a bit filter in front
// (at least 64 bits a block, so that a weak sum no block has passes it
// rarely).
template <typename TValue>
class TBlockList {
 public:
  struct TEntry {
    uint32_t Weak;
    TValue Value;
  };

  // `entries` in the order of their blocks in the original; of those with
  // the same weak sum, Same(a, b) says which hold the same block: only the
  // last of each is kept, as the signature map keeps it.
  template <typename TSame>
  void Assign(std::vector<TEntry>& entries, TSame&& Same) {
    std::stable_sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) { return a.Weak < b.Weak; });
    FEntries.clear();
    for (size_t k = 0; k < entries.size();) {
      const size_t group = FEntries.size();
      size_t e = k;
      for (; e < entries.size() && entries[e].Weak == entries[k].Weak; ++e) {
        bool found = false;
        for (size_t g = group; g < FEntries.size() && !found; ++g)
          if (Same(FEntries[g].Value, entries[e].Value)) {
            FEntries[g] = entries[e];  // the last occurrence
            found = true;
          }
        if (!found) FEntries.push_back(entries[e]);
      }
      k = e;
    }
    size_t bits = 4096;
    int shift = 64 - 12;
    while (bits < 64 * FEntries.size()) bits *= 2, --shift;
    FShift = shift;
    FFilter.assign(bits / 64, 0);
    for (const TEntry& e : FEntries) {
      const uint64_t h = Hash(e.Weak);
      FFilter[h >> 6] |= uint64_t{1} << (h & 63);
    }
  }

  // The entries of this weak sum: [first, last).
  bool Find(uint32_t weak, const TEntry*& first, const TEntry*& last) const {
    const uint64_t h = Hash(weak);
    if (!(FFilter[h >> 6] >> (h & 63) & 1)) return false;
    const TEntry* begin = FEntries.data();
    const TEntry* end = begin + FEntries.size();
    first = std::lower_bound(begin, end, weak, [](const TEntry& a, uint32_t w) { return a.Weak < w; });
    last = first;
    while (last != end && last->Weak == weak) ++last;
    return first != last;
  }

 private:
  uint64_t Hash(uint32_t weak) const { return (uint64_t{weak} * 0x9E3779B97F4A7C15ull) >> FShift; }

  std::vector<TEntry> FEntries;
  std::vector<uint64_t> FFilter;
  int FShift = 52;
};

// The scan. Match(block, weak, offset) says whether the block of B bytes at
// `block`, whose weak sum is `weak`, is a block of the original, and where.
// The end record's checksum is `knownTotal` when given (the total sum of
// these very bytes), else computed and, with `totalOut`, handed back.
template <typename TMatch>
void Scan(const uint8_t* modified, size_t size, int64_t B, TMatch&& Match, ICheckSum128& strong,
          std::vector<uint8_t>& out, int64_t* bytesSaved, const TCardinal128* knownTotal = nullptr,
          TCardinal128* totalOut = nullptr) {
  struct TRecord {
    bool Copy;
    int64_t Offset;  // a literal's position in the window, a copy's in the original
    int64_t Length;
  };
  std::vector<TRecord> records;
  auto add = [&](bool copy, int64_t length, int64_t offset) {
    if (!records.empty() && records.back().Copy == copy && records.back().Offset + records.back().Length == offset) {
      records.back().Length += length;
      return;
    }
    records.push_back({copy, offset, length});
  };
  out.clear();
  int64_t saved = 0;
  const IChunkCheckSum128Ptr total = knownTotal ? nullptr : strong.NewChunkCalc128();
  size_t start = 0;  // the window's first byte in the file
  size_t fill = 0;   // bytes in the window
  bool exhausted = false;
  for (;;) {
    // Refill: the window topped up; a short read means the file is exhausted.
    const size_t read = start + fill;
    const size_t want = static_cast<size_t>(kWindow) - fill;
    const size_t got = want < size - read ? want : size - read;
    if (got > 0 && total) total->Update(modified + read, static_cast<int32_t>(got));
    fill += got;
    if (got < want) exhausted = true;
    if (fill == 0) break;
    const uint8_t* w = modified + start;
    const int64_t n = static_cast<int64_t>(fill);
    records.clear();
    if (B < kSmallestMatchedBlock) {
      add(false, n, 0);
    } else {
      // A block is tested at every position up to `last`: while more may
      // come, only with a byte after it.
      const int64_t last = exhausted ? n - B : n - B - 1;
      int64_t i = 0;
      int64_t literalFrom = 0;  // the literal bytes since the last record: [literalFrom, i)
      uint32_t sum = i <= last ? WeakSum(w, static_cast<size_t>(B)) : 0;
      while (i <= last) {
        int64_t offset = 0;
        if (Match(w + i, sum, offset)) {
          if (i > literalFrom) add(false, i - literalFrom, literalFrom);
          add(true, B, offset);
          saved += B;
          i += B;
          literalFrom = i;
          if (i <= last) sum = WeakSum(w + i, static_cast<size_t>(B));
        } else {
          ++i;
          if (i <= last) sum = RollWeakSum(sum, static_cast<uint32_t>(B), w[i - 1], w[i - 1 + B]);
        }
      }
      // Once the file is exhausted, the bytes left are literals too.
      const int64_t end = exhausted ? n : i;
      if (end > literalFrom) add(false, end - literalFrom, literalFrom);
    }
    int64_t consumed = 0;
    for (const TRecord& r : records) {
      if (r.Copy) {
        PutLE(out, static_cast<uint64_t>(-r.Length), 8);
        PutLE(out, static_cast<uint64_t>(r.Offset), 8);
      } else {
        PutLE(out, static_cast<uint64_t>(r.Length), 8);
        out.insert(out.end(), w + r.Offset, w + r.Offset + r.Length);
      }
      consumed += r.Length;
    }
    start += static_cast<size_t>(consumed);
    fill -= static_cast<size_t>(consumed);
  }
  PutLE(out, 0, 8);
  PutLE(out, size, 8);
  const TCardinal128 sum = knownTotal ? *knownTotal : total->CheckSum();
  PutSum(out, sum);
  if (totalOut) *totalOut = sum;
  if (bytesSaved) *bytesSaved = saved;
}

}  // namespace

// What ReferenceDeltaOfSignature needs of a TStrongSums.
struct TStrongSumsAccess {
  using TTable = TStrongSums::TTable;
  static constexpr size_t kTables = 8;

  // Forgets everything unless the cache is of these bytes.
  static void Bind(TStrongSums& c, const uint8_t* modified, size_t size) {
    if (c.FModified.size() == size && std::equal(modified, modified + size, c.FModified.begin())) return;
    c.FModified.assign(modified, modified + size);
    for (TStrongSums::TTable& t : c.FTables) t.Strong = nullptr;
    c.FTotals.clear();
  }

  static const TCardinal128* Total(TStrongSums& c, const ICheckSum128* strong) {
    for (const TStrongSums::TTotal& t : c.FTotals)
      if (t.Strong == strong) return &t.Sum;
    return nullptr;
  }

  static void KeepTotal(TStrongSums& c, const ICheckSum128* strong, const TCardinal128& sum) {
    c.FTotals.push_back({strong, sum});
  }

  // The table of these sums, made afresh in place of the least recently
  // used one when there is none.
  static TStrongSums::TTable& Table(TStrongSums& c, const ICheckSum128* strong, int64_t B) {
    ++c.FUses;
    TStrongSums::TTable* oldest = nullptr;
    for (TStrongSums::TTable& t : c.FTables) {
      if (t.Strong == strong && t.B == B) {
        t.LastUse = c.FUses;
        return t;
      }
      if (!oldest || t.LastUse < oldest->LastUse) oldest = &t;
    }
    if (c.FTables.size() < kTables) {
      c.FTables.emplace_back();
      oldest = &c.FTables.back();
    }
    TStrongSums::TTable& t = *oldest;
    t.Strong = strong;
    t.B = B;
    t.LastUse = c.FUses;
    t.Sums.resize(c.FModified.size());
    t.Known.assign((c.FModified.size() + 63) / 64, 0);
    return t;
  }
};

void ReferenceDelta(const uint8_t* original, size_t originalSize, const uint8_t* modified, size_t modifiedSize,
                    ICheckSum128& strong, std::vector<uint8_t>& out, int64_t* bytesSaved) {
  const int64_t B = BlockSizeOf(static_cast<int64_t>(originalSize));
  // By weak sum, the original's blocks of distinct bytes, each at the offset
  // of its last occurrence.
  using TList = TBlockList<int64_t>;
  static thread_local std::vector<TList::TEntry> entryStore;
  static thread_local TList blockStore;
  std::vector<TList::TEntry>& entries = entryStore;
  TList& blocks = blockStore;
  entries.clear();
  const size_t b = static_cast<size_t>(B);
  if (B >= kSmallestMatchedBlock)
    for (size_t off = 0; off + b <= originalSize; off += b)
      entries.push_back({WeakSum(original + off, b), static_cast<int64_t>(off)});
  blocks.Assign(entries, [&](int64_t x, int64_t y) { return std::memcmp(original + x, original + y, b) == 0; });
  auto match = [&](const uint8_t* block, uint32_t weak, int64_t& offset) {
    const TList::TEntry *first, *last;
    if (!blocks.Find(weak, first, last)) return false;
    for (const TList::TEntry* e = first; e != last; ++e)
      if (std::memcmp(block, original + e->Value, b) == 0) {
        offset = e->Value;
        return true;
      }
    return false;
  };
  Scan(modified, modifiedSize, B, match, strong, out, bytesSaved);
}

bool ReferenceDeltaOfSignature(const uint8_t* signature, size_t signatureSize, const uint8_t* modified,
                               size_t modifiedSize, ICheckSum128& strong, std::vector<uint8_t>& out,
                               int64_t* bytesSaved, TStrongSums* sums) {
  out.clear();
  struct TBlock {
    TCardinal128 Strong;
    int64_t Offset;
  };
  using TList = TBlockList<TBlock>;
  static thread_local std::vector<TList::TEntry> entryStore;
  static thread_local TList blockStore;
  std::vector<TList::TEntry>& entries = entryStore;
  TList& blocks = blockStore;
  entries.clear();
  size_t at = 0;
  auto has = [&](size_t n) { return signatureSize - at >= n; };
  if (!has(2)) return false;
  const int64_t B = static_cast<int16_t>(GetLE(signature, 2));
  at = 2;
  int64_t offset = 0;
  for (;;) {
    if (!has(1)) return false;
    const auto count = static_cast<int8_t>(signature[at++]);
    if (count == 0) break;
    for (int k = 0; k < count; ++k) {
      if (!has(20)) return false;
      const auto weak = static_cast<uint32_t>(GetLE(signature + at, 4));
      TCardinal128 s;
      for (int e = 0; e < 4; ++e) s[e] = static_cast<uint32_t>(GetLE(signature + at + 4 + 4 * e, 4));
      at += 20;
      entries.push_back({weak, {s, offset}});
      offset += B;
    }
  }
  if (!has(24)) return false;
  blocks.Assign(entries, [](const TBlock& x, const TBlock& y) { return x.Strong == y.Strong; });
  if (sums) TStrongSumsAccess::Bind(*sums, modified, modifiedSize);
  TStrongSumsAccess::TTable* table = nullptr;
  auto strongOf = [&](const uint8_t* block) {
    if (!sums) return strong.CheckSum(block, static_cast<int32_t>(B));
    if (!table) table = &TStrongSumsAccess::Table(*sums, &strong, B);
    const size_t p = static_cast<size_t>(block - modified);
    uint64_t& known = table->Known[p >> 6];
    const uint64_t bit = uint64_t{1} << (p & 63);
    if (!(known & bit)) {
      table->Sums[p] = strong.CheckSum(block, static_cast<int32_t>(B));
      known |= bit;
    }
    return table->Sums[p];
  };
  auto match = [&](const uint8_t* block, uint32_t weak, int64_t& off) {
    const TList::TEntry *first, *last;
    if (!blocks.Find(weak, first, last)) return false;
    const TCardinal128 s = strongOf(block);
    for (const TList::TEntry* e = first; e != last; ++e)
      if (e->Value.Strong == s) {
        off = e->Value.Offset;
        return true;
      }
    return false;
  };
  const TCardinal128* knownTotal = sums ? TStrongSumsAccess::Total(*sums, &strong) : nullptr;
  TCardinal128 total;
  Scan(modified, modifiedSize, B, match, strong, out, bytesSaved, knownTotal, &total);
  if (sums && !knownTotal) TStrongSumsAccess::KeepTotal(*sums, &strong, total);
  return true;
}

std::vector<uint8_t> SignatureOf(const uint8_t* original, size_t size, int64_t B, ICheckSum128& strong) {
  std::vector<uint8_t> s;
  PutLE(s, static_cast<uint64_t>(B), 2);
  const size_t b = static_cast<size_t>(B);
  const size_t count = b ? size / b : 0;
  for (size_t m = 0; m < count;) {
    const size_t n = count - m < 16 ? count - m : 16;
    s.push_back(static_cast<uint8_t>(n));
    for (size_t k = 0; k < n; ++k, ++m) {
      PutLE(s, WeakSum(original + m * b, b), 4);
      PutSum(s, strong.CheckSum(original + m * b, static_cast<int32_t>(b)));
    }
  }
  s.push_back(0);
  PutLE(s, size, 8);
  const IChunkCheckSum128Ptr total = strong.NewChunkCalc128();
  for (size_t k = 0; k < size; k += 1 << 30)
    total->Update(original + k, static_cast<int32_t>(size - k < (1u << 30) ? size - k : 1u << 30));
  PutSum(s, total->CheckSum());
  return s;
}

std::string FirstDifference(const uint8_t* got, size_t gotSize, const uint8_t* want, size_t wantSize) {
  if (gotSize == wantSize && std::memcmp(got, want, gotSize) == 0) return {};
  auto describe = [](const uint8_t* p, size_t size, size_t at) -> std::string {
    char t[160];
    if (size - at < 8) {
      std::snprintf(t, sizeof t, "%zu bytes, no whole record", size - at);
      return t;
    }
    const auto l = static_cast<int64_t>(GetLE(p + at, 8));
    if (l > 0)
      std::snprintf(t, sizeof t, "literal of %lld bytes", static_cast<long long>(l));
    else if (l == 0)
      std::snprintf(t, sizeof t, "end record (size %lld)",
                    size - at >= 16 ? static_cast<long long>(GetLE(p + at + 8, 8)) : -1LL);
    else
      std::snprintf(t, sizeof t, "copy of %lld bytes from %lld", -static_cast<long long>(l),
                    size - at >= 16 ? static_cast<long long>(GetLE(p + at + 8, 8)) : -1LL);
    return t;
  };
  // Both streams are walked record by record while they hold the same
  // record.
  size_t at = 0;
  int64_t position = 0;
  for (size_t record = 0;; ++record) {
    const size_t rest = gotSize - at < wantSize - at ? gotSize - at : wantSize - at;
    size_t len = 0;
    int64_t covers = 0;
    if (gotSize >= at && wantSize >= at && rest >= 8) {
      const auto l = static_cast<int64_t>(GetLE(got + at, 8));
      len = l > 0 ? 8 + static_cast<size_t>(l) : l < 0 ? 16 : 32;
      covers = l > 0 ? l : -l;
      if (len > rest || std::memcmp(got + at, want + at, len) != 0) len = 0;
    }
    if (len == 0) {
      char t[96];
      std::snprintf(t, sizeof t, "record %zu, at byte %lld of the modified file: ", record,
                    static_cast<long long>(position));
      return t + ("engine " + describe(got, gotSize, at)) + ", model " + describe(want, wantSize, at);
    }
    at += len;
    position += covers;
  }
}

}  // namespace reference_delta
