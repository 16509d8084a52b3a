// The units of the console program, started in one explicit order (C++
// does not order static initialisation across files).
#pragma once

#include "support/UnitStartUp.h"

// The table in start-up order; run it with UnitsInit and UnitsDone.
TUnitTable ZTCUnits();
