// The units of the runner, started in one explicit order (C++ does not
// order static initialisation across files).
#pragma once

#include <cstddef>

#include "support/UnitStartUp.h"

// The table in start-up order.
const TUnitStartUp* RunnerUnits(size_t& aCount);

// Runs every Init in order / every Done in reverse order.
void RunnerUnitsInit();
void RunnerUnitsDone();
