// MD4 message digest (RFC 1320): free functions over whole inputs, a
// stateless one-shot calculator and a running calculator.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/checksums/NVCheckSum.h"

using TMD4State = std::array<uint32_t, 4>;
using TMD4Count = std::array<uint32_t, 2>;  // bits processed, low word first
using TMD4Buffer = std::array<uint8_t, 64>;
using TMD4Digest = std::array<uint8_t, 16>;

struct TMD4Context {
  TMD4State State;
  TMD4Count Count;
  TMD4Buffer Buffer;
};

void MD4Init(TMD4Context& Context);
void MD4Update(TMD4Context& Context, const void* Buffer, int32_t Len);
// Gives the digest and wipes the context.
void MD4Final(TMD4Context& Context, TMD4Digest& Digest);

TMD4Digest MD4Hash(const void* Buffer, int32_t Len);
TMD4Digest MD4Hash(const std::string& s);
TMD4Digest MD4Hash(const std::u16string& s);
TMD4Digest MD4Hash_W(const std::u16string& s);
TMD4Digest MD4Hash(IInputStream* Stream);
TMD4Digest MD4Hash(TStream* Stream);
TMD4Digest MD4Hash(std::FILE* f);
std::string MD4DigestToStr(const TMD4Digest& Digest);

class TMD4Calc : public virtual ICheckSum128 {
 public:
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
};

class TMD4ChunkCalc : public virtual IChunkCheckSum128 {
 public:
  TMD4ChunkCalc();
  int32_t Bits() override { return 128; }
  void Update(const void* Buff, int32_t Len) override;
  std::string CheckSumText() override;
  int64_t TotalSize() override { return FTotalSize; }
  TCardinal128 CheckSum() override;

 private:
  TMD4Context FContext;
  int64_t FTotalSize = 0;
};

// The shared, stateless MD4 calculator (created on first use).
ICheckSum128Ptr SharedMD4();
IChunkCheckSum128Ptr NewMD4ChunkCalc();

// Unit start-up and shut-down (counted; safe to call more than once).
void NVMD4_Init();
void NVMD4_Done();
