/*
 * Opens a process or thread by its identifier, reads its user and kernel times and supplies the
 * clock and processor count that go with them. The handle from OpenTarget travels as an integer
 * through ReadTimes and TargetIsOpen and is given back to CloseTarget. Failures come back as
 * nonzero Windows error codes. LoadTickSource looks up the 64-bit tick count at run time, and
 * FreeTickSource releases the module it returned.
 */
#include <windows.h>

#include "support/CPUUsage.h"
#include "support/WinCheck.h"

namespace {
// The low byte of the version's low word is the major version.
bool IsWindows6OrLater() { return LOBYTE(LOWORD(::GetVersion())) >= 6; }

// Joins both halves into one count of 100 ns units.
int64_t Whole(const FILETIME& aTime) {
  return static_cast<int64_t>((static_cast<uint64_t>(aTime.dwHighDateTime) << 32) | aTime.dwLowDateTime);
}
}  // namespace

uint32_t CPUUsageDetail::OpenTarget(uint32_t aID, bool aThread, intptr_t& aHandle) {
  // The limited query right exists only from version 6 on; it is enough for reading times and is
  // granted for more processes than the full one.
  const bool limited = IsWindows6OrLater();
  HANDLE h = aThread ? ::OpenThread(limited ? THREAD_QUERY_LIMITED_INFORMATION : THREAD_QUERY_INFORMATION, FALSE, aID)
                     : ::OpenProcess(limited ? PROCESS_QUERY_LIMITED_INFORMATION : PROCESS_QUERY_INFORMATION, FALSE,
                                     aID);
  if (h == nullptr) {
    // A zero error code is replaced, since 0 would tell the caller that the open succeeded.
    DWORD err = ::GetLastError();
    return err != 0 ? err : ERROR_INVALID_PARAMETER;
  }
  aHandle = reinterpret_cast<intptr_t>(h);
  return 0;
}

uint32_t CPUUsageDetail::ReadTimes(intptr_t aHandle, bool aThread, int64_t& aUser, int64_t& aKernel) {
  FILETIME creation, exitTime, kernel, user;
  HANDLE h = reinterpret_cast<HANDLE>(aHandle);
  // Windows delivers kernel before user time, the reverse of this method's own outputs.
  BOOL ok = aThread ? ::GetThreadTimes(h, &creation, &exitTime, &kernel, &user)
                    : ::GetProcessTimes(h, &creation, &exitTime, &kernel, &user);
  if (!ok) {
    DWORD err = ::GetLastError();
    return err != 0 ? err : ERROR_INVALID_PARAMETER;
  }
  aUser = Whole(user);
  aKernel = Whole(kernel);
  return 0;
}

void CPUUsageDetail::CloseTarget(intptr_t aHandle) {
  // Neither 0 nor -1 stands for a handle that needs closing.
  if (aHandle != 0 && aHandle != -1) ::CloseHandle(reinterpret_cast<HANDLE>(aHandle));
}

void CPUUsageDetail::LoadTickSource(TGetTickCount64& aFunc, void*& aModule) {
  aFunc = nullptr;
  aModule = nullptr;
  // Both outputs stay null before version 6, where GetTickCount64 does not exist.
  if (!IsWindows6OrLater()) return;
  HMODULE module = nullptr;
  try {
    module = CheckModuleHandle(::LoadLibraryW(L"kernel32.dll"));
    FARPROC proc = CheckProcAddress(::GetProcAddress(module, "GetTickCount64"));
    // The outputs are set only after both checks have passed, so a throw leaves them null and the
    // handler drops the library reference.
    aFunc = reinterpret_cast<TGetTickCount64>(reinterpret_cast<void*>(proc));
    aModule = module;
  } catch (...) {
    // The 32-bit count serves instead.
    if (module) ::FreeLibrary(module);
  }
}

void CPUUsageDetail::FreeTickSource(void* aModule) {
  if (aModule) ::FreeLibrary(static_cast<HMODULE>(aModule));
}

// Wraps to 0 after about 49.7 days.
uint32_t CPUUsageDetail::FallbackTick() { return ::GetTickCount(); }

int32_t CPUUsageDetail::QueryProcessorCount() {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return static_cast<int32_t>(info.dwNumberOfProcessors);
}

bool CPUUsageDetail::TargetIsOpen(intptr_t aHandle) {
  DWORD flags = 0;
  return ::GetHandleInformation(reinterpret_cast<HANDLE>(aHandle), &flags) != 0;
}
