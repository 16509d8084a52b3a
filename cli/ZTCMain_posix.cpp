/*
 * Brackets the program's run with unit start-up and shut-down.
 */
#include <string>
#include <vector>

#include "cli/ZTCAbort.h"
#include "cli/ZTCFrame.h"
#include "cli/ZTCUnits.h"

int main(int argc, char** argv) {
  InstallAbortHandlers();
  // The abort handlers already stand while the units start.
  UnitsInit(ZTCUnits());
  std::vector<std::string> args(argv, argv + argc);
  int32_t code = RunProgram(args);
  UnitsDone(ZTCUnits());
  AbortCleanUpDone();
  return code;
}
