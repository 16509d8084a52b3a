// What a failed job leaves on Windows when another program holds its output
// open, sharing reading and writing but not deletion, as a viewer does: the
// name cannot go while it is held, and the file keeps no byte of the job.
// One that was read-only is read-only again.
#include <windows.h>

#include <gtest/gtest.h>

#include "leftovers_fixture.h"

namespace {

using LeftoversWin = LeftoversTest;

HANDLE HoldAsAViewer(const std::filesystem::path& aName) {
  return CreateFileW(aName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST_F(LeftoversWin, OutputThatAnotherProgramHoldsKeepsNoBytes) {
  // Where the system deletes a file so held, there is no such case.
  Write("probe", "x");
  HANDLE probe = HoldAsAViewer(P("probe"));
  ASSERT_NE(probe, INVALID_HANDLE_VALUE);
  const bool deleted = DeleteFileW(P("probe").c_str()) != 0;
  const DWORD err = GetLastError();
  CloseHandle(probe);
  if (deleted) GTEST_SKIP() << "the system deletes a file that another program holds without sharing its deletion";
  EXPECT_EQ(err, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  const struct {
    std::vector<std::string> Args;
    int Code;
  } cases[] = {
      {{"-p", "wrong", "p", "out"}, 18},
      {{"-m", "300000", "-c", "a", "b", "out"}, 15},
  };
  for (const auto& c : cases) {
    for (bool readOnly : {false, true}) {
      const std::string where = c.Args[0] + (readOnly ? " read-only" : "");
      // Writable for the fixture's write, after a case that left it read-only.
      SetFileAttributesW(P("out").c_str(), FILE_ATTRIBUTE_NORMAL);
      Write("out", "before");
      if (readOnly) {
        ASSERT_TRUE(SetFileAttributesW(P("out").c_str(), FILE_ATTRIBUTE_READONLY));
      }
      HANDLE held = HoldAsAViewer(P("out"));
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
      TZtcRun r = Run(c.Args);
      LARGE_INTEGER size{};
      EXPECT_TRUE(GetFileSizeEx(held, &size));
      CloseHandle(held);
      EXPECT_EQ(r.Code, c.Code) << where << "\n" << r.Out;
      EXPECT_EQ(size.QuadPart, 0) << where;
      const DWORD attrs = GetFileAttributesW(P("out").c_str());
      ASSERT_NE(attrs, INVALID_FILE_ATTRIBUTES) << where;
      EXPECT_EQ((attrs & FILE_ATTRIBUTE_READONLY) != 0, readOnly) << where;
    }
  }
}

}  // namespace
