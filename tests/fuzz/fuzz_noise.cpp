/*
 * Writes Noise by absolute index, so split fills match one whole.
 */
#include "fuzz_noise.h"

void FillNoise(uint8_t* dst, size_t n, uint64_t first, uint32_t seed) {
  for (size_t k = 0; k < n; ++k) dst[k] = Noise(first + k, seed);
}
