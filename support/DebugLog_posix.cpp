/*
 * Supplies the platform functions of the debug log from POSIX calls and std::filesystem. Where the
 * system has no counterpart, the answer is neutral: debugger lines vanish and the GUI counts are
 * 0.
 */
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

// The leading :: is needed: without it the name would find this very function and recurse without
// end.
std::string DebugLogDetail::WinErrorText(uint32_t aCode) { return ::WinErrorText(aCode); }

bool DebugLogDetail::CopyFileOverwrite(const std::string& aFrom, const std::string& aTo) {
  std::error_code ec;
  // With the error code given, a failed copy is reported as false, not thrown.
  return std::filesystem::copy_file(aFrom, aTo, std::filesystem::copy_options::overwrite_existing, ec) && !ec;
}

bool DebugLogDetail::IsRegularFile(const std::string& aName) {
  struct stat st;
  // lstat looks at a link itself, so a link to a plain file answers false.
  return ::lstat(aName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

char DebugLogDetail::PathDelimiter() { return '/'; }
bool DebugLogDetail::IsPathDelimiter(char c) { return c == '/'; }
