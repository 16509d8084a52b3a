/*
 * Runs TFindingFiles on a folder with at most one matching file, once directly and once in
 * parallel mode, and expects the same answers from both. The fixture FindFolder makes a folder for
 * each test and removes it afterwards. A record goes through FindFirst, FindNext and FindClose,
 * and its Details must stay readable throughout.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "support/FindingFiles.h"

namespace fs = std::filesystem;

namespace {

struct FindFolder : ::testing::Test {
  fs::path Root;
  void SetUp() override {
    std::random_device rd;
    Root = fs::temp_directory_path() / ("zen_find_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(Root);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(Root, ec);
  }
  std::string Make(const std::string& aName, const std::string& aContent) {
    // The stream is a temporary, so the file is written and closed before the path is returned.
    std::ofstream(Root / aName, std::ios::binary) << aContent;
    return (Root / aName).make_preferred().string();
  }
};

TEST_F(FindFolder, OneEntryDirectAndParallel) {
  std::string file = Make("one.bin", "12345");
  for (bool parallel : {false, true}) {
    TFindingFilesRec rec;
    ASSERT_TRUE(TFindingFiles::FindFirst(file, rec, false, parallel, false, true, true)) << parallel;
    EXPECT_EQ(rec.Details.Name, "one.bin");
    EXPECT_EQ(rec.Details.Size, 5);
    EXPECT_EQ(rec.Details.Attr & 0x10u, 0u);
    EXPECT_FALSE(TFindingFiles::FindNext(rec));
    EXPECT_EQ(rec.Details.LastError, 18u);
    EXPECT_EQ(rec.Details.Name, "one.bin");  // the last entry stays
    TFindingFiles::FindClose(rec);
    EXPECT_EQ(rec.Details.Name, "one.bin");
    // Asking for more after closing must simply answer false.
    EXPECT_FALSE(TFindingFiles::FindNext(rec));
  }
}

TEST_F(FindFolder, NothingFound) {
  std::string missing = (Root / "missing.txt").make_preferred().string();
  for (bool parallel : {false, true}) {
    TFindingFilesRec rec;
    EXPECT_FALSE(TFindingFiles::FindFirstLegacy(missing, rec, parallel, false, false));
    EXPECT_EQ(rec.Details.LastError, 2u);
    TFindingFiles::FindClose(rec);
    // Closing twice, even after a search that found nothing, must do no harm.
    TFindingFiles::FindClose(rec);
  }
}

}  // namespace
