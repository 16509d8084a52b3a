// The units of the console program, started in one explicit order (C++
// does not order static initialisation across files).
#pragma once

#include <cstddef>

#include "support/UnitStartUp.h"

// The table in start-up order.
const TUnitStartUp* ZTCUnits(size_t& aCount);

// Runs every Init in order / every Done in reverse order.
void ZTCUnitsInit();
void ZTCUnitsDone();
