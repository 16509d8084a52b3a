#include "support/SpecialFolders.h"

// There are no shell folders outside Windows.
std::string GetSpecialFolder(int /*aFolder*/, bool /*aForceCreate*/) { return std::string(); }
