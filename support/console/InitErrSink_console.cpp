// The console program's report: one line on standard error. A program links
// either this report (initerr_console) or the window one (initerr_window).
#include <cstdio>

#include "support/InitErr.h"

void ShowInitError(const std::string& aText) {
  // Text mode makes the line end CR LF on Windows.
  std::fputs(aText.c_str(), stderr);
  std::fputs("\n", stderr);
  std::fflush(stderr);
}
