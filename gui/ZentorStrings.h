// Texts of the patch creator's string table. ZentorStrings.def is the one
// list of texts: the constants, the built-in table and the program's
// resources are all made from it, and Windows builds read the texts from the
// resources.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ZentorStr {
#define ZENTOR_STRING(aId, aName, aText) inline constexpr int aName = aId;
#include "gui/ZentorStrings.def"
#undef ZENTOR_STRING
}  // namespace ZentorStr

// The built-in table: (identifier, text) in identifier order.
const std::vector<std::pair<int, std::string>>& ZentorStringTable();
// The built-in text of an entry; empty for an unknown identifier.
std::string DefaultZentorString(int aId);
// The text of an entry: from the program's resources on Windows (the
// built-in text when the resource is missing), the built-in text elsewhere.
std::string LoadZentorString(int aId);
