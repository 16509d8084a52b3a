// The console programs' report: one line on standard error. Kept alone in
// this file so that a window program's own ShowInitError replaces it at link
// time (nothing else here would pull this object in).
#include <cstdio>

#include "support/InitErr.h"

void ShowInitError(const std::string& aText) {
  // Text mode makes the line end CR LF on Windows.
  std::fputs(aText.c_str(), stderr);
  std::fputs("\n", stderr);
  std::fflush(stderr);
}
