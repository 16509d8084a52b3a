/*
 * Rewrites the messages of exceptions in flight, turns failed system calls into exceptions, orders
 * variants and keeps the start-up state behind a count. Both re-raise routines work on the
 * exception being handled, and the one for destructors settles on a template and ends in the
 * general one. The checks that take a prefix read the error code first and let a shared helper put
 * the prefix before the system's message. The object-identity helper and the system directory text
 * are filled by the first start-up call and dropped by the last matching shutdown call.
 */
#include "engine/streams/NVGenUtil.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <exception>

TDestructorErrorProc OnDestructorError = nullptr;

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only s is folded, so w must be given in lower case. A match that would run past the end of s
// fails on the size test.
bool EqualNoCaseAt(const std::string& s, size_t pos, const char* w) {
  for (size_t k = 0; w[k]; ++k)
    if (pos + k >= s.size() || LowerAscii(s[pos + k]) != w[k]) return false;
  return true;
}

// One pass, so a placeholder inside the old message is left as it is.
std::string ReplacePlaceholder(const std::string& Template, const std::string& OldMessage) {
  static const char kPlaceholder[] = "[e.message]";
  // Leaves out the terminating zero, so len is 11, the characters a match skips.
  const size_t len = sizeof kPlaceholder - 1;
  std::string out;
  for (size_t i = 0; i < Template.size();) {
    if (EqualNoCaseAt(Template, i, kPlaceholder)) {
      out += OldMessage;
      i += len;
    } else {
      out += Template[i++];
    }
  }
  return out;
}


[[noreturn]] void RaiseOSErrorWithPrefix(uint32_t code, const std::string& prefix) {
  try {
    RaiseLastOSError(code);
  } catch (Exception& e) {
    e.SetMessage(prefix + ": " + e.Message());
    // A bare throw passes on the caught object itself, so its type survives the new message.
    throw;
  }
}

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

int32_t CompareAnsi(const std::string& a, const std::string& b, bool IgnoreCase) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (IgnoreCase) {
      // Folds ASCII letters only, and to upper case: 'a' (97) becomes 65 and sorts before '_'
      // (95). Folding to lower case would turn that order round.
      if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
      if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

std::atomic<int> gInitCount{0};
TObjectIDHelper* gObjectIDHelper = nullptr;

std::string& SystemDirectoryText() {
  static std::string text;
  return text;
}

}  // namespace

void ReRaiseWithMessage(const std::string& Msg) {
  std::exception_ptr p = std::current_exception();
  // Tested here because std::rethrow_exception must not be given a null pointer.
  if (!p) throw ENVValidation("NVGenUtil.ReRaiseWithMessage: this routine must be called from within an exception handler");
  try {
    std::rethrow_exception(p);
  } catch (Exception& e) {
    e.SetMessage(ReplacePlaceholder(Msg, e.Message()));
  } catch (...) {
    // Not one of ours: no message to rewrite; raised again below unchanged.
  }
  std::rethrow_exception(p);
}

void ReRaiseDestructorError() {
  bool marked = false;
  try {
    try {
      std::rethrow_exception(std::current_exception());
    } catch (Exception& e) {
      // The prefix in the message shows that an inner destructor has already reported this
      // failure. "disk full" gets the hook and the prefix at the first destructor; the next one
      // finds the prefix, skips both and passes the text on unchanged.
      marked = e.Message().find(SDestructorErrorPrefix) != std::string::npos;
    } catch (...) {
    }
    if (!marked) {
      // The lock is recursive, so a hook that runs into another destructor error on this thread
      // can come back here without deadlock. Whatever the hook throws is dropped, which lets the
      // first error go on.
      std::lock_guard<std::recursive_mutex> guard(NVGenUtilLock());
      try {
        if (OnDestructorError) OnDestructorError();
      } catch (...) {
      }
    }
  } catch (...) {
    marked = false;
  }
  if (marked) ReRaiseWithMessage("[E.Message]");
  ReRaiseWithMessage(std::string(SDestructorErrorPrefix) + "[E.Message]");
}

void OSCheck(bool Success) {
  if (!Success) RaiseLastOSError();
}

void OSCheckMsg(bool Success, const std::string& Msg) {
  if (!Success) RaiseOSErrorWithPrefix(GetLastOSError(), Msg);
}

void OSCheckFmt(bool Success, const char* Fmt, ...) {
  if (Success) return;
  uint32_t code = GetLastOSError();  // before formatting can disturb it
  va_list ap;
  va_start(ap, Fmt);
  std::string prefix = FormatV(Fmt, ap);
  va_end(ap);
  RaiseOSErrorWithPrefix(code, prefix);
}

int32_t VariantCompare(const TVariant& V1, const TVariant& V2, TCaseSensitivity CaseSensitivity) {
  const bool text1 = V1.IsText(), text2 = V2.IsText();
  // csUnknown therefore compares with case, as csCaseSensitive does.
  const bool ignoreCase = CaseSensitivity == csIgnoreCase;
  if (text1 && text2) {
    // Two byte strings compare by byte value, the same on every system. Once either text is of
    // another kind, both are widened and the platform's comparison decides.
    if ((V1.VarType() & varTypeMask) == varString && (V2.VarType() & varTypeMask) == varString)
      return CompareAnsi(V1.Ansi(), V2.Ansi(), ignoreCase);
    return Sign(NVCompareWideText(V1.ToWide(), V2.ToWide(), ignoreCase));
  }
  // Works on copies, because the null tests below need the operands as they came. A number facing
  // a text becomes text first: 10 against "9" reaches CompareValue as "10" and "9".
  // CaseSensitivity has no effect from here on.
  TVariant a = V1, b = V2;
  if (text2 && V1.IsNumeric())
    a = TVariant(V1.ToString());
  else if (text1 && V2.IsNumeric())
    b = TVariant(V2.ToString());
  switch (a.CompareValue(b)) {
    case TVariantRelationship::vrEqual: return 0;
    case TVariantRelationship::vrLessThan: return -1;
    case TVariantRelationship::vrGreaterThan: return 1;
    default: break;
  }
  // Reached only when CompareValue finds no order. Null then equals null and sorts before
  // everything else; any other pair raises.
  if (V1.IsNull() && V2.IsNull()) return 0;
  if (V1.IsNull()) return -1;
  if (V2.IsNull()) return 1;
  throw ENVValidation("NVGenUtil.VariantCompare: unable to compare variants");
}

TObjectIDHelper* ObjectIDHelper() { return gObjectIDHelper; }

std::string SystemDirectory() { return SystemDirectoryText(); }

std::recursive_mutex& NVGenUtilLock() {
  // Made on first use, so a destructor failing before start-up still finds it.
  static std::recursive_mutex lock;
  return lock;
}

void NVGenUtil_Init() {
  // Calls nest: after two calls the count is 2, the first NVGenUtil_Done only lowers it to 1, and
  // the second frees the state.
  if (gInitCount++ > 0) return;
  // Called only to construct the lock during start-up; nothing is locked here.
  NVGenUtilLock();
  if (!gObjectIDHelper) gObjectIDHelper = new TObjectIDHelper();
  if (!gObjectIDHelper->GObjectIDRecord) {
    // Programs only: the library-module path (a record shared between the
    // modules of a process) is never taken here.
    gObjectIDHelper->GObjectIDRecord = &gObjectIDHelper->GObjectIDExeRec;
    gObjectIDHelper->GObjectIDRecord->Word = 0;
  }
  SystemDirectoryText() = NVReadSystemDirectory();
}

void NVGenUtil_Done() {
  // The first test keeps a call without a matching NVGenUtil_Init from taking the count below
  // zero.
  if (gInitCount.load() <= 0 || --gInitCount > 0) return;
  SystemDirectoryText().clear();
  // GObjectIDRecord points at a member of the helper, so the record goes with it and needs no
  // delete of its own.
  delete gObjectIDHelper;
  gObjectIDHelper = nullptr;
}
