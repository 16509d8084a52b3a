#include "support/FrontEndText.h"

#include "classlib/FormatSettings.h"

namespace {

// The digits of a non-negative integer with a separator between groups of
// three.
std::string Grouped(uint64_t aValue, const std::string& aSep) {
  std::string digits = std::to_string(aValue);
  std::string out;
  size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += aSep;
    out += digits[i];
  }
  return out;
}

}  // namespace

std::string FormatByteSizeWith(int64_t aBytes, const std::string& aThousandSep, const std::string& aDecimalSep) {
  // The magnitude as unsigned, so that the smallest value does not overflow.
  uint64_t m = aBytes < 0 ? 0 - static_cast<uint64_t>(aBytes) : static_cast<uint64_t>(aBytes);
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB", "PB"};
  int unit = 0;
  while (unit < 5 && m >= (uint64_t{1} << (10 * (unit + 1)))) ++unit;
  std::string number;
  try {
    if (aBytes <= 0) {
      number.assign(1, '0');
    } else if (unit == 0) {
      number = Grouped(static_cast<uint64_t>(aBytes), aThousandSep);
    } else {
      // Hundredths of the unit, rounded half away from zero on the exact
      // binary value (the unit is a power of two, so all of this is exact).
      uint64_t v = static_cast<uint64_t>(aBytes);
      int shift = 10 * unit;
      uint64_t unitSize = uint64_t{1} << shift;
      uint64_t whole = v >> shift;
      uint64_t rest = v & (unitSize - 1);
      // rest < 2^50, so rest * 100 fits.
      uint64_t scaled = rest * 100;
      uint64_t hundredths = scaled >> shift;
      uint64_t frac = scaled & (unitSize - 1);
      if (frac >= unitSize / 2) ++hundredths;
      uint64_t total = whole * 100 + hundredths;
      uint64_t intPart = total / 100, decPart = total % 100;
      number = Grouped(intPart, aThousandSep);
      number += aDecimalSep;
      number.push_back(static_cast<char>('0' + decPart / 10));
      number.push_back(static_cast<char>('0' + decPart % 10));
    }
  } catch (...) {
    number.assign(1, '0');
  }
  return number + kUnits[unit];
}

std::string FormatByteSize(int64_t aBytes) {
  try {
    const TFormatSettings& fs = FormatSettings();
    return FormatByteSizeWith(aBytes, fs.ThousandSeparator, fs.DecimalSeparator);
  } catch (...) {
    return FormatByteSizeWith(aBytes, ",", ".");
  }
}

std::vector<std::string> SplitCommandLine(const std::string& aCmdLine) {
  std::vector<std::string> words;
  size_t i = 0, n = aCmdLine.size();
  while (true) {
    while (i < n && static_cast<unsigned char>(aCmdLine[i]) <= ' ') ++i;
    if (i >= n) break;
    std::string word;
    bool quoted = false;
    while (i < n && (quoted || static_cast<unsigned char>(aCmdLine[i]) > ' ')) {
      if (aCmdLine[i] == '"')
        quoted = !quoted;
      else
        word += aCmdLine[i];
      ++i;
    }
    words.push_back(word);
  }
  return words;
}
