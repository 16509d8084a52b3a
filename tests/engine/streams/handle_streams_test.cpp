/*
 * Checks the handle-based streams against real pipes and files: joined reads, the end of data,
 * closing with and without ownership, error texts and the bits that open sets turn into. The pipe
 * tests close by hand the ends that no stream owns. The file tests share a fixture whose MakeFile
 * writes through the output stream while Contents reads back with std::ifstream, so the bytes
 * compared do not depend on the input stream too. Where a file is read back, its writer sits in an
 * inner block so that it is destroyed first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "PipeHelper.h"
#include "StreamFakes.h"
#include "tests/common/ExceptionText.h"
#include "tests/common/FileFaults.h"

namespace fs = std::filesystem;

namespace {

class HandleStreamFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock's tick count keeps the directories of successive tests apart.
    dir = fs::temp_directory_path() /
          ("nvhs_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    name = (dir / "data.bin").string();
  }
  void TearDown() override {
    // With an error_code, remove_all reports a failed cleanup there instead of throwing out of
    // TearDown.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string Contents() {
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  void MakeFile(const std::string& data) {
    TSafeHandleStream_O out(name, fmCreate);
    out.Write(data.data(), static_cast<int32_t>(data.size()));
  }
  fs::path dir;
  std::string name;
};


}  // namespace

TEST(HandleStreamPipe, ReadFullyJoinsPiecesAndBrokenPipeIsTheEnd) {
  TTestPipe p = MakeTestPipe();
  // A second thread writes so that the read of 100 can wait between pieces: 60 bytes, a pause,
  // then 40. The pause makes it likely that the first system read sees just the 60.
  std::thread writer([&] {
    WriteToPipe(p.Write, Pattern(60));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    WriteToPipe(p.Write, Pattern(100).substr(60));
    WriteToPipe(p.Write, "tail");
    CloseTestHandle(p.Write);
  });
  auto in = NewHandleInputStream(p.Read, true);
  char buf[200];
  EXPECT_EQ(in->ReadBytes(buf, 100, true), 100);
  EXPECT_EQ(std::string(buf, 100), Pattern(100));
  // The thread uses p by reference, so it must be joined before p goes out of scope. After the
  // join the write end is closed and "tail" is all that remains.
  writer.join();
  EXPECT_EQ(in->ReadBytes(buf, 200, true), 4);  // the writer has gone
  EXPECT_EQ(std::string(buf, 4), "tail");
  EXPECT_EQ(in->ReadBytes(buf, 200, false), 0);
  EXPECT_FALSE(in->ReadWillNotBlock());
  in->Close();
  EXPECT_TRUE(in->Closed());
}

TEST(HandleStreamPipe, ReadErrorRaisesRatherThanEnding) {
  TTestPipe p = MakeTestPipe();
  // Not owned, because p.Write is still needed below to feed the reader.
  auto wrongEnd = NewHandleInputStream(p.Write, false);
  char buf[4];
  EXPECT_THROW(wrongEnd->ReadBytes(buf, 4, false), EOSError);
  // The system error comes through ReadBuffer as EOSError too, not as the EReadError of a short
  // read.
  EXPECT_THROW(wrongEnd->ReadBuffer(buf, 4), EOSError);

  // Not owned: closing refuses and the handle stays open.
  auto reader = NewHandleInputStream(p.Read, false);
  EXPECT_EQ(MessageOf([&] { reader->CloseSelf(); }), "NVStreams: unable to close stream");
  EXPECT_FALSE(reader->Closed());
  WriteToPipe(p.Write, "ok");
  EXPECT_EQ(reader->ReadString(2), "ok");

  EXPECT_EQ(MessageOf([&] { reader->ReadBytes(buf, -1, false); }),
            "NVStreams.TSafeHandleStream.ReadBytes: parameter \"Count\" cannot be negative");
  EXPECT_EQ(MessageOf([&] { reader->ReadString(-1); }),
            "NVStreams.TSafeHandleStream.ReadString: parameter \"Count\" is negative");
  EXPECT_EQ(MessageOf([&] { reader->Skip(-1); }),
            "NVStreams.TSafeHandleStream.Skip: parameter \"Count\" is negative");
  WriteToPipe(p.Write, Pattern(20));
  // Closing the write end gives the skip an end to reach: 50 are asked for, 20 are there, and 20
  // is the result.
  CloseTestHandle(p.Write);
  EXPECT_EQ(reader->Skip(50), 20);  // not a file: read and discarded
  CloseTestHandle(p.Read);
}

TEST(HandleStream, MissingHandleIsClosedFromTheStart) {
  auto in = NewHandleInputStream(INVALID_HANDLE_VALUE_T, false);
  EXPECT_TRUE(in->Closed());
  EXPECT_TRUE(in->ReadWillNotBlock());
  char b[1];
  EXPECT_EQ(in->ReadBytes(b, 1, true), 0);
  auto out = NewHandleOutputStream(INVALID_HANDLE_VALUE_T, false);
  EXPECT_EQ(MessageOf([&] { out->Write("x", 1); }), "NVStreams: operation not allowed on a closed stream");
  // The count is checked before the closed state: on this same closed stream, 1 gives the closed
  // message and -1 the parameter message.
  EXPECT_EQ(MessageOf([&] { out->Write("x", -1); }),
            "NVStreams.TSafeHandleStream.WriteChecked: parameter \"Count\" is negative");
  EXPECT_NO_THROW(out->Flush());
  TSafeHandleStream_I raw(INVALID_HANDLE_VALUE_T, true);
  EXPECT_EQ(MessageOf([&] { raw.Seek(0, TSeekOrigin::soCurrent); }),
            "NVStreams: operation not allowed on a closed stream");
}

TEST_F(HandleStreamFile, SkipStopsAtTheEndOfAFile) {
  MakeFile(Pattern(100));
  TSafeHandleStream_I in(name, fmOpenRead | fmShareDenyWrite);
  EXPECT_TRUE(in.IsFile());
  EXPECT_EQ(in.Size(), 100);
  in.SetPosition(70);
  // From 70 in a file of 100 bytes, 30 are left, so a skip of 100 is cut to 30.
  EXPECT_EQ(in.Skip(100), 30);
  EXPECT_EQ(in.Position(), 100);
  // A position past the end is allowed. The bytes left would then be 100 - 150 = -50, which must
  // count as 0 and not move the position back.
  in.SetPosition(150);
  EXPECT_EQ(in.Skip(10), 0);  // never backwards
  EXPECT_EQ(in.Position(), 150);
  char b[4];
  EXPECT_EQ(in.ReadBytes(b, 4, true), 0);
  in.SetPosition(10);
  EXPECT_EQ(in.ReadString(3), Pattern(13).substr(10));
}

TEST_F(HandleStreamFile, StartAtEndAppendsAndSetSizeTruncates) {
  MakeFile("0123456789");
  {
    // The third argument starts the stream at the end, position 10, so the write extends the file
    // instead of replacing its first byte.
    TSafeHandleStream_O out(name, fmOpenWrite, true);
    EXPECT_EQ(out.Position(), 10);
    out.Write("X", 1);
    out.Flush();
  }
  EXPECT_EQ(Contents(), "0123456789X");
  {
    TSafeHandleStream_O out(name, fmOpenReadWrite);
    // Cutting the file to 4 bytes also leaves the position at 4, so the string below follows
    // "0123" directly.
    out.SetSize(4);
    EXPECT_EQ(out.Position(), 4);
    EXPECT_EQ(out.Size(), 4);
    out.WriteString(u"ab\u00E9");  // three code units, six bytes
  }
  // The length is given because the literal holds zero bytes: 4 kept digits plus 3 code units of 2
  // bytes, low byte first, make 10.
  EXPECT_EQ(Contents(), std::string("0123a\0b\0\xE9\0", 10));
}

TEST_F(HandleStreamFile, OpenBySets) {
  {
    TSafeHandleStream_O out(name, TFileAccess{faWrite}, TFileShare{fsRead}, fdCreateAlways, TFileFlags{ffNormal},
                            nullptr);
    out.Write("abcdef", 6);
  }
  {
    // fdOpenExisting keeps the six bytes written above, and the final true starts at the end, so
    // "g" becomes the seventh.
    TSafeHandleStream_O out(name, TFileAccess{faReadWrite}, TFileShare{}, fdOpenExisting, TFileFlags{}, nullptr,
                            true);
    out.Write("g", 1);
  }
  EXPECT_EQ(Contents(), "abcdefg");
  TSafeHandleStream_I in(name, TFileAccess{faRead}, TFileShare{fsReadWrite}, fdOpenExisting, TFileFlags{}, nullptr);
  char b[8];
  EXPECT_EQ(in.ReadBytes(b, 8, true), 7);

  const std::string missing = (dir / "no" / "such.bin").string();
  try {
    TSafeHandleStream_I bad(missing, TFileAccess{faRead}, TFileShare{}, fdOpenExisting, TFileFlags{}, nullptr);
    FAIL();
  } catch (const EOSError& e) {
    const std::string prefix = "NVStreams.TSafeHandleStream.Create: Unable to create file \"" + missing + "\": ";
    // The system's text is rebuilt from the exception's own code, so the check does not depend on
    // the platform's wording.
    EXPECT_EQ(e.Message(), prefix + SysErrorMessage(e.ErrorCode));
  }
  // The constructor that takes a mode raises EFOpenError where the one that takes sets raises
  // EOSError.
  EXPECT_THROW(TSafeHandleStream_I(missing, fmOpenRead), EFOpenError);
  EXPECT_THROW(TSafeHandleStream_I(name, TFileAccess{faRead}, TFileShare{}, fdCreateNew, TFileFlags{}, nullptr),
               EOSError);
}

// A network file system may report a lost write-back only at the close.
TEST_F(HandleStreamFile, FailedCloseRaises) {
  MakeFile("abc");
  TSafeHandleStream_O out(name, fmOpenWrite);
  // Declared after out, so it is destroyed before out is.
  TFailingCloses failing;
  try {
    out.CloseSelf();
    FAIL() << "the failed close was not reported";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, NetworkIoError());
  }
  // A failed close still leaves the stream closed; the error is reported once, by CloseSelf.
  EXPECT_TRUE(out.Closed());
}

TEST(HandleStream, OpenSetMaps) {
  EXPECT_EQ(FileAccessBits(TFileAccess{faRead, faWrite}), 0xC0000000u);
  // These are the Win32 access bits: execute 0x20000000 and all 0x10000000 add up to 0x30000000,
  // and faQuery adds nothing.
  EXPECT_EQ(FileAccessBits(TFileAccess{faQuery, faExecute, faAll}), 0x30000000u);
  EXPECT_EQ(FileShareBits(TFileShare{fsRead, fsDelete}), 5u);
  EXPECT_EQ(FileDistribValue(fdCreateNew), 1u);
  EXPECT_EQ(FileDistribValue(fdTruncateExisting), 5u);
  EXPECT_EQ(FileFlagBits(TFileFlags{ffNormal, ffWriteThrough, ffPosixSemantics}), 0x81000080u);
  EXPECT_EQ(FileFlagBits(TFileFlags{}), 0u);
  EXPECT_EQ(MessageOf([] { FileDistribValue(static_cast<TFileDistrib>(9)); }), "Invalid file creation distribution");
  // FromBits builds a set with a bit that belongs to no member, which the mapping must refuse
  // rather than drop.
  EXPECT_EQ(MessageOf([] { FileAccessBits(TFileAccess::FromBits(1u << 6)); }), "Invalid file access level");
  EXPECT_EQ(MessageOf([] { FileShareBits(TFileShare::FromBits(1u << 5)); }), "Invalid file share mode");
  EXPECT_EQ(MessageOf([] { FileFlagBits(TFileFlags::FromBits(1u << 16)); }), "Invalid file flag/attribute");
}

TEST(HandleStream, StandardStreamsAndFlushingFilter) {
  NVStreams_Init();
  ASSERT_NE(StdInStream, nullptr);
  ASSERT_NE(StdOutStream, nullptr);
  ASSERT_NE(StdErrStream, nullptr);
  auto handle = std::dynamic_pointer_cast<IHandleInputStream>(StdInStream->SourceStreams().at(0));
  ASSERT_NE(handle, nullptr);
  // The stream does not own the process's standard input, so releasing it must leave that handle
  // open.
  EXPECT_FALSE(handle->Owns());
  NVStreams_Done();
  EXPECT_EQ(StdOutStream, nullptr);

  auto sink = std::make_shared<TSinkStream>();
  auto flushing = NewStdFlushingStream(sink, wsfStdErr);
  flushing->Write("ab", 2);
  // The bytes are in the sink straight after Write, with no Flush call from the test.
  EXPECT_EQ(sink->Data, "ab");
  flushing->CloseSelf();
  EXPECT_EQ(MessageOf([&] { flushing->Write("c", 1); }), "Attempt to write to a closed stream");
}
