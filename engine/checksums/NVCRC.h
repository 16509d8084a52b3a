// CRC checksums: the CRC engine, CRC128 (four interleaved CRC-32 lanes),
// CRC32 variants and CRC64.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "engine/checksums/CheckSumCalc.h"
#include "engine/checksums/NVCheckSum.h"

// The CRC engine: one CRC-32 table and every CRC computation of the unit.
// Overloads of one name take the input kinds in the order of ICheckSum:
// buffer, IInputStream, TStream, open binary file, 8-bit string, UTF-16
// string, and the _W form of a UTF-16 string.
class ICRCUtil : public virtual IInterface {
 public:

  // crc is the finished value to continue from, 0 for a new checksum. The overloads without it
  // always start from 0.
  virtual uint32_t CalcCRC32(const void* Buff, int32_t Len, uint32_t crc) = 0;
  virtual uint32_t CalcCRC32(IInputStream* s) = 0;
  virtual uint32_t CalcCRC32(TStream* s) = 0;
  virtual uint32_t CalcCRC32(std::FILE* f) = 0;
  virtual uint32_t CalcCRC32(const std::string& s) = 0;
  virtual uint32_t CalcCRC32(const std::u16string& s) = 0;
  virtual uint32_t CalcCRC32_W(const std::u16string& s) = 0;

  // Each input byte counts as two, itself and then a zero. Len is still the number of input bytes,
  // not of widened ones.
  virtual uint32_t CalcCRC32_Wide(const void* Buff, int32_t Len, uint32_t crc) = 0;
  virtual uint32_t CalcCRC32_Wide(IInputStream* s) = 0;
  virtual uint32_t CalcCRC32_Wide(TStream* s) = 0;
  virtual uint32_t CalcCRC32_Wide(std::FILE* f) = 0;
  virtual uint32_t CalcCRC32_Wide(const std::string& s) = 0;
  // In TCRCUtil both UTF-16 forms of this family throw ENVValidation, so callers must pass 8-bit
  // data.
  virtual uint32_t CalcCRC32_Wide(const std::u16string& s) = 0;
  virtual uint32_t CalcCRC32_Wide_W(const std::u16string& s) = 0;

  // Like the Wide family, with the bytes of A to Z lowered first, so two texts that differ only in
  // the case of those letters get the same value. Its UTF-16 forms throw as well.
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
  // Starts from zero on lane 0 and does not report the final lane, so its result is meant as a
  // complete checksum. To hash data in pieces, use the form above.
  virtual TCardinal64 CalcCRC64(const void* Buff, int32_t Len) = 0;
  virtual TCardinal64 CalcCRC64(IInputStream* s) = 0;
  virtual TCardinal64 CalcCRC64(TStream* s) = 0;
  virtual TCardinal64 CalcCRC64(std::FILE* f) = 0;
  virtual TCardinal64 CalcCRC64(const std::string& s) = 0;
  virtual TCardinal64 CalcCRC64(const std::u16string& s) = 0;
  virtual TCardinal64 CalcCRC64_W(const std::u16string& s) = 0;
  virtual std::string Cardinal64ToStr(const TCardinal64& Value) = 0;
  virtual TCardinal64 StrToCardinal64(const std::string& Value) = 0;

  // Works like the four-argument CalcCRC64, but with four lanes, so Index comes back in 0..3. Pass
  // the returned value and Index together to the next call; starting again at 0 after 5 bytes
  // would put the sixth byte in lane 0 when it belongs in lane 1.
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

  // Returns the size in effect, which may differ from the one last requested because SetBufferSize
  // rounds and limits it.
  virtual int32_t GetBufferSize() = 0;
  // Affects how much the stream and file forms are asked to read at a time, not the checksum,
  // since running values carry over from piece to piece.
  virtual void SetBufferSize(int32_t Value) = 0;

  virtual bool SameHash(uint32_t Hash1, uint32_t Hash2) = 0;
  virtual bool SameHash(const TCardinal64& Hash1, const TCardinal64& Hash2) = 0;
  virtual bool SameHash(const TCardinal128& Hash1, const TCardinal128& Hash2) = 0;
};
using ICRCUtilPtr = std::shared_ptr<ICRCUtil>;

// The table and the buffer size are the only state, and the calculations just read them. Running
// values and lane indexes belong to the caller, so one engine can serve several calculators that
// are each in mid-sum.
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
  // The plain byte table, copied in by the constructor: 256 entries of 4 bytes, so 1 KB in each
  // engine. The 128-bit sum does not use it and reads the file-wide slicing tables.
  std::array<uint32_t, 256> FTable;
  // In bytes, and a multiple of 16 like every value SetBufferSize stores.
  int32_t FBufSize = 32768;
};

// A new running calculator of each family; each over an engine of its own.
IChunkCheckSum128Ptr NewChunkCRC128();
// The result holds its own running value, so separate inputs need separate calculators.
IChunkCheckSum32Ptr NewChunkCRC32();
IChunkCheckSum32Ptr NewChunkCRC32_Wide();
IChunkCheckSum32Ptr NewChunkCRC32_WideLowerCase();
IChunkCheckSum64Ptr NewChunkCRC64();

// The engine's families as sources of the calculators: Calc and Calc_W pass
// to the family's engine functions; a 32-bit family's one-shot buffer form
// starts from 0.
class TCRCFamily {
 public:
  // Util must not be null, because the Calc functions of the derived families use it without a
  // test.
  explicit TCRCFamily(ICRCUtilPtr Util) : FCRCUtil(std::move(Util)) {}

 protected:
  // Shared ownership keeps the engine alive for as long as a calculator built over it exists.
  ICRCUtilPtr FCRCUtil;
};

// ICalc gives the checksum width from which TChunkCRC takes its value type and text form, and
// NewChunk makes the matching running calculator. The other families follow the same pattern.
class TCRC32Family : public TCRCFamily {
 public:
  using ICalc = ICheckSum32;
  using TCRCFamily::TCRCFamily;
  static IChunkCheckSum32Ptr NewChunk() { return NewChunkCRC32(); }
  // Chosen only when the arguments are exactly a const void* and an int32_t. A uint8_t* would
  // match the template below better, and that fails to compile because CalcCRC32 has no
  // two-argument form.
  uint32_t Calc(const void* Buff, int32_t Len) { return FCRCUtil->CalcCRC32(Buff, Len, 0); }
  template <class... A>
  uint32_t Calc(A&&... a) {
    // Passes on the remaining forms: a stream, a file, a string, or a buffer with a value to
    // continue from, which is how TChunkCRC calls it.
    return FCRCUtil->CalcCRC32(std::forward<A>(a)...);
  }
  uint32_t Calc_W(const std::u16string& s) { return FCRCUtil->CalcCRC32_W(s); }
};

class TCRC32_WideFamily : public TCRCFamily {
 public:
  using ICalc = ICheckSum32;
  using TCRCFamily::TCRCFamily;
  static IChunkCheckSum32Ptr NewChunk() { return NewChunkCRC32_Wide(); }
  // Adds the zero start value that the engine function asks for, with the same need for an exact
  // const void* as in TCRC32Family.
  uint32_t Calc(const void* Buff, int32_t Len) { return FCRCUtil->CalcCRC32_Wide(Buff, Len, 0); }
  template <class... A>
  uint32_t Calc(A&&... a) {
    return FCRCUtil->CalcCRC32_Wide(std::forward<A>(a)...);
  }
  // Compiles like the other families' Calc_W, but with TCRCUtil as the engine it throws
  // ENVValidation.
  uint32_t Calc_W(const std::u16string& s) { return FCRCUtil->CalcCRC32_Wide_W(s); }
};

class TCRC32_WideLowerCaseFamily : public TCRCFamily {
 public:
  using ICalc = ICheckSum32;
  using TCRCFamily::TCRCFamily;
  static IChunkCheckSum32Ptr NewChunk() { return NewChunkCRC32_WideLowerCase(); }
  // Starts from 0, so each call is a complete checksum of its own buffer.
  uint32_t Calc(const void* Buff, int32_t Len) { return FCRCUtil->CalcCRC32_WideLowerCase(Buff, Len, 0); }
  template <class... A>
  uint32_t Calc(A&&... a) {
    return FCRCUtil->CalcCRC32_WideLowerCase(std::forward<A>(a)...);
  }
  // Throws with TCRCUtil as the engine, as does Calc when given a UTF-16 string.
  uint32_t Calc_W(const std::u16string& s) { return FCRCUtil->CalcCRC32_WideLowerCase_W(s); }
};

class TCRC64Family : public TCRCFamily {
 public:
  using ICalc = ICheckSum64;
  using TCRCFamily::TCRCFamily;
  static IChunkCheckSum64Ptr NewChunk() { return NewChunkCRC64(); }
  // No separate buffer form is needed here, because the engine has a two-argument CalcCRC64 that
  // starts from zero itself.
  template <class... A>
  TCardinal64 Calc(A&&... a) {
    // Forwarding keeps an int32_t variable an lvalue, so the engine can write the advanced lane
    // index back into the caller's Index.
    return FCRCUtil->CalcCRC64(std::forward<A>(a)...);
  }
  TCardinal64 Calc_W(const std::u16string& s) { return FCRCUtil->CalcCRC64_W(s); }
};

class TCRC128Family : public TCRCFamily {
 public:
  using ICalc = ICheckSum128;
  using TCRCFamily::TCRCFamily;
  static IChunkCheckSum128Ptr NewChunk() { return NewChunkCRC128(); }
  template <class... A>
  TCardinal128 Calc(A&&... a) {
    // As in TCRC64Family, the caller's Index is passed by reference and comes back updated; a copy
    // here would lose the lane between pieces.
    return FCRCUtil->CalcCRC128(std::forward<A>(a)...);
  }
  TCardinal128 Calc_W(const std::u16string& s) { return FCRCUtil->CalcCRC128_W(s); }
};

// A running calculator over one family; the value starts at zero, the lane
// index at 0.
template <class Family>
class TChunkCRC : public virtual TCheckSumWidth<typename Family::ICalc>::IChunk, private Family {
  using W = TCheckSumWidth<typename Family::ICalc>;

 public:
  using Family::Family;
  int32_t Bits() override { return W::kBits; }
  // Splitting the data over several calls gives the same result as one call. For CRC128, "abc"
  // leaves FIndex at 3, so a following "d" goes to lane 3 just as it would in "abcd". A Len of 0
  // or less changes neither the value nor the size.
  void Update(const void* Buff, int32_t Len) override {
    if (Len <= 0) return;
    // CRC-32 runs in one lane; the wider values carry their lane index.
    if constexpr (W::kBits == 32)
      FCRC = this->Calc(Buff, Len, FCRC);
    else
      FCRC = this->Calc(Buff, Len, FCRC, FIndex);
    // Counts input bytes, so the Wide families do not add their zero bytes. The sum is 64-bit
    // because many calls together can pass the int32_t range of a single Len.
    FTotalSize += Len;
  }
  std::string CheckSumText() override { return W::Text(FCRC); }
  int64_t TotalSize() override { return FTotalSize; }
  // FCRC is always a finished value, so it can be read between updates without ending the sum;
  // before the first update it is zero.
  typename W::TValue CheckSum() override { return FCRC; }

 private:
  // The lane for the next byte: 0 or 1 for CRC64, 0 to 3 for CRC128. It stays 0 in the 32-bit
  // families.
  int32_t FIndex = 0;
  // The braces matter: they zero every word of the value, and a sum has to start from zero.
  typename W::TValue FCRC{};
  int64_t FTotalSize = 0;
};

// One-shot calculators over an engine, and running calculators.
using TCRC32 = TCheckSumCalc<TCRC32Family>;
using TCRC32_Wide = TCheckSumCalc<TCRC32_WideFamily>;
using TCRC32_WideLowerCase = TCheckSumCalc<TCRC32_WideLowerCaseFamily>;
using TCRC64 = TCheckSumCalc<TCRC64Family>;
using TCRC128 = TCheckSumCalc<TCRC128Family>;
using TChunkCRC32 = TChunkCRC<TCRC32Family>;
using TChunkCRC32_Wide = TChunkCRC<TCRC32_WideFamily>;
using TChunkCRC32_WideLowerCase = TChunkCRC<TCRC32_WideLowerCaseFamily>;
using TChunkCRC64 = TChunkCRC<TCRC64Family>;
using TChunkCRC128 = TChunkCRC<TCRC128Family>;

// Every call makes a new engine with the default buffer size, so changing the size on one does not
// affect the others.
ICRCUtilPtr NewCRCUtil();
// Creates the shared engine and the five shared calculators over it.
void InitSharedCRCs();

// The shared, stateless CRC128 calculator (created on first use).
ICheckSum128Ptr SharedCRC128();

// Unit start-up and shut-down (counted; safe to call more than once).
void NVCRC_Init();
// Call once for each NVCRC_Init. The last one drops the shared set, but calculators still held
// elsewhere live on, and extra calls are ignored.
void NVCRC_Done();
