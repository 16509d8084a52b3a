#include <windows.h>

#include <bitset>
#include <thread>

#include "engine/delta/BackgroundJob.h"

int32_t UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<int32_t>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int32_t>(n) : 1;
}
