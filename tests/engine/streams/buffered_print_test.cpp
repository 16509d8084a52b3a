/*
 * Drives the buffered input stream, the output filter and the print stream over small in-memory
 * doubles. Input comes from a source that delivers only a few bytes per read, so that requests,
 * buffer and source chunks end at different places. Output goes to a sink whose collected bytes
 * are compared with the expected text as UTF-16. Sizes are picked so that the state of the buffer
 * after each call can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <functional>

#include "StreamFakes.h"

namespace {

// The returned stream owns the new source, so the pointer handed out through raw is borrowed and
// is valid only while that stream lives.
IInputStreamPtr Chunked(const std::string& data, int32_t chunk, TChunkStream** raw = nullptr) {
  auto* s = new TChunkStream(data, chunk);
  if (raw) *raw = s;
  return NewInputStream(s, true);
}

// Puts the low byte of each code unit first, the order in which the print stream is expected to
// write.
std::string Utf16(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

}  // namespace

TEST(BufInStream, ReadModesOverShortReads) {
  auto buf = NewBufInStream(Chunked("abcdefghij", 3), 8);
  char b[20];
  // Without ReadFully the call returns what one source read brought, 3 of the 5 bytes; with it,
  // below, the buffer is refilled until all 5 are there.
  EXPECT_EQ(buf->ReadBytes(b, 5, false), 3);
  EXPECT_EQ(std::string(b, 3), "abc");

  auto full = NewBufInStream(Chunked("abcdefghij", 3), 8);
  EXPECT_EQ(full->ReadBytes(b, 5, true), 5);
  EXPECT_EQ(std::string(b, 5), "abcde");
  // Two chunks of 3 were fetched for 5 bytes, so the f is still in the buffer. Peek must leave it
  // there, as the next read begins with it.
  EXPECT_TRUE(full->ReadWillNotBlock());
  char16_t c = 0;
  ASSERT_TRUE(full->Peek(c));
  EXPECT_EQ(c, u'f');
  EXPECT_EQ(full->ReadBytes(b, 20, true), 5);
  EXPECT_EQ(std::string(b, 5), "fghij");
  EXPECT_TRUE(full->Eof());
  c = u'?';
  // At the end Peek reports failure and leaves the caller's character untouched.
  EXPECT_FALSE(full->Peek(c));
  EXPECT_EQ(c, u'?');
}

TEST(BufInStream, LargeRequestBypassesBuffer) {
  const std::string data = Pattern(40);
  auto filter = std::make_shared<TRecordingFilter>(Chunked(data, 100));
  auto buf = NewBufInStream(filter, 8);
  char b[40];
  ASSERT_EQ(buf->ReadBytes(b, 1, true), 1);  // fills the buffer with 8
  ASSERT_EQ(buf->ReadBytes(b, 5, true), 5);  // 2 stay buffered
  filter->Counts.clear();
  EXPECT_EQ(buf->ReadBytes(b, 20, true), 20);
  EXPECT_EQ(std::string(b, 20), data.substr(6, 20));
  // The 2 buffered bytes are served first; the other 18 exceed the buffer's 8 and are asked of the
  // source in one request.
  EXPECT_EQ(filter->Counts, std::vector<int32_t>{18});
}

TEST(BufInStream, SkipCloseAndErrors) {
  auto buf = NewBufInStream(Chunked(Pattern(100), 10), 8);
  EXPECT_EQ(buf->Skip(-3), 0);
  char b[4];
  buf->ReadBuffer(b, 2);
  EXPECT_EQ(buf->Skip(10), 10);
  buf->ReadBuffer(b, 1);
  // 2 bytes read and 10 skipped put the next byte at index 12. After it the position is 13, so the
  // long skip below can pass only 100 - 13 = 87.
  EXPECT_EQ(b[0], Pattern(13)[12]);
  EXPECT_EQ(buf->Skip(1000), 87);
  EXPECT_THROW(buf->ReadBuffer(b, 1), EReadError);

  TStringStream mem("hello");
  auto open = NewBufInStream(NewInputStream(&mem, false), 4);
  // The source holds five bytes, but the count stops at the four that fit the buffer.
  EXPECT_EQ(open->Available(), 4);
  open->CloseSelf();
  EXPECT_TRUE(open->Closed());
  EXPECT_TRUE(open->ReadWillNotBlock());
  // After CloseSelf a read gives 0 bytes, as at the end of the input, and does not throw.
  EXPECT_EQ(open->ReadBytes(b, 4, true), 0);

  try {
    NewBufInStream(Chunked("x", 1), 0);
    FAIL();
  } catch (const ENVValidation& e) {
    EXPECT_STREQ(e.what(), "NVStreams.TInStreamBuf.Create: parameter \"BufSize\" is not positive");
  }
}

TEST(BufInStream, ReadlnAndReadUntil) {
  // Chunks of 2 split the text between \r and \n, and the pair must still count as one line break.
  // A lone \r ends a line as well.
  auto s = NewBufInStream(Chunked("a\r\nb\rc", 2), 4);
  EXPECT_EQ(s->Readln(), "a");
  EXPECT_EQ(s->Readln(), "b");
  EXPECT_EQ(s->Readln(), "c");
  // Readln returns an empty text at the end too, so only Eof tells that apart from a blank line.
  EXPECT_EQ(s->Readln(), "");
  EXPECT_TRUE(s->Eof());

  auto blank = NewBufInStream(Chunked("\n\nx\n", 1), 16);
  EXPECT_EQ(blank->Readln(), "");
  EXPECT_FALSE(blank->Eof());
  EXPECT_EQ(blank->Readln(), "");
  EXPECT_EQ(blank->Readln(), "x");
  EXPECT_TRUE(blank->Eof());

  TByteSet stops;
  stops.set(';');
  auto u = NewBufInStream(Chunked(std::string("k=v;\xE9;rest", 10), 3), 4);
  // The stop character is part of the result; the last piece ends with the input and has none.
  EXPECT_EQ(u->ReadUntil(stops), "k=v;");
  EXPECT_EQ(u->ReadUntil(stops), "\xC3\xA9;");  // byte 0xE9 is the character U+00E9
  EXPECT_EQ(u->ReadUntil(stops), "rest");
}

TEST(FilterOutStream, WriteFlushCloseChain) {
  auto sink = std::make_shared<TSinkStream>();
  TFilterOutStream f(sink);
  f.WriteString(u"hi");
  f.WriteString(u"");
  EXPECT_EQ(sink->Data, Utf16(u"hi"));
  f.Flush();
  EXPECT_EQ(sink->Flushes, 1);
  // A count of 0 copies the whole source, here 3 bytes.
  EXPECT_EQ(f.CopyFrom(NewInputStream(new TStringStream("xyz"), true).get(), 0), 3);
  EXPECT_EQ(f.DestinationStreams(), IOutputStreamArray{sink});
  f.Close();
  EXPECT_TRUE(sink->Closed());
  try {
    f.Write("a", 1);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Attempt to write to a closed stream");
  }
  EXPECT_THROW(TFilterOutStream(nullptr), ENVValidation);
}

TEST(PrintStream, WritesUtf16CodeUnitsInOneWrite) {
  auto sink = std::make_shared<TSinkStream>();
  auto p = NewPrintStream(sink);
  p->SetLineBreakStyle(tlbsCRLF);
  p->Println("ab");
  // Four code units make 8 bytes. The explicit length keeps the zero bytes, and the single write
  // shows that text and line break go out together.
  EXPECT_EQ(sink->Data, std::string("a\0b\0\r\0\n\0", 8));
  EXPECT_EQ(sink->Writes, std::vector<int32_t>{8});

  struct Case {
    std::function<void(IPrintStream&)> print;
    std::u16string text;
  };
  // TCurrency counts ten-thousandths, so -12345 prints as -1.2345. In 45000.75 the whole part is
  // the day and .75 of a day is 18:00.
  const Case cases[] = {
      {[](IPrintStream& s) { s.Print(true); }, u"True"},
      {[](IPrintStream& s) { s.Print(false); }, u"False"},
      {[](IPrintStream& s) { s.Print(int64_t{-1234567890123}); }, u"-1234567890123"},
      {[](IPrintStream& s) { s.Print(u'\u20AC'); }, u"\u20AC"},
      {[](IPrintStream& s) { s.Print("gr\xC3\xBC\xC3\x9F"); }, u"gr\u00FC\u00DF"},
      {[](IPrintStream& s) { s.Print(1.5); }, u"1.5"},
      {[](IPrintStream& s) { s.Print(0.1 + 0.2); }, u"0.3"},
      {[](IPrintStream& s) { s.Print(1e20); }, u"1E20"},
      {[](IPrintStream& s) { s.Print(-2.5e-7); }, u"-2.5E-7"},
      {[](IPrintStream& s) { s.Print(TCurrency{-12345}); }, u"-1.2345"},
      {[](IPrintStream& s) { s.Print(TCurrency{20000}); }, u"2"},
      {[](IPrintStream& s) { s.Print(TVariant(int32_t{42})); }, u"42"},
      {[](IPrintStream& s) { s.Print(TVariant::Null()); }, u""},
      {[](IPrintStream& s) { s.PrintDateTime(45000.75, "yyyy-mm-dd hh:nn"); }, u"2023-03-15 18:00"},
      {[](IPrintStream& s) { s.Printf("%d-%s", 7, "x"); }, u"7-x"},
  };
  for (const Case& c : cases) {
    sink->Data.clear();
    c.print(*p);
    EXPECT_EQ(sink->Data, Utf16(c.text)) << Utf16ToUtf8(c.text);
  }
}

TEST(PrintStream, LineBreakStyles) {
  auto sink = std::make_shared<TSinkStream>();
  TPrintStream p(sink);
  EXPECT_EQ(p.LineBreakStyle(), DefaultTextLineBreakStyle());
  p.SetLineBreakStyle(tlbsLF);
  p.Println(int64_t{5});
  p.Println();
  p.Printfln("%s", "z");
  EXPECT_EQ(sink->Data, Utf16(u"5\n\nz\n"));
  try {
    p.SetLineBreakStyle(static_cast<TTextLineBreakStyle>(7));
    FAIL();
  } catch (const ENVValidation& e) {
    EXPECT_STREQ(e.what(), "NVStreams.TPrintStream.SetLineBreakStyle: unknown line-break style");
  }
  // The refused value must leave the earlier style in force, which the next Println confirms with
  // a bare \n.
  EXPECT_EQ(p.LineBreakStyle(), tlbsLF);
  sink->Data.clear();
  p.Println(true);
  EXPECT_EQ(sink->Data, Utf16(u"True\n"));
}
