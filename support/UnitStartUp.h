// The units of a program, started in one explicit order (C++ does not order
// static initialisation across files): each program keeps its own table.
#pragma once

#include <cstddef>

struct TUnitStartUp {
  const char* Name;
  void (*Init)();
  void (*Done)();
};

// Every Init in table order / every Done in reverse order.
template <size_t N>
void UnitsInit(const TUnitStartUp (&aUnits)[N]) {
  for (const TUnitStartUp& u : aUnits) u.Init();
}

template <size_t N>
void UnitsDone(const TUnitStartUp (&aUnits)[N]) {
  size_t n = N;
  while (n > 0) aUnits[--n].Done();
}
