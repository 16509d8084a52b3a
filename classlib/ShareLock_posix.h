// Share modes on POSIX. An open holds an advisory lock (flock) on its own
// descriptor for what it denies to others, so that two programs of this
// system refuse each other as they do on Windows: a writer, or a reader that
// lets no one else read or write, holds it exclusively; a reader that denies
// writing holds it shared; a reader that lets others write holds none. Two
// levels of lock cannot tell every Windows case apart: a reader that denies
// nothing is never refused, and a writer never lets another writer in.
// Only regular files are locked: a device, FIFO or socket keeps no share
// modes. Where the file system cannot lock at all (NFS without its lock
// daemon, some FUSE and network file systems) the open goes on unlocked:
// only a lock that another open holds refuses it.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <string>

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

// Opens aName with the open() flags aFlags and takes aLock as above. A file
// that this open created and then could not lock stays where it is: another
// open may hold it by then, and it is that one's to write or to remove. An
// output that is a FIFO is opened for writing only: that open waits for a
// reader as a shell's redirection does, and every byte written reaches it
// (open for reading too, the FIFO would take up to its buffer's size without
// a reader and drop it at the close). -1 with errno on failure.
int OpenShared(const std::string& aName, int aFlags, mode_t aPerm, TShareLock aLock, bool aEmpty);

// The lock call, flock() unless a test put another in its place; returns
// the one it replaces.
using TLockCall = int (*)(int aFd, int aOperation);
TLockCall SetShareLockCall(TLockCall aCall);
