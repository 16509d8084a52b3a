// The scan's rolling weak sum over many positions at once: the sums of a run
// of consecutive blocks follow from prefix sums of the bytes that enter and
// leave, and the signature's filter is tested for the whole run. Used
// by the delta writer, which picks a kernel at run time.
#pragma once

#include <cstdint>

#include "engine/rsync/NVRSync.h"

namespace weak_sum_scan {

// Rolls Sums, the weak sum of the block at P, on over at most Count
// positions, a batch at a time, and returns the positions passed, all of
// them ruled out by the signature's filter but the last, which the caller
// tests again: either the first whose sum the filter may hold or the last
// of the final whole batch. Returns 0 when fewer positions than a batch are
// left. Reads P[0, Count + BlockSize) at most, and the filter where
// TSumMap::FilterHas does. The portable loop's batch is one position.
using TScanFn = int64_t (*)(const uint8_t* P, int64_t Count, uint32_t BlockSize, TWeakSumHalves& Sums,
                            const uint32_t* Filter, uint32_t Shift);

// Sixteen positions a batch with AVX2; null where the build or the
// processor has no such instructions.
TScanFn Avx2();
// The same with the filter tested in 512-bit registers (AVX-512); null where
// missing.
TScanFn Avx512();

// The kernel of the way in use (see UseWeakScan).
TScanFn InUse();

}  // namespace weak_sum_scan
