// Standard output of the console program (platform part).
#pragma once

#include <string>

// Writes all of aBytes; false when the write failed (aError then holds the
// system's text).
bool ConsoleWrite(const std::string& aBytes, std::string& aError);
// The platform line end.
const char* ConsoleLineEnd();
