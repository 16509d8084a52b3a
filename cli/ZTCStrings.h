// Texts of the console program's string table.
#pragma once

#include <string>

inline constexpr int kStrSeconds = 65048;
inline constexpr int kStrMinutes = 65049;
inline constexpr int kStrHours = 65050;
inline constexpr int kStrDays = 65051;

// The text of a string-table entry (the program's resources on Windows,
// the same English words elsewhere).
std::string LoadZTCString(int aId);

// The English text of an entry; empty for an unknown identifier.
std::string DefaultZTCString(int aId);
