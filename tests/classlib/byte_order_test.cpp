/*
 * Checks the little-endian put and get functions for 16, 32 and 64 bits from one table, where each
 * row pairs a value's expected bytes with a function that stores it and one that compares what is
 * read back.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "classlib/ByteOrder.h"

namespace {

// Each value at an odd offset of a guarded buffer: the put must write its
// bytes low first and touch nothing around them; the get must read them back.
struct LayoutCase {
  const char* what;
  std::vector<uint8_t> bytes;
  void (*put)(uint8_t*);
  bool (*get)(const uint8_t*);
};

TEST(ByteOrder, ValuesAreStoredLowByteFirstAtAnyAlignment) {
  const LayoutCase cases[] = {
      {"u16", {0x02, 0x01}, [](uint8_t* p) { PutU16LE(p, 0x0102); },
       [](const uint8_t* p) { return GetU16LE(p) == 0x0102; }},
      {"u32", {0x04, 0x03, 0x02, 0x01}, [](uint8_t* p) { PutU32LE(p, 0x01020304u); },
       [](const uint8_t* p) { return GetU32LE(p) == 0x01020304u; }},
      {"u64", {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x81},
       [](uint8_t* p) { PutU64LE(p, 0x8102030405060708ull); },
       [](const uint8_t* p) { return GetU64LE(p) == 0x8102030405060708ull; }},
      {"i16", {0xFE, 0xFF}, [](uint8_t* p) { PutI16LE(p, -2); }, [](const uint8_t* p) { return GetI16LE(p) == -2; }},
      {"i16 max", {0xFF, 0x7F}, [](uint8_t* p) { PutI16LE(p, INT16_MAX); },
       [](const uint8_t* p) { return GetI16LE(p) == INT16_MAX; }},
      {"i64", {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, [](uint8_t* p) { PutI64LE(p, -2); },
       [](const uint8_t* p) { return GetI64LE(p) == -2; }},
      {"i64 min", {0, 0, 0, 0, 0, 0, 0, 0x80}, [](uint8_t* p) { PutI64LE(p, INT64_MIN); },
       [](const uint8_t* p) { return GetI64LE(p) == INT64_MIN; }},
  };
  for (const LayoutCase& c : cases) {
    std::array<uint8_t, 16> buf;
    buf.fill(0xAA);
    // Offset 3 leaves three guard bytes in front and, after the longest value of 8 bytes, five
    // behind.
    c.put(buf.data() + 3);
    std::array<uint8_t, 16> want;
    want.fill(0xAA);
    for (size_t i = 0; i < c.bytes.size(); ++i) want[3 + i] = c.bytes[i];
    EXPECT_EQ(buf, want) << c.what;
    // Reads from the expected bytes, not from buf, so a wrong put cannot hide a wrong get.
    EXPECT_TRUE(c.get(want.data() + 3)) << c.what;
  }
}

}  // namespace
