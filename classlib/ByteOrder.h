// Little-endian numbers in byte buffers: every number of our files, and the
// fields of the structures that Windows hands back as raw bytes. A load or
// store goes through memcpy, which is one move at any alignment on a
// little-endian machine (the checksums load their words this way in their
// inner loops); bytes are swapped only on a big-endian one. Signed values
// are stored as their two's-complement bits.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace byte_order {

inline uint16_t Swap(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t Swap(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t Swap(uint64_t v) { return __builtin_bswap64(v); }

template <typename T>
inline T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = Swap(v);
  return v;
}

template <typename T>
inline void Store(uint8_t* p, T v) {
  if constexpr (std::endian::native == std::endian::big) v = Swap(v);
  std::memcpy(p, &v, sizeof v);
}

}  // namespace byte_order

inline uint16_t GetU16LE(const uint8_t* p) { return byte_order::Load<uint16_t>(p); }
inline uint32_t GetU32LE(const uint8_t* p) { return byte_order::Load<uint32_t>(p); }
inline uint64_t GetU64LE(const uint8_t* p) { return byte_order::Load<uint64_t>(p); }
inline int16_t GetI16LE(const uint8_t* p) { return static_cast<int16_t>(GetU16LE(p)); }
inline int64_t GetI64LE(const uint8_t* p) { return static_cast<int64_t>(GetU64LE(p)); }

inline void PutU16LE(uint8_t* p, uint16_t v) { byte_order::Store(p, v); }
inline void PutU32LE(uint8_t* p, uint32_t v) { byte_order::Store(p, v); }
inline void PutU64LE(uint8_t* p, uint64_t v) { byte_order::Store(p, v); }
inline void PutI16LE(uint8_t* p, int16_t v) { PutU16LE(p, static_cast<uint16_t>(v)); }
inline void PutI64LE(uint8_t* p, int64_t v) { PutU64LE(p, static_cast<uint64_t>(v)); }
