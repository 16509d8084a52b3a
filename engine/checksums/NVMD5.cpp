#include "engine/checksums/NVMD5.h"

#include <cstring>

#include "engine/checksums/ChecksumInput.h"

namespace {

constexpr int32_t kBlock = 4096;
const char* const kNilStream = "NVMD5.MD5Hash: parameter \"Stream\" is nil";

inline uint32_t Rol(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

inline uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// BEGIN TRANSFORM
constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kS[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

void Transform(TMD5State& st, const uint8_t* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);
  uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
  // One loop per round, so that each unrolls with its own function.
  auto step = [&](uint32_t f, int i, int g) {
    uint32_t t = d;
    d = c;
    c = b;
    b = b + Rol(a + f + kT[i] + x[g], kS[i >> 4][i & 3]);
    a = t;
  };
  for (int i = 0; i < 16; ++i) step((b & c) | (~b & d), i, i);
  for (int i = 16; i < 32; ++i) step((b & d) | (c & ~d), i, (5 * i + 1) & 15);
  for (int i = 32; i < 48; ++i) step(b ^ c ^ d, i, (3 * i + 5) & 15);
  for (int i = 48; i < 64; ++i) step(c ^ (b | ~d), i, (7 * i) & 15);
  st[0] += a;
  st[1] += b;
  st[2] += c;
  st[3] += d;
}
// END TRANSFORM

TCardinal128 ToCardinal(const TMD5Digest& d) {
  TCardinal128 r;
  for (int k = 0; k < 4; ++k) r[k] = LoadLE32(d.data() + 4 * k);
  return r;
}

template <typename Feeder>
TMD5Digest Digest(Feeder&& feeder) {
  TMD5Context ctx;
  MD5Init(ctx);
  feeder([&](const uint8_t* p, int32_t n) { MD5Update(ctx, p, n); });
  TMD5Digest d;
  MD5Final(ctx, d);
  return d;
}

}  // namespace

void MD5Init(TMD5Context& Context) {
  Context.State = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  Context.Count = {0, 0};
  Context.Buffer.fill(0);
}

void MD5Update(TMD5Context& Context, const void* Buffer, int32_t Len) {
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

void MD5Final(TMD5Context& Context, TMD5Digest& Digest) {
  uint8_t bits[8];
  for (int i = 0; i < 4; ++i) {
    bits[i] = static_cast<uint8_t>(Context.Count[0] >> (8 * i));
    bits[4 + i] = static_cast<uint8_t>(Context.Count[1] >> (8 * i));
  }
  uint32_t have = (Context.Count[0] >> 3) & 63;
  uint32_t padLen = have < 56 ? 56 - have : 120 - have;
  static const uint8_t kPadding[64] = {0x80};
  MD5Update(Context, kPadding, static_cast<int32_t>(padLen));
  MD5Update(Context, bits, 8);
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 4; ++i) Digest[4 * k + i] = static_cast<uint8_t>(Context.State[k] >> (8 * i));
  // Nothing of the message may stay behind in the finished context.
  volatile uint8_t* w = reinterpret_cast<volatile uint8_t*>(&Context);
  for (size_t i = 0; i < sizeof(Context); ++i) w[i] = 0;
}

TMD5Digest MD5Hash(const void* Buffer, int32_t Len) {
  return Digest([&](auto&& upd) {
    if (Len > 0) upd(static_cast<const uint8_t*>(Buffer), Len);
  });
}

TMD5Digest MD5Hash(const std::string& s) {
  return Digest(
      [&](auto&& upd) { checksum_input::FeedBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size(), upd); });
}

TMD5Digest MD5Hash(const std::u16string& s) {
  std::vector<uint8_t> b = checksum_input::Utf16Bytes(s);
  return Digest([&](auto&& upd) { checksum_input::FeedBytes(b.data(), b.size(), upd); });
}

TMD5Digest MD5Hash_W(const std::u16string& s) { return MD5Hash(s); }

TMD5Digest MD5Hash(IInputStream* Stream) {
  return Digest([&](auto&& upd) { checksum_input::FeedStream(Stream, kNilStream, kBlock, upd); });
}

TMD5Digest MD5Hash(TStream* Stream) {
  return Digest([&](auto&& upd) { checksum_input::FeedStream(Stream, kNilStream, kBlock, upd); });
}

TMD5Digest MD5Hash(std::FILE* f) {
  return Digest([&](auto&& upd) { checksum_input::FeedFile(f, kBlock, upd); });
}

std::string MD5DigestToStr(const TMD5Digest& Digest) { return Cardinal128ToStr(ToCardinal(Digest)); }

// ------------------------------------------------------------- TMD5Calc

std::string TMD5Calc::CheckSumText(const void* Buff, int32_t Len) { return MD5DigestToStr(MD5Hash(Buff, Len)); }
std::string TMD5Calc::CheckSumText(IInputStream* s) { return MD5DigestToStr(MD5Hash(s)); }
std::string TMD5Calc::CheckSumText(TStream* s) { return MD5DigestToStr(MD5Hash(s)); }
std::string TMD5Calc::CheckSumText(std::FILE* f) { return MD5DigestToStr(MD5Hash(f)); }
std::string TMD5Calc::CheckSumText(const std::string& s) { return MD5DigestToStr(MD5Hash(s)); }
std::string TMD5Calc::CheckSumText(const std::u16string& s) { return MD5DigestToStr(MD5Hash(s)); }
std::string TMD5Calc::CheckSumText_W(const std::u16string& s) { return MD5DigestToStr(MD5Hash_W(s)); }
IChunkCheckSumPtr TMD5Calc::NewChunkCalc() { return NewMD5ChunkCalc(); }
TCardinal128 TMD5Calc::CheckSum(const void* Buff, int32_t Len) { return ToCardinal(MD5Hash(Buff, Len)); }
TCardinal128 TMD5Calc::CheckSum(IInputStream* s) { return ToCardinal(MD5Hash(s)); }
TCardinal128 TMD5Calc::CheckSum(TStream* s) { return ToCardinal(MD5Hash(s)); }
TCardinal128 TMD5Calc::CheckSum(std::FILE* f) { return ToCardinal(MD5Hash(f)); }
TCardinal128 TMD5Calc::CheckSum(const std::string& s) { return ToCardinal(MD5Hash(s)); }
TCardinal128 TMD5Calc::CheckSum(const std::u16string& s) { return ToCardinal(MD5Hash(s)); }
TCardinal128 TMD5Calc::CheckSum_W(const std::u16string& s) { return ToCardinal(MD5Hash_W(s)); }
IChunkCheckSum128Ptr TMD5Calc::NewChunkCalc128() { return NewMD5ChunkCalc(); }

// -------------------------------------------------------- TMD5ChunkCalc

TMD5ChunkCalc::TMD5ChunkCalc() { MD5Init(FContext); }

void TMD5ChunkCalc::Update(const void* Buff, int32_t Len) {
  if (Len <= 0) return;
  MD5Update(FContext, Buff, Len);
  FTotalSize += Len;
}

TCardinal128 TMD5ChunkCalc::CheckSum() {
  // Finish a copy, so that more data may follow.
  TMD5Context copy = FContext;
  TMD5Digest d;
  MD5Final(copy, d);
  return ToCardinal(d);
}

std::string TMD5ChunkCalc::CheckSumText() { return Cardinal128ToStr(CheckSum()); }

// ---------------------------------------------------------- unit state

namespace {

struct TSharedMD5 {
  int Counter = 0;
  ICheckSum128Ptr Calc;
};

TSharedMD5& Shared() {
  static TSharedMD5 s;
  return s;
}

}  // namespace

ICheckSum128Ptr SharedMD5() {
  TSharedMD5& s = Shared();
  if (!s.Calc) s.Calc = std::make_shared<TMD5Calc>();
  return s.Calc;
}

IChunkCheckSum128Ptr NewMD5ChunkCalc() { return std::make_shared<TMD5ChunkCalc>(); }

void NVMD5_Init() {
  TSharedMD5& s = Shared();
  if (s.Counter++ == 0 && !s.Calc) s.Calc = std::make_shared<TMD5Calc>();
}

void NVMD5_Done() {
  TSharedMD5& s = Shared();
  if (s.Counter <= 0) return;
  if (--s.Counter == 0) s.Calc.reset();
}
