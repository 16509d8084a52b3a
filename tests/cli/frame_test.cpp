// The frame: byte-size texts, the command-line splitter, the start-up order,
// and the walk over the arguments as the real program prints it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>

#include "classlib/FormatSettings.h"
#include "cli/ZTCFrame.h"
#include "cli/ZTCUnits.h"
#include "ztc_fixture.h"

namespace {

struct SizeCase {
  int64_t V;
  const char* Text;
};

TEST(FormatByteSize, EnglishSeparators) {
  // The unit is chosen before rounding, so 1048575 stays in KB: 1023.999 rounds to 1,024.00KB and
  // does not become 1.00MB. Plain bytes carry no decimals. A negative size takes its unit from its
  // magnitude but shows as zero without decimals, so -2048 gives 0KB. PB is the last unit, hence
  // 8,192.00PB for the largest value. For the ties, 3200 / 1024 is exactly 3.125 and gives 3.13.
  const SizeCase cases[] = {
      {0, "0B"},
      {1, "1B"},
      {1023, "1,023B"},
      {1024, "1.00KB"},
      {1536, "1.50KB"},
      {1048575, "1,024.00KB"},
      {1048576, "1.00MB"},
      {5LL * (1LL << 30) + (1LL << 29), "5.50GB"},
      {1LL << 50, "1.00PB"},
      {-5, "0B"},
      {-2048, "0KB"},
      // Ties on the exact binary value round away from zero.
      {3200, "3.13KB"},
      {1152, "1.13KB"},
      {1029, "1.00KB"},
      {(1LL << 40) - 1, "1,024.00GB"},
      {INT64_MAX, "8,192.00PB"},
      {INT64_MIN, "0PB"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatByteSizeWith(c.V, ",", "."), c.Text) << c.V;
}

TEST(FormatByteSize, OtherSeparators) {
  EXPECT_EQ(FormatByteSizeWith(1048575, ".", ","), "1.024,00KB");
  // An empty thousand separator leaves the digits ungrouped.
  EXPECT_EQ(FormatByteSizeWith(1234567, "", "."), "1.18MB");
  EXPECT_EQ(FormatByteSizeWith(999999, "", "."), "976.56KB");
  // A separator may be several bytes long, here a no-break space in UTF-8. The literal is split
  // because the hex escape would otherwise take in the digits that follow.
  EXPECT_EQ(FormatByteSizeWith(1023, "\xC2\xA0", ","), "1\xC2\xA0" "023B");
}

TEST(FormatByteSize, FollowsTheProcessSettings) {
  // The settings are shared by the whole process, so they are put back at the end; the checks
  // between are EXPECTs, which do not return early and skip that.
  TFormatSettings saved = FormatSettings();
  FormatSettings().ThousandSeparator = "'";
  FormatSettings().DecimalSeparator = ",";
  EXPECT_EQ(FormatByteSize(1023), "1'023B");
  EXPECT_EQ(FormatByteSize(1536), "1,50KB");
  FormatSettings() = saved;
}

TEST(SplitCommandLine, BlanksAndQuotes) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitCommandLine(""), V{});
  EXPECT_EQ(SplitCommandLine("ZTC.exe -h a b"), (V{"ZTC.exe", "-h", "a", "b"}));
  // A run of spaces and tabs counts as one separator, and blanks at either end give no empty
  // words.
  EXPECT_EQ(SplitCommandLine("  ZTC\t-h   a  "), (V{"ZTC", "-h", "a"}));
  EXPECT_EQ(SplitCommandLine("\"C:\\Program Files\\ZTC.exe\" -c \"my file\" b"),
            (V{"C:\\Program Files\\ZTC.exe", "-c", "my file", "b"}));
  // Quotes may stand inside a word, and an empty pair is an empty word.
  EXPECT_EQ(SplitCommandLine("x a\"b c\"d \"\" *.bin"), (V{"x", "ab cd", "", "*.bin"}));
  // An unclosed quote runs to the end.
  EXPECT_EQ(SplitCommandLine("x \"a b"), (V{"x", "a b"}));
}

TEST(StartUpOrder, UnitsStartInTheOrderTheyRelyOn) {
  TUnitTable units = ZTCUnits();
  // The position in the table stands for the start order. A missing name must fail by itself: its
  // -1 would satisfy EXPECT_LT when it is on the left.
  auto at = [&](const std::string& name) {
    for (size_t i = 0; i < units.size(); ++i)
      if (name == units[i].Name) return static_cast<int>(i);
    ADD_FAILURE() << name << " is not started";
    return -1;
  };
  EXPECT_LT(at("WindowsInfo"), at("FixedCS"));
  EXPECT_LT(at("FixedCS"), at("DateTimeUtils"));
  EXPECT_LT(at("DateTimeUtils"), at("WindowsFS"));
  EXPECT_LT(at("DateTimeUtils"), at("DebugLog"));  // its shut-down comes first
  EXPECT_LT(at("FilenameUtils"), at("WindowsFS"));
  EXPECT_LT(at("InitErr"), at("FilenameUtils"));
  EXPECT_LT(at("NVCRC"), at("NVRSync"));
  EXPECT_LT(at("NVCRC"), at("NVMD5"));
  EXPECT_LT(at("NVCRC"), at("NVMD4"));
  // No order is asked of these three, only that they are in the table.
  for (const char* u : {"NVGenUtil", "NVSortUtil", "NVStreams"}) EXPECT_GE(at(u), 0);
  for (const TUnitStartUp& u : units) EXPECT_TRUE(u.Init && u.Done) << u.Name;
}

std::string ProgramName() {
#if defined(_WIN32)
  return "ZTC.exe";
#else
  return "ZTC";
#endif
}

// Thirteen lines: indexes 0 to 5 are the heading and the syntax with their blank lines, 6 to 12
// the switches.
std::vector<std::string> UsageLines() {
  return {
      std::string("Zentor command line V") + ZEN_VERSION_TEXT + " (64-bit)",
      "Copyright (C) 2026 The Zentor developers",
      ZEN_MAKER_URL,
      "",
      ProgramName() +
          " [-help] [-z level] [-h FileToHash HashFile] [-m bytes] [-a HashFile ModifiedFile PatchFile] "
          "[-c OriginalFile ModifiedFile PatchFile] [-p OriginalFile PatchFile PatchedFile]",
      "",
      "-help                                   - Display help",
      "-z level                                - Patch/Hash compression level (0=none, 1=fastest, 2=default, "
      "3=maximum)",
      "-h FileToHash HashFile                  - Create hash file",
      "-m bytes                                - Maximum size of patch file (when creating)",
      "-a HashFile ModifiedFile PatchFile      - Create patch file using hash file",
      "-c OriginalFile ModifiedFile PatchFile  - Create patch file",
      "-p OriginalFile PatchFile PatchedFile   - Patch file",
  };
}

using FrameRun = ZtcTest;

TEST_F(FrameRun, UsageText) {
  TZtcRun r = Run({});
  EXPECT_EQ(r.Code, 0);
  std::vector<std::string> lines = r.Lines();
  EXPECT_EQ(lines, UsageLines());
  // Stops here on a wrong count, since the loop below indexes the lines up to 12.
  ASSERT_EQ(lines.size(), 13u);
  for (size_t i = 6; i < 13; ++i) {
    ASSERT_GT(lines[i].size(), 41u);
    // The descriptions line up: each switch is padded to 40 characters before its dash.
    EXPECT_EQ(lines[i].substr(40, 2), "- ") << lines[i];
  }
  EXPECT_EQ(std::string(ZEN_MAKER_URL).rfind("https://", 0), 0u);
}

struct WalkCase {
  std::vector<std::string> Args;
  // When lines are given, Repeat is not used.
  std::optional<std::vector<std::string>> Lines;  // none: the usage, Repeat times
  int Repeat;
  int Code;
};

TEST_F(FrameRun, WalkOverTheWords) {
  // A switch takes the words after it whatever they look like: in -H -z -z both -z are file names,
  // and being equal they end in code 26. Words that are missing count as empty, so a lone -h also
  // compares two equal names, and -z alone acts as -z with an empty word. Switches match in either
  // case. An unknown word or level prints its line but leaves the code at 0, and the walk goes on.
  const WalkCase cases[] = {
      {{"-?"}, std::nullopt, 1, 0},
      {{"-help", "-HELP"}, std::nullopt, 2, 0},
      {{"-z", "5"}, std::vector<std::string>{"Unknown compression level: 5"}, 0, 0},
      {{"-z"}, std::vector<std::string>{"Unknown compression level: "}, 0, 0},
      {{"-z", ""}, std::vector<std::string>{"Unknown compression level: "}, 0, 0},
      {{"-x"}, std::vector<std::string>{"Unknown parameter: -x"}, 0, 0},
      // Words reach the walk as typed: no wildcard expansion (the folder
      // holds "tmp").
      {{"t*", "*"}, std::vector<std::string>{"Unknown parameter: t*", "Unknown parameter: *"}, 0, 0},
      {{"-z", "0", "x y", "-Z", "9", "-m"},
       std::vector<std::string>{"Unknown parameter: x y", "Unknown compression level: 9"}, 0, 0},
      {{"-h"}, std::vector<std::string>{"The original file and hash file cannot be the same file"}, 0, 26},
      {{"-H", "-z", "-z"}, std::vector<std::string>{"The original file and hash file cannot be the same file"}, 0, 26},
      // The failure sets the code; later unknown words leave it.
      {{"-p", "", "", "", "-what"},
       std::vector<std::string>{"The file to patch and the patch file cannot be the same file", "Unknown parameter: -what"},
       0, 26},
  };
  for (const auto& c : cases) {
    TZtcRun r = Run(c.Args);
    std::string where = c.Args.empty() ? "(none)" : c.Args[0];
    EXPECT_EQ(r.Code, c.Code) << where;
    if (c.Lines) {
      EXPECT_EQ(r.Lines(), *c.Lines) << where;
    } else {
      std::vector<std::string> want;
      // Each help switch prints the whole usage again, so -help -HELP gives 26 lines.
      for (int i = 0; i < c.Repeat; ++i) {
        auto u = UsageLines();
        want.insert(want.end(), u.begin(), u.end());
      }
      EXPECT_EQ(r.Lines(), want) << where;
    }
  }
}

}  // namespace
