// Faults that a test cannot ask of a real file system, put into the file
// layer through its seams (classlib/Classes.h).
#pragma once

#include <cstdint>

#include "classlib/Classes.h"

// The error that a network file system reports for a read that failed, or
// at the close of a file whose written bytes it lost: EIO, or on Windows
// ERROR_UNEXP_NET_ERR.
uint32_t NetworkIoError();

// While one lives, every close of the file layer closes the handle and then
// reports NetworkIoError().
class TFailingCloses {
 public:
  TFailingCloses();
  ~TFailingCloses();
  TFailingCloses(const TFailingCloses&) = delete;
  TFailingCloses& operator=(const TFailingCloses&) = delete;
};

// While one lives, the reads of one handle, at its position or at offsets,
// end at aEnd as if the file ended there, while its size stays: a stale size
// on a network file system, or a file cut short while it is read. With
// aError, a read at aEnd or past it fails with that system error instead.
class TReadsEndEarly {
 public:
  TReadsEndEarly(THandle aHandle, int64_t aEnd, uint32_t aError = 0);
  ~TReadsEndEarly();
  TReadsEndEarly(const TReadsEndEarly&) = delete;
  TReadsEndEarly& operator=(const TReadsEndEarly&) = delete;
};
