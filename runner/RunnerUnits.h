// The units of the runner, started in one explicit order (C++ does not
// order static initialisation across files).
#pragma once

#include <cstddef>

struct TRunnerUnit {
  const char* Name;
  void (*Init)();
  void (*Done)();
};

// The table in start-up order.
const TRunnerUnit* RunnerUnits(size_t& aCount);

// Runs every Init in order / every Done in reverse order.
void RunnerUnitsInit();
void RunnerUnitsDone();
