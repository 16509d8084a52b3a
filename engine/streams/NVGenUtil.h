// Bottom of the NV library: its exception classes, the 64/128-bit value
// types, re-raising with a rewritten message, the OS-call checks, the console
// test, the variant comparison and the unit's start-up state.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "classlib/Classes.h"
#include "classlib/SysUtils.h"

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
