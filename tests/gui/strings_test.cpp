// The string table's texts, exactly; on Windows they are read from the
// resources, which are made from the same list as the built-in table.
#include <gtest/gtest.h>

#include "gui/ZentorStrings.h"

namespace {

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
