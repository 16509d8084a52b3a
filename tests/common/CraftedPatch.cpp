/*
 * Builds patch files in memory from chosen parts. A delta is a run of 64-bit little-endian values
 * closed by AddEnd, and it follows PatchHeader either as it is or framed by ZLibBody. The header's
 * compressed flag has to match that choice, and the callers join the two.
 */
#include "tests/common/CraftedPatch.h"

#include <algorithm>

#include "classlib/ByteOrder.h"
#include "engine/checksums/NVCRC.h"
#include "engine/delta/BlockCompression.h"

namespace crafted {
namespace {
void AddI64(TBytes& b, int64_t v) {
  uint8_t p[8];
  PutI64LE(p, v);
  b.insert(b.end(), p, p + 8);
}

// The end record of a delta that rebuilds aResult: its size and CRC128.
void AddEnd(TBytes& aDelta, const TBytes& aResult) {
  // A zero, the size and the 16-byte sum make the 32 bytes that end a delta.
  AddI64(aDelta, 0);
  AddI64(aDelta, static_cast<int64_t>(aResult.size()));
  const TCardinal128 sum = SharedCRC128()->CheckSum(aResult.data(), static_cast<int32_t>(aResult.size()));
  for (uint32_t lane : sum) {
    uint8_t p[4];
    PutU32LE(p, lane);
    aDelta.insert(aDelta.end(), p, p + 4);
  }
}
}  // namespace

TBytes PatchHeader(int64_t aOutputSize, bool aCompressed) {
  uint8_t h[15];
  PutU32LE(h, kMagicV3);
  h[4] = EBD_CRC128;
  h[5] = EBD_ZLib;
  PutI64LE(h + 6, aOutputSize);
  h[14] = aCompressed ? 1 : 0;
  return TBytes(h, h + 15);
}

TBytes ZLibBody(const TBytes& aDelta) {
  TBlockCoder coder;
  TBytes packed(kDeltaBufferSize), body;
  // Each frame holds the raw size, the packed size and the packed bytes. An empty delta gives an
  // empty body.
  for (size_t at = 0; at < aDelta.size();) {
    const int32_t n = static_cast<int32_t>(std::min<size_t>(kDeltaStepSize, aDelta.size() - at));
    const int32_t s = coder.PackBlock(TBlockFrame::PatchBody, EBD_ZLib, ECL_Default, aDelta.data() + at, n,
                                      packed.data());
    uint8_t frame[8];
    PutU32LE(frame, static_cast<uint32_t>(n));
    PutU32LE(frame + 4, static_cast<uint32_t>(s));
    body.insert(body.end(), frame, frame + 8);
    body.insert(body.end(), packed.begin(), packed.begin() + s);
    at += static_cast<size_t>(n);
  }
  return body;
}

TBytes ReversingDelta(const TBytes& aOriginal, TBytes& aResult) {
  // aResult must not be aOriginal, which is still read here and below.
  aResult.assign(aOriginal.rbegin(), aOriginal.rend());
  TBytes delta;
  delta.reserve(16 * aOriginal.size() + 32);
  // Counting down in the condition stops at 0 without wrapping: three bytes give offsets 2, 1, 0.
  for (size_t i = aOriginal.size(); i-- > 0;) {
    AddI64(delta, -1);
    AddI64(delta, static_cast<int64_t>(i));
  }
  AddEnd(delta, aResult);
  return delta;
}

}  // namespace crafted
