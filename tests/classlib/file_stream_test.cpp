#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "classlib/BufferedFileStream.h"
#include "classlib/Classes.h"
#include "fixture.h"
#include "tests/common/FileFaults.h"

namespace {

class FileStreamTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> WriteFile(const std::string& name, size_t n) {
    std::vector<uint8_t> data = Pattern(n);
    TFileStream f(name, fmCreate);
    f.WriteBuffer(data.data(), static_cast<int32_t>(n));
    return data;
  }

  std::vector<uint8_t> ReadAll(const std::string& name) {
    TFileStream f(name, fmOpenRead | fmShareDenyWrite);
    std::vector<uint8_t> data(static_cast<size_t>(f.Size()));
    f.ReadBuffer(data.data(), static_cast<int32_t>(data.size()));
    return data;
  }

  TempFolder dir;
};

TEST_F(FileStreamTest, CreateWriteAndReadBack) {
  const std::string name = dir.Name("data.bin");
  // Odd size and larger than one read of the engines (0x40000).
  const int32_t n = 0x40000 + 12345;
  std::vector<uint8_t> data = Pattern(static_cast<size_t>(n));
  {
    TFileStream f(name, fmCreate | fmShareDenyWrite);
    EXPECT_EQ(f.FileName(), name);
    f.WriteBuffer(data.data(), n);
    EXPECT_EQ(f.Position(), n);
    EXPECT_EQ(f.Size(), n);
  }
  TFileStream f(name, fmOpenRead | fmShareDenyWrite);
  EXPECT_EQ(f.Size(), n);
  std::vector<uint8_t> back(static_cast<size_t>(n) + 100);
  // Fewer bytes than asked only at the end, then 0.
  EXPECT_EQ(f.Read(back.data(), n + 100), n);
  back.resize(static_cast<size_t>(n));
  EXPECT_EQ(back, data);
  uint8_t b;
  EXPECT_EQ(f.Read(&b, 1), 0);
  EXPECT_THROW(f.ReadBuffer(&b, 1), EReadError);
}

TEST_F(FileStreamTest, CreateReplacesExistingContent) {
  const std::string name = dir.Name("again.bin");
  WriteFile(name, 1000);
  {
    TFileStream f(name, fmCreate);
    EXPECT_EQ(f.Size(), 0);
    f.WriteBuffer("xyz", 3);
  }
  EXPECT_EQ(ReadAll(name), (std::vector<uint8_t>{'x', 'y', 'z'}));
}

TEST_F(FileStreamTest, SeekFromEachOrigin) {
  const std::string name = dir.Name("seek.bin");
  std::vector<uint8_t> data = WriteFile(name, 100);
  TFileStream f(name, fmOpenRead);
  struct Case {
    int64_t offset;
    TSeekOrigin origin;
    int64_t expected;
  };
  const Case cases[] = {
      {10, TSeekOrigin::soBeginning, 10}, {5, TSeekOrigin::soCurrent, 15}, {-6, TSeekOrigin::soCurrent, 9},
      {-1, TSeekOrigin::soEnd, 99},       {0, TSeekOrigin::soEnd, 100},    {20, TSeekOrigin::soEnd, 120},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.Seek(c.offset, c.origin), c.expected) << c.offset << " from " << static_cast<int>(c.origin);
  }
  f.Seek(-1, TSeekOrigin::soEnd);
  uint8_t b = 0;
  EXPECT_EQ(f.Read(&b, 1), 1);
  EXPECT_EQ(b, data[99]);
  // In front of the start is a system error, and the position stays.
  f.SetPosition(7);
  EXPECT_THROW(f.Seek(-8, TSeekOrigin::soCurrent), EOSError);
  EXPECT_EQ(f.Position(), 7);
}

TEST_F(FileStreamTest, SetSizeTruncatesAndExtends) {
  const std::string name = dir.Name("size.bin");
  std::vector<uint8_t> data = WriteFile(name, 1000);
  {
    TFileStream f(name, fmOpenReadWrite | fmShareExclusive);
    f.SetSize(400);
    EXPECT_EQ(f.Size(), 400);
    EXPECT_EQ(f.Position(), 400);
  }
  data.resize(400);
  EXPECT_EQ(ReadAll(name), data);
  {
    TFileStream f(name, fmOpenReadWrite);
    f.SetSize(4096);
    EXPECT_EQ(f.Size(), 4096);
  }
  data.resize(4096, 0);  // the new part reads as zeros
  EXPECT_EQ(ReadAll(name), data);
}

TEST_F(FileStreamTest, OpenMissingFileRaisesWithSystemText) {
  const std::string name = dir.Name("missing.bin");
  const std::string text = SysErrorMessage(FileNotFoundCode());
  ASSERT_FALSE(text.empty());
  try {
    TFileStream f(name, fmOpenRead | fmShareDenyWrite);
    FAIL() << "opened a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + name + "\". " + text);
  }
}

TEST_F(FileStreamTest, CreateInMissingFolderRaisesWithSystemText) {
  const std::string name = ToUtf8(dir.Root / "no" / "such" / "x.bin");
  const std::string text = SysErrorMessage(PathNotFoundCode());
  ASSERT_FALSE(text.empty());
  try {
    TFileStream f(name, fmCreate);
    FAIL() << "created a file in a missing folder";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file \"" + name + "\". " + text);
  }
}

// A failed read must never pass for the end of the file: a caller would
// take a truncated file for a whole one.
TEST_F(FileStreamTest, ReadOnWriteOnlyHandleRaises) {
  const std::string name = dir.Name("wo.bin");
  WriteFile(name, 64);
  TFileStream f(name, fmOpenWrite);
  uint8_t buf[16];
  SetLastOSError(0);
  EXPECT_EQ(FileRead(f.Handle(), buf, sizeof buf), -1);
  EXPECT_NE(GetLastOSError(), 0u);
  EXPECT_THROW(f.Read(buf, sizeof buf), EOSError);
  EXPECT_THROW(f.ReadBuffer(buf, sizeof buf), EOSError);
}

TEST_F(FileStreamTest, WriteOnReadOnlyHandleRaises) {
  const std::string name = dir.Name("ro.bin");
  std::vector<uint8_t> data = WriteFile(name, 64);
  {
    TFileStream f(name, fmOpenRead);
    EXPECT_EQ(FileWrite(f.Handle(), "abc", 3), -1);
    EXPECT_THROW(f.Write("abc", 3), EOSError);
    EXPECT_THROW(f.WriteBuffer("abc", 3), EOSError);
  }
  EXPECT_EQ(ReadAll(name), data);
}

TEST_F(FileStreamTest, Utf8NameReachesTheFileSystem) {
  // u-umlaut, euro sign, and a character outside the BMP (a surrogate pair).
  const std::string leaf = "zentor-\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80.bin";
  const std::string name = dir.Name(leaf);
  WriteFile(name, 3);
  std::error_code ec;
  EXPECT_EQ(std::filesystem::file_size(dir.Root / FromUtf8(leaf), ec), 3u) << ec.message();
  EXPECT_EQ(ReadAll(name).size(), 3u);
}

TEST_F(FileStreamTest, HandleStreamLeavesItsHandleOpen) {
  const std::string name = dir.Name("handle.bin");
  THandle h = FileCreate(name, fmShareExclusive, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE_T);
  {
    THandleStream s(h);
    s.WriteBuffer("abcd", 4);
  }
  EXPECT_EQ(FileWrite(h, "ef", 2), 2);
  EXPECT_EQ(FileSeek(h, 0, 2), 6);
  EXPECT_EQ(FileSeek(h, 1, 0), 1);
  EXPECT_TRUE(FileTruncate(h));
  FileClose(h);
  EXPECT_EQ(ReadAll(name), (std::vector<uint8_t>{'a'}));
}

// Reads at offsets, from several threads at once: the bytes there, fewer at
// the end, none past it; a read in turn after them goes on where it was once
// the position is set again.
TEST_F(FileStreamTest, ReadAtGivesTheBytesAtTheOffset) {
  const std::string name = dir.Name("at.bin");
  const int32_t n = 0x40000 + 333;
  const std::vector<uint8_t> data = WriteFile(name, static_cast<size_t>(n));
  TFileStream f(name, fmOpenRead | fmShareDenyWrite);
  ASSERT_TRUE(f.CanReadAt());
  uint8_t first[10];
  f.ReadBuffer(first, 10);
  std::vector<std::vector<uint8_t>> got(4, std::vector<uint8_t>(0x10000 + 1));
  std::vector<int32_t> counts(4);
  std::vector<std::thread> readers;
  for (int k = 0; k < 4; ++k)
    readers.emplace_back([&, k] { counts[k] = f.ReadAt(int64_t{k} * 0x10000 + 7, got[k].data(), 0x10001); });
  for (auto& t : readers) t.join();
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(counts[k], 0x10001);
    EXPECT_TRUE(std::equal(got[k].begin(), got[k].end(), data.begin() + k * 0x10000 + 7)) << k;
  }
  std::vector<uint8_t> tail(1000);
  EXPECT_EQ(f.ReadAt(n - 300, tail.data(), 1000), 300);
  EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 300, data.end() - 300));
  EXPECT_EQ(f.ReadAt(n, tail.data(), 1000), 0);
  EXPECT_EQ(f.ReadAt(n + 5000, tail.data(), 1000), 0);
  f.SetPosition(10);
  uint8_t next;
  f.ReadBuffer(&next, 1);
  EXPECT_EQ(next, data[10]);

  TMemoryStream memory;
  EXPECT_FALSE(memory.CanReadAt());
  EXPECT_THROW(memory.ReadAt(0, tail.data(), 1), EStreamError);
}

// A failed read says which file it was and that it was a read, and keeps
// the system's code, at the position and at an offset alike.
TEST_F(FileStreamTest, FailedReadNamesTheFile) {
  const std::string name = dir.Name("failing.bin");
  WriteFile(name, 1000);
  TFileStream f(name, fmOpenRead | fmShareDenyWrite);
  TReadsEndEarly failing(f.Handle(), 100, NetworkIoError());
  const std::string text = "Cannot read file \"" + name + "\": " + SysErrorMessage(NetworkIoError());
  uint8_t buf[200];
  for (bool at : {false, true}) {
    try {
      if (at)
        f.ReadAt(50, buf, sizeof buf);
      else
        f.Read(buf, sizeof buf);
      ADD_FAILURE() << "the read did not fail, at an offset " << at;
    } catch (const EOSError& e) {
      EXPECT_EQ(e.ErrorCode, NetworkIoError()) << at;
      EXPECT_EQ(std::string(e.what()), text) << at;
    }
  }
}

// A file system may report at the close that it lost bytes it took: Close
// says so with the system's code and text, and the handle is gone all the
// same (the file can be opened exclusively again). The buffered stream
// writes out what it holds first.
TEST_F(FileStreamTest, CloseReportsWhatTheSystemReports) {
  const std::string name = dir.Name("close.bin");
  for (bool buffered : {false, true}) {
    std::unique_ptr<TFileStream> f = buffered ? std::make_unique<TBufferedFileStream>(name, fmCreate | fmShareExclusive)
                                              : std::make_unique<TFileStream>(name, fmCreate | fmShareExclusive);
    f->WriteBuffer("abc", 3);
    {
      TFailingCloses failing;
      try {
        f->Close();
        ADD_FAILURE() << "the close did not fail, buffered " << buffered;
      } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode, NetworkIoError());
        EXPECT_EQ(std::string(e.what()), SysErrorMessage(NetworkIoError()));
      }
      f->Close();  // closed already: nothing more to report
    }
    TFileStream again(name, fmOpenReadWrite | fmShareExclusive);
    std::vector<uint8_t> got(4);
    EXPECT_EQ(again.Read(got.data(), 4), 3) << buffered;
    EXPECT_EQ(got, (std::vector<uint8_t>{'a', 'b', 'c', 0}));
    f.reset();
  }
  TFileStream quiet(name, fmCreate);
  quiet.Close();
  quiet.Close();
}

}  // namespace
