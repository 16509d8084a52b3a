// An output whose folder path runs through a file: every job gives the
// reason that the system gives for such a path, with the job's own code.
#include <windows.h>

#include <gtest/gtest.h>

#include "classlib/SysUtils.h"
#include "ztc_fixture.h"

namespace {

using FoldersThroughAFile = ZtcTest;

// The system tells a missing folder from a file that is in the way; here a plain file stands where
// a folder is needed, so no output can be created below it.
TEST_F(FoldersThroughAFile, TheReasonIsThePathNotAFileThatExists) {
  Write("o", RandomBytes(200000, 41));
  Write("m", RandomBytes(20000, 42) + Read("o").substr(50000));
  ASSERT_EQ(Run({"-c", "o", "m", "p"}).Code, 0);
  Write("file", "x");
  // Asked of the system at run time, so the expected lines hold in whatever language it reports
  // errors.
  const std::string why = SysErrorMessage(ERROR_PATH_NOT_FOUND);
  auto longName = [&](const char* aName) { return "\\\\?\\" + PathUtf8(P(aName)); };
  // The hash job wraps the reason in its own text and repeats its code after it, while the other
  // two jobs give the reason directly.
  const struct {
    std::vector<std::string> Args;
    int Code;
    std::string Line;
  } cases[] = {
      {{"-h", "o", "file\\h.ztch"}, 4,
       "Failed to create hash file: The hash file could not be created (Cannot create file \"" +
           longName("file\\h.ztch") + "\". " + why + ", 4) (Error 4 = The hash file could not be created)"},
      {{"-h", "o", "file\\sub\\h.ztch"}, 4,
       "Failed to create hash file: The hash file could not be created (Cannot create file \"" +
           longName("file\\sub\\h.ztch") + "\". " + why + ", 4) (Error 4 = The hash file could not be created)"},
      {{"-c", "o", "m", "file\\sub\\p.ztc"}, 8,
       "Failed to create patch file: Cannot create file \"" + longName("file\\sub\\p.ztc") + "\". " + why +
           " (Error 8 = The patch file could not be created)"},
      {{"-p", "o", "p", "file\\out"}, 11,
       "Failed to create new file: Cannot create file \"" + longName("file\\out") + "\". " + why +
           " (Error 11 = The new file could not be created)"},
  };
  for (const auto& c : cases) {
    TZtcRun r = Run(c.Args);
    EXPECT_EQ(r.Code, c.Code) << c.Args.back() << "\n" << r.Out;
    const auto lines = r.Lines();
    ASSERT_FALSE(lines.empty()) << c.Args.back();
    EXPECT_EQ(lines.back(), c.Line) << c.Args.back();
    // The failed job must leave the file in the way untouched, neither removed nor replaced by a
    // folder.
    EXPECT_EQ(Read("file"), "x");
  }
}

}  // namespace
