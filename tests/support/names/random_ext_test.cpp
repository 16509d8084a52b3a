/*
 * Checks how random three-character extensions are made and kept off the banned list. Most tests
 * replace the random source with a script of expected ranges and values, so both the result and
 * the exact order of draws are fixed. The others use the real source, against a list with many
 * entries and against one that bans every possible name.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "NamesFixture.h"
#include "support/FilenameUtils.h"

namespace {

// Gives the scripted numbers in turn and checks each against its range.
struct TScript {
  std::deque<std::pair<uint32_t, uint32_t>> Draws;  // range, value
  uint32_t operator()(uint32_t aRange) {
    EXPECT_FALSE(Draws.empty());
    // EXPECT_FALSE does not stop the test, and front() on an empty deque is undefined, so a
    // surplus draw gets 0.
    if (Draws.empty()) return 0;
    auto [range, value] = Draws.front();
    Draws.pop_front();
    EXPECT_EQ(aRange, range);
    return value;
  }
};

// The draws of one letter or digit.
void Letter(TScript& s, uint32_t aKind, char aLetter) {
  // The first draw of 36 picks the kind, 0 to 26 for a letter and 27 to 35 for a digit; the second
  // picks the character. Letter(s, 26, 'Q') queues 26 of 36 and then 16 of 26.
  s.Draws.push_back({36, aKind});
  s.Draws.push_back({26, static_cast<uint32_t>(aLetter - 'A')});
}
void Digit(TScript& s, uint32_t aKind, char aDigit) {
  s.Draws.push_back({36, aKind});
  s.Draws.push_back({10, static_cast<uint32_t>(aDigit - '0')});
}

}  // namespace

TEST_F(BannedListTest, RandomExtensionMapsDrawsToCharacters) {
  TScript s;
  // 26 is still a letter, 27 the first digit.
  Letter(s, 26, 'Q');
  Digit(s, 27, '0');
  Digit(s, 35, '9');
  // The lambda refers to s, so the draws leave this very script and the check for leftovers below
  // is meaningful.
  auto draw = [&s](uint32_t r) { return s(r); };
  EXPECT_EQ(FilenameUtilsDetail::RandomExtensionWith(draw), "Q09");
  EXPECT_TRUE(s.Draws.empty());
}

TEST_F(BannedListTest, RandomExtensionDrawsAllThreeAgainForAnEntry) {
  FilenameUtils_Init();
  TScript s;
  // EXE is banned, so its six draws are used up without a result.
  Letter(s, 0, 'E');
  Letter(s, 3, 'X');
  Letter(s, 10, 'E');
  // COM is banned too; each redraw takes all three characters anew.
  Letter(s, 0, 'C');
  Letter(s, 0, 'O');
  Letter(s, 0, 'M');
  Letter(s, 0, 'C');
  Digit(s, 30, '1');
  Letter(s, 0, 'M');
  auto draw = [&s](uint32_t r) { return s(r); };
  EXPECT_EQ(FilenameUtilsDetail::RandomExtensionWith(draw), "C1M");
  EXPECT_TRUE(s.Draws.empty());
  FilenameUtils_Done();
}

TEST_F(BannedListTest, RandomExtensionAvoidsTheList) {
  FilenameUtils_Init();
  TempFolder dir;
  // Many of the names are banned, so that redrawing is frequent.
  std::string lines;
  // Adds 26 * 26 * 2 = 1352 names to ban, those of two letters followed by A or 0.
  for (char a = 'A'; a <= 'Z'; ++a)
    for (char b = 'A'; b <= 'Z'; ++b) lines += std::string{a, b, 'A'} + "\n" + std::string{a, b, '0'} + "\n";
  ASSERT_EQ(TFilenameUtils::LoadBannedExtensions(dir.MakeFile("many.txt", lines)), "");
  for (int i = 0; i < 3000; ++i) {
    std::string e = TFilenameUtils::RandomExtension();
    ASSERT_EQ(e.size(), 3u);
    for (char c : e) ASSERT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << e;
    ASSERT_FALSE(GBlockedExt->Contains(e)) << e;
  }
  FilenameUtils_Done();
}

TEST_F(BannedListTest, RandomExtensionWithoutListTakesTheFirstDraw) {
  TScript s;
  Letter(s, 0, 'E');
  Letter(s, 0, 'X');
  Letter(s, 0, 'E');
  auto draw = [&s](uint32_t r) { return s(r); };
  // EXE is on the built-in list, but without a list nothing is refused.
  EXPECT_EQ(FilenameUtilsDetail::RandomExtensionWith(draw), "EXE");
}

TEST_F(BannedListTest, RandomExtensionEndsWhenEveryNameIsBanned) {
  const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Set directly, without a start-up to count, so the fixture alone frees it.
  GBlockedExt = std::make_unique<TExtensionList>();
  for (char a : chars)
    for (char b : chars)
      for (char c : chars) GBlockedExt->Add(std::string{a, b, c});
  // All 36 * 36 * 36 = 46656 names are taken, so the search must give up with an empty string
  // instead of drawing forever.
  EXPECT_EQ(TFilenameUtils::RandomExtension(), "");
}
