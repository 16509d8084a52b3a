// The scan's rolling weak sum over many positions at once: the sums of a run
// of consecutive blocks follow from prefix sums of the bytes that enter and
// leave, and the signature's filter is tested for the whole run. Used
// by the delta writer, which runs the way in use of the table below.
#pragma once

#include <cstdint>

#include "engine/checksums/KernelChoice.h"
#include "engine/rsync/NVRSync.h"

// How the delta writer rolls its weak sum over the positions that the
// signature's filter rules out: byte by byte (the portable loop), or sixteen
// positions at a time with AVX2, or with AVX-512 testing the filter (64-bit
// builds only). Every way writes the same delta.
enum class TWeakScan { Portable, Avx2, Avx512 };

namespace weak_sum_scan {

// Rolls Sums, the weak sum of the block at P, on over at most Count
// positions, a batch at a time, and returns the positions passed, all of
// them ruled out by the signature's filter but the last, which the caller
// tests again: either the first whose sum the filter may hold or the last
// of the final whole batch. Returns 0 when fewer positions than a batch are
// left. Reads P[0, Count + BlockSize) at most, and the filter where
// TSumMap::FilterHas does. The portable loop's batch is one position, and
// no way's is longer than MaxBatch: a way that passes no position while that
// many are left has stopped, and the delta writer ends in its internal error,
// as it does for a count past the one given.
constexpr int64_t MaxBatch = 16;
using TScanFn = int64_t (*)(const uint8_t* P, int64_t Count, uint32_t BlockSize, TWeakSumHalves& Sums,
                            const uint32_t* Filter, uint32_t Shift);

// The ways, in the order of TWeakScan.
extern kernel_choice::TChoice<TWeakScan, TScanFn> Ways;

}  // namespace weak_sum_scan
