// Windows only: share modes, pipes and long-path names of the file layer.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "classlib/Classes.h"
#include "fixture.h"

namespace {

// Opens with `first`, then tries a second open with `second` while the
// first handle is open.
struct ShareCase {
  const char* what;
  uint16_t first;
  uint16_t second;
  bool allowed;
};

class ShareModeTest : public ::testing::TestWithParam<ShareCase> {
 protected:
  TempDir dir;
};

TEST_P(ShareModeTest, SecondOpen) {
  const ShareCase& c = GetParam();
  const std::string name = dir.File("shared.bin");
  { TFileStream(name, fmCreate).WriteBuffer("data", 4); }
  TFileStream first(name, c.first);
  if (c.allowed) {
    TFileStream second(name, c.second);
    // A first open by fmCreate has emptied the file.
    if ((c.second & 3) == fmOpenRead && (c.first & fmCreate) != fmCreate) {
      char buf[4];
      second.ReadBuffer(buf, 4);
      EXPECT_EQ(std::string(buf, 4), "data");
    }
  } else {
    try {
      TFileStream second(name, c.second);
      FAIL() << "second open was allowed";
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.Message(), "Cannot open file \"" + name + "\". " + SysErrorMessage(ERROR_SHARING_VIOLATION));
    }
  }
}

const ShareCase kShareCases[] = {
    {"DenyWriteAllowsReader", fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyNone, true},
    {"DenyWriteAllowsDenyWriteReader", fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
    {"DenyWriteDeniesWriter", fmOpenRead | fmShareDenyWrite, fmOpenWrite | fmShareDenyNone, false},
    {"DenyWriteDeniesReadWriter", fmOpenRead | fmShareDenyWrite, fmOpenReadWrite | fmShareDenyNone, false},
    {"ExclusiveDeniesReader", fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyNone, false},
    {"CompatDeniesReader", fmOpenRead | fmShareCompat, fmOpenRead | fmShareDenyNone, false},
    {"DenyReadDeniesReader", fmOpenWrite | fmShareDenyRead, fmOpenRead | fmShareDenyNone, false},
    {"DenyReadAllowsWriter", fmOpenWrite | fmShareDenyRead, fmOpenWrite | fmShareDenyNone, true},
    {"DenyNoneAllowsWriter", fmOpenRead | fmShareDenyNone, fmOpenReadWrite | fmShareDenyNone, true},
    // A new file keeps its share bits: others may read it, not write it.
    {"CreateDenyWriteAllowsReader", fmCreate | fmShareDenyWrite, fmOpenRead | fmShareDenyNone, true},
    {"CreateDenyWriteDeniesWriter", fmCreate | fmShareDenyWrite, fmOpenWrite | fmShareDenyNone, false},
};

INSTANTIATE_TEST_SUITE_P(Win, ShareModeTest, ::testing::ValuesIn(kShareCases),
                         [](const ::testing::TestParamInfo<ShareCase>& i) { return std::string(i.param.what); });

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

TEST(FileStreamWin, LongPathFormIsUsedAsGiven) {
  TempDir dir;
  const std::string plain = dir.File("long.bin");
  ASSERT_TRUE(plain.size() > 2 && plain[1] == ':') << plain;
  const std::string longForm = "\\\\?\\" + plain;
  { TFileStream(longForm, fmCreate).WriteBuffer("abc", 3); }
  TFileStream f(plain, fmOpenRead);
  EXPECT_EQ(f.Size(), 3);
}

}  // namespace
