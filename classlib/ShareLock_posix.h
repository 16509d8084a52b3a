// Share modes on POSIX. An open holds an advisory lock (flock) on its own
// descriptor for what it denies to others, so that two programs of this
// system refuse each other as they do on Windows: a writer, or a reader that
// lets no one else read or write, holds it exclusively; a reader that denies
// writing holds it shared; a reader that lets others write holds none. Two
// levels of lock cannot tell every Windows case apart: a reader that denies
// nothing is never refused, and a writer never lets another writer in.
// Only regular files are locked: a device, FIFO or socket keeps no share
// modes.
#pragma once

#include <cerrno>

enum class TShareLock { None, Shared, Exclusive };

// The error a conflicting open fails with; it reads "Sharing violation" and
// stands for the Windows code 32.
inline constexpr int kSharingViolationErrno = ETXTBSY;

TShareLock ShareLockFor(bool aWrites, bool aOthersMayRead, bool aOthersMayWrite);

// Takes the lock on a just-opened descriptor without waiting and then, when
// aEmpty, empties a regular file: in this order, so that a refused opener
// changes nothing. False when another open holds a lock that conflicts
// (errno kSharingViolationErrno) or a call failed (errno as it left it);
// aFd is then closed.
bool HoldShareLock(int aFd, TShareLock aLock, bool aEmpty);
