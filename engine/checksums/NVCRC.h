// CRC checksums: the CRC engine, CRC128 (four interleaved CRC-32 lanes),
// CRC32 variants and CRC64.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/checksums/NVCheckSum.h"

// The CRC engine: one CRC-32 table and every CRC computation of the unit.
// Overloads of one name take the input kinds in the order of ICheckSum:
// buffer, IInputStream, TStream, open binary file, 8-bit string, UTF-16
// string, and the _W form of a UTF-16 string.
class ICRCUtil : public virtual IInterface {
 public:

  virtual uint32_t CalcCRC32(const void* Buff, int32_t Len, uint32_t crc) = 0;
  virtual uint32_t CalcCRC32(IInputStream* s) = 0;
  virtual uint32_t CalcCRC32(TStream* s) = 0;
  virtual uint32_t CalcCRC32(std::FILE* f) = 0;
  virtual uint32_t CalcCRC32(const std::string& s) = 0;
  virtual uint32_t CalcCRC32(const std::u16string& s) = 0;
  virtual uint32_t CalcCRC32_W(const std::u16string& s) = 0;

  virtual uint32_t CalcCRC32_Wide(const void* Buff, int32_t Len, uint32_t crc) = 0;
  virtual uint32_t CalcCRC32_Wide(IInputStream* s) = 0;
  virtual uint32_t CalcCRC32_Wide(TStream* s) = 0;
  virtual uint32_t CalcCRC32_Wide(std::FILE* f) = 0;
  virtual uint32_t CalcCRC32_Wide(const std::string& s) = 0;
  virtual uint32_t CalcCRC32_Wide(const std::u16string& s) = 0;
  virtual uint32_t CalcCRC32_Wide_W(const std::u16string& s) = 0;

  virtual uint32_t CalcCRC32_WideLowerCase(const void* Buff, int32_t Len, uint32_t crc) = 0;
  virtual uint32_t CalcCRC32_WideLowerCase(IInputStream* s) = 0;
  virtual uint32_t CalcCRC32_WideLowerCase(TStream* s) = 0;
  virtual uint32_t CalcCRC32_WideLowerCase(std::FILE* f) = 0;
  virtual uint32_t CalcCRC32_WideLowerCase(const std::string& s) = 0;
  virtual uint32_t CalcCRC32_WideLowerCase(const std::u16string& s) = 0;
  virtual uint32_t CalcCRC32_WideLowerCase_W(const std::u16string& s) = 0;

  // crc and Index are the running value and lane to continue from; Index
  // comes back advanced past the data.
  virtual TCardinal64 CalcCRC64(const void* Buff, int32_t Len, const TCardinal64& crc, int32_t& Index) = 0;
  virtual TCardinal64 CalcCRC64(const void* Buff, int32_t Len) = 0;
  virtual TCardinal64 CalcCRC64(IInputStream* s) = 0;
  virtual TCardinal64 CalcCRC64(TStream* s) = 0;
  virtual TCardinal64 CalcCRC64(std::FILE* f) = 0;
  virtual TCardinal64 CalcCRC64(const std::string& s) = 0;
  virtual TCardinal64 CalcCRC64(const std::u16string& s) = 0;
  virtual TCardinal64 CalcCRC64_W(const std::u16string& s) = 0;
  virtual std::string Cardinal64ToStr(const TCardinal64& Value) = 0;
  virtual TCardinal64 StrToCardinal64(const std::string& Value) = 0;

  virtual TCardinal128 CalcCRC128(const void* Buff, int32_t Len, const TCardinal128& crc, int32_t& Index) = 0;
  virtual TCardinal128 CalcCRC128(const void* Buff, int32_t Len) = 0;
  virtual TCardinal128 CalcCRC128(IInputStream* s) = 0;
  virtual TCardinal128 CalcCRC128(TStream* s) = 0;
  virtual TCardinal128 CalcCRC128(std::FILE* f) = 0;
  virtual TCardinal128 CalcCRC128(const std::string& s) = 0;
  virtual TCardinal128 CalcCRC128(const std::u16string& s) = 0;
  virtual TCardinal128 CalcCRC128_W(const std::u16string& s) = 0;
  virtual std::string Cardinal128ToStr(const TCardinal128& Value) = 0;
  virtual TCardinal128 StrToCardinal128(const std::string& Value) = 0;

  virtual int32_t GetBufferSize() = 0;
  virtual void SetBufferSize(int32_t Value) = 0;

  virtual bool SameHash(uint32_t Hash1, uint32_t Hash2) = 0;
  virtual bool SameHash(const TCardinal64& Hash1, const TCardinal64& Hash2) = 0;
  virtual bool SameHash(const TCardinal128& Hash1, const TCardinal128& Hash2) = 0;
};
using ICRCUtilPtr = std::shared_ptr<ICRCUtil>;

class TCRCUtil : public ICRCUtil {
 public:
  TCRCUtil();

  uint32_t CalcCRC32(const void* Buff, int32_t Len, uint32_t crc) override;
  uint32_t CalcCRC32(IInputStream* s) override;
  uint32_t CalcCRC32(TStream* s) override;
  uint32_t CalcCRC32(std::FILE* f) override;
  uint32_t CalcCRC32(const std::string& s) override;
  uint32_t CalcCRC32(const std::u16string& s) override;
  uint32_t CalcCRC32_W(const std::u16string& s) override;

  uint32_t CalcCRC32_Wide(const void* Buff, int32_t Len, uint32_t crc) override;
  uint32_t CalcCRC32_Wide(IInputStream* s) override;
  uint32_t CalcCRC32_Wide(TStream* s) override;
  uint32_t CalcCRC32_Wide(std::FILE* f) override;
  uint32_t CalcCRC32_Wide(const std::string& s) override;
  uint32_t CalcCRC32_Wide(const std::u16string& s) override;
  uint32_t CalcCRC32_Wide_W(const std::u16string& s) override;

  uint32_t CalcCRC32_WideLowerCase(const void* Buff, int32_t Len, uint32_t crc) override;
  uint32_t CalcCRC32_WideLowerCase(IInputStream* s) override;
  uint32_t CalcCRC32_WideLowerCase(TStream* s) override;
  uint32_t CalcCRC32_WideLowerCase(std::FILE* f) override;
  uint32_t CalcCRC32_WideLowerCase(const std::string& s) override;
  uint32_t CalcCRC32_WideLowerCase(const std::u16string& s) override;
  uint32_t CalcCRC32_WideLowerCase_W(const std::u16string& s) override;

  TCardinal64 CalcCRC64(const void* Buff, int32_t Len, const TCardinal64& crc, int32_t& Index) override;
  TCardinal64 CalcCRC64(const void* Buff, int32_t Len) override;
  TCardinal64 CalcCRC64(IInputStream* s) override;
  TCardinal64 CalcCRC64(TStream* s) override;
  TCardinal64 CalcCRC64(std::FILE* f) override;
  TCardinal64 CalcCRC64(const std::string& s) override;
  TCardinal64 CalcCRC64(const std::u16string& s) override;
  TCardinal64 CalcCRC64_W(const std::u16string& s) override;
  std::string Cardinal64ToStr(const TCardinal64& Value) override;
  TCardinal64 StrToCardinal64(const std::string& Value) override;

  TCardinal128 CalcCRC128(const void* Buff, int32_t Len, const TCardinal128& crc, int32_t& Index) override;
  TCardinal128 CalcCRC128(const void* Buff, int32_t Len) override;
  TCardinal128 CalcCRC128(IInputStream* s) override;
  TCardinal128 CalcCRC128(TStream* s) override;
  TCardinal128 CalcCRC128(std::FILE* f) override;
  TCardinal128 CalcCRC128(const std::string& s) override;
  TCardinal128 CalcCRC128(const std::u16string& s) override;
  TCardinal128 CalcCRC128_W(const std::u16string& s) override;
  std::string Cardinal128ToStr(const TCardinal128& Value) override;
  TCardinal128 StrToCardinal128(const std::string& Value) override;

  int32_t GetBufferSize() override;
  void SetBufferSize(int32_t Value) override;

  bool SameHash(uint32_t Hash1, uint32_t Hash2) override;
  bool SameHash(const TCardinal64& Hash1, const TCardinal64& Hash2) override;
  bool SameHash(const TCardinal128& Hash1, const TCardinal128& Hash2) override;

 private:
  std::array<uint32_t, 256> FTable;
  int32_t FBufSize = 32768;
};

// One-shot calculators over an engine.
class TCRC32 : public virtual ICheckSum32 {
 public:
  explicit TCRC32(ICRCUtilPtr Util) : FCRCUtil(std::move(Util)) {}
  int32_t Bits() override { return 32; }
  std::string CheckSumText(const void* Buff, int32_t Len) override;
  std::string CheckSumText(IInputStream* s) override;
  std::string CheckSumText(TStream* s) override;
  std::string CheckSumText(std::FILE* f) override;
  std::string CheckSumText(const std::string& s) override;
  std::string CheckSumText(const std::u16string& s) override;
  std::string CheckSumText_W(const std::u16string& s) override;
  IChunkCheckSumPtr NewChunkCalc() override;
  uint32_t CheckSum(const void* Buff, int32_t Len) override;
  uint32_t CheckSum(IInputStream* s) override;
  uint32_t CheckSum(TStream* s) override;
  uint32_t CheckSum(std::FILE* f) override;
  uint32_t CheckSum(const std::string& s) override;
  uint32_t CheckSum(const std::u16string& s) override;
  uint32_t CheckSum_W(const std::u16string& s) override;
  IChunkCheckSum32Ptr NewChunkCalc32() override;

 protected:
  ICRCUtilPtr FCRCUtil;
};

class TCRC32_Wide : public TCRC32 {
 public:
  using TCRC32::TCRC32;
  IChunkCheckSumPtr NewChunkCalc() override;
  uint32_t CheckSum(const void* Buff, int32_t Len) override;
  uint32_t CheckSum(IInputStream* s) override;
  uint32_t CheckSum(TStream* s) override;
  uint32_t CheckSum(std::FILE* f) override;
  uint32_t CheckSum(const std::string& s) override;
  uint32_t CheckSum(const std::u16string& s) override;
  uint32_t CheckSum_W(const std::u16string& s) override;
  IChunkCheckSum32Ptr NewChunkCalc32() override;
};

class TCRC32_WideLowerCase : public TCRC32 {
 public:
  using TCRC32::TCRC32;
  IChunkCheckSumPtr NewChunkCalc() override;
  uint32_t CheckSum(const void* Buff, int32_t Len) override;
  uint32_t CheckSum(IInputStream* s) override;
  uint32_t CheckSum(TStream* s) override;
  uint32_t CheckSum(std::FILE* f) override;
  uint32_t CheckSum(const std::string& s) override;
  uint32_t CheckSum(const std::u16string& s) override;
  uint32_t CheckSum_W(const std::u16string& s) override;
  IChunkCheckSum32Ptr NewChunkCalc32() override;
};

class TCRC64 : public virtual ICheckSum64 {
 public:
  explicit TCRC64(ICRCUtilPtr Util) : FCRCUtil(std::move(Util)) {}
  int32_t Bits() override { return 64; }
  std::string CheckSumText(const void* Buff, int32_t Len) override;
  std::string CheckSumText(IInputStream* s) override;
  std::string CheckSumText(TStream* s) override;
  std::string CheckSumText(std::FILE* f) override;
  std::string CheckSumText(const std::string& s) override;
  std::string CheckSumText(const std::u16string& s) override;
  std::string CheckSumText_W(const std::u16string& s) override;
  IChunkCheckSumPtr NewChunkCalc() override;
  TCardinal64 CheckSum(const void* Buff, int32_t Len) override;
  TCardinal64 CheckSum(IInputStream* s) override;
  TCardinal64 CheckSum(TStream* s) override;
  TCardinal64 CheckSum(std::FILE* f) override;
  TCardinal64 CheckSum(const std::string& s) override;
  TCardinal64 CheckSum(const std::u16string& s) override;
  TCardinal64 CheckSum_W(const std::u16string& s) override;
  IChunkCheckSum64Ptr NewChunkCalc64() override;

 private:
  ICRCUtilPtr FCRCUtil;
};

class TCRC128 : public virtual ICheckSum128 {
 public:
  explicit TCRC128(ICRCUtilPtr Util) : FCRCUtil(std::move(Util)) {}
  int32_t Bits() override { return 128; }
  std::string CheckSumText(const void* Buff, int32_t Len) override;
  std::string CheckSumText(IInputStream* s) override;
  std::string CheckSumText(TStream* s) override;
  std::string CheckSumText(std::FILE* f) override;
  std::string CheckSumText(const std::string& s) override;
  std::string CheckSumText(const std::u16string& s) override;
  std::string CheckSumText_W(const std::u16string& s) override;
  IChunkCheckSumPtr NewChunkCalc() override;
  TCardinal128 CheckSum(const void* Buff, int32_t Len) override;
  TCardinal128 CheckSum(IInputStream* s) override;
  TCardinal128 CheckSum(TStream* s) override;
  TCardinal128 CheckSum(std::FILE* f) override;
  TCardinal128 CheckSum(const std::string& s) override;
  TCardinal128 CheckSum(const std::u16string& s) override;
  TCardinal128 CheckSum_W(const std::u16string& s) override;
  IChunkCheckSum128Ptr NewChunkCalc128() override;

 private:
  ICRCUtilPtr FCRCUtil;
};

// Running calculators. The three 32-bit ones differ only in the engine
// family they update with.
class TChunkCRC32 : public virtual IChunkCheckSum32 {
 public:
  explicit TChunkCRC32(ICRCUtilPtr Util) : FCRCUtil(std::move(Util)) {}
  int32_t Bits() override { return 32; }
  void Update(const void* Buff, int32_t Len) override;
  std::string CheckSumText() override;
  int64_t TotalSize() override { return FTotalSize; }
  uint32_t CheckSum() override { return FCRC; }

 protected:
  virtual uint32_t Step(const void* Buff, int32_t Len);
  uint32_t FCRC = 0;
  ICRCUtilPtr FCRCUtil;
  int64_t FTotalSize = 0;
};

class TChunkCRC32_Wide : public TChunkCRC32 {
 public:
  using TChunkCRC32::TChunkCRC32;

 protected:
  uint32_t Step(const void* Buff, int32_t Len) override;
};

class TChunkCRC32_WideLowerCase : public TChunkCRC32 {
 public:
  using TChunkCRC32::TChunkCRC32;

 protected:
  uint32_t Step(const void* Buff, int32_t Len) override;
};

class TChunkCRC64 : public virtual IChunkCheckSum64 {
 public:
  explicit TChunkCRC64(ICRCUtilPtr Util) : FCRCUtil(std::move(Util)) {}
  int32_t Bits() override { return 64; }
  void Update(const void* Buff, int32_t Len) override;
  std::string CheckSumText() override;
  int64_t TotalSize() override { return FTotalSize; }
  TCardinal64 CheckSum() override { return FCRC; }

 private:
  int32_t FIndex = 0;
  TCardinal64 FCRC{0, 0};
  ICRCUtilPtr FCRCUtil;
  int64_t FTotalSize = 0;
};

class TChunkCRC128 : public virtual IChunkCheckSum128 {
 public:
  explicit TChunkCRC128(ICRCUtilPtr Util) : FCRCUtil(std::move(Util)) {}
  int32_t Bits() override { return 128; }
  void Update(const void* Buff, int32_t Len) override;
  std::string CheckSumText() override;
  int64_t TotalSize() override { return FTotalSize; }
  TCardinal128 CheckSum() override { return FCRC; }

 private:
  int32_t FIndex = 0;
  TCardinal128 FCRC{0, 0, 0, 0};
  ICRCUtilPtr FCRCUtil;
  int64_t FTotalSize = 0;
};

ICRCUtilPtr NewCRCUtil();
// Creates the shared engine and the five shared calculators over it.
void InitSharedCRCs();

// The shared, stateless CRC128 calculator (created on first use).
ICheckSum128Ptr SharedCRC128();
// A new running CRC128 calculator.
IChunkCheckSum128Ptr NewChunkCRC128();
IChunkCheckSum32Ptr NewChunkCRC32();
IChunkCheckSum32Ptr NewChunkCRC32_Wide();
IChunkCheckSum32Ptr NewChunkCRC32_WideLowerCase();
IChunkCheckSum64Ptr NewChunkCRC64();

// Unit start-up and shut-down (counted; safe to call more than once).
void NVCRC_Init();
void NVCRC_Done();
