// Where share modes are only advisory (POSIX: they hold back the programs of
// this system, not others), a command must itself make sure that it does not
// write over one of its own inputs and that no input changes under it while
// it reads. On Windows the share modes of the open files already do both,
// and these checks find nothing.
#pragma once

#include <cstdint>
#include <string>

#include "classlib/Classes.h"
#include "support/FileIdentity.h"

// Of an open stream; invalid when it cannot be told.
TFileIdentity IdentityOfStream(TFileStream* aStream);
// Of a name (links followed); invalid when there is no such file.
TFileIdentity IdentityOfName(const std::string& aFilename);

// The output aFilename (links followed) is the very file, pipe or socket
// that standard output writes to, so that its bytes would mix with the
// lines. A terminal or another device is no such output.
bool IsStandardOutput(const std::string& aFilename);

// Two names as typed are one name: byte for byte where the file system
// tells letter case apart (POSIX), ASCII letters folded on Windows. Two
// spellings of one file are left to the identities.
bool SameTypedName(const std::string& a, const std::string& b);

// The file's size or modification time differ between the two readings.
inline bool FileChanged(const TFileIdentity& aBefore, const TFileIdentity& aAfter) {
  if (!aBefore.Valid) return false;
  if (!aAfter.Valid) return true;
  return aBefore.Size != aAfter.Size || aBefore.Modified != aAfter.Modified;
}
