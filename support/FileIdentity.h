// Which file an open handle or a name is: the one answer that the engine's
// removal of an output and the console program's checks of its inputs and
// of standard output both ask for.
#pragma once

#include <cstdint>
#include <string>

#include "classlib/Classes.h"

struct TFileIdentity {
  bool Valid = false;
  // The way the system was asked (Windows: which query answered; POSIX: the
  // one way). Numbers told by different ways are not comparable.
  uint8_t Way = 0;
  // The kind of file as the system tells it (POSIX: the type bits of the
  // mode; Windows: GetFileType).
  uint32_t Type = 0;
  // A file of its own: no folder, device, FIFO or socket.
  bool Regular = false;
  // The device or volume; on Windows not every way tells it.
  bool HasDevice = false;
  uint64_t Device = 0;
  // The file's number on it (POSIX: the inode; Windows: the file index, or
  // the 128-bit file id with its upper half in InodeHigh).
  uint64_t Inode = 0;
  uint64_t InodeHigh = 0;
  // -1 where not told; the time in the system's own units.
  int64_t Size = -1;
  int64_t Modified = -1;
};

// Of an open handle (POSIX: descriptor); invalid when it cannot be told.
// Given aAskedLike, the system is asked only the way that told aAskedLike,
// so that the two can be compared.
TFileIdentity HandleIdentity(THandle aHandle, const TFileIdentity* aAskedLike = nullptr);
// Of a name, its links followed or (aFollowLinks false) the name's own
// entry; invalid when there is no such file.
TFileIdentity NameIdentity(const std::string& aFilename, bool aFollowLinks = true,
                           const TFileIdentity* aAskedLike = nullptr);

// One file: the same number on the same device. Where one side does not
// tell its device, a file of another device may have the same number; it
// would not also have the same size and last write.
bool SameFileIdentity(const TFileIdentity& a, const TFileIdentity& b);
// One file by its number and device alone, as told: for a file that is
// being written, whose size and times change.
bool SameFileNumber(const TFileIdentity& a, const TFileIdentity& b);
