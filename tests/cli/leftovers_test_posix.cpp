// What a failed job leaves on Linux, where it meets a full disk, a signal,
// a name too long for the system, or rights that a user who is not root
// lacks: no bytes behind a link or under a name that cannot go, no folder
// that it made.
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "leftovers_fixture.h"

namespace {

using LeftoversPosix = LeftoversTest;

struct FullCase {
  std::vector<std::string> Args;  // the output, "out", a link into the small volume, is the last word
  bool TargetExists;
  int Code;
};

// A disk that fills up behind a link keeps none of the partial file.
TEST_F(LeftoversPosix, FullDiskBehindALinkKeepsNoBytes) {
  std::filesystem::create_directory(P("vol"));
  // A tmpfs of 256 KiB; mounting needs root.
  if (::mount("zen-full", PathUtf8(P("vol")).c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") != 0)
    GTEST_SKIP() << "no small volume (tmpfs mount: " << std::strerror(errno) << ")";
  const FullCase cases[] = {
      {{"-p", "a", "p", "out"}, true, 13},
      {{"-p", "a", "p", "out"}, false, 13},
      {{"-c", "a", "b", "out"}, true, 9},
  };
  for (const auto& c : cases) {
    const std::string where = c.Args[0] + (c.TargetExists ? " to a file" : " to no file yet");
    std::filesystem::remove(P("out"));
    std::filesystem::remove(P("vol/target"));
    if (c.TargetExists) Write("vol/target", "before");
    ASSERT_EQ(::symlink("vol/target", PathUtf8(P("out")).c_str()), 0);
    TZtcRun r = Run(c.Args);
    EXPECT_EQ(r.Code, c.Code) << where << "\n" << r.Out;
    EXPECT_TRUE(IsLink("out")) << where;
    EXPECT_EQ(SizeOf("vol/target"), c.TargetExists ? 0 : -1) << where;
  }
  ::umount2(PathUtf8(P("vol")).c_str(), MNT_DETACH);
}

struct AbortCase {
  std::string Output;  // "out" is a link to "target"
  bool TargetExists;
  std::string Gone;
};

// A job that a signal ends takes away what it made as a failed one does.
TEST_F(LeftoversPosix, AbortedJobTakesAwayWhatItMade) {
  const AbortCase cases[] = {
      {"out", false, "target"},
      {"out", true, ""},
      {"new/sub/p.ztc", false, "new"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> args = {"-c", "a", "b", c.Output};
    TZtcOptions o;
    // Held after the first mark, when the patch file is made and holds a
    // block. (The prefix comes from a run of its own, whose output is
    // cleared below.)
    o.BlockAfter = static_cast<int64_t>(PrefixBeforeLastRow(args, "Creating patch file...")) + 1;
    for (const char* name : {"out", "target"}) std::filesystem::remove(P(name));
    std::filesystem::remove_all(P("new"));
    if (c.TargetExists) Write("target", "before");
    ASSERT_EQ(::symlink("target", PathUtf8(P("out")).c_str()), 0);
    o.Action = [](long aPid) { return ::kill(static_cast<pid_t>(aPid), SIGTERM) == 0; };
    TZtcRun r = Run(args, o);
    EXPECT_EQ(r.Code, 1) << c.Output << "\n" << r.Out;
    EXPECT_TRUE(IsLink("out")) << c.Output;
    if (c.TargetExists) {
      EXPECT_EQ(SizeOf("target"), 0);
    } else {
      EXPECT_FALSE(Exists(c.Gone)) << c.Output;
    }
  }
}

// The output is a file that the user may write in a folder that the user
// may not write: its name cannot go, and it keeps no byte of the failed job.
// One that was read-only is read-only again.
TEST_F(LeftoversPosix, OutputWhoseNameCannotGoIsEmptied) {
  std::filesystem::permissions(Dir, std::filesystem::perms(0755));
  std::filesystem::permissions(Temp, std::filesystem::perms(01777));
  std::filesystem::create_directory(P("locked"));
  Write("locked/out", "");
  // As root a folder's write bit does not hold: the program runs as a user
  // who is not root, where there is one.
  std::optional<long> user = UnprivilegedUser(P("p"));
  if (!user) GTEST_SKIP() << "no user here who is not root and may read the test's folder";
  std::filesystem::permissions(P("locked"), std::filesystem::perms(0555));
  if (TempFileFailureIn(P("locked"), *user).empty()) GTEST_SKIP() << "the user may still make files in locked";
  const struct {
    std::vector<std::string> Args;
    int Code;
  } cases[] = {
      {{"-p", "wrong", "p", "locked/out"}, 18},
      {{"-m", "1000", "-c", "a", "b", "locked/out"}, 15},
  };
  for (const auto& c : cases) {
    for (const auto mode : {std::filesystem::perms(0644), std::filesystem::perms(0444)}) {
      const std::string where = c.Args[0] + (mode == std::filesystem::perms(0444) ? " read-only" : "");
      Write("locked/out", "before");
      if (*user >= 0) {
        ASSERT_EQ(::chown(PathUtf8(P("locked/out")).c_str(), *user, *user), 0);
      }
      std::filesystem::permissions(P("locked/out"), mode);
      TZtcOptions o;
      o.RunAs = *user;
      TZtcRun r = Run(c.Args, o);
      EXPECT_EQ(r.Code, c.Code) << where << "\n" << r.Out;
      EXPECT_TRUE(Exists("locked/out")) << where;
      EXPECT_EQ(SizeOf("locked/out"), 0) << where;
      EXPECT_EQ(std::filesystem::status(P("locked/out")).permissions(), mode) << where;
    }
  }
}

// An output that was read-only: -p makes it writable to rebuild it and
// finds only after its last step that the file to patch changed. The user
// (not root) may not write a read-only file: the attribute must not be
// back yet, so that the file, behind a link or under another hard link,
// keeps no byte. Emptied, it is read-only again.
TEST_F(LeftoversPosix, ReadOnlyOutputOfAJobThatFailsLateKeepsNoBytes) {
  std::filesystem::permissions(Dir, std::filesystem::perms(0755));
  std::filesystem::permissions(Temp, std::filesystem::perms(01777));
  std::optional<long> user = UnprivilegedUser(P("p"));
  if (!user) GTEST_SKIP() << "no user here who is not root and may read the test's folder";
  const std::string original = Read("a");
  const std::vector<std::string> args = {"-p", "a", "p", "w/out"};
  // Held at the second mark: the first step, which read the first byte of
  // the file to patch, is done; that byte is then written again in place.
  TZtcOptions o;
  o.RunAs = *user;
  o.BlockAfter = static_cast<int64_t>(PrefixBeforeLastRow({"-p", "a", "p", "dry"}, "Writing to file...")) + 1;
  o.Action = [this](long) {
    std::fstream f(P("a"), std::ios::in | std::ios::out | std::ios::binary);
    f.put('\x01');
    f.close();
    std::filesystem::last_write_time(P("a"), std::filesystem::last_write_time(P("a")) + std::chrono::seconds(1));
    return true;
  };
  for (bool behindALink : {true, false}) {
    const char* where = behindALink ? "behind a link" : "with another hard link";
    std::filesystem::remove_all(P("w"));
    std::filesystem::create_directory(P("w"));
    Write("a", original);
    // The file "w/file" is also named "w/other"; the output "w/out" is a
    // link to it, or the file itself.
    const std::string file = behindALink ? "w/target" : "w/out";
    Write(file, "before");
    std::filesystem::create_hard_link(P(file), P("w/other"));
    if (behindALink) std::filesystem::create_symlink("target", P("w/out"));
    std::filesystem::permissions(P(file), std::filesystem::perms(0444));
    if (*user >= 0) {
      for (const char* name : {"w", "w/other", "w/out"})
        ASSERT_EQ(::lchown(PathUtf8(P(name)).c_str(), *user, *user), 0) << name;
    }
    TZtcRun r = Run(args, o);
    EXPECT_EQ(r.Code, 18) << where << "\n" << r.Out;
    ASSERT_FALSE(r.Lines().empty()) << where;
    EXPECT_EQ(r.Lines().back(),
              "Failed to create new file: The file to patch changed while it was read (Error 18 = The source file may "
              "have been changed since the patch file was created, or the patch file is corrupted.)")
        << where;
    EXPECT_EQ(SizeOf("w/other"), 0) << where;
    EXPECT_EQ(std::filesystem::status(P("w/other")).permissions(), std::filesystem::perms(0444)) << where;
    if (behindALink) {
      EXPECT_TRUE(IsLink("w/out"));
      EXPECT_EQ(SizeOf("w/target"), 0);
    } else {
      EXPECT_FALSE(Exists("w/out"));
    }
  }
}

// A name longer than the system takes: the folders made before the one that
// could not be made go too.
TEST_F(LeftoversPosix, FoldersGoWhenTheNameIsTooLongForTheSystem) {
  const std::string level(250, 'x');
  std::string path;
  for (int i = 0; i < 20; ++i) path.append(level).append("/");
  path.append("p.ztc");
  TZtcRun r = Run({"-c", "a", "b", path});
  EXPECT_EQ(r.Code, 8) << r.Out;
  ASSERT_FALSE(r.Lines().empty());
  EXPECT_EQ(r.Lines().back(), "Failed to create patch file: Cannot create file \"" + path +
                                  "\". File name too long (Error 8 = The patch file could not be created)");
  EXPECT_FALSE(Exists(level));
}

}  // namespace
