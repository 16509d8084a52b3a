// The memory-manager mode of the start-up. The programs use the standard
// C++ allocator, which has none of the modes' settings.
#pragma once

#include <cstdint>

// True when the memory manager that the modes configure is installed in the
// process; with the standard allocator it is not, and nothing changes.
bool SetMemoryManagerMode(uint8_t aMode, bool aUnderDebugger);
// The same, with any exception turned into false: start-up always goes on.
bool TrySetMemoryManagerMode(uint8_t aMode, bool aUnderDebugger) noexcept;
