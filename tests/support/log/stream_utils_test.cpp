/*
 * Checks how file streams are opened for reading and writing, together with two small string
 * helpers. The retry loop is tested on its own with a probe in place of the file, the clock and
 * the random numbers, so its waits are recorded and not slept. The other stream tests open real
 * files in a temporary folder and close a written stream before they read the file back.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "LogFixture.h"
#include "support/StreamUtils.h"
#include "support/WindowsFS.h"

namespace {

// Records the waits of the retry loop and fails the first aFailures tries.
struct TRetryProbe {
  explicit TRetryProbe(int32_t aFailures) : Failures(aFailures) {}
  int32_t Failures;
  int32_t Tries = 0;
  std::vector<int32_t> Waits;

  std::unique_ptr<TFileStream> Run(int32_t aRetries, int32_t aDraw) {
    // The three callbacks are the open, the wait and the random draw. A successful open gives an
    // empty pointer, since only the tries and waits matter here.
    return StreamUtilsDetail::OpenWithRetries(
        [&]() -> std::unique_ptr<TFileStream> {
          ++Tries;
          if (Tries <= Failures) throw EFOpenError("try " + std::to_string(Tries));
          return std::unique_ptr<TFileStream>();
        },
        aRetries, [&](int32_t ms) { Waits.push_back(ms); }, [&](int32_t range) {
          EXPECT_EQ(range, 250);
          return aDraw;
        });
  }
};

TEST(StreamUtilsRetry, TriesAtLeastOnceAndRaisesTheLastFailure) {
  for (int32_t retries : {0, -5, 1}) {
    TRetryProbe probe{100};
    try {
      probe.Run(retries, 0);
      FAIL() << "no exception for " << retries;
    } catch (const EFOpenError& e) {
      EXPECT_STREQ(e.what(), "try 1");
    }
    // Zero and negative counts still give one try, and with no second try there is nothing to wait
    // for.
    EXPECT_EQ(probe.Tries, 1);
    EXPECT_TRUE(probe.Waits.empty());
  }
}

TEST(StreamUtilsRetry, WaitsGrowWithEachFailure) {
  TRetryProbe locked{100};
  EXPECT_THROW(locked.Run(3, 249), EFOpenError);
  EXPECT_EQ(locked.Tries, 3);
  // The wait after failure n is n * (250 + draw), here 1 * 499 and 2 * 499. The third failure is
  // the last one allowed, so it raises without a wait.
  EXPECT_EQ(locked.Waits, (std::vector<int32_t>{499, 998}));

  TRetryProbe released{2};
  released.Run(5, 0);
  EXPECT_EQ(released.Tries, 3);
  EXPECT_EQ(released.Waits, (std::vector<int32_t>{250, 500}));
}

TEST(StreamUtilsWriting, CreatesTheMissingFolderChain) {
  TempFolder dir;
  std::string name = dir.Name("a/b/c/new.txt");
  auto s = TStreamUtils::CreateFileStreamForWriting(name, fmCreate | fmShareDenyWrite, 1, false);
  s->WriteBuffer("xy", 2);
  s.reset();
  EXPECT_EQ(ReadAll(name), "xy");
}

TEST(StreamUtilsWriting, CreateReplacesAReadOnlyFile) {
  TempFolder dir;
  for (bool buffered : {false, true}) {
    std::string name = dir.MakeFile("ro.txt", "old content");
    ASSERT_EQ(TWindowsFS::SetFileAttr(name, FILE_ATTRIBUTE_READONLY), 0u);
    auto s = TStreamUtils::CreateFileStreamForWriting(name, fmCreate | fmShareDenyWrite, 1, buffered);
    s->WriteBuffer("new", 3);
    s.reset();
    // The new text is shorter than the old, so this also shows that no old bytes are left behind
    // it.
    EXPECT_EQ(ReadAll(name), "new");
    EXPECT_EQ(TWindowsFS::GetFileAttr(name) & FILE_ATTRIBUTE_READONLY, 0u);
  }
}

TEST(StreamUtilsWriting, OpenModeKeepsTheContent) {
  TempFolder dir;
  std::string name = dir.MakeFile("keep.txt", "abc");
  auto s = TStreamUtils::CreateFileStreamForWriting(name, fmOpenReadWrite | fmShareDenyWrite, 1, false);
  // Without this move the write could land on the old bytes instead of after them.
  s->Seek(0, TSeekOrigin::soEnd);
  s->WriteBuffer("d", 1);
  s.reset();
  EXPECT_EQ(ReadAll(name), "abcd");
}

TEST(StreamUtilsReading, MissingFileRaisesAfterItsTries) {
  TempFolder dir;
  EXPECT_THROW(TStreamUtils::CreateFileStreamForReading(dir.Name("none.txt"), fmOpenRead | fmShareDenyWrite, false, 0,
                                                        true),
               EFOpenError);
}

TEST(StreamUtilsReading, BufferedReadGivesTheBytes) {
  TempFolder dir;
  std::string content(200000, '\0');
  // Adding i / 251 breaks the 256-byte cycle of i * 7: byte 0 is 0 but byte 256 is 1. A block
  // taken from the wrong place therefore shows up in the comparison.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 251);
  std::string name = dir.MakeFile("big.bin", content);
  auto s = TStreamUtils::CreateFileStreamForReading(name, fmOpenRead | fmShareDenyWrite, true, 1, true);
  EXPECT_EQ(s->Size(), static_cast<int64_t>(content.size()));
  std::string got(content.size(), '\0');
  s->ReadBuffer(got.data(), 100);
  s->ReadBuffer(got.data() + 100, static_cast<int32_t>(content.size() - 100));
  EXPECT_EQ(got, content);
  // Goes back after a read to the very end; the 12 bytes from 65530 cross the 64 KiB boundary at
  // 65536.
  s->SetPosition(65530);
  char piece[12];
  s->ReadBuffer(piece, 12);
  EXPECT_EQ(std::string(piece, 12), content.substr(65530, 12));
}

TEST(UnicodeHelpers, ReplaceCharAndLastChar) {
  struct TCase {
    const char* In;
    char From, To;
    const char* Out;
  };
  // A To of '\0' removes the character instead of replacing it.
  const TCase cases[] = {
      {"a\\b\\c", '\\', '/', "a/b/c"},
      {"a/b", '/', '\\', "a\\b"},
      {"a-b-c", '-', '\0', "abc"},
      {"abc", 'x', '\0', "abc"},
      {"", 'x', 'y', ""},
      {"Aa", 'a', 'b', "Ab"},
  };
  for (const TCase& c : cases) EXPECT_EQ(ReplaceChar(c.In, c.From, c.To), c.Out) << c.In;

  EXPECT_EQ(LastChar(""), "");
  EXPECT_EQ(LastChar("x"), "x");
  EXPECT_EQ(LastChar("path\\"), "\\");
  // The last character is not the last byte: both bytes of the UTF-8 sequence come back together.
  EXPECT_EQ(LastChar("caf\xC3\xA9"), "\xC3\xA9");
}

}  // namespace
