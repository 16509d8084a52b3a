// Windows names: paths deeper than 260 characters, relative names, and an
// output that another program holds open.
#include <windows.h>

#include <gtest/gtest.h>

#include "classlib/WinText.h"
#include "engine/delta/DeltaUtils.h"
#include "engine_helpers.h"

TEST(EngineNames, LongPathsAreHashedPatchedAndApplied) {
  TTestFolder dir;
  std::string deep = dir.Path();
  // Each turn adds 37 characters, so the loop ends with a folder name of 300 to 336 characters,
  // past the 260 of MAX_PATH even before a file name is added.
  while (deep.size() < 300) {
    deep += "\\a-rather-long-folder-name-0123456789";
  }
  Bytes orig = RandomBytes(100000, 1), mod = orig;
  mod[77] ^= 0x10;
  std::string o = deep + "\\original.bin", m = deep + "\\modified.bin";
  // The folders x\y and z are not made here: only the folder of the original is, which the
  // modified file and the output share. The engines have to create the rest themselves.
  std::string h = deep + "\\x\\y\\original.ztch", p = deep + "\\z\\modified.ztc", out = deep + "\\rebuilt.bin";
  ASSERT_GT(h.size(), 300u);
  // The test's own writer creates the folders through the long form too.
  TDeltaUtils::ForceFolderOf(TDeltaUtils::WideFilename(o));
  WriteFileBytes(o, orig);
  WriteFileBytes(m, mod);
  {
    // The test opens the inputs itself and so has to widen their names, while the engine gets the
    // output name as it is and must do its own conversion.
    TFileStream src(TDeltaUtils::WideFilename(o), fmOpenRead | fmShareDenyWrite);
    TDeltaHashing e(EBD_CRC128, true, ECL_Default, &src, h);
    TJobResult r = RunHash(e);
    ASSERT_EQ(r.code, EBD_Success) << r.msg;
  }
  {
    TFileStream modIn(TDeltaUtils::WideFilename(m), fmOpenRead | fmShareDenyWrite);
    TDeltaDiff e(true, ECL_Default, &modIn, h, p, "", EBD_CRC128);
    TJobResult r = RunDiff(e);
    ASSERT_EQ(r.code, EBD_Success) << r.msg;
  }
  {
    TFileStream oi(TDeltaUtils::WideFilename(o), fmOpenRead | fmShareDenyWrite);
    TFileStream pi(TDeltaUtils::WideFilename(p), fmOpenRead | fmShareDenyWrite);
    TDeltaPatch e(&oi, &pi, out, -1);
    TJobResult r = RunPatch(e);
    ASSERT_EQ(r.code, EBD_Success) << r.msg;
  }
  EXPECT_EQ(ReadFileBytes(out), mod);
}

TEST(EngineNames, RelativeNamesResolveAgainstTheCurrentFolder) {
  TTestFolder dir;
  wchar_t old[MAX_PATH + 1];
  ::GetCurrentDirectoryW(MAX_PATH + 1, old);
  // The current folder belongs to the whole process, so it is put back before any result is
  // checked. Leaving early here is harmless, because the folder has then not changed.
  ASSERT_TRUE(::SetCurrentDirectoryW(ToWide(dir.Path()).c_str()));
  Bytes orig = RandomBytes(20000, 2);
  TBytesStream src(orig);
  TJobResult r;
  {
    // The folder "sub" never exists. The name has to collapse to rel.ztch in the current folder,
    // forward slashes included.
    TDeltaHashing e(EBD_CRC128, true, ECL_Default, &src, "sub/../rel.ztch");
    r = RunHash(e);
  }
  ::SetCurrentDirectoryW(old);
  EXPECT_EQ(r.code, EBD_Success) << r.msg;
  EXPECT_TRUE(FileExistsT(dir.File("rel.ztch")));
}

TEST(EngineNames, ReadOnlyAttributeComesBackWhenTheOutputCannotBeCreated) {
  TTestFolder dir;
  std::string h = dir.File("locked.ztch");
  WriteFileBytes(h, Bytes{1, 2, 3});
  SetReadOnlyT(h, true);
  // Another program holds the file open without sharing it.
  HANDLE lock = ::CreateFileW(ToWide(h).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // Share mode 0 makes every other attempt to open the file fail until the handle is closed,
  // whatever its attributes say.
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  TBytesStream src(RandomBytes(1000, 3));
  TJobResult r;
  {
    TDeltaHashing e(EBD_CRC128, true, ECL_Default, &src, h);
    r = RunHash(e);
  }
  ::CloseHandle(lock);
  // The checks come after CloseHandle, as reading the content back would meet the same lock.
  EXPECT_EQ(r.code, EBD_CreateHashFile);
  EXPECT_TRUE(IsReadOnlyT(h));
  EXPECT_EQ(ReadFileBytes(h), (Bytes{1, 2, 3}));
  // Windows refuses to delete a read-only file, so the attribute is cleared before the folder
  // goes.
  SetReadOnlyT(h, false);
}
