/*
 * Runs the console program: RunProgram resets the exit code, then walks the words of the command
 * line in order or, given none, prints the usage. ParseCommandLine keeps the level and the size
 * limit as it goes, hands them to the command functions and times those that succeed. Ordinary
 * lines and marks go through one writer that raises EConsoleWrite when standard output fails;
 * RunProgram catches it and other exceptions and turns them into an exit code. That code is a
 * global, which the commands set through ReportFailure.
 */
#include "cli/ZTCFrame.h"

#include <chrono>
#include <cstdlib>
#include <exception>

#include "classlib/FormatSettings.h"
#include "cli/ZTCAbort.h"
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

// Holds the code of the latest failure: a command that succeeds afterwards does not clear it, and
// an unknown word leaves it as it is.
int32_t GExitCode = 0;

void WriteOrRaise(const std::string& aBytes) {
  std::string err;
  if (!ConsoleWrite(aBytes, err)) throw EConsoleWrite("Standard output could not be written: " + err);
}

std::string FailureLine(const std::string& aText, TBDErrors aCode) {
  if (aCode == EBD_Success || aCode == EBD_UnknownError) return aText;
  return aText + Format(" (Error %d = %s)", static_cast<int>(aCode), TDeltaBase::ErrorMessage(aCode).c_str());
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
    // Tests before multiplying, so v never passes the limit: at v = 922337203685477580 the digit 7
    // is taken for a positive number, while 8 gives (limit - 8) / 10 = 922337203685477579 and the
    // word counts as 0.
    if (v > (limit - d) / 10) return 0;
    v = v * 10 + d;
  }
  if (!neg) return static_cast<int64_t>(v);
  // The size of INT64_MIN does not fit a positive int64_t, so it cannot be cast and negated like
  // the others.
  return v == 9223372036854775808ULL ? INT64_MIN : -static_cast<int64_t>(v);
}

// Missing words read as empty, so a bare "-h" ends as a clash of two equal, empty names.
std::string ArgAt(const std::vector<std::string>& aArgs, size_t i) {
  return i < aArgs.size() ? aArgs[i] : std::string();
}

std::string TotalTimeText(std::chrono::steady_clock::time_point aStart) {
  auto d = std::chrono::steady_clock::now() - aStart;
  // Whole seconds, cut and not rounded: a job of 1.9 seconds counts as 1.
  int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  if (secs < 0) secs = -secs;
  return TDateTimeUtils::ToDaysHoursMinsSecs(secs, LoadZTCString(kStrSeconds), LoadZTCString(kStrMinutes),
                                             LoadZTCString(kStrHours), LoadZTCString(kStrDays), true);
}

}  // namespace

int32_t ExitCode() { return GExitCode; }
void SetExitCode(int32_t aCode) { GExitCode = aCode; }

void PrintLine(const std::string& aText) { WriteOrRaise(aText + ConsoleLineEnd()); }

void PrintMark() { WriteOrRaise("#"); }

void EndMarks() { WriteOrRaise(ConsoleLineEnd()); }

void ReportFailure(const std::string& aText, TBDErrors aCode) {
  SetExitCode(static_cast<int32_t>(aCode));
  PrintLine(FailureLine(aText, aCode));
}

// For the handlers in RunProgram: it ignores a failed write instead of raising, and the exit code
// is set first so that it holds even when the text cannot be built.
void ReportFailureNoThrow(const std::string& aText, TBDErrors aCode) noexcept {
  SetExitCode(static_cast<int32_t>(aCode));
  try {
    std::string err;
    ConsoleWrite(FailureLine(aText, aCode) + ConsoleLineEnd(), err);
  } catch (...) {
    // Nothing more can be reported; the exit code tells.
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

// Settings act only on the commands after them: "-h a b -z 3" still hashes at the default level. A
// failed command does not stop the walk.
void ParseCommandLine(const std::vector<std::string>& aArgs) {
  TCompLevel level = ECL_Default;
  int64_t maxPatchSize = 0;
  // Word 0 is skipped; the test for an empty list keeps size() - 1 from wrapping to a huge count.
  size_t count = aArgs.empty() ? 0 : aArgs.size() - 1;
  size_t i = 1;
  while (i <= count) {
    // An abort ends the run, not only the job it met. One that came between
    // two jobs is reported as a job reports it; a job that met it has (and
    // its code is the abort's).
    if (AbortRequested()) {
      if (ExitCode() != EBD_Aborted) {
        SetExitCode(EBD_Aborted);
        PrintLine(TDeltaBase::ErrorMessage(EBD_Aborted));
      }
      break;
    }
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
      // The value is consumed even when it is unknown, and the level set before then stays.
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
        // The switch and its three names; with fewer words left, i passes count and the walk ends.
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
  // An empty list or a lone first word is no error: the usage is shown, and the code stays 0 if it
  // can be written.
  if (aArgs.size() > 1) {
    try {
      ParseCommandLine(aArgs);
    } catch (const EConsoleWrite& e) {
      // After an abort the code stays the abort's: a terminal that was
      // closed (the hang-up) takes no more lines, and the job has ended as
      // aborted all the same.
      if (AbortRequested())
        SetExitCode(EBD_Aborted);
      else
        ReportFailureNoThrow(std::string("Exception raised: ") + e.what(), EBD_UnknownError);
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
