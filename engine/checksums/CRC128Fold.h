// CRC128's four lanes by carry-less multiplication: the lanes' bytes are
// gathered into one 16-byte block per lane and each lane folds its blocks
// with its own accumulator. Used by NVCRC, which picks a kernel at run time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace crc128_fold {

// What a fold leaves of each lane: 16 bytes whose CRC-32 from a zero state
// (no start value, no final complement) is the lane's running value after
// the data taken.
using TResidue = uint8_t[4][16];

// Fold from lane 0 over a prefix of whole 64-byte blocks of p[0, n), the
// lanes starting from their running (complemented) values. Returns the bytes
// taken: 0 when n is too short to be worth it, otherwise a multiple of 64.
using TFoldFn = size_t (*)(const uint32_t (&lane)[4], const uint8_t* p, size_t n, TResidue& rest);

// 16-byte blocks with PCLMULQDQ and SSSE3 shuffles; null where the build or
// the processor has no such instructions.
TFoldFn Clmul();
// 64-byte blocks with VPCLMULQDQ and AVX-512; null where missing.
TFoldFn Clmul512();

}  // namespace crc128_fold
