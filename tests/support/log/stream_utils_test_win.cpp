// Share modes: only Windows has them.
#include <gtest/gtest.h>

#include <thread>

#include "LogFixture.h"
#include "support/StreamUtils.h"
#include "support/WindowsFS.h"

namespace {

TEST(StreamUtilsShare, RetrySucceedsOnceAnotherThreadReleasesTheFile) {
  TempFolder dir;
  for (bool writing : {true, false}) {
    std::string name = dir.MakeFile("held.txt", "held");
    auto hold = std::make_unique<TExclusiveHold>(name);
    // The waits before the third try add up to at least 250 + 500 ms, well past the 300 ms of the
    // hold, so four tries are enough.
    std::thread releaser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      hold->Release();
    });
    std::unique_ptr<TFileStream> s;
    if (writing)
      EXPECT_NO_THROW(s = TStreamUtils::CreateFileStreamForWriting(name, fmCreate | fmShareDenyWrite, 4, false));
    else
      EXPECT_NO_THROW(s = TStreamUtils::CreateFileStreamForReading(name, fmOpenRead | fmShareDenyWrite, true, 4, false));
    // The thread uses hold by reference, and destroying a std::thread that was not joined ends the
    // program. The checks above must therefore not leave the pass early.
    releaser.join();
    EXPECT_NE(s, nullptr);
  }
}

TEST(StreamUtilsShare, FailedCreateLosesNothing) {
  TempFolder dir;
  std::string name = dir.MakeFile("ro.txt", "precious");
  ASSERT_EQ(TWindowsFS::SetFileAttr(name, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE), 0u);
  {
    // Held without sharing: the create cannot succeed.
    TExclusiveHold hold(name);
    // A create may replace a read-only file, so one that fails must leave both the content and the
    // read-only bit as they were.
    EXPECT_THROW(TStreamUtils::CreateFileStreamForWriting(name, fmCreate | fmShareDenyWrite, 2, false), EFCreateError);
  }
  EXPECT_EQ(ReadAll(name), "precious");
  EXPECT_NE(TWindowsFS::GetFileAttr(name) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST(StreamUtilsShare, ReadingFallsBackToDenyNothingAtOnce) {
  TempFolder dir;
  std::string name = dir.MakeFile("open.txt", "shared");
  TExclusiveHold writer(name, true);
  // One try only: the fallback must need no wait.
  auto s = TStreamUtils::CreateFileStreamForReading(name, fmOpenRead | fmShareDenyWrite, false, 1, false);
  char buf[6];
  s->ReadBuffer(buf, 6);
  EXPECT_EQ(std::string(buf, 6), "shared");
  // Closed first, so that only the writer can cause the two refusals below.
  s.reset();
  // The third argument true rules out the fallback. A request for exclusive use is not relaxed
  // even when it is false.
  EXPECT_THROW(TStreamUtils::CreateFileStreamForReading(name, fmOpenRead | fmShareDenyWrite, true, 1, false),
               EFOpenError);
  EXPECT_THROW(TStreamUtils::CreateFileStreamForReading(name, fmOpenRead | fmShareExclusive, false, 1, false),
               EFOpenError);
}

}  // namespace
