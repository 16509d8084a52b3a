#include <cerrno>
#include <cstring>

#include "classlib/ShareLock_posix.h"
#include "classlib/SysUtils.h"

uint32_t GetLastOSError() { return static_cast<uint32_t>(errno); }
void SetLastOSError(uint32_t code) { errno = static_cast<int>(code); }

std::string SysErrorMessage(uint32_t code) {
  // The file layer's refusal of a second opener reads as it does on Windows.
  if (code == static_cast<uint32_t>(kSharingViolationErrno)) return "Sharing violation";
  return std::strerror(static_cast<int>(code));
}

const char* FileNameDelimiters() { return "/"; }
