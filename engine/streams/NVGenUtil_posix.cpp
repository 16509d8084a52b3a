/*
 * Supplies the POSIX side of the platform calls: a wide-text comparison by code unit that folds
 * case from fixed ranges and ignores the locale, an empty system directory and a terminal test.
 */
#include <unistd.h>

#include <algorithm>

#include "engine/streams/NVGenUtil.h"

namespace {

// Simple case folding of the letters of Latin-1, Latin Extended-A, Greek and
// Cyrillic; other code units stand for themselves.
char16_t FoldCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  if (c < 0x80) return c;
  // 0xD7 is the multiplication sign amid the capitals; adding 32 would make it equal to the
  // division sign.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 32);
  // The units left out are not half of an adjacent capital and small pair.
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
    if (c == 0x178) return 0xFF;
    // Capitals are odd in these two runs (0x139 folds to 0x13A) and even in the rest (0x100 folds
    // to 0x101).
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddUpper) return (c & 1) ? static_cast<char16_t>(c + 1) : c;
    return (c & 1) ? c : static_cast<char16_t>(c + 1);
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return static_cast<char16_t>(c + 32);
  if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 32);
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
  return c;
}

}  // namespace

int32_t NVCompareWideText(const std::u16string& S1, const std::u16string& S2, bool IgnoreCase) {
  size_t n = std::min(S1.size(), S2.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t a = IgnoreCase ? FoldCase(S1[i]) : S1[i];
    char16_t b = IgnoreCase ? FoldCase(S2[i]) : S2[i];
    if (a != b) return a < b ? -1 : 1;
  }
  return S1.size() < S2.size() ? -1 : S1.size() > S2.size() ? 1 : 0;
}

std::string NVReadSystemDirectory() { return std::string(); }

bool IsConsoleHandle(THandle Handle) { return Handle >= 0 && ::isatty(static_cast<int>(Handle)) == 1; }
