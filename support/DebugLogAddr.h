// Caller address for the error callbacks of the file-system operations. The
// debug log resolves no code addresses, so there is never one to give.
#pragma once

inline void* DebugLogMyAddrEx() { return nullptr; }
