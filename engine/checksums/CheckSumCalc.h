// One-shot calculators built from a source that gives the value of each input
// kind. The calculator only turns values into text and answers the interface;
// the width (32, 64 or 128 bits) fixes the value type, the text form and the
// name of the typed running-calculator factory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/checksums/NVCheckSum.h"

template <class ICalc>
struct TCheckSumWidth;

template <>
struct TCheckSumWidth<ICheckSum32> {
  using TValue = uint32_t;
  using IChunk = IChunkCheckSum32;
  static constexpr int32_t kBits = 32;
  static std::string Text(uint32_t v) { return Cardinal32ToStr(v); }
};

template <>
struct TCheckSumWidth<ICheckSum64> {
  using TValue = TCardinal64;
  using IChunk = IChunkCheckSum64;
  static constexpr int32_t kBits = 64;
  static std::string Text(const TCardinal64& v) { return Cardinal64ToStr(v); }
};

template <>
struct TCheckSumWidth<ICheckSum128> {
  using TValue = TCardinal128;
  using IChunk = IChunkCheckSum128;
  static constexpr int32_t kBits = 128;
  static std::string Text(const TCardinal128& v) { return Cardinal128ToStr(v); }
};

// The typed factory has a name of its own per width.
template <class Source, class ICalc>
class TTypedChunkFactory;

template <class Source>
class TTypedChunkFactory<Source, ICheckSum32> : public virtual ICheckSum32 {
 public:
  IChunkCheckSum32Ptr NewChunkCalc32() override { return Source::NewChunk(); }
};

template <class Source>
class TTypedChunkFactory<Source, ICheckSum64> : public virtual ICheckSum64 {
 public:
  IChunkCheckSum64Ptr NewChunkCalc64() override { return Source::NewChunk(); }
};

template <class Source>
class TTypedChunkFactory<Source, ICheckSum128> : public virtual ICheckSum128 {
 public:
  IChunkCheckSum128Ptr NewChunkCalc128() override { return Source::NewChunk(); }
};

// Source gives: using ICalc (the interface); Calc(Buff, Len); Calc(x) for the
// stream, file and string kinds; Calc_W(UTF-16 string); and a static NewChunk()
// making its running calculator. Its constructors are the calculator's.
template <class Source>
class TCheckSumCalc : public TTypedChunkFactory<Source, typename Source::ICalc>, private Source {
  using W = TCheckSumWidth<typename Source::ICalc>;
  using TValue = typename W::TValue;

 public:
  using Source::Source;

  int32_t Bits() override { return W::kBits; }
  std::string CheckSumText(const void* Buff, int32_t Len) override { return W::Text(this->Calc(Buff, Len)); }
  std::string CheckSumText(IInputStream* s) override { return W::Text(this->Calc(s)); }
  std::string CheckSumText(TStream* s) override { return W::Text(this->Calc(s)); }
  std::string CheckSumText(std::FILE* f) override { return W::Text(this->Calc(f)); }
  std::string CheckSumText(const std::string& s) override { return W::Text(this->Calc(s)); }
  std::string CheckSumText(const std::u16string& s) override { return W::Text(this->Calc(s)); }
  std::string CheckSumText_W(const std::u16string& s) override { return W::Text(this->Calc_W(s)); }
  IChunkCheckSumPtr NewChunkCalc() override { return Source::NewChunk(); }
  TValue CheckSum(const void* Buff, int32_t Len) override { return this->Calc(Buff, Len); }
  TValue CheckSum(IInputStream* s) override { return this->Calc(s); }
  TValue CheckSum(TStream* s) override { return this->Calc(s); }
  TValue CheckSum(std::FILE* f) override { return this->Calc(f); }
  TValue CheckSum(const std::string& s) override { return this->Calc(s); }
  TValue CheckSum(const std::u16string& s) override { return this->Calc(s); }
  TValue CheckSum_W(const std::u16string& s) override { return this->Calc_W(s); }
};
