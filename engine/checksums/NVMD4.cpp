#include "engine/checksums/NVMD4.h"

#include <cstring>

#include "engine/checksums/ChecksumInput.h"

namespace {

constexpr int32_t kBlock = 4096;
const char* const kNilStream = "NVMD4.MD4Hash: parameter \"Stream\" is nil";

inline uint32_t Rol(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

inline uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Rounds of RFC 1320: message word order and shift amounts.
constexpr int kOrder[3][16] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                               {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15},
                               {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15}};
constexpr int kS[3][4] = {{3, 7, 11, 19}, {3, 5, 9, 13}, {3, 9, 11, 15}};
constexpr uint32_t kK[3] = {0, 0x5A827999, 0x6ED9EBA1};

void Transform(TMD4State& st, const uint8_t* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);
  uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
  auto step = [&](uint32_t f, int r, int i) {
    uint32_t t = Rol(a + f + x[kOrder[r][i]] + kK[r], kS[r][i & 3]);
    a = d;
    d = c;
    c = b;
    b = t;
  };
  for (int i = 0; i < 16; ++i) step((b & c) | (~b & d), 0, i);
  for (int i = 0; i < 16; ++i) step((b & c) | (b & d) | (c & d), 1, i);
  for (int i = 0; i < 16; ++i) step(b ^ c ^ d, 2, i);
  st[0] += a;
  st[1] += b;
  st[2] += c;
  st[3] += d;
}

TCardinal128 ToCardinal(const TMD4Digest& d) {
  TCardinal128 r;
  for (int k = 0; k < 4; ++k) r[k] = LoadLE32(d.data() + 4 * k);
  return r;
}

template <typename Feeder>
TMD4Digest Digest(Feeder&& feeder) {
  TMD4Context ctx;
  MD4Init(ctx);
  feeder([&](const uint8_t* p, int32_t n) { MD4Update(ctx, p, n); });
  TMD4Digest d;
  MD4Final(ctx, d);
  return d;
}

}  // namespace

void MD4Init(TMD4Context& Context) {
  Context.State = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  Context.Count = {0, 0};
  Context.Buffer.fill(0);
}

void MD4Update(TMD4Context& Context, const void* Buffer, int32_t Len) {
  if (Len <= 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(Buffer);
  uint32_t have = (Context.Count[0] >> 3) & 63;
  uint32_t bitsLow = static_cast<uint32_t>(Len) << 3;
  Context.Count[0] += bitsLow;
  if (Context.Count[0] < bitsLow) ++Context.Count[1];
  Context.Count[1] += static_cast<uint32_t>(Len) >> 29;
  size_t n = static_cast<size_t>(Len);
  if (have != 0) {
    size_t room = 64 - have;
    if (n < room) {
      std::memcpy(Context.Buffer.data() + have, p, n);
      return;
    }
    std::memcpy(Context.Buffer.data() + have, p, room);
    Transform(Context.State, Context.Buffer.data());
    p += room;
    n -= room;
  }
  for (; n >= 64; n -= 64, p += 64) Transform(Context.State, p);
  if (n != 0) std::memcpy(Context.Buffer.data(), p, n);
}

void MD4Final(TMD4Context& Context, TMD4Digest& Digest) {
  uint8_t bits[8];
  for (int i = 0; i < 4; ++i) {
    bits[i] = static_cast<uint8_t>(Context.Count[0] >> (8 * i));
    bits[4 + i] = static_cast<uint8_t>(Context.Count[1] >> (8 * i));
  }
  uint32_t have = (Context.Count[0] >> 3) & 63;
  uint32_t padLen = have < 56 ? 56 - have : 120 - have;
  static const uint8_t kPadding[64] = {0x80};
  MD4Update(Context, kPadding, static_cast<int32_t>(padLen));
  MD4Update(Context, bits, 8);
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 4; ++i) Digest[4 * k + i] = static_cast<uint8_t>(Context.State[k] >> (8 * i));
  // Nothing of the message may stay behind in the finished context.
  volatile uint8_t* w = reinterpret_cast<volatile uint8_t*>(&Context);
  for (size_t i = 0; i < sizeof(Context); ++i) w[i] = 0;
}

TMD4Digest MD4Hash(const void* Buffer, int32_t Len) {
  return Digest([&](auto&& upd) {
    if (Len > 0) upd(static_cast<const uint8_t*>(Buffer), Len);
  });
}

TMD4Digest MD4Hash(const std::string& s) {
  return Digest(
      [&](auto&& upd) { checksum_input::FeedBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size(), upd); });
}

TMD4Digest MD4Hash(const std::u16string& s) {
  std::vector<uint8_t> b = checksum_input::Utf16Bytes(s);
  return Digest([&](auto&& upd) { checksum_input::FeedBytes(b.data(), b.size(), upd); });
}

TMD4Digest MD4Hash_W(const std::u16string& s) { return MD4Hash(s); }

TMD4Digest MD4Hash(IInputStream* Stream) {
  return Digest([&](auto&& upd) { checksum_input::FeedStream(Stream, kNilStream, kBlock, upd); });
}

TMD4Digest MD4Hash(TStream* Stream) {
  return Digest([&](auto&& upd) { checksum_input::FeedStream(Stream, kNilStream, kBlock, upd); });
}

TMD4Digest MD4Hash(std::FILE* f) {
  return Digest([&](auto&& upd) { checksum_input::FeedFile(f, kBlock, upd); });
}

std::string MD4DigestToStr(const TMD4Digest& Digest) { return Cardinal128ToStr(ToCardinal(Digest)); }

// ------------------------------------------------------------- TMD4Calc

std::string TMD4Calc::CheckSumText(const void* Buff, int32_t Len) { return MD4DigestToStr(MD4Hash(Buff, Len)); }
std::string TMD4Calc::CheckSumText(IInputStream* s) { return MD4DigestToStr(MD4Hash(s)); }
std::string TMD4Calc::CheckSumText(TStream* s) { return MD4DigestToStr(MD4Hash(s)); }
std::string TMD4Calc::CheckSumText(std::FILE* f) { return MD4DigestToStr(MD4Hash(f)); }
std::string TMD4Calc::CheckSumText(const std::string& s) { return MD4DigestToStr(MD4Hash(s)); }
std::string TMD4Calc::CheckSumText(const std::u16string& s) { return MD4DigestToStr(MD4Hash(s)); }
std::string TMD4Calc::CheckSumText_W(const std::u16string& s) { return MD4DigestToStr(MD4Hash_W(s)); }
IChunkCheckSumPtr TMD4Calc::NewChunkCalc() { return NewMD4ChunkCalc(); }
TCardinal128 TMD4Calc::CheckSum(const void* Buff, int32_t Len) { return ToCardinal(MD4Hash(Buff, Len)); }
TCardinal128 TMD4Calc::CheckSum(IInputStream* s) { return ToCardinal(MD4Hash(s)); }
TCardinal128 TMD4Calc::CheckSum(TStream* s) { return ToCardinal(MD4Hash(s)); }
TCardinal128 TMD4Calc::CheckSum(std::FILE* f) { return ToCardinal(MD4Hash(f)); }
TCardinal128 TMD4Calc::CheckSum(const std::string& s) { return ToCardinal(MD4Hash(s)); }
TCardinal128 TMD4Calc::CheckSum(const std::u16string& s) { return ToCardinal(MD4Hash(s)); }
TCardinal128 TMD4Calc::CheckSum_W(const std::u16string& s) { return ToCardinal(MD4Hash_W(s)); }
IChunkCheckSum128Ptr TMD4Calc::NewChunkCalc128() { return NewMD4ChunkCalc(); }

// -------------------------------------------------------- TMD4ChunkCalc

TMD4ChunkCalc::TMD4ChunkCalc() { MD4Init(FContext); }

void TMD4ChunkCalc::Update(const void* Buff, int32_t Len) {
  if (Len <= 0) return;
  MD4Update(FContext, Buff, Len);
  FTotalSize += Len;
}

TCardinal128 TMD4ChunkCalc::CheckSum() {
  // Finish a copy, so that more data may follow.
  TMD4Context copy = FContext;
  TMD4Digest d;
  MD4Final(copy, d);
  return ToCardinal(d);
}

std::string TMD4ChunkCalc::CheckSumText() { return Cardinal128ToStr(CheckSum()); }

// ---------------------------------------------------------- unit state

namespace {

struct TSharedMD4 {
  int Counter = 0;
  ICheckSum128Ptr Calc;
};

TSharedMD4& Shared() {
  static TSharedMD4 s;
  return s;
}

}  // namespace

ICheckSum128Ptr SharedMD4() {
  TSharedMD4& s = Shared();
  if (!s.Calc) s.Calc = std::make_shared<TMD4Calc>();
  return s.Calc;
}

IChunkCheckSum128Ptr NewMD4ChunkCalc() { return std::make_shared<TMD4ChunkCalc>(); }

void NVMD4_Init() {
  TSharedMD4& s = Shared();
  if (s.Counter++ == 0 && !s.Calc) s.Calc = std::make_shared<TMD4Calc>();
}

void NVMD4_Done() {
  TSharedMD4& s = Shared();
  if (s.Counter <= 0) return;
  if (--s.Counter == 0) s.Calc.reset();
}
