// Where files have no share modes: no command may write over its own input,
// an input that changes under a command fails it, and standard output that
// cannot be written ends the run with code 26 and no half-written output.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "ztc_fixture.h"

namespace {

class Guard : public ZtcTest {
 protected:
  void SetUp() override {
    ZtcTest::SetUp();
    Original = RandomBytes(1500000, 7);
    Modified = Original.substr(0, 700000) + RandomBytes(300000, 8) + Original.substr(700000);
    Write("a", Original);
    Write("b", Modified);
  }
  std::string Path(const std::string& aName) const { return PathUtf8(Dir / aName); }

  std::string Original, Modified;
};

struct ClashCase {
  std::vector<std::string> Args;
  const char* Victim;  // the input that must stay untouched
  std::string Line;
  int Code;
};

TEST_F(Guard, OutputThatIsAnInputIsRefused) {
  ASSERT_EQ(Run({"-c", "a", "b", "p"}).Code, 0);
  ASSERT_EQ(::link(Path("b").c_str(), Path("hardb").c_str()), 0);
  ASSERT_EQ(::symlink("a", Path("syma").c_str()), 0);
  ASSERT_EQ(::symlink("p", Path("symp").c_str()), 0);
  const std::string patchFail = "Failed to create patch file: The patch file is the same file as the ";
  const std::string e8 = " (Error 8 = The patch file could not be created)";
  const ClashCase cases[] = {
      {{"-h", "a", "./a"}, "a",
       "Failed to create hash file: The hash file could not be created (The hash file is the same file as the "
       "original file, 4) (Error 4 = The hash file could not be created)",
       4},
      {{"-h", "a", "syma"}, "a",
       "Failed to create hash file: The hash file could not be created (The hash file is the same file as the "
       "original file, 4) (Error 4 = The hash file could not be created)",
       4},
      {{"-c", "a", "b", "./b"}, "b", patchFail + "modified file" + e8, 8},
      {{"-c", "a", "b", "hardb"}, "b", patchFail + "modified file" + e8, 8},
      {{"-c", "a", "b", Path("a")}, "a", patchFail + "original file" + e8, 8},
      {{"-a", "p", "b", "./b"}, "b", patchFail + "modified file" + e8, 8},
      {{"-a", "p", "b", "symp"}, "p", patchFail + "hash file" + e8, 8},
      {{"-p", "a", "p", "./a"}, "a",
       "Failed to create new file: The file to create is the same file as the file to patch (Error 11 = The new file "
       "could not be created)",
       11},
      {{"-p", "a", "p", "symp"}, "p",
       "Failed to create new file: The file to create is the same file as the patch file (Error 11 = The new file "
       "could not be created)",
       11},
  };
  // Read-only inputs keep their mode: the refusal comes before the
  // attribute is touched.
  ASSERT_EQ(::chmod(Path("b").c_str(), 0444), 0);
  for (const auto& c : cases) {
    std::string before = Read(c.Victim);
    struct stat st0, st1;
    ASSERT_EQ(::stat(Path(c.Victim).c_str(), &st0), 0);
    TZtcRun r = Run(c.Args);
    std::string where = c.Args[0] + " " + c.Args.back();
    EXPECT_EQ(r.Code, c.Code) << where;
    ASSERT_FALSE(r.Lines().empty());
    EXPECT_EQ(r.Lines().back(), c.Line) << where;
    EXPECT_EQ(Read(c.Victim), before) << where;
    ASSERT_EQ(::stat(Path(c.Victim).c_str(), &st1), 0);
    EXPECT_EQ(st0.st_mode, st1.st_mode) << where;
    EXPECT_TRUE(TempEntries().empty()) << where;
    for (const auto& line : r.Lines()) EXPECT_NE(line, "Creating hash file...") << where;
  }
}

struct StdoutCase {
  std::vector<std::string> Args;
  TOutMode Out;
  const char* OutFile;
  int Code;
  std::vector<std::string> Lines;  // all that standard output gets
};

// An output that leads to standard output (a file, a pipe, through
// /dev/stdout or a link) is refused before anything is written, so that the
// bytes never mix with the lines; a device such as /dev/null is written.
TEST_F(Guard, OutputThatIsStandardOutputIsRefused) {
  ASSERT_EQ(Run({"-c", "a", "b", "p"}).Code, 0);
  ASSERT_EQ(Run({"-h", "a", "h0"}).Code, 0);
  ASSERT_EQ(::symlink("out.txt", Path("lnk").c_str()), 0);
  const std::string hashFail =
      "Failed to create hash file: The hash file could not be created (The hash file is the same file as standard "
      "output, 4) (Error 4 = The hash file could not be created)";
  const std::string patchFail =
      "Failed to create patch file: The patch file is the same file as standard output (Error 8 = The patch file "
      "could not be created)";
  const std::string newFail =
      "Failed to create new file: The file to create is the same file as standard output (Error 11 = The new file "
      "could not be created)";
  const StdoutCase cases[] = {
      {{"-p", "a", "p", "/dev/stdout"}, TOutMode::File, "out.txt", 11, {"Opening files...", newFail}},
      {{"-h", "a", "/dev/stdout"}, TOutMode::File, "out.txt", 4, {"Opening files...", hashFail}},
      {{"-a", "h0", "b", "lnk"}, TOutMode::File, "out.txt", 8, {"Opening files...", patchFail}},
      {{"-c", "a", "b", "/dev/stdout"}, TOutMode::Pipe, "", 8, {"Opening files...", patchFail}},
      {{"-p", "a", "p", "/dev/stdout"}, TOutMode::Pipe, "", 11, {"Opening files...", newFail}},
      {{"-h", "a", "/dev/stdout"}, TOutMode::Pipe, "", 4, {"Opening files...", hashFail}},
      {{"-p", "a", "p", "/dev/stdout"}, TOutMode::File, "/dev/null", 0, {}},
  };
  for (const auto& c : cases) {
    TZtcOptions o;
    o.Out = c.Out;
    o.OutFile = c.OutFile;
    TZtcRun r = Run(c.Args, o);
    std::string where = c.Args[0] + " " + c.Args.back() + " to " + (c.Out == TOutMode::Pipe ? "a pipe" : c.OutFile);
    EXPECT_EQ(r.Code, c.Code) << where;
    EXPECT_EQ(r.Lines(), c.Lines) << where;
    EXPECT_TRUE(TempEntries().empty()) << where;
  }
  EXPECT_EQ(Read("a"), Original);
  EXPECT_EQ(Read("b"), Modified);
}

TEST_F(Guard, InputChangedWhileReadFailsTheCommand) {
  ASSERT_EQ(Run({"-c", "a", "b", "p"}).Code, 0);
  // A byte already read is overwritten in place: same size, new time.
  auto touch = [&](const std::string& name) {
    return [this, name](long) {
      std::fstream f(Dir / name, std::ios::in | std::ios::out | std::ios::binary);
      f.put('\x01');
      f.close();
      auto p = Dir / name;
      std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) + std::chrono::seconds(1));
      return true;
    };
  };
  {
    TZtcOptions o;
    // Held at its second mark: the first step, which read the byte, is done.
    // (Held at the first, a slow run could meet the change before reading it.)
    o.BlockAfter = static_cast<int64_t>(PrefixBeforeLastRow({"-p", "a", "p", "out"}, "Writing to file...")) + 1;
    o.Action = touch("a");
    TZtcRun r = Run({"-p", "a", "p", "out"}, o);
    EXPECT_EQ(r.Code, 18) << r.Out;
    EXPECT_EQ(r.Lines().back(),
              "Failed to create new file: The file to patch changed while it was read (Error 18 = The source file may "
              "have been changed since the patch file was created, or the patch file is corrupted.)");
    EXPECT_FALSE(Exists("out"));
  }
  Write("a", Original);
  {
    TZtcOptions o;
    o.BlockAfter = static_cast<int64_t>(PrefixBeforeLastRow({"-c", "a", "b", "p2"}, "Creating patch file..."));
    o.Action = touch("b");
    TZtcRun r = Run({"-c", "a", "b", "p2"}, o);
    EXPECT_EQ(r.Code, 18) << r.Out;
    EXPECT_EQ(r.Lines().back(),
              "Failed to create patch file: The modified file changed while it was read (Error 18 = The source file "
              "may have been changed since the patch file was created, or the patch file is corrupted.)");
    EXPECT_FALSE(Exists("p2"));
    EXPECT_TRUE(TempEntries().empty());
  }
}

TEST_F(Guard, OutputThatCannotBeWritten) {
  for (auto args : std::vector<std::vector<std::string>>{{}, {"-c", "a", "b", "p"}, {"-h", "a", "h"}}) {
    TZtcOptions o;
    o.Out = TOutMode::Full;
    EXPECT_EQ(Run(args, o).Code, 26);
    o.Out = TOutMode::ClosedPipe;
    EXPECT_EQ(Run(args, o).Code, 26);
  }
  EXPECT_FALSE(Exists("p"));
  EXPECT_FALSE(Exists("h"));
  EXPECT_TRUE(TempEntries().empty());
}

// The pipe closes while a job waits to print its first mark: the job's
// last step has not run, so its output goes as after an abort.
TEST_F(Guard, ClosedPipeMidJobRemovesTheOutput) {
  ASSERT_EQ(Run({"-c", "a", "b", "p"}).Code, 0);
  struct Job {
    std::vector<std::string> Args;
    const char* LineBefore;
    const char* Output;
  };
  const Job jobs[] = {
      {{"-h", "a", "h"}, "Creating hash file...", "h"},
      {{"-c", "a", "b", "p2"}, "Creating patch file...", "p2"},
      {{"-a", "h0", "b", "p3"}, "Creating patch file...", "p3"},
      {{"-p", "a", "p", "out"}, "Writing to file...", "out"},
  };
  ASSERT_EQ(Run({"-h", "a", "h0"}).Code, 0);
  for (const auto& j : jobs) {
    TZtcOptions o;
    o.BlockAfter = static_cast<int64_t>(PrefixBeforeLastRow(j.Args, j.LineBefore));
    std::filesystem::remove(Dir / j.Output);
    o.Action = [](long) { return false; };
    TZtcRun r = Run(j.Args, o);
    EXPECT_EQ(r.Code, 26) << j.Output;
    EXPECT_FALSE(Exists(j.Output)) << j.Output;
    EXPECT_TRUE(TempEntries().empty()) << j.Output;
  }
  EXPECT_EQ(Read("b"), Modified);
}

}  // namespace
