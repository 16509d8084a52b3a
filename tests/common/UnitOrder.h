// Start-up tables of the programs: where a unit stands in its table.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <string>

#include "support/UnitStartUp.h"

// The unit's place in the table; -1 when it is not there.
inline int UnitPlace(TUnitTable aUnits, const std::string& aName) {
  for (size_t i = 0; i < aUnits.size(); ++i)
    if (aName == aUnits[i].Name) return static_cast<int>(i);
  return -1;
}

// Every unit named is in the table, and they start in the order given
// (other units may stand between them).
inline void ExpectStartOrder(TUnitTable aUnits, std::initializer_list<const char*> aOrder) {
  int last = -1;
  const char* lastName = "";
  for (const char* name : aOrder) {
    int at = UnitPlace(aUnits, name);
    EXPECT_GE(at, 0) << name << " is not started";
    if (at >= 0) {
      EXPECT_GT(at, last) << name << " starts before " << lastName;
      last = at;
      lastName = name;
    }
  }
}
