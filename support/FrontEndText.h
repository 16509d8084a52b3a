// Texts that the three programs share: byte sizes and the words of a
// command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The byte count in units of 1024 with the user's separators.
std::string FormatByteSize(int64_t aBytes);
// The same with the separators given (a thousand separator may be empty).
std::string FormatByteSizeWith(int64_t aBytes, const std::string& aThousandSep, const std::string& aDecimalSep);

// The words of a command line: blanks separate words, double quotes group
// blanks into one word and are not part of it. Word 0 is the program.
std::vector<std::string> SplitCommandLine(const std::string& aCmdLine);
