#include "FileFaults.h"

#include "classlib/SysUtils.h"

namespace {
TFileCloseCall GClose = nullptr;

bool FailingClose(THandle h) {
  GClose(h);
  SetLastOSError(WriteBackError());
  return false;
}
}  // namespace

TFailingCloses::TFailingCloses() { GClose = SetFileCloseCall(FailingClose); }

TFailingCloses::~TFailingCloses() { SetFileCloseCall(GClose); }
