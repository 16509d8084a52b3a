// The string table: the resource script carries exactly the built-in texts,
// and on Windows the texts are read from the resources.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "gui/ZentorStrings.h"

namespace {

std::map<int, std::string> ResourceStrings() {
  std::ifstream f(std::string(ZEN_SOURCE_DIR) + "/gui/ZentorStrings.rc");
  std::stringstream ss;
  ss << f.rdbuf();
  std::string text = ss.str();
  size_t begin = text.find("STRINGTABLE");
  size_t end = text.find("\nEND", begin);
  std::map<int, std::string> result;
  if (begin == std::string::npos || end == std::string::npos) return result;
  std::string table = text.substr(begin, end - begin);
  std::regex entry(R"re((\d+)\s*,\s*"((?:[^"]|"")*)")re");
  for (std::sregex_iterator it(table.begin(), table.end(), entry), last; it != last; ++it) {
    std::string value = (*it)[2];
    // A doubled quote stands for one.
    for (size_t p = value.find("\"\""); p != std::string::npos; p = value.find("\"\"", p + 1)) value.erase(p, 1);
    result[std::stoi((*it)[1])] = value;
  }
  return result;
}

TEST(ZentorStrings, ResourceScriptMatchesBuiltInTable) {
  std::map<int, std::string> rc = ResourceStrings();
  std::map<int, std::string> builtIn(ZentorStringTable().begin(), ZentorStringTable().end());
  EXPECT_EQ(rc, builtIn);
}

TEST(ZentorStrings, KnownTexts) {
  const std::pair<int, const char*> cases[] = {
      {64880, "Waiting for button press..."},
      {64881, "seconds"},
      {64882, "minutes"},
      {64883, "hours"},
      {64884, "days"},
      {64885, "Help"},
      {64904,
       "The help file is not installed. Would you like to go to the website where you can view and optionally "
       "download the help file?"},
      {64905, "File to patch"},
      {64906, "Patch file"},
      {64907, "Self-executing patch file"},
      {64908, "Hash file"},
      {64909, "File to create"},
      {64910, "Modified file"},
      {64911, "Original file"},
  };
  for (const auto& [id, text] : cases) {
    EXPECT_EQ(LoadZentorString(id), text) << id;
    EXPECT_EQ(DefaultZentorString(id), text) << id;
  }
  EXPECT_EQ(ZentorStringTable().size(), std::size(cases));
  EXPECT_EQ(LoadZentorString(64886), "");
}

}  // namespace
