// MD5 message digest (RFC 1321): free functions over whole inputs, a
// stateless one-shot calculator and a running calculator.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/checksums/NVCheckSum.h"

using TMD5State = std::array<uint32_t, 4>;
using TMD5Count = std::array<uint32_t, 2>;  // bits processed, low word first
using TMD5Buffer = std::array<uint8_t, 64>;
using TMD5Digest = std::array<uint8_t, 16>;

struct TMD5Context {
  TMD5State State;
  TMD5Count Count;
  TMD5Buffer Buffer;
};

void MD5Init(TMD5Context& Context);
void MD5Update(TMD5Context& Context, const void* Buffer, int32_t Len);
// Gives the digest and wipes the context.
void MD5Final(TMD5Context& Context, TMD5Digest& Digest);

TMD5Digest MD5Hash(const void* Buffer, int32_t Len);
TMD5Digest MD5Hash(const std::string& s);
TMD5Digest MD5Hash(const std::u16string& s);
TMD5Digest MD5Hash_W(const std::u16string& s);
TMD5Digest MD5Hash(IInputStream* Stream);
TMD5Digest MD5Hash(TStream* Stream);
TMD5Digest MD5Hash(std::FILE* f);
std::string MD5DigestToStr(const TMD5Digest& Digest);

class TMD5Calc : public virtual ICheckSum128 {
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

class TMD5ChunkCalc : public virtual IChunkCheckSum128 {
 public:
  TMD5ChunkCalc();
  int32_t Bits() override { return 128; }
  void Update(const void* Buff, int32_t Len) override;
  std::string CheckSumText() override;
  int64_t TotalSize() override { return FTotalSize; }
  TCardinal128 CheckSum() override;

 private:
  TMD5Context FContext;
  int64_t FTotalSize = 0;
};

// The shared, stateless MD5 calculator (created on first use).
ICheckSum128Ptr SharedMD5();
IChunkCheckSum128Ptr NewMD5ChunkCalc();

// Unit start-up and shut-down (counted; safe to call more than once).
void NVMD5_Init();
void NVMD5_Done();
