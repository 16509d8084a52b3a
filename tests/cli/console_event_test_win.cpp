// Windows: a console event (Ctrl+Break here) ends the running job of ZTC.exe
// as an Abort does: its output goes, the exit code is 1, and the commands
// after it do not run.
#include <windows.h>

#include <gtest/gtest.h>

#include "ztc_fixture.h"

namespace {

using ConsoleEvent = ZtcTest;

TEST_F(ConsoleEvent, CtrlBreakEndsTheJobAsAnAbort) {
  // Events reach only processes that share the sender's console; one is
  // made when this program has none (AllocConsole fails when it has one).
  AllocConsole();
  std::string original = RandomBytes(1500000, 41);
  Write("a", original);
  Write("b", original.substr(0, 700000) + RandomBytes(300000, 42) + original.substr(700000));
  ASSERT_EQ(Run({"-c", "a", "b", "p"}).Code, 0);

  TZtcOptions o;
  o.BlockAfter = static_cast<int64_t>(PrefixBeforeLastRow({"-p", "a", "p", "out"}, "Writing to file..."));
  DWORD sendError = 0;
  o.Action = [&](long aPid) {
    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(aPid))) sendError = GetLastError();
    return true;
  };
  TZtcRun r = Run({"-p", "a", "p", "out", "-h", "a", "after"}, o);
  if (sendError != 0) GTEST_SKIP() << "the event cannot be sent here: " << sendError;
  EXPECT_EQ(r.Code, 1) << r.Out;
  ASSERT_FALSE(r.Lines().empty());
  EXPECT_EQ(r.Lines().back(), "Failed to create new file: User aborted (Error 1 = User aborted)");
  EXPECT_FALSE(Exists("out"));
  EXPECT_FALSE(Exists("after"));
  EXPECT_TRUE(TempEntries().empty());
}

}  // namespace
