/*
 * Supplies the platform functions of the debug log from the Windows API, with texts and file names
 * widened for the W calls. Failures come back as false, not as exceptions raised here.
 */
#include <windows.h>

#include "classlib/SysUtils.h"
#include "classlib/WinText.h"
#include "support/DebugLog.h"
#include "support/FilenameUtils.h"
#include "support/WinErrors.h"

void DebugLogDetail::DebugOutput(const std::string& aLine) { ::OutputDebugStringW(ToWide(aLine).c_str()); }

uint32_t DebugLogDetail::CurrentProcessId() { return ::GetCurrentProcessId(); }
uint32_t DebugLogDetail::CurrentThreadId() { return ::GetCurrentThreadId(); }

void DebugLogDetail::GuiResources(int32_t& aGdi, int32_t& aUser) {
  aGdi = static_cast<int32_t>(::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS));
  aUser = static_cast<int32_t>(::GetGuiResources(::GetCurrentProcess(), GR_USEROBJECTS));
}

// The leading :: picks the global function; without it this one would call itself.
std::string DebugLogDetail::WinErrorText(uint32_t aCode) { return ::WinErrorText(aCode); }

bool DebugLogDetail::CopyFileOverwrite(const std::string& aFrom, const std::string& aTo) {
  // The last argument is bFailIfExists, so FALSE lets an existing target be overwritten.
  return ::CopyFileW(ToWide(aFrom).c_str(), ToWide(TFilenameUtils::WideFilename(aTo)).c_str(), FALSE) != FALSE;
}

bool DebugLogDetail::IsRegularFile(const std::string& aName) {
  // Asked of the entry itself (a link is not followed) through a handle that
  // reads nothing, so a device or pipe is told apart from a disk file.
  HANDLE h = ::CreateFileW(ToWide(aName).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // A missing or unopenable file counts as not regular, so the log's constructor leaves it alone.
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  // The order matters: info is uninitialised until GetFileInformationByHandle succeeds, and &&
  // keeps its attributes from being read before that.
  bool regular = ::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info) &&
                 (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  ::CloseHandle(h);
  return regular;
}

char DebugLogDetail::PathDelimiter() { return '\\'; }
// Both slashes count, so a folder given as "C:/logs/" gets no second delimiter.
bool DebugLogDetail::IsPathDelimiter(char c) { return c == '\\' || c == '/'; }
