// A small variant value of our own: the kinds that the NV library compares
// and prints (empty, Null, the integer kinds, floating point, currency, date,
// Boolean, 8-bit and wide text), with the usual variant type codes.
#pragma once

#include <cstdint>
#include <string>

using TVarType = uint16_t;

inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varDispatch = 0x0009;
inline constexpr TVarType varError = 0x000A;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varUnknown = 0x000D;
inline constexpr TVarType varDecimal = 0x000E;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varString = 0x0100;  // 8-bit text
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;
inline constexpr TVarType varByRef = 0x4000;

// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;

// A fixed-point amount in units of 1/10000.
struct TCurrency {
  int64_t Value = 0;
  static TCurrency FromScaled(int64_t v) { return TCurrency{v}; }
};

enum class TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

class TVariant {
 public:
  TVariant() = default;
  TVariant(int8_t v) : FType(varShortInt), FInt(v) {}
  TVariant(uint8_t v) : FType(varByte), FInt(v) {}
  TVariant(int16_t v) : FType(varSmallint), FInt(v) {}
  TVariant(uint16_t v) : FType(varWord), FInt(v) {}
  TVariant(int32_t v) : FType(varInteger), FInt(v) {}
  TVariant(uint32_t v) : FType(varLongWord), FInt(v) {}
  TVariant(int64_t v) : FType(varInt64), FInt(v) {}
  TVariant(float v) : FType(varSingle), FFloat(v) {}
  TVariant(double v) : FType(varDouble), FFloat(v) {}
  TVariant(TCurrency v) : FType(varCurrency), FInt(v.Value) {}
  TVariant(bool v) : FType(varBoolean), FInt(v ? 1 : 0) {}
  TVariant(std::string v) : FType(varString), FText(std::move(v)) {}
  TVariant(const char* v) : FType(varString), FText(v ? v : "") {}
  TVariant(std::u16string v) : FType(varOleStr), FWide(std::move(v)) {}
  TVariant(const char16_t* v) : FType(varOleStr), FWide(v ? v : u"") {}

  static TVariant Null() {
    TVariant v;
    v.FType = varNull;
    return v;
  }
  static TVariant FromDate(TDateTime d) {
    TVariant v;
    v.FType = varDate;
    v.FFloat = d;
    return v;
  }

  TVarType VarType() const { return FType; }
  bool IsNull() const { return FType == varNull; }
  bool IsEmpty() const { return FType == varEmpty; }
  // Text kinds: varString (8-bit) and varOleStr (wide).
  bool IsText() const;
  // The integer, floating-point, currency, date and Boolean kinds.
  bool IsNumeric() const;

  int64_t AsInt64() const;  // integer, currency (truncated), Boolean kinds
  double AsDouble() const;  // every numeric kind
  const std::string& Ansi() const { return FText; }       // varString bytes
  const std::u16string& Wide() const { return FWide; }    // varOleStr code units
  TCurrency AsCurrency() const { return TCurrency{FInt}; }
  bool AsBoolean() const { return FInt != 0; }

  // The value's text (UTF-8); Empty and Null give an empty text.
  std::string ToString() const;
  // The value's text as UTF-16 code units (8-bit text is taken as UTF-8).
  std::u16string ToWide() const;

  // Ordering of two values: numbers by value, texts by code unit, Empty as
  // 0 or the empty text; Null and NaN are not comparable (vrNotEqual).
  TVariantRelationship CompareValue(const TVariant& other) const;

 private:
  TVarType FType = varEmpty;
  int64_t FInt = 0;
  double FFloat = 0;
  std::string FText;
  std::u16string FWide;
};

// Number and date texts. The settings live here only, so that a locale
// layer can change them in one place.
struct TVarFormatSettings {
  char DecimalSeparator = '.';
  char DateSeparator = '-';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "yyyy/mm/dd";
  std::string LongTimeFormat = "hh:nn:ss";
};
TVarFormatSettings& VarFormatSettings();

class TVarText {
 public:
  // General decimal form with up to Precision significant digits; scientific
  // ("1.5E20") for large exponents or values below 0.00001.
  static std::string Float(double v, int Precision = 15);
  static std::string Currency(TCurrency v);
  // Date, and the time when it is not midnight.
  static std::string DateTime(TDateTime v);
  // Pattern letters: y yy yyyy, m mm mmm mmmm (minutes after h), d dd ddd
  // dddd, h hh, n nn, s ss, z zzz, am/pm, c, "/" and ":" separators, and
  // text in single or double quotes.
  static std::string FormatDateTime(const std::string& Pattern, TDateTime v);
};
