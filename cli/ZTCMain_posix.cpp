#include <string>
#include <vector>

#include "cli/ZTCAbort.h"
#include "cli/ZTCFrame.h"
#include "cli/ZTCUnits.h"

int main(int argc, char** argv) {
  InstallAbortHandlers();
  ZTCUnitsInit();
  std::vector<std::string> args(argv, argv + argc);
  int32_t code = RunProgram(args);
  ZTCUnitsDone();
  AbortCleanUpDone();
  return code;
}
