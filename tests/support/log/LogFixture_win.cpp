/*
 * Supplies the Windows error codes and device name, and holds files open through the share mode of
 * CreateFileW.
 */
#include <windows.h>

#include "LogFixture.h"
#include "classlib/WinText.h"

std::vector<uint32_t> DiskFullCodes() { return {ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL}; }
uint32_t AccessDeniedCode() { return ERROR_ACCESS_DENIED; }
std::string FullDeviceName() { return "Z:\\dev\\full"; }

TExclusiveHold::TExclusiveHold(const std::string& aName, bool aAllowRead) {
  HANDLE h = ::CreateFileW(ToWide(aName).c_str(), aAllowRead ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                           aAllowRead ? FILE_SHARE_READ : 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A file that could not be opened is not reported; -1 then marks that nothing is held.
  FHandle = h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(h);
}

TExclusiveHold::~TExclusiveHold() { Release(); }

void TExclusiveHold::Release() {
  if (FHandle != -1) ::CloseHandle(reinterpret_cast<HANDLE>(FHandle));
  // Keeps the destructor from closing the handle again after an explicit Release.
  FHandle = -1;
}
