/*
 * Identities come from the open descriptor or from the name, and standard output is matched the
 * same way. Only a regular file, FIFO or socket qualifies, so /dev/null is not matched.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "cli/ZTCFileGuard.h"

TFileIdentity IdentityOfStream(TFileStream* aStream) {
  return aStream ? HandleIdentity(aStream->Handle()) : TFileIdentity();
}

TFileIdentity IdentityOfName(const std::string& aFilename) { return NameIdentity(aFilename); }

bool IsStandardOutput(const std::string& aFilename) {
  const TFileIdentity out = HandleIdentity(STDOUT_FILENO);
  if (!out.Valid || (out.Type != S_IFREG && out.Type != S_IFIFO && out.Type != S_IFSOCK)) return false;
  return SameFileIdentity(out, IdentityOfName(aFilename));
}

bool SameTypedName(const std::string& a, const std::string& b) { return a == b; }
