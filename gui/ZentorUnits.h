// The units of the patch creator, started in one explicit order (C++ does
// not order static initialisation across files).
#pragma once

#include <cstddef>

#include "cli/ZTCUnits.h"

// The table in start-up order.
const TUnitStartUp* ZentorUnits(size_t& aCount);

// Runs every Init in order / every Done in reverse order.
void ZentorUnitsInit();
void ZentorUnitsDone();
