// Windows only: pipes and long-path names of the file layer.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "classlib/Classes.h"
#include "fixture.h"

namespace {

// A pipe whose writer has closed ends with ERROR_BROKEN_PIPE: that is the
// end of the data, not a read error.
TEST(HandleStreamWin, BrokenPipeIsTheEnd) {
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  DWORD done = 0;
  ASSERT_TRUE(::WriteFile(writeEnd, "hello", 5, &done, nullptr));
  ::CloseHandle(writeEnd);
  THandleStream s(reinterpret_cast<THandle>(readEnd));
  char buf[64] = {};
  EXPECT_EQ(s.Read(buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(s.Read(buf, sizeof buf), 0);
  ::CloseHandle(readEnd);
}

// Only files are read at offsets: a pipe or a device reads in turn.
TEST(HandleStreamWin, PipesAndDevicesAreNotReadAtOffsets) {
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  EXPECT_FALSE(THandleStream(reinterpret_cast<THandle>(readEnd)).CanReadAt());
  ::CloseHandle(readEnd);
  ::CloseHandle(writeEnd);
  HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(nul, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(THandleStream(reinterpret_cast<THandle>(nul)).CanReadAt());
  ::CloseHandle(nul);
}

TEST(FileStreamWin, LongPathFormIsUsedAsGiven) {
  TempFolder dir;
  const std::string plain = dir.Name("long.bin");
  ASSERT_TRUE(plain.size() > 2 && plain[1] == ':') << plain;
  const std::string longForm = "\\\\?\\" + plain;
  { TFileStream(longForm, fmCreate).WriteBuffer("abc", 3); }
  TFileStream f(plain, fmOpenRead);
  EXPECT_EQ(f.Size(), 3);
}

}  // namespace
