// The message of the exception that a piece of test code raises.
#pragma once

#include <string>

#include "classlib/SysUtils.h"

// The message of the E that f raises; "(no exception)" when f returns.
// Exceptions of other types pass on and fail the test.
template <class E = Exception, class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "(no exception)";
}
