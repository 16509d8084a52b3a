#include "cli/ZTCFrame.h"

#include <chrono>
#include <cstdlib>
#include <exception>

#include "classlib/FormatSettings.h"
#include "cli/ZTCCommands.h"
#include "cli/ZTCConsole.h"
#include "cli/ZTCStrings.h"
#include "support/DateTimeUtils.h"
#include "support/WindowsInfo.h"

#ifndef ZEN_MAKER_URL
#error "ZEN_MAKER_URL must be set by the build"
#endif
#ifndef ZEN_VERSION_TEXT
#error "ZEN_VERSION_TEXT must be set by the build"
#endif

namespace {

int32_t GExitCode = 0;

void WriteOrRaise(const std::string& aBytes) {
  std::string err;
  if (!ConsoleWrite(aBytes, err)) throw EConsoleWrite("Standard output could not be written: " + err);
}

std::string FailureLine(const std::string& aText, TBDErrors aCode) {
  if (aCode == EBD_Success || aCode == EBD_UnknownError) return aText;
  return aText + Format(" (Error %d = %s)", static_cast<int>(aCode), TDeltaBase::ErrorMessage(aCode).c_str());
}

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

// A signed 64-bit decimal number; 0 when the word is not one.
int64_t StrToInt64Def0(const std::string& s) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    neg = s[i] == '-';
    ++i;
  }
  if (i >= s.size()) return 0;
  uint64_t v = 0;
  const uint64_t limit = neg ? 9223372036854775808ULL : 9223372036854775807ULL;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return 0;
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (limit - d) / 10) return 0;
    v = v * 10 + d;
  }
  if (!neg) return static_cast<int64_t>(v);
  return v == 9223372036854775808ULL ? INT64_MIN : -static_cast<int64_t>(v);
}

std::string ArgAt(const std::vector<std::string>& aArgs, size_t i) {
  return i < aArgs.size() ? aArgs[i] : std::string();
}

std::string TotalTimeText(std::chrono::steady_clock::time_point aStart) {
  auto d = std::chrono::steady_clock::now() - aStart;
  int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  if (secs < 0) secs = -secs;
  return TDateTimeUtils::ToDaysHoursMinsSecs(secs, LoadZTCString(kStrSeconds), LoadZTCString(kStrMinutes),
                                             LoadZTCString(kStrHours), LoadZTCString(kStrDays), true);
}

}  // namespace

int32_t ExitCode() { return GExitCode; }
void SetExitCode(int32_t aCode) { GExitCode = aCode; }

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

void PrintLine(const std::string& aText) { WriteOrRaise(aText + ConsoleLineEnd()); }

void PrintMark() { WriteOrRaise("#"); }

void EndMarks() { WriteOrRaise(ConsoleLineEnd()); }

void ReportFailure(const std::string& aText, TBDErrors aCode) {
  SetExitCode(static_cast<int32_t>(aCode));
  PrintLine(FailureLine(aText, aCode));
}

void ReportFailureNoThrow(const std::string& aText, TBDErrors aCode) noexcept {
  SetExitCode(static_cast<int32_t>(aCode));
  try {
    std::string err;
    ConsoleWrite(FailureLine(aText, aCode) + ConsoleLineEnd(), err);
  } catch (...) {
    // Nothing more can be reported; the exit code tells.
  }
}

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

void ShowUsage() {
  PrintLine(Format("Zentor command line V%s (%d-bit)", ZEN_VERSION_TEXT, static_cast<int>(sizeof(void*) * 8)));
  PrintLine("Copyright (C) 2026 The Zentor developers");
  PrintLine(ZEN_MAKER_URL);
  PrintLine("");
  PrintLine(Format("%s [%s] [%s level] [%s FileToHash HashFile] [%s bytes] [%s HashFile ModifiedFile PatchFile] "
                   "[%s OriginalFile ModifiedFile PatchFile] [%s OriginalFile PatchFile PatchedFile]",
                   ExeFileName(false).c_str(), "-help", "-z", "-h", "-m", "-a", "-c", "-p"));
  PrintLine("");
  PrintLine(Format("%s                                   - Display help", "-help"));
  PrintLine(Format("%s level                                - Patch/Hash compression level (0=none, 1=fastest, "
                   "2=default, 3=maximum)",
                   "-z"));
  PrintLine(Format("%s FileToHash HashFile                  - Create hash file", "-h"));
  PrintLine(Format("%s bytes                                - Maximum size of patch file (when creating)", "-m"));
  PrintLine(Format("%s HashFile ModifiedFile PatchFile      - Create patch file using hash file", "-a"));
  PrintLine(Format("%s OriginalFile ModifiedFile PatchFile  - Create patch file", "-c"));
  PrintLine(Format("%s OriginalFile PatchFile PatchedFile   - Patch file", "-p"));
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

void ParseCommandLine(const std::vector<std::string>& aArgs) {
  TCompLevel level = ECL_Default;
  int64_t maxPatchSize = 0;
  size_t count = aArgs.empty() ? 0 : aArgs.size() - 1;
  size_t i = 1;
  while (i <= count) {
    const std::string& w = aArgs[i];
    if (SameText(w, "-help") || SameText(w, "-?")) {
      ShowUsage();
      i += 1;
    } else if (SameText(w, "-z")) {
      std::string v = ArgAt(aArgs, i + 1);
      if (SameText(v, "0"))
        level = ECL_None;
      else if (SameText(v, "1"))
        level = ECL_Fastest;
      else if (SameText(v, "2"))
        level = ECL_Default;
      else if (SameText(v, "3"))
        level = ECL_Max;
      else
        PrintLine("Unknown compression level: " + v);
      i += 2;
    } else if (SameText(w, "-m")) {
      maxPatchSize = StrToInt64Def0(ArgAt(aArgs, i + 1));
      i += 2;
    } else if (SameText(w, "-h") || SameText(w, "-a") || SameText(w, "-c") || SameText(w, "-p")) {
      std::string a1 = ArgAt(aArgs, i + 1), a2 = ArgAt(aArgs, i + 2), a3 = ArgAt(aArgs, i + 3);
      auto start = std::chrono::steady_clock::now();
      bool ok;
      if (SameText(w, "-h")) {
        ok = CmdCreateHash(level, a1, a2);
        i += 3;
      } else {
        if (SameText(w, "-a"))
          ok = CmdCreatePatchFromHash(level, a1, a2, a3, maxPatchSize);
        else if (SameText(w, "-c"))
          ok = CmdCreatePatch(level, a1, a2, a3, maxPatchSize);
        else
          ok = CmdApplyPatch(a1, a2, a3);
        i += 4;
      }
      if (ok) PrintLine(Format("Total time: %s", TotalTimeText(start).c_str()));
    } else {
      PrintLine(Format("Unknown parameter: %s", w.c_str()));
      i += 1;
    }
  }
}

int32_t RunProgram(const std::vector<std::string>& aArgs) {
  // The run time needs no multi-threaded mark here: the C++ run time always is.
  SetExitCode(0);
  if (aArgs.size() > 1) {
    try {
      ParseCommandLine(aArgs);
    } catch (const std::exception& e) {
      ReportFailureNoThrow(std::string("Exception raised: ") + e.what(), EBD_UnknownError);
    } catch (...) {
      ReportFailureNoThrow("Exception raised: unknown exception", EBD_UnknownError);
    }
  } else {
    try {
      ShowUsage();
    } catch (...) {
      // The usage could not be written: standard output is gone.
      SetExitCode(EBD_UnknownError);
    }
  }
  return ExitCode();
}
