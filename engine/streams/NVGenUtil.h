// Bottom of the NV library: its exception classes, the 64/128-bit value
// types, re-raising with a rewritten message, the OS-call checks, the console
// test, the variant comparison and the unit's start-up state.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "classlib/Classes.h"
#include "classlib/SysUtils.h"
#include "classlib/Variants.h"

// Every reference-counted interface of the NV library derives (virtually)
// from IInterface; objects are held by std::shared_ptr and asked for another
// interface with std::dynamic_pointer_cast.
class IInterface {
 public:
  virtual ~IInterface() = default;
};

class ENVValidation : public Exception {
 public:
  using Exception::Exception;
};

// Not a kind of ENVValidation: a handler for one does not catch the other.
class ENVValidationPatchMismatch : public Exception {
 public:
  using Exception::Exception;
};

class ENVSilentException : public Exception {
 public:
  using Exception::Exception;
};

// Element 0 first; written to files as the elements in order, each
// little-endian.
using TCardinal64 = std::array<uint32_t, 2>;
using TCardinal128 = std::array<uint32_t, 4>;

enum TCaseSensitivity : uint8_t { csUnknown = 0, csCaseSensitive = 1, csIgnoreCase = 2 };

// Raises the exception being handled again, the same object, with its
// message set to Msg where every "[e.message]" (any letter case) stands for
// the old message. Outside a handler: ENVValidation.
[[noreturn]] void ReRaiseWithMessage(const std::string& Msg);

// For the handler of a failing destructor: runs OnDestructorError once per
// failure and raises it again with the destructor prefix added once.
[[noreturn]] void ReRaiseDestructorError();
inline constexpr const char* SDestructorErrorPrefix = "*WARNING* An error occurred in a destructor: ";
using TDestructorErrorProc = void (*)();
extern TDestructorErrorProc OnDestructorError;

// Raise EOSError for the thread's last system error unless Success; the
// message prefixed with Msg (or the formatted Fmt) and ": ".
void OSCheck(bool Success);
void OSCheckMsg(bool Success, const std::string& Msg);
void OSCheckFmt(bool Success, const char* Fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// A console (Windows: GetConsoleMode succeeds; POSIX: a terminal).
bool IsConsoleHandle(THandle Handle);

// -1, 0 or 1 for V1 less than, equal to or greater than V2.
int32_t VariantCompare(const TVariant& V1, const TVariant& V2, TCaseSensitivity CaseSensitivity);

// Per-module object identity: a word and its lock. Programs use their own
// record (word 0).
struct TObjectIDRecord {
  uint64_t Word = 0;
  std::recursive_mutex Lock;
};
using PObjectIDRecord = TObjectIDRecord*;

class TObjectIDHelper {
 public:
  TObjectIDRecord GObjectIDExeRec;
  PObjectIDRecord GObjectIDRecord = nullptr;
};
// The module's helper; null outside NVGenUtil_Init .. NVGenUtil_Done.
TObjectIDHelper* ObjectIDHelper();

// The Windows system folder, read at start-up (empty on POSIX).
std::string SystemDirectory();

// The process-wide lock that serialises the destructor hook.
std::recursive_mutex& NVGenUtilLock();

void NVGenUtil_Init();
void NVGenUtil_Done();

// Platform parts (NVGenUtil_win.cpp / NVGenUtil_posix.cpp).
int32_t NVCompareWideText(const std::u16string& S1, const std::u16string& S2, bool IgnoreCase);
std::string NVReadSystemDirectory();
