// The units of a program, started in one explicit order (C++ does not order
// static initialisation across files): each program keeps its own table.
#pragma once

#include <cstddef>
#include <span>

struct TUnitStartUp {
  const char* Name;
  void (*Init)();
  void (*Done)();
};

// A program's table, in start-up order.
using TUnitTable = std::span<const TUnitStartUp>;

// Every Init in table order / every Done in reverse order.
inline void UnitsInit(TUnitTable aUnits) {
  for (const TUnitStartUp& u : aUnits) u.Init();
}

inline void UnitsDone(TUnitTable aUnits) {
  for (size_t n = aUnits.size(); n > 0;) aUnits[--n].Done();
}
