/*
 * Computes CRC-32, two variants that widen each byte to two, and 64-bit and 128-bit checksums
 * built from two or four CRC-32 lanes that take the input bytes in turn. Streams, files and
 * strings are fed piece by piece to a buffer function, and a lambda carries the running value,
 * plus the lane index for the 64-bit and 128-bit sums, from one piece to the next. The 128-bit
 * path first aligns to lane 0, then offers the data to a folding kernel, then uses the slicing
 * tables, and finishes byte by byte. Checksums are passed in and out in finished form and inverted
 * only inside, so results can be chained and a start value of 0 works. The end of the file keeps
 * one shared set of calculators over one engine, built on first need and released by counted
 * calls.
 */
#include "engine/checksums/NVCRC.h"

#include <vector>

#include "classlib/ByteOrder.h"
#include "engine/checksums/CRC128Fold.h"
#include "engine/checksums/ChecksumInput.h"

namespace {

// The polynomial in bit-reversed form, which is why the register shifts right and the low bit
// decides whether to XOR.
constexpr uint32_t kPoly = 0xEDB88320u;

// Slicing tables: row 0 is the plain byte table; row j advances a CRC by j
// further zero bytes. Built at compile time, so they exist before any
// start-up code runs and need no lock.
constexpr int kSlices = 16;
using TSliceTables = std::array<std::array<uint32_t, 256>, kSlices>;

// Row 0 takes each byte value through eight shift steps. For i = 128, seven plain shifts leave 1
// and the eighth yields kPoly, so t[0][128] is 0xEDB88320, while t[0][0] stays 0.
constexpr TSliceTables MakeSliceTables() {
  TSliceTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPoly : c >> 1;
    t[0][i] = c;
  }
  // Each entry is the one from the row before, pushed through one more zero byte, so row j - 1 has
  // to be complete before row j is filled.
  for (int j = 1; j < kSlices; ++j)
    for (int i = 0; i < 256; ++i) t[j][i] = (t[j - 1][i] >> 8) ^ t[0][t[j - 1][i] & 0xFF];
  return t;
}

constexpr TSliceTables kSliceTables = MakeSliceTables();
constexpr const std::array<uint32_t, 256>& kTable0 = kSliceTables[0];

// Four interleaved CRC-32 lanes over whole blocks of 4*N bytes, lane k taking
// byte k of every 32-bit word. Each lane runs slicing-by-N over its own N
// bytes of the block; the four lanes are independent, so their table loads
// overlap. Lanes hold inverted (running) values.
template <int N>
void Lanes4Blocks(uint32_t (&lane)[4], const uint8_t* p, size_t blocks) {
  // The lower bound is needed because the running CRC has four bytes, all of which must be mixed
  // into the first four data bytes. The upper bound keeps the row index N - 1 - i inside the
  // tables.
  static_assert(N >= 4 && N <= kSlices);
  uint32_t l0 = lane[0], l1 = lane[1], l2 = lane[2], l3 = lane[3];
  const auto& T = kSliceTables;
  for (; blocks != 0; --blocks, p += 4 * N) {
    // The loops are unrolled whatever the optimisation level: left rolled (as
    // -O2 and -Os leave them) the lanes no longer overlap and the whole CRC
    // runs at about half its speed.
    uint32_t w[N];
#pragma GCC unroll 16
    // The little-endian load puts byte k of each word at bits 8*k, so a shift of 0, 8, 16 or 24 in
    // step selects the lane.
    for (int i = 0; i < N; ++i) w[i] = GetU32LE(p + 4 * i);
    auto step = [&](uint32_t c, int sh) {
      uint32_t r = 0;
#pragma GCC unroll 4
      // A byte uses the row that matches how many bytes of its lane follow it in the block. With N
      // = 16, byte 0 has 15 behind it and uses row 15; bytes 0 to 3 also absorb the old CRC,
      // lowest byte first.
      for (int i = 0; i < 4; ++i) r ^= T[N - 1 - i][((w[i] >> sh) ^ (c >> (8 * i))) & 0xFF];
#pragma GCC unroll 16
      // The old CRC is used up after four bytes, so the rest are looked up alone; the last byte,
      // with none behind it, uses row 0.
      for (int i = 4; i < N; ++i) r ^= T[N - 1 - i][(w[i] >> sh) & 0xFF];
      return r;
    };
    l0 = step(l0, 0);
    l1 = step(l1, 8);
    l2 = step(l2, 16);
    l3 = step(l3, 24);
  }
  lane[0] = l0;
  lane[1] = l1;
  lane[2] = l2;
  lane[3] = l3;
}

// Plain lane-by-lane steps for the unaligned head and the tail.
inline void LanesBytes(uint32_t (&lane)[4], const uint8_t* p, size_t n, int32_t& index) {
  // The index is masked on entry, so a caller may pass a value outside 0..3.
  int32_t k = index & 3;
  for (size_t i = 0; i < n; ++i) {
    lane[k] = (lane[k] >> 8) ^ kTable0[(lane[k] ^ p[i]) & 0xFF];
    k = (k + 1) & 3;
  }
  // Left in 0..3 and naming the lane that the next byte belongs to, which lets a later call go on
  // in mid-word.
  index = k;
}

// The lanes' running values after the 16 bytes that a fold leaves of each:
// one slicing step from a zero state.
void TakeResidue(uint32_t (&lane)[4], const crc128_fold::TResidue& rest) {
  // The old lane values are overwritten, not mixed in, so the fold must already have worked them
  // into the residue. Byte i has 15 - i bytes after it and therefore uses that row.
  for (int k = 0; k < 4; ++k) {
    uint32_t c = 0;
    for (int i = 0; i < 16; ++i) c ^= kSliceTables[15 - i][rest[k][i]];
    lane[k] = c;
  }
}

// Example without a fold: index 1 and n = 200 give a head of 3 bytes, three 64-byte blocks from
// the remaining 197, and a tail of 5 bytes in lanes 0, 1, 2, 3, 0. The index ends at 1, the same
// as (1 + 200) & 3.
void Crc128Update(uint32_t (&lane)[4], const uint8_t* p, size_t n, int32_t& index) {
  // Bring the lane index to 0 so that whole blocks start on lane 0.
  size_t head = static_cast<size_t>((4 - (index & 3)) & 3);
  // Input too short to reach lane 0 is used up here; n becomes 0 and the index keeps its place in
  // the middle of a word.
  if (head > n) head = n;
  LanesBytes(lane, p, head, index);
  p += head;
  n -= head;
  crc128_fold::TResidue rest;
  // A result of 0 means nothing was folded and rest is not read. Otherwise the count must be a
  // multiple of 4: the index is not adjusted here, and the code below goes on from lane 0.
  if (size_t taken = crc128_fold::Ways.Kernel()(lane, p, n, rest)) {
    TakeResidue(lane, rest);
    p += taken;
    n -= taken;
  }
  constexpr int kN = 16;
  constexpr size_t kBlock = 4 * kN;
  // Picks up whatever the fold did not take, which is the whole input when it took nothing.
  size_t blocks = n / kBlock;
  if (blocks != 0) {
    Lanes4Blocks<kN>(lane, p, blocks);
    p += blocks * kBlock;
    n -= blocks * kBlock;
  }
  // At most 63 bytes are left here. This call also sets the final index, as the block steps above
  // always end on a word boundary.
  LanesBytes(lane, p, n, index);
}

const char* const kNil32 = "NVCRC.TCRCUtil.CalcCRC32: parameter \"s\" is nil";
const char* const kNil32Wide = "NVCRC.TCRCUtil.CalcCRC32_Wide: parameter \"s\" is nil";
const char* const kNil32WideLC = "NVCRC.TCRCUtil.CalcCRC32_WideLowerCase: parameter \"s\" is nil";
const char* const kNil64 = "NVCRC.TCRCUtil.CalcCRC64: parameter \"s\" is nil";
const char* const kNil128 = "NVCRC.TCRCUtil.CalcCRC128: parameter \"s\" is nil";

using checksum_input::FeedBytes;
using checksum_input::FeedFile;
using checksum_input::Utf16Bytes;

// The nil text goes along to FeedStream, so that an error names the public function that was
// called.
template <typename F>
void ReadAll(IInputStream* s, int32_t bufSize, const char* nilText, F&& feed) {
  checksum_input::FeedStream(s, nilText, bufSize, feed);
}

// A class-library stream is read through a non-owning input stream over it.
template <typename F>
void ReadAll(TStream* s, int32_t bufSize, const char* nilText, F&& feed) {
  // Tested before the wrapper is made, so a nil stream is reported with the caller's own text.
  if (s == nullptr) throw ENVValidation(nilText);
  // The wrapper has to live until FeedStream returns; the caller still owns s afterwards.
  IInputStreamPtr in = NewInputStream(s, false);
  checksum_input::FeedStream(in.get(), nilText, bufSize, feed);
}

template <typename F>
void ReadAll(std::FILE* f, int32_t bufSize, F&& feed) {
  FeedFile(f, bufSize, feed);
}

}  // namespace

// ---------------------------------------------------------------- TCRCUtil

TCRCUtil::TCRCUtil() { FTable = kTable0; }

// crc is a finished checksum, 0 for a new one. Inverting on both entry and exit lets calls chain:
// the CRC of "ab" equals the CRC of "b" continued from that of "a". The nine bytes "123456789"
// give 0xCBF43926, and a Len of 0 or less returns crc unchanged.
uint32_t TCRCUtil::CalcCRC32(const void* Buff, int32_t Len, uint32_t crc) {
  const uint8_t* p = static_cast<const uint8_t*>(Buff);
  uint32_t c = ~crc;
  for (int32_t i = 0; i < Len; ++i) c = (c >> 8) ^ FTable[(c ^ p[i]) & 0xFF];
  return ~c;
}

// Each piece continues from the finished value of the one before, so the result does not depend on
// how the reads divide the data. If no piece arrives the result is 0.
uint32_t TCRCUtil::CalcCRC32(IInputStream* s) {
  uint32_t crc = 0;
  ReadAll(s, FBufSize, kNil32, [&](const uint8_t* p, int32_t n) { crc = CalcCRC32(p, n, crc); });
  return crc;
}

uint32_t TCRCUtil::CalcCRC32(TStream* s) {
  uint32_t crc = 0;
  ReadAll(s, FBufSize, kNil32, [&](const uint8_t* p, int32_t n) { crc = CalcCRC32(p, n, crc); });
  return crc;
}

uint32_t TCRCUtil::CalcCRC32(std::FILE* f) {
  uint32_t crc = 0;
  ReadAll(f, FBufSize, [&](const uint8_t* p, int32_t n) { crc = CalcCRC32(p, n, crc); });
  return crc;
}

uint32_t TCRCUtil::CalcCRC32(const std::string& s) {
  uint32_t crc = 0;
  FeedBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size(),
            [&](const uint8_t* p, int32_t n) { crc = CalcCRC32(p, n, crc); });
  return crc;
}

// Hashes the bytes that Utf16Bytes produces; b must stay alive while FeedBytes reads from it.
uint32_t TCRCUtil::CalcCRC32(const std::u16string& s) {
  std::vector<uint8_t> b = Utf16Bytes(s);
  uint32_t crc = 0;
  FeedBytes(b.data(), b.size(), [&](const uint8_t* p, int32_t n) { crc = CalcCRC32(p, n, crc); });
  return crc;
}

uint32_t TCRCUtil::CalcCRC32_W(const std::u16string& s) { return CalcCRC32(s); }

// Feeds every byte followed by a zero byte, so 8-bit text is hashed as if each character were a
// 16-bit little-endian unit. "AB" gives the same value as CalcCRC32 over 41 00 42 00.
uint32_t TCRCUtil::CalcCRC32_Wide(const void* Buff, int32_t Len, uint32_t crc) {
  const uint8_t* p = static_cast<const uint8_t*>(Buff);
  uint32_t c = ~crc;
  for (int32_t i = 0; i < Len; ++i) {
    c = (c >> 8) ^ FTable[(c ^ p[i]) & 0xFF];
    // The step for the added zero byte: XOR with 0 changes nothing, so the register alone picks
    // the table entry.
    c = (c >> 8) ^ FTable[c & 0xFF];
  }
  return ~c;
}

uint32_t TCRCUtil::CalcCRC32_Wide(IInputStream* s) {
  uint32_t crc = 0;
  ReadAll(s, FBufSize, kNil32Wide, [&](const uint8_t* p, int32_t n) { crc = CalcCRC32_Wide(p, n, crc); });
  return crc;
}

uint32_t TCRCUtil::CalcCRC32_Wide(TStream* s) {
  uint32_t crc = 0;
  ReadAll(s, FBufSize, kNil32Wide, [&](const uint8_t* p, int32_t n) { crc = CalcCRC32_Wide(p, n, crc); });
  return crc;
}

uint32_t TCRCUtil::CalcCRC32_Wide(std::FILE* f) {
  uint32_t crc = 0;
  ReadAll(f, FBufSize, [&](const uint8_t* p, int32_t n) { crc = CalcCRC32_Wide(p, n, crc); });
  return crc;
}

uint32_t TCRCUtil::CalcCRC32_Wide(const std::string& s) {
  uint32_t crc = 0;
  FeedBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size(),
            [&](const uint8_t* p, int32_t n) { crc = CalcCRC32_Wide(p, n, crc); });
  return crc;
}

// The widening is defined for 8-bit input only, so a UTF-16 string is refused with an exception
// and no value is returned.
uint32_t TCRCUtil::CalcCRC32_Wide(const std::u16string&) {
  throw ENVValidation("NVCRC.TCRCUtil.CalcCRC32_Wide: not supported");
}

uint32_t TCRCUtil::CalcCRC32_Wide_W(const std::u16string&) {
  throw ENVValidation("NVCRC.TCRCUtil.CalcCRC32_Wide_W: not supported");
}

// Same widening as CalcCRC32_Wide, after lowering the letters A to Z. "Ab" and "aB" both hash as
// 61 00 62 00.
uint32_t TCRCUtil::CalcCRC32_WideLowerCase(const void* Buff, int32_t Len, uint32_t crc) {
  const uint8_t* p = static_cast<const uint8_t*>(Buff);
  uint32_t c = ~crc;
  for (int32_t i = 0; i < Len; ++i) {
    uint8_t b = p[i];
    // Only 0x41..0x5A change, so the result does not depend on a locale; bytes from 0x80 up pass
    // through as they are.
    if (b >= 0x41 && b <= 0x5A) b = static_cast<uint8_t>(b + 0x20);
    c = (c >> 8) ^ FTable[(c ^ b) & 0xFF];
    c = (c >> 8) ^ FTable[c & 0xFF];
  }
  return ~c;
}

uint32_t TCRCUtil::CalcCRC32_WideLowerCase(IInputStream* s) {
  uint32_t crc = 0;
  ReadAll(s, FBufSize, kNil32WideLC,
          [&](const uint8_t* p, int32_t n) { crc = CalcCRC32_WideLowerCase(p, n, crc); });
  return crc;
}

uint32_t TCRCUtil::CalcCRC32_WideLowerCase(TStream* s) {
  uint32_t crc = 0;
  ReadAll(s, FBufSize, kNil32WideLC,
          [&](const uint8_t* p, int32_t n) { crc = CalcCRC32_WideLowerCase(p, n, crc); });
  return crc;
}

uint32_t TCRCUtil::CalcCRC32_WideLowerCase(std::FILE* f) {
  uint32_t crc = 0;
  ReadAll(f, FBufSize, [&](const uint8_t* p, int32_t n) { crc = CalcCRC32_WideLowerCase(p, n, crc); });
  return crc;
}

uint32_t TCRCUtil::CalcCRC32_WideLowerCase(const std::string& s) {
  uint32_t crc = 0;
  FeedBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size(),
            [&](const uint8_t* p, int32_t n) { crc = CalcCRC32_WideLowerCase(p, n, crc); });
  return crc;
}

uint32_t TCRCUtil::CalcCRC32_WideLowerCase(const std::u16string&) {
  throw ENVValidation("NVCRC.TCRCUtil.CalcCRC32_WideLowerCase: not supported");
}

uint32_t TCRCUtil::CalcCRC32_WideLowerCase_W(const std::u16string&) {
  throw ENVValidation("NVCRC.TCRCUtil.CalcCRC32_WideLowerCase_W: not supported");
}

// Two CRC-32 lanes taking alternate bytes, not a CRC with a 64-bit polynomial. From Index 0,
// "abcd" puts a and c in lane 0, b and d in lane 1. Index comes back as 0 or 1 and must be handed
// on with the value, or a piece of odd length would swap the lanes of all that follows.
TCardinal64 TCRCUtil::CalcCRC64(const void* Buff, int32_t Len, const TCardinal64& crc, int32_t& Index) {
  const uint8_t* p = static_cast<const uint8_t*>(Buff);
  uint32_t lane[2] = {~crc[0], ~crc[1]};
  int32_t k = Index & 1;
  for (int32_t i = 0; i < Len; ++i) {
    lane[k] = (lane[k] >> 8) ^ FTable[(lane[k] ^ p[i]) & 0xFF];
    k ^= 1;
  }
  Index = k;
  return TCardinal64{~lane[0], ~lane[1]};
}

// A complete checksum from zero; the final lane index is dropped, so use the four-argument form to
// continue.
TCardinal64 TCRCUtil::CalcCRC64(const void* Buff, int32_t Len) {
  int32_t index = 0;
  return CalcCRC64(Buff, Len, TCardinal64{0, 0}, index);
}

TCardinal64 TCRCUtil::CalcCRC64(IInputStream* s) {
  TCardinal64 crc{0, 0};
  int32_t index = 0;
  // index lives outside the lambda because a piece may have an odd length, and the next one then
  // has to start on lane 1.
  ReadAll(s, FBufSize, kNil64, [&](const uint8_t* p, int32_t n) { crc = CalcCRC64(p, n, crc, index); });
  return crc;
}

TCardinal64 TCRCUtil::CalcCRC64(TStream* s) {
  TCardinal64 crc{0, 0};
  int32_t index = 0;
  ReadAll(s, FBufSize, kNil64, [&](const uint8_t* p, int32_t n) { crc = CalcCRC64(p, n, crc, index); });
  return crc;
}

TCardinal64 TCRCUtil::CalcCRC64(std::FILE* f) {
  TCardinal64 crc{0, 0};
  int32_t index = 0;
  ReadAll(f, FBufSize, [&](const uint8_t* p, int32_t n) { crc = CalcCRC64(p, n, crc, index); });
  return crc;
}

TCardinal64 TCRCUtil::CalcCRC64(const std::string& s) {
  TCardinal64 crc{0, 0};
  int32_t index = 0;
  FeedBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size(),
            [&](const uint8_t* p, int32_t n) { crc = CalcCRC64(p, n, crc, index); });
  return crc;
}

TCardinal64 TCRCUtil::CalcCRC64(const std::u16string& s) {
  std::vector<uint8_t> b = Utf16Bytes(s);
  TCardinal64 crc{0, 0};
  int32_t index = 0;
  FeedBytes(b.data(), b.size(), [&](const uint8_t* p, int32_t n) { crc = CalcCRC64(p, n, crc, index); });
  return crc;
}

TCardinal64 TCRCUtil::CalcCRC64_W(const std::u16string& s) { return CalcCRC64(s); }

// The leading :: is needed: without it the name would find this member and the call would recurse
// without end. The other three text conversions rely on the same thing.
std::string TCRCUtil::Cardinal64ToStr(const TCardinal64& Value) { return ::Cardinal64ToStr(Value); }

TCardinal64 TCRCUtil::StrToCardinal64(const std::string& Value) { return ::StrToCardinal64(Value); }

// A lane that receives no byte returns its input value, since the two inversions cancel: one byte
// from a zero start at Index 0 leaves words 1 to 3 at 0.
TCardinal128 TCRCUtil::CalcCRC128(const void* Buff, int32_t Len, const TCardinal128& crc, int32_t& Index) {
  uint32_t lane[4] = {~crc[0], ~crc[1], ~crc[2], ~crc[3]};
  int32_t index = Index & 3;
  // The test must come before the cast, as a negative Len would turn into a huge size_t.
  if (Len > 0) Crc128Update(lane, static_cast<const uint8_t*>(Buff), static_cast<size_t>(Len), index);
  Index = index;
  return TCardinal128{~lane[0], ~lane[1], ~lane[2], ~lane[3]};
}

TCardinal128 TCRCUtil::CalcCRC128(const void* Buff, int32_t Len) {
  int32_t index = 0;
  return CalcCRC128(Buff, Len, TCardinal128{0, 0, 0, 0}, index);
}

TCardinal128 TCRCUtil::CalcCRC128(IInputStream* s) {
  TCardinal128 crc{0, 0, 0, 0};
  int32_t index = 0;
  ReadAll(s, FBufSize, kNil128, [&](const uint8_t* p, int32_t n) { crc = CalcCRC128(p, n, crc, index); });
  return crc;
}

TCardinal128 TCRCUtil::CalcCRC128(TStream* s) {
  TCardinal128 crc{0, 0, 0, 0};
  int32_t index = 0;
  ReadAll(s, FBufSize, kNil128, [&](const uint8_t* p, int32_t n) { crc = CalcCRC128(p, n, crc, index); });
  return crc;
}

TCardinal128 TCRCUtil::CalcCRC128(std::FILE* f) {
  TCardinal128 crc{0, 0, 0, 0};
  int32_t index = 0;
  ReadAll(f, FBufSize, [&](const uint8_t* p, int32_t n) { crc = CalcCRC128(p, n, crc, index); });
  return crc;
}

TCardinal128 TCRCUtil::CalcCRC128(const std::string& s) {
  TCardinal128 crc{0, 0, 0, 0};
  int32_t index = 0;
  FeedBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size(),
            [&](const uint8_t* p, int32_t n) { crc = CalcCRC128(p, n, crc, index); });
  return crc;
}

TCardinal128 TCRCUtil::CalcCRC128(const std::u16string& s) {
  std::vector<uint8_t> b = Utf16Bytes(s);
  TCardinal128 crc{0, 0, 0, 0};
  int32_t index = 0;
  FeedBytes(b.data(), b.size(), [&](const uint8_t* p, int32_t n) { crc = CalcCRC128(p, n, crc, index); });
  return crc;
}

TCardinal128 TCRCUtil::CalcCRC128_W(const std::u16string& s) { return CalcCRC128(s); }

std::string TCRCUtil::Cardinal128ToStr(const TCardinal128& Value) { return ::Cardinal128ToStr(Value); }

TCardinal128 TCRCUtil::StrToCardinal128(const std::string& Value) { return ::StrToCardinal128(Value); }

int32_t TCRCUtil::GetBufferSize() { return FBufSize; }

// Rounds up to a multiple of 16 and keeps the result between 4096 and 2147483632. So 1 and
// negative values give 4096, and 4097 gives 4112.
void TCRCUtil::SetBufferSize(int32_t Value) {
  // Computed in 64 bits so that values near the top of the range do not wrap.
  int64_t v = (static_cast<int64_t>(Value) + 15) & ~int64_t{15};
  // v is already a multiple of 16, so this catches everything below 4096, including zero and
  // negative results.
  if (v <= 4080) v = 4096;
  // For INT32_MAX the rounding gives 2147483648, which does not fit; the largest multiple of 16
  // that does is 2147483632.
  if (v > INT32_MAX) v = INT32_MAX & ~int32_t{15};
  FBufSize = static_cast<int32_t>(v);
}

bool TCRCUtil::SameHash(uint32_t Hash1, uint32_t Hash2) { return Hash1 == Hash2; }
bool TCRCUtil::SameHash(const TCardinal64& Hash1, const TCardinal64& Hash2) { return SameCardinal64(Hash1, Hash2); }
bool TCRCUtil::SameHash(const TCardinal128& Hash1, const TCardinal128& Hash2) {
  return SameCardinal128(Hash1, Hash2);
}

// ------------------------------------------------------------ unit functions

namespace {

// Created says whether the five pointers are filled, and Counter holds the number of open
// NVCRC_Init calls. They are separate because SharedCRC128 may fill the set without any
// NVCRC_Init.
struct TSharedCRCs {
  bool Created = false;
  int Counter = 0;
  ICheckSum32Ptr CRC32;
  ICheckSum32Ptr CRC32_Wide;
  ICheckSum32Ptr CRC32_WideLowerCase;
  ICheckSum64Ptr CRC64;
  ICheckSum128Ptr CRC128;
};

// A function-local object, so it is ready whenever the first caller comes,
// whatever the order of other units' start-up.
TSharedCRCs& Shared() {
  static TSharedCRCs s;
  return s;
}

}  // namespace

ICRCUtilPtr NewCRCUtil() { return std::make_shared<TCRCUtil>(); }

// All five calculators share one engine. Calling this again replaces the set, while holders of
// earlier pointers keep their objects.
void InitSharedCRCs() {
  TSharedCRCs& s = Shared();
  ICRCUtilPtr util = NewCRCUtil();
  s.CRC32 = std::make_shared<TCRC32>(util);
  s.CRC32_Wide = std::make_shared<TCRC32_Wide>(util);
  s.CRC32_WideLowerCase = std::make_shared<TCRC32_WideLowerCase>(util);
  s.CRC64 = std::make_shared<TCRC64>(util);
  s.CRC128 = std::make_shared<TCRC128>(util);
  s.Created = true;
}

// Creates the set without touching Counter. The returned pointer shares ownership, so it stays
// usable after NVCRC_Done has released the set.
ICheckSum128Ptr SharedCRC128() {
  TSharedCRCs& s = Shared();
  if (!s.Created) InitSharedCRCs();
  return s.CRC128;
}

IChunkCheckSum128Ptr NewChunkCRC128() { return std::make_shared<TChunkCRC128>(NewCRCUtil()); }
IChunkCheckSum32Ptr NewChunkCRC32() { return std::make_shared<TChunkCRC32>(NewCRCUtil()); }
IChunkCheckSum32Ptr NewChunkCRC32_Wide() { return std::make_shared<TChunkCRC32_Wide>(NewCRCUtil()); }
IChunkCheckSum32Ptr NewChunkCRC32_WideLowerCase() {
  return std::make_shared<TChunkCRC32_WideLowerCase>(NewCRCUtil());
}
IChunkCheckSum64Ptr NewChunkCRC64() { return std::make_shared<TChunkCRC64>(NewCRCUtil()); }

void NVCRC_Init() {
  TSharedCRCs& s = Shared();
  // The counter goes up on every call, but a set that SharedCRC128 has already built is kept.
  if (s.Counter++ == 0 && !s.Created) InitSharedCRCs();
}

void NVCRC_Done() {
  TSharedCRCs& s = Shared();
  // A surplus call does nothing, so the counter cannot go below zero and spoil a later NVCRC_Init.
  if (s.Counter <= 0) return;
  // After two NVCRC_Init calls the first NVCRC_Done only lowers the count from 2 to 1; the second
  // releases the set.
  if (--s.Counter == 0) {
    // Cleared so that the next SharedCRC128 or first NVCRC_Init builds a new set and does not use
    // the emptied pointers.
    s.Created = false;
    s.CRC128.reset();
    s.CRC64.reset();
    s.CRC32_WideLowerCase.reset();
    s.CRC32_Wide.reset();
    s.CRC32.reset();
  }
}
