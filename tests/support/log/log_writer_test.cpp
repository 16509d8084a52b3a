/*
 * Checks the log writer byte for byte, first on real files in a temporary folder and then on
 * streams that stand in for a file. Buffered lines may still be in memory, so the file tests
 * destroy or flush the writer before they read the file back. A counting stream takes a huge line
 * without storing it, and a stream with limited room fixes the exact byte at which the disk is
 * full. The full-disk tests compare the writer's answers with the bytes left behind, which show
 * whether it wrapped.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "LogFixture.h"
#include "support/LogWriter.h"

namespace {

std::string Bytes(std::initializer_list<int> aList) {
  std::string s;
  for (int b : aList) s.push_back(static_cast<char>(b));
  return s;
}

TEST(LogWriter, EncodingsAndMarks) {
  struct TCase {
    bool Unicode, BOM;
    std::string Line, Expected;
  };
  // With a mark the file opens with the mark and a CR LF of its own, ahead of the first line. The
  // last case needs a surrogate pair: U+1F600 becomes D83D DE00, stored low byte first as 3D D8 00
  // DE.
  const TCase cases[] = {
      {false, true, "abc", Bytes({0xEF, 0xBB, 0xBF, 0x0D, 0x0A, 0x61, 0x62, 0x63, 0x0D, 0x0A})},
      {true, true, "a", Bytes({0xFF, 0xFE, 0x0D, 0x00, 0x0A, 0x00, 0x61, 0x00, 0x0D, 0x00, 0x0A, 0x00})},
      {false, false, "\xC3\xA9", Bytes({0xC3, 0xA9, 0x0D, 0x0A})},
      {true, false, "\xC3\xA9\xF0\x9F\x98\x80", Bytes({0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0x0D, 0x00, 0x0A, 0x00})},
  };
  TempFolder dir;
  for (const TCase& c : cases) {
    std::string name = dir.Name("enc.log");
    auto w = c.Unicode ? TLogWriter::CreateUnicode(name, false, false, c.BOM) : TLogWriter::Create(name, false, false, c.BOM);
    EXPECT_TRUE(w->WriteLn(c.Line));
    EXPECT_EQ(w->LinesWritten(), 1);
    w.reset();
    EXPECT_EQ(ReadAll(name), c.Expected) << c.Unicode << c.BOM;
  }
}

TEST(LogWriter, AppendGoesOnAfterTheOldContentWithoutAMark) {
  TempFolder dir;
  std::string name = dir.MakeFile("app.log", "old\r\n");
  auto w = TLogWriter::Create(name, true, false, true);
  EXPECT_TRUE(w->WriteLn("new"));
  w.reset();
  EXPECT_EQ(ReadAll(name), "old\r\nnew\r\n");

  // Appending to a file that does not exist yet starts a new one, so here the mark is written.
  std::string missing = dir.Name("missing.log");
  w = TLogWriter::Create(missing, true, false, true);
  EXPECT_TRUE(w->WriteLn("x"));
  w.reset();
  EXPECT_EQ(ReadAll(missing), "\xEF\xBB\xBF\r\nx\r\n");
}

TEST(LogWriter, CreateNoBOMReplacesTheFile) {
  TempFolder dir;
  std::string name = dir.MakeFile("r.log", "a much longer old content");
  auto w = TLogWriter::CreateNoBOM(name);
  EXPECT_FALSE(w->AutoFlushing());
  EXPECT_TRUE(w->WriteLn("new"));
  w.reset();
  EXPECT_EQ(ReadAll(name), "new\r\n");
}

TEST(LogWriter, DuplicatesAndEmptyLines) {
  TempFolder dir;
  std::string name = dir.Name("d.log");
  auto w = TLogWriter::CreateNoBOM(name);
  EXPECT_FALSE(w->Write(""));
  w->SetSkipDupes(true);
  EXPECT_TRUE(w->WriteLn("x"));
  EXPECT_FALSE(w->WriteLn("x"));
  EXPECT_TRUE(w->WriteLn("y"));
  // Only the line just before counts as a duplicate, so x is accepted again once y stands between.
  EXPECT_TRUE(w->WriteLn("x"));
  EXPECT_FALSE(w->Write(""));
  EXPECT_TRUE(w->Write("z"));
  // z went out through Write without a line end, so it is not counted.
  EXPECT_EQ(w->LinesWritten(), 3);
  w.reset();
  EXPECT_EQ(ReadAll(name), "x\r\ny\r\nx\r\nz");
}

TEST(LogWriter, BufferedLinesReachTheFileOnFlush) {
  TempFolder dir;
  std::string name = dir.Name("b.log");
  auto w = TLogWriter::Create(name, false, false, false);
  EXPECT_TRUE(w->WriteLn("held"));
  EXPECT_EQ(ReadAll(name), "");
  w->Flush();
  EXPECT_EQ(ReadAll(name), "held\r\n");

  std::string flushed = dir.Name("f.log");
  auto f = TLogWriter::CreateFlushed(flushed);
  EXPECT_TRUE(f->AutoFlushing());
  EXPECT_TRUE(f->WriteLn("now"));
  EXPECT_EQ(ReadAll(flushed), "\xEF\xBB\xBF\r\nnow\r\n");
}

TEST(LogWriter, UnopenableFileRaises) {
  TempFolder dir;
  std::string folder = dir.Name("sub");
  dir.MakeFile("sub", "a file where a folder should be");
  EXPECT_THROW(TLogWriter::Create(folder + "/x.log", false, false, true), Exception);
}

// Takes every byte it is given, keeping only their count and the last few.
class TCountingStream : public TStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* buffer, int32_t count) override {
    if (count <= 0) return 0;
    const char* p = static_cast<const char*>(buffer);
    *Count += count;
    // Only the last 16 bytes of a chunk are copied, however long it is; the next line then trims
    // Tail back to 16.
    Tail->append(p + (count > 16 ? count - 16 : 0), p + count);
    if (Tail->size() > 16) Tail->erase(0, Tail->size() - 16);
    return count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return *Count; }
  // Shared, so that a test can keep its own pointers and read them after the stream has moved into
  // the writer.
  std::shared_ptr<int64_t> Count = std::make_shared<int64_t>(0);
  std::shared_ptr<std::string> Tail = std::make_shared<std::string>();
};

TEST(LogWriter, LineOfTwoGiBAndMoreIsWrittenWhole) {
  // More bytes than one call of a stream can take.
  const size_t size = (size_t{1} << 31) + 5;
  auto stream = std::make_unique<TCountingStream>();
  std::shared_ptr<int64_t> count = stream->Count;
  std::shared_ptr<std::string> tail = stream->Tail;
  TLogWriter w(std::move(stream), ELUT_UTF8, false, false);
  {
    std::string line;
    // Reserving the full size keeps the later += from moving the text to a second buffer of over 2
    // GiB.
    line.reserve(size);
    line.assign(size - 3, 'x');
    line += "end";
    EXPECT_TRUE(w.Write(line));
  }
  // The line alone, with no mark and no line end. Its size is 6 more than an int32_t count can
  // hold, so it takes at least two calls.
  EXPECT_EQ(*count, static_cast<int64_t>(size));
  EXPECT_EQ(tail->substr(tail->size() - 4), "xend");
  EXPECT_TRUE(w.WriteLn("next"));
  EXPECT_EQ(*count, static_cast<int64_t>(size) + 6);
  EXPECT_EQ(w.LinesWritten(), 1);
}

// A writer over the full-disk stream: a new file with a mark.
struct TSeamWriter {
  TFullDiskStream* Disk;
  std::shared_ptr<std::string> Data;
  std::unique_ptr<TLogWriter> Writer;

  // aRoom covers the old content and the mark too. With aOld given, the writer goes on after it
  // and writes no mark.
  TSeamWriter(int64_t aRoom, uint32_t aCode, bool aRewind, const std::string& aOld = std::string()) {
    auto disk = std::make_unique<TFullDiskStream>(aRoom, aCode, aOld);
    Disk = disk.get();
    Data = disk->Data();
    Writer = std::make_unique<TLogWriter>(std::move(disk), ELUT_UTF8, false, true);
    Writer->SetRewindIfFull(aRewind);
  }
};

const std::string kMark = "\xEF\xBB\xBF\r\n";

TEST(LogWriterFullDisk, WrapsToTheStartOnAFullDisk) {
  for (uint32_t code : DiskFullCodes()) {
    // Room for the mark, three lines and part of a fourth.
    TSeamWriter s(30, code, true);
    for (const char* line : {"line1", "line2", "line3"}) EXPECT_TRUE(s.Writer->WriteLn(line));
    EXPECT_TRUE(s.Writer->WriteLn("line4"));
    EXPECT_EQ(*s.Data, kMark + "DISK FULL\r\nline4\r\n") << code;
    // Three lines, the DISK FULL notice and line4.
    EXPECT_EQ(s.Writer->LinesWritten(), 5);
    // The next fill wraps again.
    EXPECT_TRUE(s.Writer->WriteLn("line5"));
    // line5 used up the room exactly: 5 + 11 + 7 + 7 = 30.
    EXPECT_TRUE(s.Writer->WriteLn("line6"));
    EXPECT_EQ(*s.Data, kMark + "DISK FULL\r\nline6\r\n");
  }
}

TEST(LogWriterFullDisk, AppendedWriterWrapsOnlyOverItsOwnLines) {
  TSeamWriter s(25, DiskFullCodes().front(), true, "OLD\r\n");
  EXPECT_TRUE(s.Writer->WriteLn("line1"));
  EXPECT_TRUE(s.Writer->WriteLn("line2"));
  // 19 of 25 bytes are used, so 7 more do not fit. The wrap goes back to where this writer began,
  // and OLD stays.
  EXPECT_TRUE(s.Writer->WriteLn("line3"));
  EXPECT_EQ(*s.Data, "OLD\r\nDISK FULL\r\nline3\r\n");
}

TEST(LogWriterFullDisk, RefusedWritesGiveFalseWithoutWrapping) {
  struct TCase {
    uint32_t Code;
    bool Rewind;
  };
  // A wrap needs both a disk-full code and the rewind setting; each case lacks one of them.
  std::vector<TCase> cases = {{AccessDeniedCode(), true}, {0, true}, {DiskFullCodes().front(), false}};
  for (const TCase& c : cases) {
    TSeamWriter s(21, c.Code, c.Rewind);
    EXPECT_TRUE(s.Writer->WriteLn("line1"));
    EXPECT_TRUE(s.Writer->WriteLn("line2"));
    // Part of the line fits, the rest is refused.
    EXPECT_FALSE(s.Writer->WriteLn("line3"));
    EXPECT_FALSE(s.Writer->WriteLn("line4"));
    // 19 of 21 bytes were taken, so two bytes of line3 still fit. They stay in the file, but the
    // line is not counted.
    EXPECT_EQ(*s.Data, kMark + "line1\r\nline2\r\nli") << c.Code << c.Rewind;
    EXPECT_EQ(s.Writer->LinesWritten(), 2);
  }
}

TEST(LogWriterFullDisk, NoRoomEvenAfterTheWrapGivesFalse) {
  TSeamWriter s(14, DiskFullCodes().front(), true);
  EXPECT_TRUE(s.Writer->WriteLn("l1"));
  // 9 of 14 bytes are used, so this line sets off the wrap. DISK FULL then takes the last 9 bytes,
  // and not even its line end fits.
  EXPECT_FALSE(s.Writer->WriteLn("a longer line"));
  EXPECT_EQ(*s.Data, kMark + "DISK FULL");
}

TEST(LogWriterFullDisk, FullDevice) {
  for (bool autoFlush : {true, false}) {
    std::unique_ptr<TLogWriter> w;
    ASSERT_NO_THROW(w = TLogWriter::Create(FullDeviceName(), false, autoFlush, true));
    w->SetRewindIfFull(true);
    if (autoFlush) {
      EXPECT_FALSE(w->WriteLn("x"));
      EXPECT_FALSE(w->WriteLn("y"));
    } else {
      // Buffered: the refusal shows when the bytes are written out.
      EXPECT_TRUE(w->WriteLn("x"));
      try {
        w->Flush();
        ADD_FAILURE() << "Flush did not raise";
      } catch (const EOSError& e) {
        std::vector<uint32_t> codes = DiskFullCodes();
        EXPECT_NE(std::find(codes.begin(), codes.end(), e.ErrorCode), codes.end()) << e.ErrorCode;
      }
      EXPECT_TRUE(w->WriteLn("pending"));
      // Close raises the refusal of the pending line, yet the writer is closed afterwards and
      // turns down further lines.
      EXPECT_THROW(w->Close(), EOSError);
      EXPECT_FALSE(w->WriteLn("closed"));
      w = TLogWriter::Create(FullDeviceName(), false, false, true);
      EXPECT_TRUE(w->WriteLn("left in the buffer"));
    }
    // An exception leaving a destructor would end the program, so the refusal of the last bytes
    // must stay inside; Close is the call that reports it.
    EXPECT_NO_THROW(w.reset());
  }
}

}  // namespace
