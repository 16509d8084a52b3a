#include "tests/common/CraftedPatch.h"

#include <algorithm>

#include "classlib/ByteOrder.h"
#include "engine/delta/BlockCompression.h"

namespace crafted {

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

}  // namespace crafted
