// What a failed job leaves: no name that leads to bytes it wrote, whether
// the output is a symbolic link or has other hard links, and none of the
// folders that it made for its output.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "leftovers_fixture.h"

namespace {

using Leftovers = LeftoversTest;

enum class TOut {
  Link,         // a symbolic link to "target", which holds bytes of its own
  LinkToNone,   // a symbolic link to "target", which does not exist yet
  HardLinked,   // a file that is also named "other"
  Repointed,    // a link to "target" that leads to "other" by the time the job fails
};

struct LinkCase {
  std::vector<std::string> Args;  // the output, "out", is the last word
  TOut Out;
  int Code;
};

// The file behind a link is emptied, or removed where the job made it; the
// link stays. A file with another name is emptied before its own name goes.
TEST_F(Leftovers, NoNameLeadsToTheBytesOfAFailedJob) {
  const LinkCase cases[] = {
      {{"-p", "wrong", "p", "out"}, TOut::Link, 18},
      {{"-p", "wrong", "p", "out"}, TOut::LinkToNone, 18},
      {{"-m", "1000", "-c", "a", "b", "out"}, TOut::Link, 15},
      {{"-m", "1000", "-c", "a", "b", "out"}, TOut::LinkToNone, 15},
      {{"-p", "wrong", "p", "out"}, TOut::HardLinked, 18},
      {{"-m", "1000", "-c", "a", "b", "out"}, TOut::HardLinked, 15},
      {{"-m", "280000", "-c", "a", "b", "out"}, TOut::Repointed, 15},
  };
  std::string noLinks;
  for (const auto& c : cases) {
    const std::string where = c.Args[c.Args.size() - 3] + " to a " +
                              (c.Out == TOut::Link         ? "link"
                               : c.Out == TOut::LinkToNone ? "link to no file"
                               : c.Out == TOut::Repointed  ? "link that leads elsewhere"
                                                           : "file with another name");
    TZtcOptions o;
    if (c.Out == TOut::Repointed) {
      // Held after the first mark, when the patch file holds a block.
      o.BlockAfter = static_cast<int64_t>(PrefixBeforeLastRow(c.Args, "Creating patch file...")) + 1;
      o.Action = [&](long) {
        std::filesystem::remove(P("out"));
        std::filesystem::create_symlink("other", P("out"));
        return true;
      };
    }
    for (const char* name : {"out", "target", "other"}) std::filesystem::remove(P(name));
    std::error_code ec;
    if (c.Out == TOut::HardLinked) {
      Write("out", "before");
      std::filesystem::create_hard_link(P("out"), P("other"), ec);
      ASSERT_FALSE(ec) << where << ": " << ec.message();
    } else {
      if (c.Out != TOut::LinkToNone) Write("target", "before");
      if (c.Out == TOut::Repointed) Write("other", "someone else's");
      std::filesystem::create_symlink("target", P("out"), ec);
      if (ec) {
        noLinks = ec.message();
        continue;
      }
    }
    TZtcRun r = Run(c.Args, o);
    EXPECT_EQ(r.Code, c.Code) << where << "\n" << r.Out;
    if (c.Out == TOut::HardLinked) {
      EXPECT_FALSE(Exists("out")) << where;
      EXPECT_EQ(SizeOf("other"), 0) << where;
    } else if (c.Out == TOut::Repointed) {
      EXPECT_EQ(Read("other"), "someone else's");
    } else {
      EXPECT_TRUE(IsLink("out")) << where;
      EXPECT_EQ(SizeOf("target"), c.Out == TOut::Link ? 0 : -1) << where;
    }
  }
  if (!noLinks.empty()) GTEST_SKIP() << "no symbolic links can be made here (" << noLinks << ")";
}

struct FolderCase {
  std::vector<std::string> Args;  // the output is the last word
  int Code;
  std::vector<std::string> Gone, Kept;
  // A file that comes while the job runs, before it fails.
  std::string Meanwhile;
};

// A nested output path of many levels: l00/l01/.../p.ztc.
std::string ManyLevels() {
  std::string path;
  for (int i = 0; i < 40; ++i) path += "level-of-a-deep-path-" + std::to_string(10 + i) + "/";
  return path + "p.ztc";
}

// The whole name of z1, the system's own separator twice, sub and p.ztc in
// aFolder.
std::string DoubledSeparatorIn(const std::filesystem::path& aFolder) {
  const std::string sep = PathUtf8(std::filesystem::path("/").make_preferred());
  return PathUtf8(aFolder / "z1") + sep + sep + "sub" + sep + "p.ztc";
}

// The folders that a failed job made for its output go with it, deepest
// first and only while empty; those that were there, and those of a job
// that succeeds, stay. "." and ".." in the name are what the system makes
// of them: mkdir -p makes g1 and then pre/x, Windows takes g1\.. away as
// text; either way the user's empty pre stays and no folder of the job does,
// also when a file that came meanwhile keeps pre/y.
TEST_F(Leftovers, FailedJobTakesAwayTheFoldersItMade) {
  std::filesystem::create_directory(P("old"));
  std::filesystem::create_directory(P("pre"));
  const FolderCase cases[] = {
      {{"-m", "100", "-c", "a", "b", "new/sub/p.ztc"}, 15, {"new"}, {}, ""},
      {{"-m", "100", "-c", "a", "b", "old/new/sub/p.ztc"}, 15, {"old/new"}, {"old"}, ""},
      {{"-m", "100", "-c", "a", "b", ManyLevels()}, 15, {"level-of-a-deep-path-10"}, {}, ""},
      // The hash file cannot be made where its folders now are.
      {{"-h", "a", "new/sub/"}, 4, {"new"}, {}, ""},
      {{"-m", "280000", "-c", "a", "b", "new/sub/p.ztc"}, 15, {"new/sub"}, {"new/other"}, "new/other"},
      {{"-c", "a", "b", "new/sub/p.ztc"}, 0, {}, {"new/sub/p.ztc"}, ""},
      {{"-m", "1000", "-c", "a", "b", "g1/../pre/x/p.ztc"}, 15, {"g1", "pre/x"}, {"pre"}, ""},
      {{"-m", "1000", "-c", "a", "b", "f1/./f2/p.ztc"}, 15, {"f1"}, {}, ""},
      {{"-m", "280000", "-c", "a", "b", "g2/../pre/y/p.ztc"}, 15, {"g2"}, {"pre/y/other"}, "pre/y/other"},
      {{"-h", "a", "x1//sub/h.ztch"}, 0, {}, {"x1/sub/h.ztch"}, ""},
      {{"-c", "a", "b", "y1//sub/p.ztc"}, 0, {}, {"y1/sub/p.ztc"}, ""},
      {{"-c", "a", "b", DoubledSeparatorIn(Dir)}, 0, {}, {"z1/sub/p.ztc"}, ""},
  };
  for (const auto& c : cases) {
    const std::string& output = c.Args.back();
    std::filesystem::remove_all(P("new"));
    TZtcOptions o;
    if (!c.Meanwhile.empty()) {
      // Held after the first mark, once the folders are made.
      o.BlockAfter = static_cast<int64_t>(PrefixBeforeLastRow(c.Args, "Creating patch file...")) + 1;
      o.Action = [&](long) {
        Write(c.Meanwhile, "someone else's");
        return true;
      };
    }
    TZtcRun r = Run(c.Args, o);
    EXPECT_EQ(r.Code, c.Code) << output << "\n" << r.Out;
    for (const std::string& g : c.Gone) EXPECT_FALSE(Exists(g)) << output << ": " << g;
    for (const std::string& k : c.Kept) EXPECT_TRUE(Exists(k)) << output << ": " << k;
  }
}

}  // namespace
