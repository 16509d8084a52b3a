// Caller address for the error callbacks of the file-system operations. The
// debug log resolves no code addresses, so there is never one to give;
// TDebugLog::MyAddrEx (support/DebugLog.h) answers the same.
#pragma once

inline void* DebugLogMyAddrEx() { return nullptr; }
