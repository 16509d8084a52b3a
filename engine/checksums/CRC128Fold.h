// CRC128's four lanes by carry-less multiplication: the lanes' bytes are
// gathered into one 16-byte block per lane and each lane folds its blocks
// with its own accumulator. NVCRC runs the way in use of the table below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/checksums/KernelChoice.h"

// How the CRC128 lanes run over long inputs: the portable table code (whose
// fold takes nothing), or carry-less multiplication with 128-bit (PCLMULQDQ,
// SSSE3) or 512-bit registers (VPCLMULQDQ, AVX-512, 64-bit builds only).
// Every way gives the same values.
enum class TCRC128Lanes { Table, Clmul, Clmul512 };

namespace crc128_fold {

// What a fold leaves of each lane: 16 bytes whose CRC-32 from a zero state
// (no start value, no final complement) is the lane's running value after
// the data taken.
using TResidue = uint8_t[4][16];

// Fold from lane 0 over a prefix of whole 64-byte blocks of p[0, n), the
// lanes starting from their running (complemented) values. Returns the bytes
// taken: 0 when n is too short to be worth it, otherwise a multiple of 64.
using TFoldFn = size_t (*)(const uint32_t (&lane)[4], const uint8_t* p, size_t n, TResidue& rest);

// The ways, in the order of TCRC128Lanes.
extern kernel_choice::TChoice<TCRC128Lanes, TFoldFn> Ways;

}  // namespace crc128_fold
