/*
 * Pins down how checksum values turn into hex text and back. The 128-bit form prints bytes in
 * memory order in lower case, while the 64-bit and 32-bit forms print each element as a number in
 * upper case. Parsing takes either case, and text of the wrong length or with a bad digit must
 * raise ENVValidation with an exact message.
 */
#include <gtest/gtest.h>

#include "engine/checksums/NVCheckSum.h"
#include "tests/common/ExceptionText.h"

TEST(CheckSumText, Forms) {
  EXPECT_EQ(Cardinal128ToStr({1, 0, 0, 0}), "01" + std::string(30, '0'));
  // Memory order: element 0's lowest byte first, each element little-endian.
  EXPECT_EQ(Cardinal128ToStr({0x04030201, 0x08070605, 0x0C0B0A09, 0xF0DEBC0A}),
            "0102030405060708090a0b0c0abcdef0");
  // Element 0 comes first and each element has its highest digit first, so {1, 0} gives "00000001"
  // followed by "00000000".
  EXPECT_EQ(Cardinal64ToStr({1, 0}), "0000000100000000");
  EXPECT_EQ(Cardinal64ToStr({0xABCDEF01, 0x2}), "ABCDEF0100000002");
  EXPECT_EQ(Cardinal32ToStr(255), "000000FF");
  EXPECT_EQ(Cardinal32ToStr(0xDEADBEEF), "DEADBEEF");
}

TEST(CheckSumText, ParsingRoundTripsInEitherCase) {
  const std::string lower = "0102030405060708090a0b0c0abcdef0";
  std::string upper = lower;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  TCardinal128 v = StrToCardinal128(upper);
  EXPECT_EQ(v, StrToCardinal128(lower));
  // The first eight digits "01020304" are the bytes 01 02 03 04, which read as a little-endian
  // element give 0x04030201.
  EXPECT_EQ(v, (TCardinal128{0x04030201, 0x08070605, 0x0C0B0A09, 0xF0DEBC0A}));
  EXPECT_EQ(Cardinal128ToStr(v), lower);

  TCardinal64 w = StrToCardinal64("abcdef0100000002");
  EXPECT_EQ(w, (TCardinal64{0xABCDEF01, 2}));
  EXPECT_EQ(Cardinal64ToStr(w), "ABCDEF0100000002");

  const std::pair<char, int> digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'f', 15}, {'A', 10}};
  for (auto [c, n] : digits) EXPECT_EQ(HexCharToByte(c), n) << c;
}

TEST(CheckSumText, ParsingErrors) {
  const std::string ok = std::string(32, '0');
  struct {
    std::function<void()> call;
    std::string text;
  } cases[] = {
      {[&] { StrToCardinal128(ok.substr(1)); }, "invalid Cardinal128 string"},
      {[&] { StrToCardinal128(ok + "0"); }, "invalid Cardinal128 string"},
      {[&] { StrToCardinal128(ok.substr(0, 20) + "g" + ok.substr(21)); },
       "NVCheckSum.HexCharToByte: invalid hex digit: \"g\""},
      {[&] { StrToCardinal64(std::string(15, '0')); },
       "NVCheckSum.StrToCardinal64: invalid 64-bit cardinal string"},
      {[&] { StrToCardinal64(std::string(17, '0')); },
       "NVCheckSum.StrToCardinal64: invalid 64-bit cardinal string"},
      {[&] { StrToCardinal64("00000000 0000000"); }, "NVCheckSum.HexCharToByte: invalid hex digit: \" \""},
      {[&] { HexCharToByte('G'); }, "NVCheckSum.HexCharToByte: invalid hex digit: \"G\""},
  };
  // The bad-digit texts keep the right length so that they get past the length check: 20 + 1 + 11
  // makes 32 characters, and 8 zeros, a space and 7 zeros make 16.
  for (const auto& c : cases) EXPECT_EQ(MessageOf<ENVValidation>(c.call), c.text);
}

TEST(CheckSumText, SameValues) {
  EXPECT_FALSE(SameCardinal128({1, 2, 3, 4}, {1, 2, 3, 5}));
  EXPECT_TRUE(SameCardinal128({1, 2, 3, 4}, {1, 2, 3, 4}));
  EXPECT_FALSE(SameCardinal64({1, 2}, {0, 2}));
  EXPECT_TRUE(SameCardinal64({1, 2}, {1, 2}));
}
