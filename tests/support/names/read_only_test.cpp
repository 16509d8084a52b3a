/*
 * Tests that setting or clearing the read-only attribute reports true only when the attribute
 * changes, and false for names without a file. The state is read back through std::filesystem, so
 * the result does not rest on the functions under test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "NamesFixture.h"
#include "support/FilenameUtils.h"

namespace {

bool IsReadOnly(const std::string& aName) {
  return (std::filesystem::status(TextPath(aName)).permissions() & std::filesystem::perms::owner_write) ==
         std::filesystem::perms::none;
}

}  // namespace

TEST(ReadOnly, SetAndClearReportOnlyAChange) {
  TempFolder dir;
  std::string file = dir.MakeFile("f.txt", "data");
  EXPECT_FALSE(TFilenameUtils::RemoveReadOnly(file));
  EXPECT_FALSE(IsReadOnly(file));
  EXPECT_TRUE(TFilenameUtils::AddReadOnly(file));
  EXPECT_TRUE(IsReadOnly(file));
  EXPECT_FALSE(TFilenameUtils::AddReadOnly(file));
  EXPECT_TRUE(IsReadOnly(file));
  EXPECT_TRUE(TFilenameUtils::RemoveReadOnly(file));
  EXPECT_FALSE(IsReadOnly(file));
  EXPECT_EQ(FileContentOf(file), "data");
}

TEST(ReadOnly, NamesWithoutAFileGiveFalse) {
  TempFolder dir;
  for (const std::string& name : {dir.Name("missing.txt"), dir.Name("nofolder/x.txt"), std::string()}) {
    EXPECT_FALSE(TFilenameUtils::AddReadOnly(name)) << name;
    EXPECT_FALSE(TFilenameUtils::RemoveReadOnly(name)) << name;
  }
  // A failed call must not leave a new file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.Root / "missing.txt"));
}
