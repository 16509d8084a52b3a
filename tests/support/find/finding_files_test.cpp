/*
 * Checks single-entry searches and link classification of TFindingFiles without Windows-only
 * calls. The folder tests share a fixture that gives each test its own temporary folder, and run a
 * search both with and without the parallel lister, expecting the same results. The classification
 * test needs no disk: it feeds a table of link kinds and reparse tags to ClassifyLink and compares
 * the three result fields.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "support/FindingFiles.h"
#include "support/ReparseData.h"

namespace fs = std::filesystem;

namespace {

struct FindFolder : ::testing::Test {
  fs::path Root;
  void SetUp() override {
    std::random_device rd;
    // create_directories also succeeds on a folder that already exists, so the random name alone
    // keeps two runs apart.
    Root = fs::temp_directory_path() / ("zen_find_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(Root);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    fs::remove_all(Root, ec);
  }
  std::string Make(const std::string& aName, const std::string& aContent) {
    // The unnamed stream is destroyed at the end of this statement, so the content is on file
    // before the name is returned. Binary mode keeps the size equal to aContent.size() on every
    // platform.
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
    // 0x10 is the directory bit of the Windows file attributes.
    EXPECT_EQ(rec.Details.Attr & 0x10u, 0u);
    EXPECT_FALSE(TFindingFiles::FindNext(rec));
    // 18 is the Windows code for "no more files", the normal end of a listing.
    EXPECT_EQ(rec.Details.LastError, 18u);
    EXPECT_EQ(rec.Details.Name, "one.bin");  // the last entry stays
    TFindingFiles::FindClose(rec);
    EXPECT_EQ(rec.Details.Name, "one.bin");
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
    // Closing twice, after a search that found nothing, must do no harm.
    TFindingFiles::FindClose(rec);
  }
}

}  // namespace

namespace {

// How a found link is reported, for files and folders, every reader answer.
TEST(FindingFiles, LinkClassification) {
  struct Case {
    bool Dir;
    TWinFSLinkType Kind;
    uint32_t Tag;
    TFSLinkType Type;
    bool TargetKnown, MayFollow;
  };
  // With EWFSLT_None the type is taken from the tag and the kind of entry: a mount point tag gives
  // a junction for a folder but an absolute symlink for a file. Following is allowed only in rows
  // where the target is known and the type is a symlink or a junction.
  const Case cases[] = {
      {false, EWFSLT_RelativeSym, kReparseTagSymlink, EFSLT_RelativeSymLink, true, true},
      {false, EWFSLT_AbsoluteSym, kReparseTagSymlink, EFSLT_AbsoluteSymLink, true, true},
      {false, EWFSLT_Cloud, kReparseTagCloud, EFSLT_PlaceHolder, true, false},
      {false, EWFSLT_Unknown, 0x12345678u, EFSLT_None, true, false},
      {false, EWFSLT_None, kReparseTagSymlink, EFSLT_AbsoluteSymLink, false, false},
      // A file never is a junction: its reader knows no mount points.
      {false, EWFSLT_JunctionPoint, kReparseTagMountPoint, EFSLT_AbsoluteSymLink, false, false},
      {false, EWFSLT_None, kReparseTagMountPoint, EFSLT_AbsoluteSymLink, false, false},
      {true, EWFSLT_JunctionPoint, kReparseTagMountPoint, EFSLT_JunctionPoint, true, true},
      {true, EWFSLT_RelativeSym, kReparseTagSymlink, EFSLT_RelativeSymLink, true, true},
      {true, EWFSLT_AbsoluteSym, kReparseTagSymlink, EFSLT_AbsoluteSymLink, true, true},
      {true, EWFSLT_Cloud, kReparseTagDedup, EFSLT_PlaceHolder, true, false},
      {true, EWFSLT_Unknown, 0x12345678u, EFSLT_None, true, false},
      {true, EWFSLT_None, kReparseTagMountPoint, EFSLT_JunctionPoint, false, false},
      {true, EWFSLT_None, kReparseTagSymlink, EFSLT_AbsoluteSymLink, false, false},
  };
  for (const Case& c : cases) {
    TFindingFiles::TLinkClass r = TFindingFiles::ClassifyLink(c.Dir, c.Kind, c.Tag);
    // Names the table row in each failure below, as all rows share the same three checks.
    SCOPED_TRACE(testing::Message() << "dir " << c.Dir << " kind " << int(c.Kind) << " tag " << std::hex << c.Tag);
    EXPECT_EQ(r.LinkType, c.Type);
    EXPECT_EQ(r.TargetKnown, c.TargetKnown);
    EXPECT_EQ(r.MayFollow, c.MayFollow);
  }
}

}  // namespace
