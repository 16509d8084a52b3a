/*
 * Carries out the handle streams' reads, writes, flushes and opens through the Win32 calls,
 * converting between THandle and HANDLE at each one. Failures come back as results, with the
 * reason left in the thread's last error, and both of Windows' ways of saying "no handle" become
 * the one invalid value.
 */
#include <windows.h>

#include "classlib/WinText.h"
#include "engine/streams/NVHandleIO.h"
#include "engine/streams/NVStreams.h"

namespace nvhandle {

namespace {
HANDLE H_(THandle h) { return reinterpret_cast<HANDLE>(h); }

// CreateNamed hands these words to CreateFileW unmapped, so each must equal the system's own
// value.
static_assert(win::kGenericRead == GENERIC_READ && win::kGenericWrite == GENERIC_WRITE &&
              win::kGenericExecute == GENERIC_EXECUTE && win::kGenericAll == GENERIC_ALL);
static_assert(win::kShareRead == FILE_SHARE_READ && win::kShareWrite == FILE_SHARE_WRITE &&
              win::kShareDelete == FILE_SHARE_DELETE);
static_assert(win::kCreateNew == CREATE_NEW && win::kCreateAlways == CREATE_ALWAYS &&
              win::kOpenExisting == OPEN_EXISTING && win::kOpenAlways == OPEN_ALWAYS &&
              win::kTruncateExisting == TRUNCATE_EXISTING);
static_assert(win::kAttributeReadOnly == FILE_ATTRIBUTE_READONLY && win::kFlagWriteThrough == FILE_FLAG_WRITE_THROUGH);
}  // namespace

TReadResult Read(THandle H, void* Buffer, int32_t Count, int32_t& Got) {
  Got = 0;
  DWORD n = 0;
  if (!::ReadFile(H_(H), Buffer, static_cast<DWORD>(Count), &n, nullptr)) {
    // ReadFile reports a departed pipe writer as an error. Clearing it keeps a later check from
    // raising for what is a normal end; at the end of a file the call succeeds with Got 0.
    if (::GetLastError() == ERROR_BROKEN_PIPE) {
      ::SetLastError(0);
      return TReadResult::BrokenPipe;
    }
    return TReadResult::Failed;
  }
  Got = static_cast<int32_t>(n);
  return TReadResult::Ok;
}

bool Write(THandle H, const void* Buffer, int32_t Count, int32_t& Written) {
  DWORD n = 0;
  BOOL ok = ::WriteFile(H_(H), Buffer, static_cast<DWORD>(Count), &n, nullptr);
  // Set on failure too, so the caller sees the count the system reported.
  Written = static_cast<int32_t>(n);
  return ok != 0;
}

bool Flush(THandle H) { return ::FlushFileBuffers(H_(H)) != 0; }

THandle StdHandle(int Which) {
  // Any number but 0 and 1 selects the error handle.
  DWORD id = Which == 0 ? STD_INPUT_HANDLE : Which == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  HANDLE h = ::GetStdHandle(id);
  // A program without a console may have no standard handles (null).
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE_T;
  return reinterpret_cast<THandle>(h);
}

THandle CreateNamed(const std::string& FileName, uint32_t Access, uint32_t Share, uint32_t Disposition,
                   uint32_t Flags, void* Security) {
  HANDLE h = ::CreateFileW(ToWide(FileName).c_str(), Access, Share, static_cast<LPSECURITY_ATTRIBUTES>(Security),
                           Disposition, Flags, nullptr);
  return h == INVALID_HANDLE_VALUE ? INVALID_HANDLE_VALUE_T : reinterpret_cast<THandle>(h);
}

}  // namespace nvhandle

TTextLineBreakStyle DefaultTextLineBreakStyle() { return tlbsCRLF; }
