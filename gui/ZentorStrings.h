// Texts of the patch creator's string table. The table in ZentorStrings.cpp
// is the one list of texts: the resource script carries the same entries
// (a test compares them) and Windows builds read them from the resources.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ZentorStr {
inline constexpr int WaitingForButton = 64880;
inline constexpr int Seconds = 64881;
inline constexpr int Minutes = 64882;
inline constexpr int Hours = 64883;
inline constexpr int Days = 64884;
inline constexpr int Help = 64885;
inline constexpr int HelpNotInstalled = 64904;
inline constexpr int FileToPatch = 64905;
inline constexpr int PatchFile = 64906;
inline constexpr int SelfExePatchFile = 64907;
inline constexpr int HashFile = 64908;
inline constexpr int FileToCreate = 64909;
inline constexpr int ModifiedFile = 64910;
inline constexpr int OriginalFile = 64911;
}  // namespace ZentorStr

// The built-in table: (identifier, text) in identifier order.
const std::vector<std::pair<int, std::string>>& ZentorStringTable();
// The built-in text of an entry; empty for an unknown identifier.
std::string DefaultZentorString(int aId);
// The text of an entry: from the program's resources on Windows (the
// built-in text when the resource is missing), the built-in text elsewhere.
std::string LoadZentorString(int aId);
