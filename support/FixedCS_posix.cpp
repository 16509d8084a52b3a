/*
 * Asks the C library for the cache-line size, else gives 64.
 */
#include <unistd.h>

#include "support/FixedCS.h"

int32_t CpuCacheLineSize() {
#if defined(_SC_LEVEL1_DCACHE_LINESIZE)
  long n = sysconf(_SC_LEVEL1_DCACHE_LINESIZE);
  if (n > 0 && n <= 0x7FFF) return static_cast<int32_t>(n);
#endif
  return 64;
}
