#include <cerrno>
#include <cstring>

#include "classlib/SysUtils.h"

uint32_t GetLastOSError() { return static_cast<uint32_t>(errno); }
void SetLastOSError(uint32_t code) { errno = static_cast<int>(code); }
std::string SysErrorMessage(uint32_t code) { return std::strerror(static_cast<int>(code)); }

const char* FileNameDelimiters() { return "/"; }
