#include "gui/FastMMUtils.h"

bool SetMemoryManagerMode(uint8_t /*aMode*/, bool /*aUnderDebugger*/) {
  // There is no leak report, event log or debug set-up to switch: the
  // standard allocator is the one installed.
  return false;
}

bool TrySetMemoryManagerMode(uint8_t aMode, bool aUnderDebugger) noexcept {
  try {
    return SetMemoryManagerMode(aMode, aUnderDebugger);
  } catch (...) {
    return false;
  }
}
