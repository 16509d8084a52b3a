// Checksum abstractions of the delta engine: one-shot calculators, running
// calculators, checksumming input streams, and the text forms of the values.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "classlib/Classes.h"
#include "engine/streams/NVGenUtil.h"
#include "engine/streams/NVStreams.h"

class IChunkCheckSum;
class IChunkCheckSum32;
class IChunkCheckSum64;
class IChunkCheckSum128;
using IChunkCheckSumPtr = std::shared_ptr<IChunkCheckSum>;
using IChunkCheckSum32Ptr = std::shared_ptr<IChunkCheckSum32>;
using IChunkCheckSum64Ptr = std::shared_ptr<IChunkCheckSum64>;
using IChunkCheckSum128Ptr = std::shared_ptr<IChunkCheckSum128>;

// The seven input kinds: a memory buffer; an IInputStream read to its end; a
// TStream read from its position to its end; an open binary file (std::FILE*)
// read from its position; an 8-bit string's bytes; a UTF-16 string's code
// units as little-endian bytes; and the same again for the _W forms.
class ICheckSum : public virtual IInterface {
 public:
  virtual int32_t Bits() = 0;
  virtual std::string CheckSumText(const void* Buff, int32_t Len) = 0;
  virtual std::string CheckSumText(IInputStream* s) = 0;
  virtual std::string CheckSumText(TStream* s) = 0;
  virtual std::string CheckSumText(std::FILE* f) = 0;
  virtual std::string CheckSumText(const std::string& s) = 0;
  virtual std::string CheckSumText(const std::u16string& s) = 0;
  virtual std::string CheckSumText_W(const std::u16string& s) = 0;
  virtual IChunkCheckSumPtr NewChunkCalc() = 0;
};

// The typed running-calculator factory of the three derived interfaces is
// NewChunkCalc32/64/128: C++ cannot give NewChunkCalc a second return type.
// Both factories of a calculator make the same kind of running calculator.
class ICheckSum32 : public virtual ICheckSum {
 public:
  virtual uint32_t CheckSum(const void* Buff, int32_t Len) = 0;
  virtual uint32_t CheckSum(IInputStream* s) = 0;
  virtual uint32_t CheckSum(TStream* s) = 0;
  virtual uint32_t CheckSum(std::FILE* f) = 0;
  virtual uint32_t CheckSum(const std::string& s) = 0;
  virtual uint32_t CheckSum(const std::u16string& s) = 0;
  virtual uint32_t CheckSum_W(const std::u16string& s) = 0;
  virtual IChunkCheckSum32Ptr NewChunkCalc32() = 0;
};

class ICheckSum64 : public virtual ICheckSum {
 public:
  virtual TCardinal64 CheckSum(const void* Buff, int32_t Len) = 0;
  virtual TCardinal64 CheckSum(IInputStream* s) = 0;
  virtual TCardinal64 CheckSum(TStream* s) = 0;
  virtual TCardinal64 CheckSum(std::FILE* f) = 0;
  virtual TCardinal64 CheckSum(const std::string& s) = 0;
  virtual TCardinal64 CheckSum(const std::u16string& s) = 0;
  virtual TCardinal64 CheckSum_W(const std::u16string& s) = 0;
  virtual IChunkCheckSum64Ptr NewChunkCalc64() = 0;
};

class ICheckSum128 : public virtual ICheckSum {
 public:
  virtual TCardinal128 CheckSum(const void* Buff, int32_t Len) = 0;
  virtual TCardinal128 CheckSum(IInputStream* s) = 0;
  virtual TCardinal128 CheckSum(TStream* s) = 0;
  virtual TCardinal128 CheckSum(std::FILE* f) = 0;
  virtual TCardinal128 CheckSum(const std::string& s) = 0;
  virtual TCardinal128 CheckSum(const std::u16string& s) = 0;
  virtual TCardinal128 CheckSum_W(const std::u16string& s) = 0;
  virtual IChunkCheckSum128Ptr NewChunkCalc128() = 0;
};
using ICheckSumPtr = std::shared_ptr<ICheckSum>;
using ICheckSum32Ptr = std::shared_ptr<ICheckSum32>;
using ICheckSum64Ptr = std::shared_ptr<ICheckSum64>;
using ICheckSum128Ptr = std::shared_ptr<ICheckSum128>;

class IChunkCheckSum : public virtual IInterface {
 public:
  virtual int32_t Bits() = 0;
  // Len of 0 or less does nothing.
  virtual void Update(const void* Buff, int32_t Len) = 0;
  virtual std::string CheckSumText() = 0;
  virtual int64_t TotalSize() = 0;
};

class IChunkCheckSum32 : public virtual IChunkCheckSum {
 public:
  virtual uint32_t CheckSum() = 0;
};
class IChunkCheckSum64 : public virtual IChunkCheckSum {
 public:
  virtual TCardinal64 CheckSum() = 0;
};
class IChunkCheckSum128 : public virtual IChunkCheckSum {
 public:
  virtual TCardinal128 CheckSum() = 0;
};

class ICheckSumInStream : public virtual IInputStream {
 public:
  virtual int32_t Bits() = 0;
  virtual std::string CheckSumText() = 0;
  virtual int64_t TotalSize() = 0;
};

class ICheckSumInStream128 : public virtual ICheckSumInStream {
 public:
  virtual TCardinal128 CheckSum() = 0;
};
using ICheckSumInStreamPtr = std::shared_ptr<ICheckSumInStream>;
using ICheckSumInStream128Ptr = std::shared_ptr<ICheckSumInStream128>;

// Text forms and parsing.
std::string Cardinal128ToStr(const TCardinal128& Value);
std::string Cardinal64ToStr(const TCardinal64& Value);
std::string Cardinal32ToStr(uint32_t Value);
TCardinal128 StrToCardinal128(const std::string& Value);
TCardinal64 StrToCardinal64(const std::string& Value);
uint8_t HexCharToByte(char c);
inline bool SameCardinal64(const TCardinal64& a, const TCardinal64& b) { return a == b; }
inline bool SameCardinal128(const TCardinal128& a, const TCardinal128& b) { return a == b; }
