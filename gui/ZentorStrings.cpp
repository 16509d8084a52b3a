/*
 * Builds the text table from ZentorStrings.def on first use and finds a text by walking it until
 * the identifier matches.
 */
#include "gui/ZentorStrings.h"

const std::vector<std::pair<int, std::string>>& ZentorStringTable() {
  static const std::vector<std::pair<int, std::string>> table = {
#define ZENTOR_STRING(aId, aName, aText) {aId, aText},
#include "gui/ZentorStrings.def"
#undef ZENTOR_STRING
  };
  return table;
}

std::string DefaultZentorString(int aId) {
  for (const auto& [id, text] : ZentorStringTable())
    if (id == aId) return text;
  return std::string();
}
