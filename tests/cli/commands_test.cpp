// The four commands run end to end through the real program: their lines,
// their files and their exit codes, alone and chained on one command line.
#include <gtest/gtest.h>

#include <optional>

#include "cli/ZTCFrame.h"
#include "ztc_fixture.h"

namespace {

// The size text as the program under test prints it (its locale is pinned
// by the runner: the C library's plain one on POSIX, the user's on Windows).
std::string SizeText(int64_t v) {
#if defined(_WIN32)
  return FormatByteSize(v);
#else
  return FormatByteSizeWith(v, "", ".");
#endif
}

bool IsMarks(const std::string& s) { return !s.empty() && s.find_first_not_of('#') == std::string::npos; }
// "Total time: N seconds" (the runs here are short).
bool IsTotalTime(const std::string& s) {
  const std::string head = "Total time: ", tail = " seconds";
  if (s.size() <= head.size() + tail.size() || s.compare(0, head.size(), head) != 0 ||
      s.compare(s.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  std::string n = s.substr(head.size(), s.size() - head.size() - tail.size());
  return n.find_first_not_of("0123456789") == std::string::npos;
}
bool StartsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }
bool EndsWith(const std::string& s, const std::string& p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

class Commands : public ZtcTest {
 protected:
  void SetUp() override {
    ZtcTest::SetUp();
    Original = RandomBytes(700000, 1);
    Modified = Original.substr(0, 300000) + "inserted here" + Original.substr(300000, 200000) +
               RandomBytes(50000, 2) + Original.substr(560000);
    Write("orig file.bin", Original);
    Write("mod f\xC3\xAFle \xE2\x82\xAC.bin", Modified);
  }
  int64_t SizeOf(const std::string& aName) { return static_cast<int64_t>(std::filesystem::file_size(P(aName))); }

  std::string Original, Modified;
};

TEST_F(Commands, CreateThenApplyPatch) {
  TZtcRun r = Run({"-c", "orig file.bin", "mod f\xC3\xAFle \xE2\x82\xAC.bin", "the patch.ztc"});
  ASSERT_EQ(r.Code, 0) << r.Out;
  auto l = r.Lines();
  ASSERT_GE(l.size(), 7u) << r.Out;
  EXPECT_EQ(l[0], "Opening files...");
  EXPECT_EQ(l[1], "Creating hash file...");
  EXPECT_TRUE(IsMarks(l[2])) << l[2];
  EXPECT_EQ(l[3], "Creating patch file...");
  EXPECT_TRUE(IsMarks(l[4])) << l[4];
  EXPECT_EQ(l[5], "Patch file created: the patch.ztc (" + SizeText(SizeOf("the patch.ztc")) + ")");
  if (l.size() == 8) {
    EXPECT_TRUE(StartsWith(l[6], "Compression reduced size by: ")) << l[6];
  }
  EXPECT_TRUE(IsTotalTime(l.back())) << l.back();
  EXPECT_TRUE(TempEntries().empty());

  r = Run({"-p", "orig file.bin", "the patch.ztc", "out file.bin"});
  ASSERT_EQ(r.Code, 0) << r.Out;
  l = r.Lines();
  ASSERT_EQ(l.size(), 6u) << r.Out;
  EXPECT_EQ(l[0], "Opening files...");
  EXPECT_EQ(l[1], "Patching...");
  EXPECT_EQ(l[2], "Writing to file...");
  // About one mark per 256 KiB of rebuilt data.
  EXPECT_EQ(l[3], std::string((Modified.size() + 0x3FFFF) / 0x40000, '#'));
  EXPECT_EQ(l[4], "New file created: out file.bin");
  EXPECT_TRUE(IsTotalTime(l[5]));
  EXPECT_EQ(Read("out file.bin"), Modified);
  EXPECT_TRUE(TempEntries().empty());
}

TEST_F(Commands, HashThenPatchFromHashInOneLine) {
  TZtcRun r = Run({"-h", "orig file.bin", "o.ztch", "-a", "o.ztch", "mod f\xC3\xAFle \xE2\x82\xAC.bin", "p.ztc", "-p", "orig file.bin",
                   "p.ztc", "out"});
  ASSERT_EQ(r.Code, 0) << r.Out;
  auto l = r.Lines();
  ASSERT_GE(l.size(), 15u);
  EXPECT_EQ(l[0], "Opening files...");
  EXPECT_EQ(l[1], "Creating hash file...");
  EXPECT_TRUE(IsMarks(l[2]));
  EXPECT_EQ(l[3], "Hash file created: o.ztch (" + SizeText(SizeOf("o.ztch")) + ")");
  size_t i = 4;
  if (StartsWith(l[i], "Compression reduced size by: ")) ++i;
  EXPECT_TRUE(IsTotalTime(l[i++]));
  // No hash stage for -a.
  EXPECT_EQ(l[i++], "Opening files...");
  EXPECT_EQ(l[i++], "Creating patch file...");
  EXPECT_TRUE(IsMarks(l[i++]));
  EXPECT_EQ(l[i++], "Patch file created: p.ztc (" + SizeText(SizeOf("p.ztc")) + ")");
  EXPECT_EQ(Read("out"), Modified);
}

// The hash file's first block shows the level it was packed with: the zlib
// header after the 6-byte file header and the two block lengths.
TEST_F(Commands, LevelIsStateForTheCommandsAfterIt) {
  Write("text", TextBytes(400000));
  TZtcRun r = Run({"-Z", "3", "-h", "text", "h3", "-z", "0", "-h", "text", "h0", "-z", "1", "-h", "text", "h1", "-z",
                   "7", "-h", "text", "h1b", "-z", "2", "-h", "text", "h2"});
  ASSERT_EQ(r.Code, 0) << r.Out;
  auto zlibHeader = [&](const std::string& name) { return Read(name).substr(14, 2); };
  EXPECT_EQ(zlibHeader("h3"), "\x78\xDA");
  EXPECT_EQ(zlibHeader("h1"), "\x78\x01");
  EXPECT_EQ(zlibHeader("h1b"), "\x78\x01");
  EXPECT_EQ(zlibHeader("h2"), "\x78\x9C");
  // Stored raw at level 0: the block is the signature itself, no saving line.
  std::string h0 = Read("h0");
  auto le32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(h0[at + i]);
    return v;
  };
  EXPECT_EQ(le32(10), le32(6) + 1);
  int savings = 0;
  std::string h0Line = "Hash file created: h0 (" + SizeText(SizeOf("h0")) + ")";
  auto l = r.Lines();
  for (size_t i = 0; i < l.size(); ++i) {
    if (StartsWith(l[i], "Compression reduced size by: ")) ++savings;
    if (l[i] == h0Line) {
      EXPECT_FALSE(StartsWith(l[i + 1], "Compression")) << l[i + 1];
    }
  }
  EXPECT_EQ(savings, 4);
  EXPECT_NE(std::find(l.begin(), l.end(), "Unknown compression level: 7"), l.end());
}

TEST_F(Commands, LargestPatchSize) {
  TZtcRun r = Run({"-m", "1", "-c", "orig file.bin", "mod f\xC3\xAFle \xE2\x82\xAC.bin", "p1", "-m", "abc", "-c", "orig file.bin",
                   "mod f\xC3\xAFle \xE2\x82\xAC.bin", "p2"});
  EXPECT_EQ(r.Code, 15) << r.Out;
  auto l = r.Lines();
  EXPECT_NE(std::find(l.begin(), l.end(),
                      "Failed to create patch file: The patch file is too big (Error 15 = The patch file is too big)"),
            l.end())
      << r.Out;
  EXPECT_FALSE(Exists("p1"));
  EXPECT_TRUE(Exists("p2"));
  EXPECT_EQ(l.back().rfind("Total time: ", 0), 0u);
  EXPECT_TRUE(TempEntries().empty());

  // A limit the patch keeps under, and -m -5 (no limit).
  r = Run({"-m", "100000", "-c", "orig file.bin", "mod f\xC3\xAFle \xE2\x82\xAC.bin", "p3", "-m", "-5", "-a", "nohash", "mod f\xC3\xAFle \xE2\x82\xAC.bin",
           "p4"});
  EXPECT_TRUE(Exists("p3"));
  EXPECT_NE(r.Code, 0);
  EXPECT_FALSE(Exists("p4"));
}

struct FailCase {
  std::vector<std::string> Args;
  std::string Start, End;  // of the failure line (equal: the whole line)
  int Code;
};

TEST_F(Commands, FailureLines) {
  Write("a", "some data");
  Write("notpatch", "this is no patch file at all, just text");
  const std::string e2 = " (Error 2 = The original file could not be opened)";
  const FailCase cases[] = {
      {{"-h", "a", "a"}, "The original file and hash file cannot be the same file", "", 26},
      {{"-a", "h", "h", "p"}, "The hash file and modified file cannot be the same file", "", 26},
      {{"-a", "h", "m", "h"}, "The hash file and patch file cannot be the same file", "", 26},
      {{"-a", "h", "m", "m"}, "The modified file and patch file cannot be the same file", "", 26},
      {{"-c", "o", "o", "p"}, "The original file and modified file cannot be the same file", "", 26},
      {{"-c", "o", "m", "o"}, "The original file and patch file cannot be the same file", "", 26},
      {{"-c", "o", "m", "m"}, "The modified file and patch file cannot be the same file", "", 26},
      {{"-p", "o", "o", "n"}, "The file to patch and the patch file cannot be the same file", "", 26},
      {{"-p", "o", "p", "o"}, "The file to patch and the file to create cannot be the same file", "", 26},
      {{"-p", "o", "p", "p"}, "The patch file and the file to create cannot be the same file", "", 26},
      {{"-h", "a"},
       "Failed to create hash file: The hash file could not be created (No hash filename was given, 4) (Error 4 = "
       "The hash file could not be created)",
       "", 4},
      {{"-h", "missing", "h"}, "The original file cannot be opened: ", e2, 2},
      {{"-c", "missing", "a", "p"},
       "Failed to create patch file: The original file cannot be opened: The original file could not be opened (",
       ", 2)" + e2, 2},
      {{"-c", "a", "missing", "p"},
       "Failed to create patch file: The modified cannot be opened: The modified file could not be opened (",
       ", 6) (Error 6 = The modified file could not be opened)", 6},
      {{"-p", "missing", "a", "n"}, "The original file cannot be opened: ", e2, 2},
      {{"-p", "a", "missing", "n"}, "The patch file cannot be opened: ",
       " (Error 10 = The patch file could not be opened)", 10},
      {{"-p", "a", "notpatch", "n"}, "Failed to create new file: ",
       " (Error 16 = The patch file is corrupted or not a patch file)", 16},
      {{"-a", "notpatch", "a", "p"}, "Failed to create patch file: ", "", -1},
  };
  for (const auto& c : cases) {
    TZtcRun r = Run(c.Args);
    auto l = r.Lines();
    std::string where;
    for (const auto& a : c.Args) where += a + " ";
    ASSERT_FALSE(l.empty()) << where;
    if (c.End.empty() && c.Code > 0) {
      EXPECT_EQ(l.back(), c.Start) << where;
    } else {
      EXPECT_TRUE(StartsWith(l.back(), c.Start)) << where << ": " << l.back();
      EXPECT_TRUE(EndsWith(l.back(), c.End)) << where << ": " << l.back();
    }
    if (c.Code > 0)
      EXPECT_EQ(r.Code, c.Code) << where;
    else
      EXPECT_NE(r.Code, 0) << where;
    // No marks row, no "Writing to file..." when Prepare failed.
    for (const auto& line : l) {
      EXPECT_FALSE(IsMarks(line)) << where;
      EXPECT_NE(line, "Writing to file...") << where;
    }
    for (const char* out : {"h", "p", "n"}) EXPECT_FALSE(Exists(out)) << where << " left " << out;
    EXPECT_TRUE(TempEntries().empty()) << where;
  }
  EXPECT_EQ(Read("a"), "some data");
}

struct CaseNamesCase {
  std::vector<std::string> Args;
  std::string FoldedLine;  // where names fold: the clash that refuses them
};

// Names that differ only in the case of their letters are two files where
// the file system tells them apart (POSIX), and one name on Windows.
TEST_F(Commands, NamesThatDifferOnlyInCase) {
  Write("app.bin", Original);
  Write("App.bin", Modified);
  const CaseNamesCase cases[] = {
      {{"-c", "app.bin", "App.bin", "P.ztc"}, "The original file and modified file cannot be the same file"},
      {{"-p", "app.bin", "P.ztc", "APP.BIN"}, "The file to patch and the file to create cannot be the same file"},
      {{"-h", "app.bin", "APP.bin"}, "The original file and hash file cannot be the same file"},
      {{"-a", "APP.bin", "App.bin", "p.ZTC"}, "The hash file and modified file cannot be the same file"},
  };
  for (const auto& c : cases) {
    TZtcRun r = Run(c.Args);
    const std::string where = c.Args[0] + " " + c.Args.back();
    if (ZtcFoldsNameCase()) {
      EXPECT_EQ(r.Code, 26) << where;
      EXPECT_EQ(r.Lines(), std::vector<std::string>{c.FoldedLine}) << where;
    } else {
      EXPECT_EQ(r.Code, 0) << where << "\n" << r.Out;
      EXPECT_TRUE(IsTotalTime(r.Lines().back())) << where << "\n" << r.Out;
    }
  }
  if (!ZtcFoldsNameCase()) {
    EXPECT_TRUE(Read("APP.BIN") == Modified);
    EXPECT_TRUE(Read("app.bin") == Original);
  }
}

struct StdoutCase {
  std::vector<std::string> Args;
  int Code;
  std::string Line;
};

// An output that is the very file standard output goes to is refused before
// anything is written to it: the file holds the lines and nothing else. So
// it is where a Linux shell made the redirection (under Wine, a handle made
// from a Unix descriptor, which tells its file apart in other ways).
TEST_F(Commands, OutputThatIsStandardOutputIsRefused) {
  ASSERT_EQ(Run({"-c", "orig file.bin", "mod f\xC3\xAFle \xE2\x82\xAC.bin", "p"}).Code, 0);
  ASSERT_EQ(Run({"-h", "orig file.bin", "h"}).Code, 0);
  const StdoutCase cases[] = {
      {{"-h", "orig file.bin", "out.txt"}, 4,
       "Failed to create hash file: The hash file could not be created (The hash file is the same file as standard "
       "output, 4) (Error 4 = The hash file could not be created)"},
      {{"-c", "orig file.bin", "mod f\xC3\xAFle \xE2\x82\xAC.bin", "out.txt"}, 8,
       "Failed to create patch file: The patch file is the same file as standard output (Error 8 = The patch file "
       "could not be created)"},
      {{"-a", "h", "mod f\xC3\xAFle \xE2\x82\xAC.bin", "out.txt"}, 8,
       "Failed to create patch file: The patch file is the same file as standard output (Error 8 = The patch file "
       "could not be created)"},
      {{"-p", "orig file.bin", "p", "out.txt"}, 11,
       "Failed to create new file: The file to create is the same file as standard output (Error 11 = The new file "
       "could not be created)"},
  };
  for (TOutMode mode : {TOutMode::File, TOutMode::ShellFile}) {
    const std::string how = mode == TOutMode::File ? " (opened by the test)" : " (a shell's redirection)";
    // The last mode: what ran before it stands.
    if (mode == TOutMode::ShellFile && !ShellFileMissing().empty())
      GTEST_SKIP() << "standard output redirected by a Linux shell: " << ShellFileMissing();
    for (const auto& c : cases) {
      TZtcOptions o;
      o.Out = mode;
      o.OutFile = "out.txt";
      TZtcRun r = Run(c.Args, o);
      EXPECT_EQ(r.Code, c.Code) << c.Args[0] << how;
      EXPECT_EQ(r.Lines(), (std::vector<std::string>{"Opening files...", c.Line})) << c.Args[0] << how;
      EXPECT_TRUE(TempEntries().empty()) << c.Args[0] << how;
    }
  }
}

// The code of the last failure stays, whatever succeeds after it.
TEST_F(Commands, ChainKeepsTheLastFailure) {
  Write("notpatch", "no patch");
  TZtcRun r = Run({"-p", "missing", "x", "y", "-h", "orig file.bin", "h"});
  EXPECT_EQ(r.Code, 2);
  EXPECT_TRUE(Exists("h"));
  r = Run({"-h", "same", "same", "-p", "orig file.bin", "notpatch", "out", "-h", "orig file.bin", "h2"});
  EXPECT_EQ(r.Code, 16);
  EXPECT_TRUE(Exists("h2"));
  r = Run({"-p", "orig file.bin", "notpatch", "out", "-h", "x", "x"});
  EXPECT_EQ(r.Code, 26);
}

// A patch that does not fit the original fails after writing; the file
// that the run created is removed, so nothing can be taken for the result.
TEST_F(Commands, FailedApplyLeavesNoOutput) {
  ASSERT_EQ(Run({"-c", "orig file.bin", "mod f\xC3\xAFle \xE2\x82\xAC.bin", "p"}).Code, 0);
  std::string other = Original;
  for (size_t i = 0; i < other.size(); i += 4096) other[i] = static_cast<char>(other[i] ^ 0x5A);
  Write("other", other);
  TZtcRun r = Run({"-p", "other", "p", "out"});
  EXPECT_EQ(r.Code, 18) << r.Out;
  EXPECT_TRUE(EndsWith(r.Lines().back(), " (Error 18 = The source file may have been changed since the patch file "
                                         "was created, or the patch file is corrupted.)"))
      << r.Out;
  EXPECT_FALSE(Exists("out"));
  EXPECT_TRUE(TempEntries().empty());

  // An output that could not be created was not made by this run: a folder
  // in its place stays.
  std::filesystem::create_directory(Dir / "adir");
  r = Run({"-p", "orig file.bin", "p", "adir"});
  EXPECT_EQ(r.Code, 11) << r.Out;
  EXPECT_TRUE(std::filesystem::is_directory(Dir / "adir"));
}

}  // namespace

namespace {

// A temporary folder that is missing, or that the user may not write to: the
// failure names it and gives the system's reason, with the codes that these
// jobs always had (-h makes no temporary file).
TEST_F(Commands, UnusableTemporaryFolderIsNamed) {
  Write("t", TextBytes(300000));
  Write("t2", TextBytes(310000));
  ASSERT_EQ(Run({"-c", "t", "t2", "tp", "-h", "t", "th"}).Code, 0);
  ASSERT_EQ(Read("tp")[14], 1);  // the body is in blocks, which -p unpacks to a temporary file
  struct TFolder {
    std::filesystem::path Path;
    long RunAs;
  };
  std::vector<TFolder> folders = {{Dir / "missing", -1}};
  std::filesystem::create_directory(Dir / "readonly");
  std::filesystem::permissions(Dir / "readonly", std::filesystem::perms(0555));
  std::filesystem::permissions(Dir, std::filesystem::perms(0755));
  if (std::optional<long> user = UnprivilegedUser(P("tp"))) folders.push_back({Dir / "readonly", *user});
  for (const TFolder& f : folders) {
    const std::string reason = TempFileFailureIn(f.Path, f.RunAs);
    ASSERT_FALSE(reason.empty()) << PathUtf8(f.Path);
    const std::string named = "Cannot create a temporary file in " + PathUtf8(f.Path) + ": " + reason;
    const FailCase cases[] = {
        {{"-a", "th", "t2", "p"},
         "Failed to create patch file: " + named + " (Error 19 = The hash file is corrupted or not a hash file)", "",
         19},
        {{"-c", "t", "t2", "p"}, "Exception raised: " + named, "", 26},
        {{"-p", "t", "tp", "n"},
         "Failed to create new file: " + named + " (Error 16 = The patch file is corrupted or not a patch file)", "",
         16},
    };
    for (const FailCase& c : cases) {
      TZtcOptions o;
      o.RunAs = f.RunAs;
      TZtcRun r = RunZtc(c.Args, Dir, f.Path, o);
      EXPECT_EQ(r.Code, c.Code) << c.Args[0] << " " << PathUtf8(f.Path) << "\n" << r.Out;
      ASSERT_FALSE(r.Lines().empty()) << c.Args[0];
      EXPECT_EQ(r.Lines().back(), c.Start);
      EXPECT_FALSE(Exists(c.Args.back())) << c.Args[0];
    }
  }
#if !defined(_WIN32)
  // (On Windows a folder's read-only attribute refuses no new file.)
  if (folders.size() == 1) GTEST_SKIP() << "no user here whom a read-only temporary folder refuses";
#endif
}

// An exception that leaves a command ends the walk: the words after it are
// not looked at.
TEST_F(Commands, ExceptionEndsTheWalk) {
  std::filesystem::remove_all(Temp);  // no temporary file can be made
  TZtcRun r = Run({"-c", "orig file.bin", "mod f\xC3\xAFle \xE2\x82\xAC.bin", "p", "-x"});
  EXPECT_EQ(r.Code, 26) << r.Out;
  auto l = r.Lines();
  ASSERT_EQ(l.size(), 2u) << r.Out;
  EXPECT_EQ(l[0], "Opening files...");
  EXPECT_TRUE(StartsWith(l[1], "Exception raised: ")) << l[1];
  EXPECT_FALSE(Exists("p"));
  std::filesystem::create_directories(Temp);
}

}  // namespace
