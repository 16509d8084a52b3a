// Paths of the Windows special folders by folder code (the shell's CSIDL
// values below 0xF000).
#pragma once

#include <string>

// The folder's path with a trailing path delimiter, or empty when it cannot
// be found. With aForceCreate a missing folder is created with its parents.
std::string GetSpecialFolder(int aFolder, bool aForceCreate);
