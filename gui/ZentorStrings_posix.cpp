#include "gui/ZentorStrings.h"

// No resources outside Windows: the table's texts are built in.
std::string LoadZentorString(int aId) { return DefaultZentorString(aId); }
