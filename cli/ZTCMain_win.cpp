#include <windows.h>

#include <string>
#include <vector>

#include "classlib/WinText.h"
#include "cli/ZTCAbort.h"
#include "cli/ZTCFrame.h"
#include "cli/ZTCUnits.h"

// The words come from our own splitter: mingw's start-up must not expand
// wildcards in them.
extern "C" {
int _dowildcard = 0;
}

int main() {
  InstallAbortHandlers();
  UnitsInit(ZTCUnits());
  const wchar_t* line = GetCommandLineW();
  std::vector<std::string> args = SplitCommandLine(line ? FromWide(line) : std::string());
  int32_t code = RunProgram(args);
  UnitsDone(ZTCUnits());
  AbortCleanUpDone();
  return code;
}
