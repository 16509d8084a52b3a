#include <windows.h>

#include <bitset>

#include "engine/delta/BackgroundJob.h"

int32_t AffinityProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return 0;
  return static_cast<int32_t>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
}

void WithAbortSignalsHeld(const std::function<void()>& aStart) { aStart(); }
