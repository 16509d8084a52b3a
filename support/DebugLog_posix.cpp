#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "support/DebugLog.h"
#include "support/WinErrors.h"

// There is no debugger output channel here; lines go only to the file.
void DebugLogDetail::DebugOutput(const std::string&) {}

uint32_t DebugLogDetail::CurrentProcessId() { return static_cast<uint32_t>(::getpid()); }
uint32_t DebugLogDetail::CurrentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

void DebugLogDetail::GuiResources(int32_t& aGdi, int32_t& aUser) {
  aGdi = 0;
  aUser = 0;
}

std::string DebugLogDetail::WinErrorText(uint32_t aCode) {
  // The support library reports errno as the nearest Windows code; its text
  // is the text of that errno.
  struct TCode {
    uint32_t Win;
    int Errno;
  };
  static const TCode kCodes[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT},    {ERROR_PATH_NOT_FOUND, ENOTDIR},     {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
      {ERROR_ACCESS_DENIED, EACCES},     {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},   {ERROR_NOT_SAME_DEVICE, EXDEV},
      {ERROR_WRITE_PROTECT, EROFS},      {ERROR_SHARING_VIOLATION, ETXTBSY},  {ERROR_NOT_SUPPORTED, ENOTSUP},
      {ERROR_ALREADY_EXISTS, EEXIST},    {ERROR_FILE_EXISTS, EEXIST},         {ERROR_INVALID_PARAMETER, EINVAL},
      {ERROR_DISK_FULL, ENOSPC},         {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},    {ERROR_BUSY, EBUSY},
      {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG}, {ERROR_CANT_RESOLVE_FILENAME, ELOOP},
  };
  for (const TCode& c : kCodes)
    if (c.Win == aCode) return std::strerror(c.Errno);
  return "Windows error " + std::to_string(aCode);
}

bool DebugLogDetail::CopyFileOverwrite(const std::string& aFrom, const std::string& aTo) {
  std::error_code ec;
  return std::filesystem::copy_file(aFrom, aTo, std::filesystem::copy_options::overwrite_existing, ec) && !ec;
}

bool DebugLogDetail::IsRegularFile(const std::string& aName) {
  struct stat st;
  return ::lstat(aName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

char DebugLogDetail::PathDelimiter() { return '/'; }
bool DebugLogDetail::IsPathDelimiter(char c) { return c == '/'; }
