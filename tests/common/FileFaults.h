// Faults that a test cannot ask of a real file system, put into the file
// layer through its seams (classlib/Classes.h).
#pragma once

#include <cstdint>

#include "classlib/Classes.h"

// The error that a network file system reports at the close of a file whose
// written bytes it lost: EIO, or on Windows ERROR_UNEXP_NET_ERR.
uint32_t WriteBackError();

// While one lives, every close of the file layer closes the handle and then
// reports WriteBackError().
class TFailingCloses {
 public:
  TFailingCloses();
  ~TFailingCloses();
  TFailingCloses(const TFailingCloses&) = delete;
  TFailingCloses& operator=(const TFailingCloses&) = delete;
};
