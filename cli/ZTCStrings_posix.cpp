#include "cli/ZTCStrings.h"

// No resources outside Windows: the table's texts are built in.
std::string LoadZTCString(int aId) { return DefaultZTCString(aId); }
