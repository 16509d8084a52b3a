/*
 * Fills and empties a shared table of variant comparers under a count of init calls: the init that
 * lifts it from zero builds them, the done that returns it to zero releases them.
 */
#include "engine/streams/NVSortUtil.h"

#include <atomic>

// Constant-initialised (empty) until NVSortUtil_Init fills it.
std::array<IVariantComparePtr, 3> StdVariantComparers;

namespace {
std::atomic<int> gInitCount{0};
}

void NVSortUtil_Init() {
  if (gInitCount++ > 0) return;
  StdVariantComparers[csIgnoreCase] = std::make_shared<TStdVariantCompare>(csIgnoreCase);
  StdVariantComparers[csCaseSensitive] = std::make_shared<TStdVariantCompare>(csCaseSensitive);
}

void NVSortUtil_Done() {
  if (gInitCount.load() <= 0 || --gInitCount > 0) return;
  for (auto& c : StdVariantComparers) c.reset();
}
