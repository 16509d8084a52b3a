#include <gtest/gtest.h>

#include <string>

#include "classlib/SysUtils.h"
#include "support/FilenameUtils.h"

namespace {

using F = TFilenameUtils;

// Ä / ä, Ж / ж and Ω / ω in UTF-8.
const std::string kUpper = "\xC3\x84\xD0\x96\xCE\xA9";
const std::string kLower = "\xC3\xA4\xD0\xB6\xCF\x89";

TEST(NameComparison, SameAndStarts) {
  EXPECT_TRUE(F::SameFilename("C:\\Dir", "c:\\dir", false));
  EXPECT_TRUE(F::SameFilename("C:\\Dir", "C:\\Other", 3, false));
  EXPECT_TRUE(F::SameFilename(kUpper, kLower, false));
  EXPECT_FALSE(F::SameFilename(kUpper, kLower, true));
  // MaxLen counts code units, not bytes: two letters of two bytes each.
  EXPECT_TRUE(F::SameFilename(kUpper + "x", kLower + "y", 3, false));
  EXPECT_FALSE(F::SameFilename(kUpper + "x", kLower + "y", 4, false));

  EXPECT_TRUE(F::StartsFilename("C:\\dir\\f", "C:\\DIR", false));
  EXPECT_FALSE(F::StartsFilename("C:\\dir\\f", "C:\\DIR", true));
  EXPECT_FALSE(F::StartsFilename("C:\\dir", "C:\\dir\\f", false));
  EXPECT_FALSE(F::StartsFilename("abc", "", false));
  EXPECT_TRUE(F::StartsFilename("", "", false));
  EXPECT_TRUE(F::StartsFilename(kLower + "\\sub", kUpper, false));
}

TEST(NameComparison, CompareOrders) {
  EXPECT_EQ(F::CompareFilename("abc", "ABC", false), 0);
  EXPECT_NE(F::CompareFilename("abc", "ABC", true), 0);
  EXPECT_LT(F::CompareFilename("abc", "abd", false), 0);
  EXPECT_GT(F::CompareFilename("abd", "ABC", false), 0);
  EXPECT_LT(F::CompareFilename("ab", "abc", false), 0);
  EXPECT_GT(F::CompareFilename("abc", "ab", false), 0);
  EXPECT_EQ(F::CompareFilename("abcX", "ABCy", false, 3), 0);
  EXPECT_EQ(F::CompareFilename(kUpper, kLower, false), 0);

  const std::u16string a = u"Name\u00C4", b = u"NAME\u00E4z";
  EXPECT_EQ(F::CompareFilename(a.data(), b.data(), 10, 10, false), 0);
  EXPECT_LT(F::CompareFilename(a.data(), b.data(), 10, 12, false), 0);
  EXPECT_NE(F::CompareFilename(a.data(), b.data(), 10, 10, true), 0);
  // Nothing is read through a missing buffer or a negative length.
  EXPECT_EQ(F::CompareFilename(nullptr, b.data(), 10, 0, false), 0);
  EXPECT_LT(F::CompareFilename(a.data(), b.data(), -4, 2, false), 0);
}

TEST(NameComparison, NamesBeyondCountedLengthAreNotCut) {
  // 32,768 units do not fit a counted string: the difference at the end
  // must still count.
  std::string a(32768, 'a'), b = a;
  b.back() = 'b';
  EXPECT_FALSE(F::SameFilename(a, b, false));
  EXPECT_NE(F::CompareFilename(a, b, false), 0);
  EXPECT_TRUE(F::SameFilename(a, a, false));
}

TEST(NameComparison, FoldsWithTheSystemsUpperCaseTable) {
  // One code unit to one, and only where the upper case leads back: the
  // dotless i, the long s, the micro sign, title-case and final forms keep
  // their case; the sharp s has no single upper case.
  struct Case {
    std::u16string A, B;
    bool Same;
  };
  const Case cases[] = {
      {u"\uFF41", u"\uFF21", true},   // fullwidth a
      {u"\u03AC", u"\u0386", true},   // Greek alpha with tonos
      {u"\u01C6", u"\u01C4", true},   // dz with caron
      {u"\u1F80", u"\u1F88", true},   // alpha with psili and ypogegrammeni
      {u"\u0561", u"\u0531", true},   // Armenian ayb
      {u"\u24D0", u"\u24B6", true},   // circled a
      {u"\u2C65", u"\u023A", true},   // a with stroke
      {u"\u00FF", u"\u0178", true},   // y with diaeresis
      {u"\u01C5", u"\u01C4", false},  // title case
      {u"\u0131", u"I", false},        // dotless i
      {u"\u0130", u"i", false},        // capital I with dot
      {u"\u017F", u"S", false},        // long s
      {u"\u00B5", u"\u039C", false},  // micro sign
      {u"\u03C2", u"\u03A3", false},  // final sigma
      {u"\u00DF", u"\u1E9E", false},  // sharp s
      {u"\u00DF", u"SS", false},
  };
  for (const Case& c : cases) {
    const std::string a = Utf16ToUtf8(c.A), b = Utf16ToUtf8(c.B);
    EXPECT_EQ(F::SameFilename(a, b, false), c.Same) << a << " " << b;
    EXPECT_EQ(F::CompareFilename(a, b, false) == 0, c.Same) << a << " " << b;
    EXPECT_EQ(F::HashFilename(a, false) == F::HashFilename(b, false), c.Same) << a << " " << b;
  }
  EXPECT_EQ(F::HashFilename("\xEF\xBD\x81", false), 0xFF21u);

  // The whole table: 1,163 units of the plane have an upper case, no
  // surrogate among them, and an upper case folds to itself.
  int folded = 0;
  for (uint32_t u = 0; u < 0x10000; ++u) {
    const char16_t c = static_cast<char16_t>(u), up = FilenameUtilsDetail::UpcaseUnit(c);
    if (up == c) continue;
    ++folded;
    EXPECT_FALSE(c >= 0xD800 && c <= 0xDFFF) << u;
    EXPECT_EQ(FilenameUtilsDetail::UpcaseUnit(up), up) << u;
  }
  EXPECT_EQ(folded, 1163);
}

TEST(NameHash, CaseFoldAndKnownValues) {
  // The default algorithm: h = h * 65599 + unit, 32 bits.
  EXPECT_EQ(F::HashFilename("", false), 0u);
  EXPECT_EQ(F::HashFilename("A", true), 65u);
  EXPECT_EQ(F::HashFilename("ab", true), (97u * 65599u + 98u) & 0xFFFFFFFFu);
  EXPECT_EQ(F::HashFilename("ab", false), (65u * 65599u + 66u) & 0xFFFFFFFFu);
  EXPECT_EQ(F::HashFilename("File.TXT", false), F::HashFilename("file.txt", false));
  EXPECT_NE(F::HashFilename("File.TXT", true), F::HashFilename("file.txt", true));
  EXPECT_EQ(F::HashFilename(kUpper, false), F::HashFilename(kLower, false));
  EXPECT_EQ(F::HashFilename(kUpper, false), FilenameUtilsDetail::HashUnits(u"\u00C4\u0416\u03A9", true));
  EXPECT_LE(F::HashFilename("some longer name.dat", false), 0xFFFFFFFFull);
}

TEST(NameConversion, CasePriority) {
  EXPECT_EQ(F::CasePriority("C:\\Dir", "c:\\dir\\sub"), "C:\\Dir\\sub");
  EXPECT_EQ(F::CasePriority("C:/Dir//", "c:\\dir\\sub"), "C:\\Dir\\sub");
  EXPECT_EQ(F::CasePriority("C:\\Dir\\Sub", "c:\\dir"), "C:\\Dir\\Sub");
  // Positions count code units: the kept head is two letters of two bytes.
  EXPECT_EQ(F::CasePriority("\xC3\x84\xC3\x84", "ab\\c"), "\xC3\x84\xC3\x84\\c");
}

struct ConvCase {
  std::string Input;
  bool Slashes;
  std::string Expected;
};

TEST(NameConversion, UnixToDos) {
  const ConvCase cases[] = {
      {"a:b/c?d", false, "a%3Ab\\c%3Fd"},
      {"dir. /name", false, "dir.%20\\name"},
      {"name..", false, "name.%2E"},
      {"a/b\\c", true, "a%2Fb%5Cc"},
      {"..", false, ".."},
      {".", true, "."},
      {"*\"<>|", false, "%2A%22%3C%3E%7C"},
      {"a\x01" "b\x1F", false, "a%01b%1F"},
      {"x /y./", false, "x%20\\y%2E\\"},
      {"end. ", true, "end.%20"},
      {"a./b", true, "a.%2Fb"},
      {"\xC3\xA4 ", false, "\xC3\xA4%20"},
  };
  for (const ConvCase& c : cases) EXPECT_EQ(F::UNIXToDOS(c.Input, c.Slashes), c.Expected) << c.Input;
}

TEST(NameConversion, DosToUnix) {
  const ConvCase cases[] = {
      {"a%3Ab\\c%3Fd", false, "a:b/c?d"},
      {"x%20y%20", false, "x%20y "},
      {"name%20%20", false, "name  "},
      {"a%2Fb", true, "a/b"},
      {"a%2Fb", false, "a%2Fb"},
      {"a%5Cb%20", true, "a\\b "},
      {"x%20%20", true, "x%20 "},
      {"d%2E\\f%2E%2E", false, "d./f.."},
      {"d%20\\f", false, "d /f"},
      {"%01%41%", false, "%01%41%"},
      {"%2A%22%3C%3E%7C", false, "*\"<>|"},
      {"..", true, ".."},
  };
  for (const ConvCase& c : cases) EXPECT_EQ(F::DOSToUNIX(c.Input, c.Slashes), c.Expected) << c.Input;
}

TEST(NameConversion, RoundTripOfUnixNames) {
  const std::string names[] = {"a:b/c?d", "dir. /name", "x<y>|z\"", "t a b/end."};
  for (const std::string& n : names) EXPECT_EQ(F::DOSToUNIX(F::UNIXToDOS(n, false), false), n) << n;
  EXPECT_EQ(F::DOSToUNIX(F::UNIXToDOS("a/b\\c. ", true), true), "a/b\\c. ");
}

struct MakeValidCase {
  std::string Input;
  char16_t Valid;
  bool Strict;
  std::string Expected;
};

TEST(NameValidity, MakeValid) {
  const MakeValidCase cases[] = {
      {"a:b*c", u'_', false, "a_b_c"},
      {"a:b*c", 0, false, "abc"},
      {"name. .", 0, true, "name"},
      {"name. .", u'_', true, "name___"},
      {"name. .", u'_', false, "name. ."},
      {"name. .", u' ', true, "name   "},
      {"con", 0, false, "con_"},
      {"LPT1", u'-', false, "LPT1-"},
      {"COM10", u'-', false, "COM10"},
      {"a\x01/b", u'\u00E4', false, "a\xC3\xA4\xC3\xA4" "b"},
      {"\\?\"<>|", 0, false, ""},
  };
  for (const MakeValidCase& c : cases)
    EXPECT_EQ(F::MakeValidFilename(c.Input, c.Valid, c.Strict), c.Expected) << c.Input;
}

TEST(NameValidity, CleanedNamesThatBecomeDeviceNamesAreMadeValid) {
  // The device name appears only once the invalid or trailing characters
  // are gone.
  const MakeValidCase cases[] = {
      {"con.", 0, true, "con_"},     {"aux:", 0, false, "aux_"},   {"nul?", 0, false, "nul_"},
      {"COM1. ", 0, true, "COM1_"},  {"Lpt9*.", 0, true, "Lpt9_"}, {"prn|", u'-', false, "prn-"},
      {"con.", u'-', true, "con-"},  {"PRN", 0, true, "PRN_"},
  };
  for (const MakeValidCase& c : cases) {
    const std::string made = F::MakeValidFilename(c.Input, c.Valid, c.Strict);
    EXPECT_EQ(made, c.Expected) << c.Input;
    EXPECT_TRUE(F::IsValidFilename(made, false)) << c.Input;
  }
}

TEST(NameValidity, IsValid) {
  EXPECT_FALSE(F::IsValidFilename("name.", false));
  EXPECT_FALSE(F::IsValidFilename("name ", false));
  EXPECT_TRUE(F::IsValidFilename("", true));
  EXPECT_FALSE(F::IsValidFilename("", false));
  EXPECT_FALSE(F::IsValidFilename("Aux", false));
  EXPECT_FALSE(F::IsValidFilename("lpt9", false));
  EXPECT_TRUE(F::IsValidFilename("COM10", false));
  EXPECT_TRUE(F::IsValidFilename("COM0", false));
  EXPECT_TRUE(F::IsValidFilename("CON.txt", false));
  EXPECT_FALSE(F::IsValidFilename("a|b", false));
  EXPECT_FALSE(F::IsValidFilename("a\tb", false));
  EXPECT_TRUE(F::IsValidFilename("\xC3\xA4\xC3\xA9", false));
}

TEST(NameMisc, WslAndSerial) {
  EXPECT_TRUE(F::IsWSL("  \\\\WSL$\\Ubuntu\\home"));
  EXPECT_TRUE(F::IsWSL("\\\\wsl.localhost\\Debian"));
  EXPECT_FALSE(F::IsWSL("\\\\wsl$"));
  EXPECT_FALSE(F::IsWSL("\\\\wslx\\a"));
  EXPECT_EQ(F::DiskSerialNumber(0x1A2B3C4D), "1A2B-3C4D");
  EXPECT_EQ(F::DiskSerialNumber(0), "0000-0000");
  EXPECT_EQ(F::DiskSerialNumber(0xFFFF000A), "FFFF-000A");
}

}  // namespace
