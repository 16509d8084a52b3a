// MD5 message digest (RFC 1321): free functions over whole inputs, a
// stateless one-shot calculator and a running calculator.
#pragma once

#include "engine/checksums/MDDigest.h"

struct TMD5Traits {
  static constexpr TMDState kInitialState = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  static constexpr const char* kNilStream = "NVMD5.MD5Hash: parameter \"Stream\" is nil";
  static void Transform(TMDState& State, const uint8_t* Block);
};

// Instantiated in NVMD5.cpp.
extern template class TMDFunctions<TMD5Traits>;
extern template class TMDChunkCalc<TMD5Traits>;

using TMD5State = TMDState;
using TMD5Count = TMDCount;
using TMD5Buffer = TMDBuffer;
using TMD5Digest = TMDDigest;
using TMD5Context = TMDContext<TMD5Traits>;
using TMD5Calc = TMDCalc<TMD5Traits>;
using TMD5ChunkCalc = TMDChunkCalc<TMD5Traits>;

inline void MD5Init(TMD5Context& Context) { TMDFunctions<TMD5Traits>::Init(Context); }
inline void MD5Update(TMD5Context& Context, const void* Buffer, int32_t Len) {
  TMDFunctions<TMD5Traits>::Update(Context, Buffer, Len);
}
// Gives the digest and wipes the context.
inline void MD5Final(TMD5Context& Context, TMD5Digest& Digest) { TMDFunctions<TMD5Traits>::Final(Context, Digest); }

inline TMD5Digest MD5Hash(const void* Buffer, int32_t Len) { return TMDFunctions<TMD5Traits>::Hash(Buffer, Len); }
inline TMD5Digest MD5Hash(const std::string& s) { return TMDFunctions<TMD5Traits>::Hash(s); }
inline TMD5Digest MD5Hash(const std::u16string& s) { return TMDFunctions<TMD5Traits>::Hash(s); }
inline TMD5Digest MD5Hash_W(const std::u16string& s) { return TMDFunctions<TMD5Traits>::Hash(s); }
inline TMD5Digest MD5Hash(IInputStream* Stream) { return TMDFunctions<TMD5Traits>::Hash(Stream); }
inline TMD5Digest MD5Hash(TStream* Stream) { return TMDFunctions<TMD5Traits>::Hash(Stream); }
inline TMD5Digest MD5Hash(std::FILE* f) { return TMDFunctions<TMD5Traits>::Hash(f); }
inline std::string MD5DigestToStr(const TMD5Digest& Digest) { return md_digest::DigestToStr(Digest); }

// The shared, stateless MD5 calculator (created on first use).
inline ICheckSum128Ptr SharedMD5() { return TMDFunctions<TMD5Traits>::Shared(); }
inline IChunkCheckSum128Ptr NewMD5ChunkCalc() { return TMDFunctions<TMD5Traits>::NewChunkCalc(); }

// Unit start-up and shut-down (counted; safe to call more than once).
inline void NVMD5_Init() { TMDFunctions<TMD5Traits>::UnitInit(); }
inline void NVMD5_Done() { TMDFunctions<TMD5Traits>::UnitDone(); }
