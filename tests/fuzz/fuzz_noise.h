// Content that a hostile-patch recipe cannot choose byte by byte, so that no
// magic or valid patch can hide inside literals, junk or the original.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint8_t Noise(uint64_t i, uint32_t seed) {
  uint64_t x = (i + 1) * 0x9E3779B97F4A7C15ull ^ (uint64_t(seed) << 32 | seed);
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  return static_cast<uint8_t>(x >> 56);
}

// dst[k] = Noise(first + k, seed) for k below n. Built with the oracle
// (fuzz_noise.cpp), outside the coverage hooks: a loop over every byte of
// an original or a literal whose compares told the fuzzer nothing took most
// of a recipe's building.
void FillNoise(uint8_t* dst, size_t n, uint64_t first, uint32_t seed);
