/*
 * Converts checksum values to and from hexadecimal text. The 128-bit form writes the bytes of each
 * word lowest first, while the 64-bit and 32-bit forms write each word as a number, highest digit
 * first. Both parsers check the length before reading, then take each digit through HexCharToByte,
 * which accepts either case and throws ENVValidation on anything else.
 */
#include "engine/checksums/NVCheckSum.h"

namespace {
const char kLowerHex[] = "0123456789abcdef";
}

std::string Cardinal128ToStr(const TCardinal128& Value) {
  std::string s(32, '0');
  for (int i = 0; i < 16; ++i) {
    // Word 0x67452301 becomes the text 01234567, because its lowest byte, 0x01, comes out first.
    uint8_t b = static_cast<uint8_t>(Value[i / 4] >> (8 * (i % 4)));
    s[2 * i] = kLowerHex[b >> 4];
    s[2 * i + 1] = kLowerHex[b & 15];
  }
  return s;
}

std::string Cardinal64ToStr(const TCardinal64& Value) { return Format("%08X%08X", Value[0], Value[1]); }

std::string Cardinal32ToStr(uint32_t Value) { return Format("%08X", Value); }

uint8_t HexCharToByte(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  throw ENVValidation(Format("NVCheckSum.HexCharToByte: invalid hex digit: \"%c\"", c));
}

TCardinal128 StrToCardinal128(const std::string& Value) {
  if (Value.size() != 32) throw ENVValidation("invalid Cardinal128 string");
  TCardinal128 r{0, 0, 0, 0};
  for (int i = 0; i < 16; ++i) {
    uint32_t b = 16u * HexCharToByte(Value[2 * i]) + HexCharToByte(Value[2 * i + 1]);
    r[i / 4] |= b << (8 * (i % 4));
  }
  return r;
}

TCardinal64 StrToCardinal64(const std::string& Value) {
  if (Value.size() != 16) throw ENVValidation("NVCheckSum.StrToCardinal64: invalid 64-bit cardinal string");
  TCardinal64 r{0, 0};
  // Each shift makes room for the next digit, so 0000000A00000001 gives {10, 1}.
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 8; ++j) r[k] = (r[k] << 4) | HexCharToByte(Value[8 * k + j]);
  return r;
}
