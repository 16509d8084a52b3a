// The system calls behind the handle streams: the file layer's calls
// (classlib/Classes.h) and what the streams need beyond them, the end of a
// pipe told apart and the open sets' words (NVHandleIO_win.cpp and
// NVHandleIO_posix.cpp). Each leaves the thread's last error set on failure.
#pragma once

#include <cstdint>
#include <string>

#include "classlib/Classes.h"

namespace nvhandle {

// The words of CreateFileW that the open sets are made of (the same values
// on every system; on POSIX CreateNamed maps them to open()).
namespace win {
constexpr uint32_t kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u, kGenericExecute = 0x20000000u,
                   kGenericAll = 0x10000000u;
constexpr uint32_t kShareRead = 0x1u, kShareWrite = 0x2u, kShareDelete = 0x4u;
constexpr uint32_t kCreateNew = 1, kCreateAlways = 2, kOpenExisting = 3, kOpenAlways = 4, kTruncateExisting = 5;
constexpr uint32_t kAttributeReadOnly = 0x1u, kFlagWriteThrough = 0x80000000u;
}  // namespace win

enum class TReadResult { Ok, BrokenPipe, Failed };

// One read (interruptions retried). BrokenPipe: the writer of a pipe has
// gone, the last error cleared; Got is 0 then.
TReadResult Read(THandle H, void* Buffer, int32_t Count, int32_t& Got);
// Writes Count bytes (a device that takes fewer: Written < Count); false on
// a system error.
bool Write(THandle H, const void* Buffer, int32_t Count, int32_t& Written);
int64_t Seek(THandle H, int64_t Offset, TSeekOrigin Origin);  // -1 on failure
bool SetEndOfFile(THandle H);                                  // at the current position
bool Flush(THandle H);
bool Close(THandle H);
// 0 input, 1 output, 2 error; -1 when the process has none.
THandle StdHandle(int Which);
// CreateFileW with the words of the open sets (POSIX: mapped to open()).
THandle CreateNamed(const std::string& FileName, uint32_t Access, uint32_t Share, uint32_t Disposition,
                   uint32_t Flags, void* Security);

}  // namespace nvhandle
