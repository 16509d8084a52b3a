// What a failed job leaves on Windows when another program holds its output
// open, sharing reading and writing but not deletion, as a viewer does: the
// name cannot go while it is held, and the file keeps no byte of the job.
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
    Write("out", "before");
    HANDLE held = HoldAsAViewer(P("out"));
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    TZtcRun r = Run(c.Args);
    LARGE_INTEGER size{};
    EXPECT_TRUE(GetFileSizeEx(held, &size));
    CloseHandle(held);
    EXPECT_EQ(r.Code, c.Code) << c.Args[0] << "\n" << r.Out;
    EXPECT_EQ(size.QuadPart, 0) << c.Args[0];
  }
}

}  // namespace
