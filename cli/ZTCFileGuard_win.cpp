#include "cli/ZTCFileGuard.h"

// The share modes (read, deny write) of the open inputs refuse both the
// creation of an output over them and any change while they are read.
TFileIdentity IdentityOfStream(TFileStream*) { return TFileIdentity(); }

TFileIdentity IdentityOfName(const std::string&) { return TFileIdentity(); }
