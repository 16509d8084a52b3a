// Anonymous pipes for the handle-stream tests (PipeHelper_posix.cpp /
// PipeHelper_win.cpp).
#pragma once

#include <string>

#include "classlib/Classes.h"

struct TTestPipe {
  THandle Read;
  THandle Write;
};
TTestPipe MakeTestPipe();
void WriteToPipe(THandle h, const std::string& data);
void CloseTestHandle(THandle h);
