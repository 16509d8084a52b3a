#include <windows.h>

#include "classlib/WinText.h"
#include "engine/streams/NVHandleIO.h"
#include "engine/streams/NVStreams.h"

namespace nvhandle {

namespace {
HANDLE H_(THandle h) { return reinterpret_cast<HANDLE>(h); }
}  // namespace

TReadResult Read(THandle H, void* Buffer, int32_t Count, int32_t& Got) {
  Got = 0;
  DWORD n = 0;
  if (!::ReadFile(H_(H), Buffer, static_cast<DWORD>(Count), &n, nullptr)) {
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
  Written = static_cast<int32_t>(n);
  return ok != 0;
}

int64_t Seek(THandle H, int64_t Offset, TSeekOrigin Origin) {
  LARGE_INTEGER dist, pos;
  dist.QuadPart = Offset;
  DWORD method = Origin == TSeekOrigin::soBeginning ? FILE_BEGIN : Origin == TSeekOrigin::soCurrent ? FILE_CURRENT : FILE_END;
  if (!::SetFilePointerEx(H_(H), dist, &pos, method)) return -1;
  return pos.QuadPart;
}

bool SetEndOfFile(THandle H) { return ::SetEndOfFile(H_(H)) != 0; }

bool Flush(THandle H) { return ::FlushFileBuffers(H_(H)) != 0; }

bool Close(THandle H) { return ::CloseHandle(H_(H)) != 0; }

THandle StdHandle(int Which) {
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
