// Patch files put together by hand, for bodies that no writer makes: a
// header and a delta stream of chosen records, stored as it is or packed
// into zlib blocks by the real block coder.
#pragma once

#include <cstdint>
#include <vector>

namespace crafted {

using TBytes = std::vector<uint8_t>;

// The header of a patch with CRC128 sums and zlib blocks.
TBytes PatchHeader(int64_t aOutputSize, bool aCompressed);
// A delta stream in framed zlib blocks of up to 0x40000 raw bytes each, as a
// compressed patch body.
TBytes ZLibBody(const TBytes& aDelta);
// The densest delta there is: a one-byte copy record for every byte, the
// original's last byte first (aResult is set to the original reversed), and
// the end record. It is 16 bytes per byte of aResult, plus 32.
TBytes ReversingDelta(const TBytes& aOriginal, TBytes& aResult);

}  // namespace crafted
