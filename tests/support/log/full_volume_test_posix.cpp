// The log on a real volume that fills up: a small tmpfs of its own.
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "LogFixture.h"
#include "support/DebugLog.h"
#include "support/LogWriter.h"

namespace {

// A tmpfs of 64 KiB mounted on a folder of its own; mounting needs root.
class TSmallVolume {
 public:
  TSmallVolume() {
    FFolder = FTemp.Name("vol");
    std::filesystem::create_directory(PathOf(FFolder));
    if (::mount("zen-full", FFolder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") == 0)
      FMounted = true;
    else
      FWhyNot = std::strerror(errno);
  }
  ~TSmallVolume() {
    if (FMounted) ::umount2(FFolder.c_str(), MNT_DETACH);
  }
  TSmallVolume(const TSmallVolume&) = delete;
  TSmallVolume& operator=(const TSmallVolume&) = delete;

  bool Mounted() const { return FMounted; }
  const std::string& WhyNot() const { return FWhyNot; }
  std::string Name(const std::string& aFile) const { return FFolder + "/" + aFile; }

 private:
  TempFolder FTemp;
  std::string FFolder;
  bool FMounted = false;
  std::string FWhyNot;
};

#define ZEN_NEED_VOLUME(v) \
  if (!(v).Mounted()) GTEST_SKIP() << "no small volume (tmpfs mount: " << (v).WhyNot() << ")"

const std::string kMark = "\xEF\xBB\xBF";

// Lines long enough that a few hundred fill the volume; each differs.
std::string Numbered(int aIndex) { return "line " + std::to_string(aIndex) + " " + std::string(90, '.'); }

// The file holds a restart: the mark, "DISK FULL", then the end of aAll
// without a gap, up to its last line.
void ExpectWrappedTail(const std::vector<std::string>& aFile, const std::vector<std::string>& aAll) {
  ASSERT_GE(aFile.size(), 3u);
  EXPECT_EQ(aFile[0], kMark);
  EXPECT_EQ(aFile[1], "DISK FULL");
  const size_t tail = aFile.size() - 2;
  ASSERT_LE(tail, aAll.size());
  EXPECT_EQ(std::vector<std::string>(aFile.begin() + 2, aFile.end()),
            std::vector<std::string>(aAll.end() - static_cast<std::ptrdiff_t>(tail), aAll.end()));
}

TEST(LogOnAFullVolume, FlushThatMeetsTheFullDiskRestartsTheFile) {
  TSmallVolume vol;
  ZEN_NEED_VOLUME(vol);
  const std::string name = vol.Name("w.log");
  std::vector<std::string> all;
  {
    auto w = TLogWriter::Create(name, false, false, true);
    w->SetRewindIfFull(true);
    // Three times the volume: it wraps more than once.
    for (int i = 0; i < 2000; ++i) {
      all.push_back(Numbered(i));
      EXPECT_TRUE(w->WriteLn(all.back()));
      ASSERT_NO_THROW(w->Flush()) << i;
    }
    all.push_back("held in the buffer");
    EXPECT_TRUE(w->WriteLn(all.back()));
  }
  ExpectWrappedTail(SplitLines(ReadAll(name)), all);
}

TEST(LogOnAFullVolume, DebugLogKeepsWritingAndCloses) {
  TSmallVolume vol;
  ZEN_NEED_VOLUME(vol);
  const std::string name = vol.Name("app.log");
  std::vector<std::string> all;
  {
    // Buffered: each error line is written and flushed on its own.
    TDebugLog log(true, false, false, false, false, false, 6, name, "");
    for (int i = 0; i < 2000; ++i) {
      log.LogDebug(Numbered(i), 1);
      all.push_back("[E]:" + Numbered(i));
    }
  }
  std::vector<std::string> file = SplitLines(ReadAll(name));
  ASSERT_FALSE(file.empty());
  // The closing lines reached the file after every error line.
  const std::string closed = "---:LOG FILE CLOSED [";
  EXPECT_TRUE(file.back().size() > closed.size() + 1 && file.back().compare(0, closed.size(), closed) == 0 &&
              file.back().back() == ']')
      << file.back();
  file.back() = "closed";
  all.insert(all.end(), {"---:Errors=2000, Warnings=0", "---:Cache: size=0, hits=0, RCHits=0", "closed"});
  ExpectWrappedTail(file, all);
}

}  // namespace
