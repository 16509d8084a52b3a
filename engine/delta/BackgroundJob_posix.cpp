#include <sched.h>

#include "engine/delta/BackgroundJob.h"

int32_t AffinityProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return ::sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 0;
}
