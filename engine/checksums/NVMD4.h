// MD4 message digest (RFC 1320): free functions over whole inputs, a
// stateless one-shot calculator and a running calculator.
#pragma once

#include "engine/checksums/MDDigest.h"

struct TMD4Traits {
  static constexpr TMDState kInitialState = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  static constexpr const char* kNilStream = "NVMD4.MD4Hash: parameter \"Stream\" is nil";
  static void Transform(TMDState& State, const uint8_t* Block);
};

// Instantiated in NVMD4.cpp.
extern template class TMDFunctions<TMD4Traits>;
extern template class TMDChunkCalc<TMD4Traits>;

using TMD4State = TMDState;
using TMD4Count = TMDCount;
using TMD4Buffer = TMDBuffer;
using TMD4Digest = TMDDigest;
using TMD4Context = TMDContext<TMD4Traits>;
using TMD4Calc = TMDCalc<TMD4Traits>;
using TMD4ChunkCalc = TMDChunkCalc<TMD4Traits>;

inline void MD4Init(TMD4Context& Context) { TMDFunctions<TMD4Traits>::Init(Context); }
inline void MD4Update(TMD4Context& Context, const void* Buffer, int32_t Len) {
  TMDFunctions<TMD4Traits>::Update(Context, Buffer, Len);
}
// Gives the digest and wipes the context.
inline void MD4Final(TMD4Context& Context, TMD4Digest& Digest) { TMDFunctions<TMD4Traits>::Final(Context, Digest); }

inline TMD4Digest MD4Hash(const void* Buffer, int32_t Len) { return TMDFunctions<TMD4Traits>::Hash(Buffer, Len); }
inline TMD4Digest MD4Hash(const std::string& s) { return TMDFunctions<TMD4Traits>::Hash(s); }
inline TMD4Digest MD4Hash(const std::u16string& s) { return TMDFunctions<TMD4Traits>::Hash(s); }
inline TMD4Digest MD4Hash_W(const std::u16string& s) { return TMDFunctions<TMD4Traits>::Hash(s); }
inline TMD4Digest MD4Hash(IInputStream* Stream) { return TMDFunctions<TMD4Traits>::Hash(Stream); }
inline TMD4Digest MD4Hash(TStream* Stream) { return TMDFunctions<TMD4Traits>::Hash(Stream); }
inline TMD4Digest MD4Hash(std::FILE* f) { return TMDFunctions<TMD4Traits>::Hash(f); }
inline std::string MD4DigestToStr(const TMD4Digest& Digest) { return md_digest::DigestToStr(Digest); }

// The shared, stateless MD4 calculator (created on first use).
inline ICheckSum128Ptr SharedMD4() { return TMDFunctions<TMD4Traits>::Shared(); }
inline IChunkCheckSum128Ptr NewMD4ChunkCalc() { return TMDFunctions<TMD4Traits>::NewChunkCalc(); }

// Unit start-up and shut-down (counted; safe to call more than once).
inline void NVMD4_Init() { TMDFunctions<TMD4Traits>::UnitInit(); }
inline void NVMD4_Done() { TMDFunctions<TMD4Traits>::UnitDone(); }
