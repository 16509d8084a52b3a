#include <windows.h>

#include <vector>

#include "classlib/WinProc.h"
#include "support/FixedCS.h"

int32_t CpuCacheLineSizeFrom(TGetLogicalProcessorInformation aGetInfo) {
  if (!aGetInfo) return 64;
  DWORD len = 0;
  if (aGetInfo(nullptr, &len) || ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return 64;
  // Records of this build's own layout, and only whole ones within the
  // length returned (the record is smaller in a 32-bit program).
  const size_t recSize = sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION);
  std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> recs(len / recSize + 1);
  DWORD filled = static_cast<DWORD>(recs.size() * recSize);
  if (filled > len) filled = len;
  aGetInfo(recs.data(), &filled);
  if (filled > len) filled = len;
  size_t count = filled / recSize;
  for (size_t i = 0; i < count; ++i) {
    const SYSTEM_LOGICAL_PROCESSOR_INFORMATION& r = recs[i];
    if (r.Relationship == RelationCache && r.Cache.Level == 1) return r.Cache.LineSize;
  }
  return 64;
}

int32_t CpuCacheLineSize() {
  auto fn = ProcIn<TGetLogicalProcessorInformation>(::GetModuleHandleW(L"kernel32.dll"),
                                                   "GetLogicalProcessorInformation");
  return CpuCacheLineSizeFrom(fn);
}
