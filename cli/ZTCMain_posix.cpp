#include <csignal>
#include <string>
#include <vector>

#include "cli/ZTCFrame.h"
#include "cli/ZTCUnits.h"

int main(int argc, char** argv) {
  // A closed pipe must be an ordinary write failure, so that the clean-up
  // of a half-written output still runs.
  std::signal(SIGPIPE, SIG_IGN);
  UnitsInit(ZTCUnits());
  std::vector<std::string> args(argv, argv + argc);
  int32_t code = RunProgram(args);
  UnitsDone(ZTCUnits());
  return code;
}
