// The frame that MD4 and MD5 share: 64-byte blocks, the bit count in two
// 32-bit words (low first), padding of 0x80 and zeros to 56 mod 64, then the
// 64-bit bit count little-endian; the digest is the four state words,
// little-endian. An algorithm gives only a traits struct:
//   static constexpr TMDState kInitialState;
//   static constexpr const char* kNilStream;   // its unit's nil-stream text
//   static void Transform(TMDState& State, const uint8_t* Block);
// Its unit instantiates the templates below once, next to its Transform, so
// the transform can be inlined into the update loop.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "classlib/ByteOrder.h"
#include "engine/checksums/CheckSumCalc.h"
#include "engine/checksums/ChecksumInput.h"
#include "engine/checksums/NVCheckSum.h"

using TMDState = std::array<uint32_t, 4>;
using TMDCount = std::array<uint32_t, 2>;  // bits processed, low word first
using TMDBuffer = std::array<uint8_t, 64>;
using TMDDigest = std::array<uint8_t, 16>;

namespace md_digest {

inline uint32_t Rol(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

inline TCardinal128 ToCardinal(const TMDDigest& d) {
  TCardinal128 r;
  for (int k = 0; k < 4; ++k) r[k] = GetU32LE(d.data() + 4 * k);
  return r;
}

inline std::string DigestToStr(const TMDDigest& d) { return Cardinal128ToStr(ToCardinal(d)); }

}  // namespace md_digest

// One type per algorithm, so that an MD4 context cannot be finished as MD5.
template <class Traits>
struct TMDContext {
  TMDState State;
  TMDCount Count;
  TMDBuffer Buffer;
};

// The free functions of a digest unit, and its shared calculator.
template <class Traits>
class TMDFunctions {
 public:
  using TContext = TMDContext<Traits>;

  static void Init(TContext& Context);
  static void Update(TContext& Context, const void* Buffer, int32_t Len);
  // Gives the digest and wipes the context.
  static void Final(TContext& Context, TMDDigest& Digest);

  static TMDDigest Hash(const void* Buffer, int32_t Len);
  static TMDDigest Hash(const std::string& s);
  static TMDDigest Hash(const std::u16string& s);
  static TMDDigest Hash(IInputStream* Stream);
  static TMDDigest Hash(TStream* Stream);
  static TMDDigest Hash(std::FILE* f);

  // Created on first use; the unit's start-up and shut-down are counted.
  static ICheckSum128Ptr Shared();
  static IChunkCheckSum128Ptr NewChunkCalc();
  static void UnitInit();
  static void UnitDone();

 private:
  static constexpr int32_t kBlock = 4096;

  template <typename Feeder>
  static TMDDigest Digest(Feeder&& feeder);

  struct TShared {
    int Counter = 0;
    ICheckSum128Ptr Calc;
  };
  static TShared& SharedState();
};

// The one-shot calculator's view of the free functions.
template <class Traits>
struct TMDSource {
  using ICalc = ICheckSum128;
  using F = TMDFunctions<Traits>;
  static IChunkCheckSum128Ptr NewChunk() { return F::NewChunkCalc(); }
  static TCardinal128 Calc(const void* Buff, int32_t Len) { return md_digest::ToCardinal(F::Hash(Buff, Len)); }
  template <class In>
  static TCardinal128 Calc(const In& in) {
    return md_digest::ToCardinal(F::Hash(in));
  }
  static TCardinal128 Calc_W(const std::u16string& s) { return md_digest::ToCardinal(F::Hash(s)); }
};

template <class Traits>
using TMDCalc = TCheckSumCalc<TMDSource<Traits>>;

template <class Traits>
class TMDChunkCalc : public virtual IChunkCheckSum128 {
 public:
  TMDChunkCalc();
  int32_t Bits() override { return 128; }
  void Update(const void* Buff, int32_t Len) override;
  std::string CheckSumText() override;
  int64_t TotalSize() override { return FTotalSize; }
  TCardinal128 CheckSum() override;

 private:
  using F = TMDFunctions<Traits>;
  TMDContext<Traits> FContext;
  int64_t FTotalSize = 0;
};

// ------------------------------------------------------------ TMDFunctions

template <class Traits>
void TMDFunctions<Traits>::Init(TContext& Context) {
  Context.State = Traits::kInitialState;
  Context.Count = {0, 0};
  Context.Buffer.fill(0);
}

template <class Traits>
void TMDFunctions<Traits>::Update(TContext& Context, const void* Buffer, int32_t Len) {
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
    Traits::Transform(Context.State, Context.Buffer.data());
    p += room;
    n -= room;
  }
  for (; n >= 64; n -= 64, p += 64) Traits::Transform(Context.State, p);
  if (n != 0) std::memcpy(Context.Buffer.data(), p, n);
}

template <class Traits>
void TMDFunctions<Traits>::Final(TContext& Context, TMDDigest& Digest) {
  uint8_t bits[8];
  PutU32LE(bits, Context.Count[0]);
  PutU32LE(bits + 4, Context.Count[1]);
  uint32_t have = (Context.Count[0] >> 3) & 63;
  uint32_t padLen = have < 56 ? 56 - have : 120 - have;
  static const uint8_t kPadding[64] = {0x80};
  Update(Context, kPadding, static_cast<int32_t>(padLen));
  Update(Context, bits, 8);
  for (int k = 0; k < 4; ++k) PutU32LE(Digest.data() + 4 * k, Context.State[k]);
  // Nothing of the message may stay behind in the finished context.
  volatile uint8_t* w = reinterpret_cast<volatile uint8_t*>(&Context);
  for (size_t i = 0; i < sizeof(Context); ++i) w[i] = 0;
}

template <class Traits>
template <typename Feeder>
TMDDigest TMDFunctions<Traits>::Digest(Feeder&& feeder) {
  TContext ctx;
  Init(ctx);
  feeder([&](const uint8_t* p, int32_t n) { Update(ctx, p, n); });
  TMDDigest d;
  Final(ctx, d);
  return d;
}

template <class Traits>
TMDDigest TMDFunctions<Traits>::Hash(const void* Buffer, int32_t Len) {
  return Digest([&](auto&& upd) {
    if (Len > 0) upd(static_cast<const uint8_t*>(Buffer), Len);
  });
}

template <class Traits>
TMDDigest TMDFunctions<Traits>::Hash(const std::string& s) {
  return Digest(
      [&](auto&& upd) { checksum_input::FeedBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size(), upd); });
}

template <class Traits>
TMDDigest TMDFunctions<Traits>::Hash(const std::u16string& s) {
  std::vector<uint8_t> b = checksum_input::Utf16Bytes(s);
  return Digest([&](auto&& upd) { checksum_input::FeedBytes(b.data(), b.size(), upd); });
}

template <class Traits>
TMDDigest TMDFunctions<Traits>::Hash(IInputStream* Stream) {
  return Digest([&](auto&& upd) { checksum_input::FeedStream(Stream, Traits::kNilStream, kBlock, upd); });
}

template <class Traits>
TMDDigest TMDFunctions<Traits>::Hash(TStream* Stream) {
  return Digest([&](auto&& upd) { checksum_input::FeedStream(Stream, Traits::kNilStream, kBlock, upd); });
}

template <class Traits>
TMDDigest TMDFunctions<Traits>::Hash(std::FILE* f) {
  return Digest([&](auto&& upd) { checksum_input::FeedFile(f, kBlock, upd); });
}

template <class Traits>
typename TMDFunctions<Traits>::TShared& TMDFunctions<Traits>::SharedState() {
  static TShared s;
  return s;
}

template <class Traits>
ICheckSum128Ptr TMDFunctions<Traits>::Shared() {
  TShared& s = SharedState();
  if (!s.Calc) s.Calc = std::make_shared<TMDCalc<Traits>>();
  return s.Calc;
}

template <class Traits>
IChunkCheckSum128Ptr TMDFunctions<Traits>::NewChunkCalc() {
  return std::make_shared<TMDChunkCalc<Traits>>();
}

template <class Traits>
void TMDFunctions<Traits>::UnitInit() {
  TShared& s = SharedState();
  if (s.Counter++ == 0 && !s.Calc) s.Calc = std::make_shared<TMDCalc<Traits>>();
}

template <class Traits>
void TMDFunctions<Traits>::UnitDone() {
  TShared& s = SharedState();
  if (s.Counter <= 0) return;
  if (--s.Counter == 0) s.Calc.reset();
}

// ------------------------------------------------------------ TMDChunkCalc

template <class Traits>
TMDChunkCalc<Traits>::TMDChunkCalc() {
  F::Init(FContext);
}

template <class Traits>
void TMDChunkCalc<Traits>::Update(const void* Buff, int32_t Len) {
  if (Len <= 0) return;
  F::Update(FContext, Buff, Len);
  FTotalSize += Len;
}

template <class Traits>
TCardinal128 TMDChunkCalc<Traits>::CheckSum() {
  // Finish a copy, so that more data may follow.
  TMDContext<Traits> copy = FContext;
  TMDDigest d;
  F::Final(copy, d);
  return md_digest::ToCardinal(d);
}

template <class Traits>
std::string TMDChunkCalc<Traits>::CheckSumText() {
  return Cardinal128ToStr(CheckSum());
}
