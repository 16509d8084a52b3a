// Files on Linux: inputs must be regular files, outputs keep their identity,
// and a temporary file that cannot be made reports the system's reason.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "engine_helpers.h"

TEST(EnginePosixFiles, FoldersAndFifosAreNoHashFiles) {
  TTestFolder dir;
  std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& name : {dir.Path(), fifo}) {
    TBytesStream mod(RandomBytes(100, 1));
    TDeltaDiff e(true, ECL_Default, &mod, name, dir.File("p.ztc"), "", EBD_CRC128);
    TJobResult r = RunDiff(e);  // must not block on the FIFO
    EXPECT_EQ(r.code, EBD_OpenHashFailed) << name;
  }
  EXPECT_FALSE(FileExistsT(dir.File("p.ztc")));
}

TEST(EnginePosixFiles, OutputsAreTruncatedInPlace) {
  TTestFolder dir;
  Bytes orig = RandomBytes(20000, 2);
  std::string out = dir.File("out.bin"), link = dir.File("link.bin");
  WriteFileBytes(out, RandomBytes(50000, 3));
  ASSERT_EQ(::link(out.c_str(), link.c_str()), 0);
  struct stat before, after;
  ::stat(out.c_str(), &before);
  Bytes patch = MakePatch(MakeHash(orig), orig);
  TBytesStream o(orig), p(patch);
  {
    TDeltaPatch e(&o, &p, out, -1);
    ASSERT_EQ(RunPatch(e).code, EBD_Success);
  }
  ::stat(out.c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(ReadFileBytes(link), orig);  // the other name sees the same file
}

TEST(EnginePosixFiles, UnusableTemporaryFolderIsNamedWithTheSystemText) {
  TTestFolder dir;
  std::string missing = dir.File("no-such-folder");
  ::setenv("TMPDIR", missing.c_str(), 1);
  TBytesStream hash(MakeHash(RandomBytes(5000, 4))), mod(RandomBytes(5000, 5)), patch;
  TDeltaDiff e(true, ECL_Default, &mod, &hash, &patch, nullptr, EBD_CRC128);
  TJobResult r = RunDiff(e);
  EXPECT_EQ(r.code, EBD_NotValidHashFile);
  EXPECT_EQ(r.msg, "Cannot create a temporary file in " + missing + ": No such file or directory");
}

// The unpacked signature and the unpacked delta lose their names as soon as
// they are made: however the process ends, nothing stays behind.
TEST(EnginePosixFiles, TemporaryFilesHaveNoName) {
  TTestFolder dir;
  std::string temp = dir.File("tmp");
  ASSERT_EQ(::mkdir(temp.c_str(), 0700), 0);
  ::setenv("TMPDIR", temp.c_str(), 1);
  auto tempIsEmpty = [&] { return std::filesystem::is_empty(temp); };
  Bytes orig(300000, 'a'), mod(300000, 'b');  // compressible: the patch body is in blocks
  Bytes hashFile = MakeHash(orig);
  TBytesStream hash(hashFile), m(mod), patch;
  {
    TDeltaDiff e(true, ECL_Default, &m, &hash, &patch, nullptr, EBD_CRC128);
    ASSERT_TRUE(e.Prepare());
    EXPECT_TRUE(tempIsEmpty());
    ASSERT_EQ(RunDiff(e).code, EBD_Success);
  }
  ASSERT_EQ(patch.Data()[4 + 2 + 8], 1);  // the compressed flag
  TBytesStream o(orig), p(patch.Data()), out;
  {
    TDeltaPatch e(&o, &p, &out, -1);
    ASSERT_TRUE(e.Prepare());
    EXPECT_TRUE(tempIsEmpty());
    ASSERT_EQ(RunPatch(e).code, EBD_Success);
  }
  EXPECT_EQ(out.Data(), mod);
  EXPECT_TRUE(tempIsEmpty());
}
